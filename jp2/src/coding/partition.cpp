// Partition of a tile-component into resolutions, precincts, bands and
// code-blocks (reference-grid rules with any origin parity).
#include <algorithm>

#include "coding/block_array.h"
#include "support/checked_math.h"

namespace {

// ceil((a - offset) / 2^n) for 0 <= offset <= 2^(n-1); never negative.
uint64_t bandEdge(uint64_t a, uint64_t offset, unsigned n) {
    // Below the offset the true quotient lies above -1, so its ceiling is 0 and the unsigned
    // subtraction is avoided. For example a = 5, offset = 2, n = 2 gives ceil(3/4) = 1, and a = 1
    // gives 0.
    return a >= offset ? jp2::ceilShift(a - offset, n) : 0;
}

void bandRectangles(JP2_Resolution_S* res, const JP2_Tile_Component_S* tc, unsigned r) {
    // Number of decompositions behind the bands of resolution r. With 5 levels, r = 0 and r = 1
    // both give 5, and r = 5 gives 1.
    const unsigned nb = r == 0 ? tc->levels : tc->levels - r + 1;
    for (unsigned o = 0; o < 4; ++o) {
        res->band_x0[o] = res->band_y0[o] = res->band_x1[o] = res->band_y1[o] = 0;
        if (nb >= 64) continue;
        // High-pass bands sample half a step later. For a component from 0 to 5 and nb = 1, the
        // low band spans ceil(5/2) = 3 columns and the high band ceil(4/2) = 2, together the 5
        // original ones.
        uint64_t half = nb == 0 ? 0 : uint64_t{1} << (nb - 1);
        uint64_t ox = (o == JP2_BAND_HL || o == JP2_BAND_HH) ? half : 0;
        uint64_t oy = (o == JP2_BAND_LH || o == JP2_BAND_HH) ? half : 0;
        res->band_x0[o] = bandEdge(tc->tcx0, ox, nb);
        res->band_y0[o] = bandEdge(tc->tcy0, oy, nb);
        res->band_x1[o] = bandEdge(tc->tcx1, ox, nb);
        res->band_y1[o] = bandEdge(tc->tcy1, oy, nb);
    }
}

uint64_t clip(uint64_t v, uint64_t lo, uint64_t hi) { return std::min(std::max(v, lo), hi); }

// Intersects the precinct with one band and lays the code-block grid over the result. The
// rectangles from bandRectangles must already be in res.
long buildBand(JP2_Band_S* band, const JP2_Resolution_S* res, const JP2_Precinct_S* p, unsigned r,
               uint8_t orientation) {
    // Above resolution 0 the precinct is given in resolution coordinates while its bands have half
    // that density, so the edges are halved before clipping.
    const unsigned s = r == 0 ? 0 : 1;
    band->orientation = orientation;
    uint64_t bx0 = res->band_x0[orientation], bx1 = res->band_x1[orientation];
    uint64_t by0 = res->band_y0[orientation], by1 = res->band_y1[orientation];
    band->x0 = clip(p->x0 >> s, bx0, bx1);
    band->x1 = clip(p->x1 >> s, bx0, bx1);
    band->y0 = clip(p->y0 >> s, by0, by1);
    band->y1 = clip(p->y1 >> s, by0, by1);
    // The grid is anchored at multiples of the block size, not at the band edge, so its origin may
    // lie before x0: x0 = 70 with xcb = 6 gives 64.
    band->grid_x0 = jp2::floorShift(band->x0, res->xcb) << res->xcb;
    band->grid_y0 = jp2::floorShift(band->y0, res->ycb) << res->ycb;
    // The block counts are left untouched here, so buildPrecinct's test for zero depends on the
    // band array starting out zeroed.
    if (band->x1 <= band->x0 || band->y1 <= band->y0) return JP2_OK;
    // Counts partly covered blocks at both ends: x0 = 70, x1 = 200 and xcb = 6 give 4 - 1 = 3
    // blocks.
    band->blocks_across = jp2::ceilShift(band->x1, res->xcb) - jp2::floorShift(band->x0, res->xcb);
    band->blocks_down = jp2::ceilShift(band->y1, res->ycb) - jp2::floorShift(band->y0, res->ycb);
    return JP2_OK;
}

void freeBand(JP2_Band_S* band, JP2_Memory_S* memory) {
    if (band->blocks) JP2_Block_Array_Delete(&band->blocks, memory);
    jp2::freeArray(memory, band->coder_state[0]);
    jp2::freeArray(memory, band->coder_state[1]);
}

// Also runs on precincts whose construction stopped halfway, hence the check for a missing band
// array.
void freePrecinct(JP2_Precinct_S* p, JP2_Memory_S* memory) {
    if (p->bands)
        for (unsigned b = 0; b < p->band_count; ++b) freeBand(&p->bands[b], memory);
    jp2::freeArray(memory, p->bands);
    for (auto*& values : p->layer_values) jp2::freeArray(memory, values);
}

// Fills one precinct whose rectangle the caller has set. On an error it returns with what it has
// built still attached; JP2_Component_Allocate_Resolution_to_Block_Arrays then frees the whole
// component.
long buildPrecinct(JP2_Precinct_S* p, JP2_Memory_S* memory, const JP2_Tile_Component_S* tc,
                   const JP2_Resolution_S* res, unsigned r, uint16_t layers) {
    // An empty resolution rectangle meets no precinct.
    const bool meets = p->x0 < res->trx1 && p->x1 > res->trx0 && p->y0 < res->try1 &&
                       p->y1 > res->try0 && res->trx0 < res->trx1 && res->try0 < res->try1;
    // An empty precinct still gets its layer values and band array, so code that walks the
    // precincts finds them, but it gets no blocks.
    p->empty = meets ? 0 : 1;
    p->band_count = res->band_count;
    for (auto*& values : p->layer_values) {
        values = jp2::allocArray<uint64_t>(memory, layers);
        if (!values && layers > 0) return JP2_ERR_MEMORY;
    }
    p->bands = jp2::allocArray<JP2_Band_S>(memory, p->band_count);
    if (!p->bands) return JP2_ERR_MEMORY;
    for (unsigned b = 0; b < p->band_count; ++b) {
        JP2_Band_S* band = &p->bands[b];
        // Resolution 0 has the LL band alone; elsewhere bands 0, 1 and 2 take orientations 1, 2
        // and 3, the indexes under which bandRectangles stored them.
        buildBand(band, res, p, r, static_cast<uint8_t>(r == 0 ? unsigned{JP2_BAND_LL} : b + 1));
        if (p->empty || band->blocks_across == 0 || band->blocks_down == 0) {
            // Clears both counts even if only one was zero or the precinct is empty, so their
            // product is 0 for later users.
            band->blocks_across = band->blocks_down = 0;
            continue;
        }
        auto count = jp2::checkedMul(band->blocks_across, band->blocks_down);
        if (!count) return JP2_ERR_MEMORY;
        // One word per block in each array, in the same order as the blocks.
        band->coder_state[0] = jp2::allocArray<uint64_t>(memory, *count);
        band->coder_state[1] = jp2::allocArray<uint64_t>(memory, *count);
        if (!band->coder_state[0] || !band->coder_state[1]) return JP2_ERR_MEMORY;
        // Comes after buildBand because the block array is created from the band's rectangle and
        // counts.
        long status =
            JP2_Block_Array_New(&band->blocks, memory, tc, band, layers, res->xcb, res->ycb);
        if (status != JP2_OK) return status;
    }
    return JP2_OK;
}

long buildResolution(JP2_Resolution_S* res, JP2_Memory_S* memory, const JP2_Tile_Component_S* tc,
                     unsigned r, uint8_t xrsiz, uint8_t yrsiz, uint16_t layers) {
    const unsigned down = tc->levels - r;
    // The precinct byte holds the width exponent in its low four bits and the height exponent in
    // its high four: 0x87 means 2^7 wide and 2^8 high.
    res->ppx = tc->precinct[r] & 0x0F;
    res->ppy = static_cast<uint8_t>(tc->precinct[r] >> 4);
    const unsigned cap = r == 0 ? 0 : 1;
    // A code-block may not be larger than the precinct's share of a band, which is half the
    // precinct above resolution 0. With xcb = 6 and ppx = 6 the exponent becomes 5 there and stays
    // 6 at resolution 0.
    res->xcb =
        static_cast<uint8_t>(std::min<unsigned>(tc->xcb, res->ppx >= cap ? res->ppx - cap : 0));
    res->ycb =
        static_cast<uint8_t>(std::min<unsigned>(tc->ycb, res->ppy >= cap ? res->ppy - cap : 0));
    // Precinct size on the reference grid: subsampling 2, down = 3 and ppx = 7 give 2 * 2^10 =
    // 2048. A shift of 64 or more yields 0, which is rejected below together with zero subsampling
    // and overflow.
    auto gw = jp2::checkedMul(xrsiz, down + res->ppx < 64 ? uint64_t{1} << (down + res->ppx) : 0);
    auto gh = jp2::checkedMul(yrsiz, down + res->ppy < 64 ? uint64_t{1} << (down + res->ppy) : 0);
    if (!gw || !gh || *gw == 0 || *gh == 0) return JP2_ERR_IMAGE_OFFSET;
    res->grid_precinct_width = *gw;
    res->grid_precinct_height = *gh;
    res->trx0 = jp2::ceilShift(tc->tcx0, down);
    res->try0 = jp2::ceilShift(tc->tcy0, down);
    res->trx1 = jp2::ceilShift(tc->tcx1, down);
    res->try1 = jp2::ceilShift(tc->tcy1, down);
    bandRectangles(res, tc, r);
    res->band_count = r == 0 ? 1 : 3;
    res->precincts_across =
        jp2::ceilShift(res->trx1, res->ppx) - jp2::floorShift(res->trx0, res->ppx);
    res->precincts_down =
        jp2::ceilShift(res->try1, res->ppy) - jp2::floorShift(res->try0, res->ppy);
    auto count = jp2::checkedMul(res->precincts_across, res->precincts_down);
    if (!count) return JP2_ERR_MEMORY;
    res->precincts = jp2::allocArray<JP2_Precinct_S>(memory, *count);
    if (!res->precincts && *count > 0) return JP2_ERR_MEMORY;
    const uint64_t pw = uint64_t{1} << res->ppx, ph = uint64_t{1} << res->ppy;
    // The first precinct starts at the multiple of its size at or before the resolution's corner,
    // so it may reach outside the resolution; buildBand clips that part away.
    const uint64_t px0 = jp2::floorShift(res->trx0, res->ppx) << res->ppx;
    const uint64_t py0 = jp2::floorShift(res->try0, res->ppy) << res->ppy;
    // Raster order, left to right and then down. The division is never by zero, because a count
    // above 0 implies at least one precinct across.
    for (uint64_t k = 0; k < *count; ++k) {
        JP2_Precinct_S* p = &res->precincts[k];
        p->x0 = px0 + (k % res->precincts_across) * pw;
        p->y0 = py0 + (k / res->precincts_across) * ph;
        p->x1 = p->x0 + pw;
        p->y1 = p->y0 + ph;
        long status = buildPrecinct(p, memory, tc, res, r, layers);
        if (status != JP2_OK) return status;
    }
    return JP2_OK;
}

}  // namespace

