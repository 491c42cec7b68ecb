// A digest of what every resolution of every tile-component is decoded
// from, read as a transcode reads its input: the coding style and step
// sizes, and per code-block its bit-planes, its passes, code lengths and
// bytes per layer and its codeword segments. A transcode's output whose
// digests equal its input's (reduced alike) gives the decoder the same
// coefficients at every resolution, judged without decoding either.
#include <algorithm>
#include <cstring>

#include "coding/block_array.h"
#include "transcode/transcode_handle.h"

namespace {

// A 64-bit mix of words (no cryptographic strength: it tells a rewrite's
// slip, not a forgery).
struct Hash {
    uint64_t value = 0x9E3779B97F4A7C15u;
    void add(uint64_t word) {
        value ^= word + 0x9E3779B97F4A7C15u + (value << 6) + (value >> 2);
        value *= 0xFF51AFD7ED558CCDu;
        value ^= value >> 33;
    }
    void add(const unsigned char* bytes, uint64_t length) {
        uint64_t i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + i, 8);
            add(word);
        }
        uint64_t tail = 0;
        for (unsigned shift = 0; i < length; ++i, shift += 8) tail |= uint64_t{bytes[i]} << shift;
        add(tail ^ (length << 56));
    }
};

// The bytes of one layer of one code-block, through the work buffer.
long addInput(JP2_Handle_Transcode_S* h, Hash& hash, uint64_t from, uint64_t length) {
    while (length > 0) {
        const uint64_t n = std::min<uint64_t>(length, JP2_TC_WORK_SIZE);
        if (long status = JP2_Transcode_Read(h, from, n, h->work); status != JP2_OK) return status;
        hash.add(h->work, n);
        from += n;
        length -= n;
    }
    return JP2_OK;
}

long addBlocks(JP2_Handle_Transcode_S* h, Hash& hash, const JP2_Band_S& band, uint16_t layers) {
    uint32_t step = 0;
    std::memcpy(&step, &band.step, sizeof step);
    hash.add(band.orientation);
    hash.add(static_cast<uint64_t>(static_cast<int64_t>(band.mb)));
    hash.add(step);
    const JP2_Block_Array_S* blocks = band.blocks;
    if (!blocks) return JP2_OK;
    hash.add(blocks->count);
    for (uint64_t k = 0; k < blocks->count; ++k) {
        hash.add(band.coder_state[0][k]);
        for (uint16_t l = 0; l < layers; ++l) {
            const uint64_t length = JP2_Block_Array_Get_Code_Length(blocks, k, l);
            hash.add(JP2_Block_Array_Get_Code_Passes(blocks, k, l));
            hash.add(length);
            if (long status =
                    addInput(h, hash, JP2_Block_Array_Get_Code_Position(blocks, k, l), length);
                status != JP2_OK)
                return status;
        }
        // Segments past the last one used hold 0 (their number may differ).
        const uint64_t* segments = JP2_Block_Array_Get_Segment_Length_Array(blocks, k);
        uint64_t used = blocks->segments;
        while (used > 0 && segments[used - 1] == 0) --used;
        for (uint64_t s = 0; s < used; ++s) hash.add(segments[s]);
    }
    return JP2_OK;
}

bool hasBlocks(const JP2_Resolution_S& res) {
    for (uint64_t p = 0; p < res.precincts_across * res.precincts_down; ++p)
        for (unsigned b = 0; b < res.precincts[p].band_count; ++b)
            if (res.precincts[p].bands[b].blocks) return true;
    return false;
}

long digestTile(JP2_Handle_Transcode_S* h, uint64_t t, JP2_Callback_Digest fn, void* param) {
    const JP2_Tile_S& tile = h->image->tiles->tiles[t];
    for (uint16_t c = 0; c < h->image->components; ++c) {
        const JP2_Tile_Component_S& tc = tile.components[c];
        const int kept = int{tc.levels} + std::min(h->levels.change, 0);
        for (int r = 0; r <= kept; ++r) {
            const JP2_Resolution_S& res = tc.resolutions[r];
            if (!hasBlocks(res)) continue;  // nothing there to decode
            Hash hash;
            for (uint64_t word : {uint64_t{tile.mct}, uint64_t(kept), uint64_t{tc.reversible},
                                  uint64_t{tc.roi_shift}, uint64_t{res.xcb}, uint64_t{res.ycb},
                                  res.precincts_across, res.precincts_down})
                hash.add(word);
            hash.add(tc.style, sizeof tc.style);
            for (uint64_t p = 0; p < res.precincts_across * res.precincts_down; ++p)
                for (unsigned b = 0; b < res.precincts[p].band_count; ++b)
                    if (long status = addBlocks(h, hash, res.precincts[p].bands[b], tile.layers);
                        status != JP2_OK)
                        return status;
            fn(t, c, static_cast<uint16_t>(r), hash.value, param);
        }
    }
    return JP2_OK;
}

}  // namespace

long JP2_Transcode_Run_Digest(JP2_Handle_Transcode_S* h, JP2_Callback_Digest fn, void* param) {
    if (h->transcoded) return JP2_TC_ERR_DONE;
    if (!fn) return JP2_ERR_NULL_ARGUMENT;
    h->transcoded = 1;
    h->work = jp2::allocArray<unsigned char>(h->memory, JP2_TC_WORK_SIZE);
    long status = h->work ? JP2_Transcode_Read_Tile_Parts(h) : long{JP2_ERR_MEMORY};
    for (uint64_t t = 0; status == JP2_OK && t < h->image->tile_count; ++t)
        if (h->tiles[t].has_data) status = digestTile(h, t, fn, param);
    jp2::freeArray(h->memory, h->work);
    JP2_Transcode_Release_Tile_Arrays(h);
    return status;
}
