/*
 * Derives how many pixels, tiles, samples and block records an image would need and compares them
 * with a set of limits, before such amounts are worked on. Sums and products saturate at
 * UINT64_MAX, so an overflow can't turn into a small, acceptable count. Image and tile checks read
 * the parsed geometry, and the block check also adds to a running total kept by the caller. A null
 * limits pointer selects the built-in defaults.
 */
#include "support/limits_record.h"

#include <algorithm>

#include "support/checked_math.h"

namespace {

// The initializers are positional, so their order must follow the fields of JP2_Limits_S.
constexpr JP2_Limits_S kDefaults = {
    JP2_DEFAULT_LIMIT_IMAGE_PIXELS,   JP2_DEFAULT_LIMIT_TILE_SAMPLES,
    JP2_DEFAULT_LIMIT_BLOCK_LAYERS,   JP2_DEFAULT_LIMIT_BOX_BYTES,
    JP2_DEFAULT_LIMIT_METADATA_BYTES, JP2_DEFAULT_LIMIT_LINE_SAMPLES,
    JP2_DEFAULT_LIMIT_COMPONENTS,     JP2_DEFAULT_LIMIT_TILES};

// Limits are inclusive: a value equal to its limit passes.
long within(uint64_t value, uint64_t limit) {
    return value <= limit ? JP2_OK : JP2_ERR_DECODE_LIMIT;
}

// Saturating arithmetic: a count that overflows is beyond every limit.
uint64_t add(uint64_t a, uint64_t b) { return jp2::checkedAdd(a, b).value_or(UINT64_MAX); }
uint64_t mul(uint64_t a, uint64_t b) { return jp2::checkedMul(a, b).value_or(UINT64_MAX); }

// ceil((a - offset) / 2^n), as the band partition computes its edges.
uint64_t bandEdge(uint64_t a, uint64_t offset, unsigned n) {
    // The offset is at most half of 2^n, so an edge below it gives a fraction above -1, whose
    // ceiling is 0. Returning 0 directly also avoids unsigned wrap.
    return a >= offset ? jp2::ceilShift(a - offset, n) : 0;
}

// Counts the grid cells of size 2^shift that lo..hi touches, partial ones included. For 5..17 and
// shift 3 that is ceil(17/8) - floor(5/8) = 3.
uint64_t spanBlocks(uint64_t lo, uint64_t hi, unsigned shift) {
    return hi > lo ? jp2::ceilShift(hi, shift) - jp2::floorShift(lo, shift) : 0;
}

// Code-blocks of band `o` of resolution `r`. Precinct edges lie on the
// code-block grid, so the band's blocks are those of all its precincts.
uint64_t bandBlocks(const JP2_Tile_Component_S& tc, unsigned r, unsigned o, unsigned xcb,
                    unsigned ycb) {
    // Resolutions 0 and 1 share the deepest decomposition level: with 5 levels both give 5, and
    // resolution 5 gives 1.
    const unsigned nb = r == 0 ? tc.levels : tc.levels - r + 1;
    if (nb >= 64) return 0;
    const uint64_t half = nb == 0 ? 0 : uint64_t{1} << (nb - 1);
    const uint64_t ox = (o == JP2_BAND_HL || o == JP2_BAND_HH) ? half : 0;
    const uint64_t oy = (o == JP2_BAND_LH || o == JP2_BAND_HH) ? half : 0;
    const uint64_t x0 = bandEdge(tc.tcx0, ox, nb), x1 = bandEdge(tc.tcx1, ox, nb);
    const uint64_t y0 = bandEdge(tc.tcy0, oy, nb), y1 = bandEdge(tc.tcy1, oy, nb);
    return mul(spanBlocks(x0, x1, xcb), spanBlocks(y0, y1, ycb));
}

// Codeword segments a block array keeps per code-block (see block_array.cpp).
uint64_t segmentsPerBlock(const JP2_Tile_Component_S& tc) {
    return tc.style[2] ? 60 : tc.style[0] ? 40 : 1;
}

// Records of one tile-component: blocks x (layers + segments) + precincts x layers.
uint64_t componentRecords(const JP2_Tile_Component_S& tc, uint64_t layers) {
    // The level count is checked before it drives the loop that indexes tc.precinct, and the
    // maximum value stands for an unacceptable count.
    if (tc.levels > JP2_MAX_LEVELS) return UINT64_MAX;
    uint64_t blocks = 0, precincts = 0;
    for (unsigned r = 0; r <= tc.levels; ++r) {
        const unsigned down = tc.levels - r, cap = r == 0 ? 0 : 1;
        // The low four bits hold the horizontal exponent and the high four the vertical one: 0x87
        // gives ppx = 7 and ppy = 8. Above resolution 0 a precinct spans half as much in band
        // coordinates, so cap takes one off before it bounds the code-block exponent. A ppx of 5
        // therefore limits xcb to 4.
        const unsigned ppx = tc.precinct[r] & 0x0F, ppy = tc.precinct[r] >> 4;
        const unsigned xcb = std::min<unsigned>(tc.xcb, ppx >= cap ? ppx - cap : 0);
        const unsigned ycb = std::min<unsigned>(tc.ycb, ppy >= cap ? ppy - cap : 0);
        const uint64_t x0 = jp2::ceilShift(tc.tcx0, down), x1 = jp2::ceilShift(tc.tcx1, down);
        const uint64_t y0 = jp2::ceilShift(tc.tcy0, down), y1 = jp2::ceilShift(tc.tcy1, down);
        precincts = add(precincts, mul(spanBlocks(x0, x1, ppx), spanBlocks(y0, y1, ppy)));
        // Resolution 0 has the single band 0, and each higher resolution has bands 1 to 3.
        for (unsigned o = r == 0 ? 0u : 1u; o <= (r == 0 ? 0u : 3u); ++o)
            blocks = add(blocks, bandBlocks(tc, r, o, xcb, ycb));
    }
    // Zero layers count as one so that precincts still weigh in. With 10 blocks, 2 precincts, 3
    // layers and 1 segment per block, the sum is 10 * (3 + 1) + 2 * 3 = 46.
    layers = std::max<uint64_t>(layers, 1);
    return add(mul(blocks, add(layers, segmentsPerBlock(tc))), mul(precincts, layers));
}

}  // namespace

