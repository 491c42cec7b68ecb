// The band buffers of a tile and its tier-1 working buffer, sized once for
// the tile's largest code-block.
#include "transform/tile_band_buffers.h"

#include <algorithm>

namespace {

int pathOf(const JP2_Tile_Component_S& tc) {
    if (tc.reversible) return tc.wide_samples ? JP2_WAVELET_53_LONG : JP2_WAVELET_53_SHORT;
    return tc.wide_samples ? JP2_WAVELET_97_FLOAT : JP2_WAVELET_97_FIXED;
}

// Bytes of the coder's state words for blocks of at most w x h samples
// (code-block sizes keep both far below 2^16), a multiple of 8.
uint64_t stateBytes(uint64_t w, uint64_t h) {
    return (JP2_T1_State_Words_Only(static_cast<uint32_t>(w), static_cast<uint32_t>(h)) * 2 + 7) /
           8 * 8;
}

// Carves the coder's state words and magnitudes out of the working buffer;
// h is a multiple of 4, so the magnitudes of any block fit in stripes.
long lendToCoder(JP2_Tile_S& t, JP2_T1_Tile_Coder_S* coder, uint64_t w, uint64_t h) {
    if (!coder) return JP2_OK;
    const uint64_t state = stateBytes(w, h);
    if (state + w * h * 4 > t.t1_cells * 8) return JP2_ERR_SIZE_OVERFLOW;
    auto* base = reinterpret_cast<unsigned char*>(t.t1_work);
    coder->work = {reinterpret_cast<uint16_t*>(base), state / 2};
    coder->magnitudes = reinterpret_cast<uint32_t*>(base + state);
    coder->magnitude_capacity = w * h;
    return JP2_OK;
}

}  // namespace

long JP2_Tile_Free_Band_Buffers(JP2_Tile_Array_S* tiles, JP2_Memory_S* memory,
                                const JP2_Image_S* image, uint64_t tile) {
    if (!tiles || !image || tile >= tiles->count) return JP2_ERR_INTERNAL;
    JP2_Tile_S& t = tiles->tiles[tile];
    if (t.band_sets)
        for (uint16_t c = 0; c < image->components; ++c)
            if (t.band_sets[c]) JP2_Band_Set_Delete(&t.band_sets[c], memory);
    jp2::freeArray(memory, t.band_sets);
    jp2::freeArray(memory, t.t1_work);
    t.t1_cells = 0;
    return JP2_OK;
}

long JP2_Tile_Allocate_Band_Buffers(JP2_Tile_Array_S* tiles, JP2_Memory_S* memory,
                                    const JP2_Image_S* image, uint64_t tile,
                                    JP2_T1_Tile_Coder_S* coder) {
    if (!tiles || !image || tile >= tiles->count || !tiles->tiles[tile].components)
        return JP2_ERR_INTERNAL;
    JP2_Tile_Free_Band_Buffers(tiles, memory, image, tile);
    JP2_Tile_S& t = tiles->tiles[tile];
    t.band_sets = jp2::allocArray<JP2_Band_Set_S*>(memory, image->components);
    if (!t.band_sets) return JP2_ERR_MEMORY;
    uint64_t maxW = 1, maxH = 1;
    long status = JP2_OK;
    for (uint16_t c = 0; c < image->components && status == JP2_OK; ++c) {
        JP2_Tile_Component_S& tc = t.components[c];
        if (!tc.resolutions || tc.levels > JP2_MAX_LEVELS) {
            status = JP2_ERR_INTERNAL;
            break;
        }
        status = JP2_Band_Set_New(&t.band_sets[c], memory, &tc, pathOf(tc), coder);
        for (unsigned r = 0; status == JP2_OK && r <= tc.levels; ++r)
            for (unsigned b = 0; b < (r == 0 ? 1u : 3u); ++b) {
                maxW = std::max(maxW,
                                JP2_Band_Buffer_Get_Max_Block_Width(t.band_sets[c]->buffers[r][b]));
                maxH = std::max(
                    maxH, JP2_Band_Buffer_Get_Max_Block_Height(t.band_sets[c]->buffers[r][b]));
            }
    }
    if (status == JP2_OK) {
        // One 32-bit sample per word of the stripe layout: room for the
        // state words and the magnitudes together.
        const uint64_t cells = (maxH / 4 + 2) * (4 * maxW + 8);
        if (!(t.t1_work = jp2::allocArray<uint64_t>(memory, cells)))
            status = JP2_ERR_MEMORY;
        else
            t.t1_cells = cells;
    }
    if (status == JP2_OK) status = lendToCoder(t, coder, maxW, maxH);
    if (status != JP2_OK) JP2_Tile_Free_Band_Buffers(tiles, memory, image, tile);
    return status;
}