long JP2_Component_Free_Resolution_to_Block_Arrays(JP2_Tile_Component_S* tc, JP2_Memory_S* memory) {
    if (!tc || !tc->resolutions) return JP2_OK;
    // tc->levels must still be the value used at allocation, as it alone gives the length of the
    // resolution array.
    for (unsigned r = 0; r <= tc->levels; ++r) {
        JP2_Resolution_S& res = tc->resolutions[r];
        // After a failed build the later resolutions have no precinct array yet.
        if (!res.precincts) continue;
        // The product cannot overflow here: buildResolution checked it before allocating the
        // precincts.
        uint64_t count = res.precincts_across * res.precincts_down;
        for (uint64_t k = 0; k < count; ++k) freePrecinct(&res.precincts[k], memory);
        jp2::freeArray(memory, res.precincts);
    }
    jp2::freeArray(memory, tc->resolutions);
    return JP2_OK;
}

long JP2_Component_Allocate_Resolution_to_Block_Arrays(JP2_Tile_Component_S* tc,
                                                       JP2_Memory_S* memory, uint8_t xrsiz,
                                                       uint8_t yrsiz, uint16_t layers) {
    if (!tc || tc->levels > JP2_MAX_LEVELS || tc->xcb > 15 || tc->ycb > 15) return JP2_ERR_INTERNAL;
    // Drops any earlier partition first, so the call can be repeated for the same component.
    JP2_Component_Free_Resolution_to_Block_Arrays(tc, memory);
    tc->resolutions = jp2::allocArray<JP2_Resolution_S>(memory, tc->levels + 1U);
    if (!tc->resolutions) return JP2_ERR_MEMORY;
    for (unsigned r = 0; r <= tc->levels; ++r) {
        long status = buildResolution(&tc->resolutions[r], memory, tc, r, xrsiz, yrsiz, layers);
        if (status != JP2_OK) {
            // Takes down the resolutions already built as well, so a failure leaves no half-built
            // component behind.
            JP2_Component_Free_Resolution_to_Block_Arrays(tc, memory);
            return status;
        }
    }
    return JP2_OK;
}