void JP2_Limits_Default(JP2_Limits_S* limits) {
    if (limits) *limits = kDefaults;
}

const JP2_Limits_S* JP2_Limits_Or_Default(const JP2_Limits_S* limits) {
    return limits ? limits : &kDefaults;
}

long JP2_Limits_Check_Image(const JP2_Limits_S* limits, const JP2_Image_S* image) {
    const uint64_t width = image->xsiz > image->xosiz ? image->xsiz - image->xosiz : 0;
    const uint64_t height = image->ysiz > image->yosiz ? image->ysiz - image->yosiz : 0;
    const JP2_Limits_S* l = JP2_Limits_Or_Default(limits);
    if (within(mul(width, height), l->image_pixels) != JP2_OK) return JP2_ERR_DECODE_LIMIT;
    if (within(image->components, l->components) != JP2_OK) return JP2_ERR_DECODE_LIMIT;
    // Tiles across times down; a zero tile size counts as beyond the limit.
    if (image->xtsiz == 0 || image->ytsiz == 0 || image->xtosiz > image->xsiz ||
        image->ytosiz > image->ysiz)
        return JP2_ERR_DECODE_LIMIT;
    // The checks above guarantee nonzero divisors and differences that don't wrap. A span of 1000
    // with tiles 256 wide gives 4 across, the last one partial.
    const uint64_t across = jp2::ceilDiv(image->xsiz - image->xtosiz, image->xtsiz);
    const uint64_t down = jp2::ceilDiv(image->ysiz - image->ytosiz, image->ytsiz);
    if (within(mul(across, down), l->tiles) != JP2_OK) return JP2_ERR_DECODE_LIMIT;
    for (uint16_t c = 0; c < image->components; ++c) {
        // A subsampling factor of 0 is treated as 1, since ceilDiv needs a positive divisor.
        const uint64_t xr = std::max<uint64_t>(image->xrsiz[c], 1);
        const uint64_t across = jp2::ceilDiv(image->xsiz, xr) - jp2::ceilDiv(image->xosiz, xr);
        if (within(across, l->line_samples) != JP2_OK) return JP2_ERR_DECODE_LIMIT;
    }
    return JP2_OK;
}

long JP2_Limits_Check_Tile_Samples(const JP2_Limits_S* limits, const JP2_Image_S* image,
                                   uint64_t tile) {
    if (!image->tiles || tile >= image->tiles->count) return JP2_ERR_INTERNAL;
    const JP2_Tile_S& t = image->tiles->tiles[tile];
    uint64_t samples = 0;
    for (uint16_t c = 0; c < image->components; ++c) {
        const uint64_t xr = std::max<uint64_t>(image->xrsiz[c], 1),
                       yr = std::max<uint64_t>(image->yrsiz[c], 1);
        const uint64_t x0 = jp2::ceilDiv(t.tx0, xr), x1 = jp2::ceilDiv(t.tx1, xr);
        const uint64_t y0 = jp2::ceilDiv(t.ty0, yr), y1 = jp2::ceilDiv(t.ty1, yr);
        // The limit applies to the sum over components. A 100 by 100 tile at the origin, with one
        // full component and two halved both ways, counts 10000 + 2 * 2500 = 15000.
        samples = add(samples, mul(x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0));
    }
    return within(samples, JP2_Limits_Or_Default(limits)->tile_samples);
}

uint64_t JP2_Limits_Tile_Block_Records(const JP2_Image_S* image, uint64_t tile) {
    // An absent tile or component array yields the maximum, so it reads as too large rather than
    // as free of cost.
    if (!image->tiles || tile >= image->tiles->count) return UINT64_MAX;
    const JP2_Tile_S& t = image->tiles->tiles[tile];
    if (!t.components) return UINT64_MAX;
    uint64_t records = 0;
    for (uint16_t c = 0; c < image->components; ++c)
        records = add(records, componentRecords(t.components[c], t.layers));
    return records;
}

long JP2_Limits_Check_Tile_Blocks(const JP2_Limits_S* limits, const JP2_Image_S* image,
                                  uint64_t tile, uint64_t* held) {
    // The new tile is added to what the caller already holds, and *held changes only on success,
    // so a refused tile leaves the total intact.
    const uint64_t total = add(*held, JP2_Limits_Tile_Block_Records(image, tile));
    if (within(total, JP2_Limits_Or_Default(limits)->block_layers) != JP2_OK)
        return JP2_ERR_DECODE_LIMIT;
    *held = total;
    return JP2_OK;
}

long JP2_Limits_Check_Box(const JP2_Limits_S* limits, uint64_t bytes) {
    return within(bytes, JP2_Limits_Or_Default(limits)->box_bytes);
}

long JP2_Limits_Check_Metadata(const JP2_Limits_S* limits, uint64_t bytes) {
    return within(bytes, JP2_Limits_Or_Default(limits)->metadata_bytes);
}