long JP2_Tile_Allocate_Resolution_to_Block_Arrays(JP2_Tile_Array_S* tiles, JP2_Memory_S* memory,
                                                  const JP2_Image_S* image, uint64_t tile) {
    if (!tiles || !image || tile >= tiles->count || !tiles->tiles[tile].components)
        return JP2_ERR_INTERNAL;
    JP2_Tile_S& t = tiles->tiles[tile];
    JP2_Tile_Free_Resolution_to_Block_Arrays(tiles, memory, image, tile);
    for (uint16_t c = 0; c < image->components; ++c) {
        long status = JP2_Component_Allocate_Resolution_to_Block_Arrays(
            &t.components[c], memory, image->xrsiz[c], image->yrsiz[c], t.layers);
        if (status != JP2_OK) {
            // One failing component undoes all components of the tile.
            JP2_Tile_Free_Resolution_to_Block_Arrays(tiles, memory, image, tile);
            return status;
        }
    }
    // Set only once every component has succeeded; the free function clears it again.
    t.blocks_allocated = 1;
    return JP2_OK;
}

long JP2_Tile_Free_Resolution_to_Block_Arrays(JP2_Tile_Array_S* tiles, JP2_Memory_S* memory,
                                              const JP2_Image_S* image, uint64_t tile) {
    if (!tiles || !image || tile >= tiles->count) return JP2_ERR_INTERNAL;
    JP2_Tile_S& t = tiles->tiles[tile];
    if (t.components)
        for (uint16_t c = 0; c < image->components; ++c)
            JP2_Component_Free_Resolution_to_Block_Arrays(&t.components[c], memory);
    t.blocks_allocated = 0;
    return JP2_OK;
}

// Estimates two bytes per block of the first band, with a floor of 10 bytes: 8 by 8 blocks give
// 128. Other bands are not counted, so this is no upper limit.
uint64_t JP2_Precinct_Array_Approx_Packet_Header_Size(const JP2_Precinct_S* p) {
    uint64_t blocks = 0;
    if (p && p->bands && p->band_count > 0)
        blocks = p->bands[0].blocks_across * p->bands[0].blocks_down;
    return std::max<uint64_t>(10, 2 * blocks);
}

// Unlike the setter this checks nothing: the precinct must be built and layer must be below the
// layer count used then.
uint64_t JP2_Precinct_Array_Get_Processed(const JP2_Precinct_S* p, uint16_t layer) {
    return p->layer_values[2][layer];
}

long JP2_Precinct_Array_Set_Processed(JP2_Precinct_S* p, uint16_t layers, uint16_t layer,
                                      uint64_t value) {
    // The precinct does not store its layer count, so the caller passes it for the range check.
    if (!p || layer >= layers || !p->layer_values[2]) return JP2_ERR_INTERNAL;
    p->layer_values[2][layer] = value;
    return JP2_OK;
}
