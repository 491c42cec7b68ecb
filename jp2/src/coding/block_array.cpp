/*
 * Keeps the coding state of one band's code-blocks in flat arrays, with block k in row-major
 * order: segment values sit at k * segments + segment, layer values at k * layers + l.
 * JP2_Block_Array_New checks the array sizes for overflow and resets the contents, and later
 * methods multiply the same counts again relying on that check. The methods that change a block's
 * state test their indices and refuse results that do not fit. The getters that return a value
 * directly test nothing, so their callers must pass a valid block and layer.
 */
#include "coding/block_array.h"

#include <algorithm>

#include "support/checked_math.h"

namespace {

bool blockOk(const JP2_Block_Array_S* b, uint64_t k) { return b && k < b->count; }
// With layers at 0 no l passes, which keeps the setters off code arrays that were never allocated.
bool layerOk(const JP2_Block_Array_S* b, uint64_t k, uint16_t l) {
    return blockOk(b, k) && l < b->layers;
}

// The order of the tests matters: when both styles are set, termination on each pass wins and
// gives the larger capacity. With neither style one segment holds all the passes of a block.
uint64_t segmentCapacity(const JP2_Tile_Component_S* tc) {
    if (tc->style[2]) return 60;  // termination on each pass
    if (tc->style[0]) return 40;  // arithmetic bypass
    return 1;
}

uint64_t clip(uint64_t v, uint64_t lo, uint64_t hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

long JP2_Block_Array_New(JP2_Block_Array_S** blocks, JP2_Memory_S* memory,
                         const JP2_Tile_Component_S* tc, JP2_Band_S* band, uint16_t layers,
                         uint8_t xcb, uint8_t ycb) {
    if (!blocks || !tc || !band) return JP2_ERR_INTERNAL;
    *blocks = nullptr;
    // A band without code-blocks gets no array, and the exponent limit keeps the shifts below far
    // inside 64 bits.
    if (band->blocks_across == 0 || band->blocks_down == 0 || xcb > 15 || ycb > 15)
        return JP2_ERR_INTERNAL;
    auto count = jp2::checkedMul(band->blocks_across, band->blocks_down);
    if (!count) return JP2_ERR_MEMORY;
    const uint64_t segments = segmentCapacity(tc);
    auto perSegment = jp2::checkedMul(*count, segments);
    // Zero layers count as one here, so the product is still a plain check of the block count.
    auto perLayer = jp2::checkedMul(*count, layers == 0 ? 1 : layers);
    if (!perSegment || !perLayer) return JP2_ERR_MEMORY;

    auto* b = jp2::allocArray<JP2_Block_Array_S>(memory, 1);
    if (!b) return JP2_ERR_MEMORY;
    b->band = band;
    b->xcb = xcb;
    b->ycb = ycb;
    b->block_width = uint64_t{1} << xcb;
    b->block_height = uint64_t{1} << ycb;
    b->layers = layers;
    b->segments = segments;
    b->count = *count;
    b->across = band->blocks_across;
    b->lblock = jp2::allocArray<uint8_t>(memory, *count);
    b->passes_read = jp2::allocArray<uint8_t>(memory, *count);
    b->segment_lengths = jp2::allocArray<uint64_t>(memory, *perSegment);
    // Without layers these three pointers are never assigned, so JP2_Block_Array_Delete relies on
    // the record starting out zeroed.
    if (layers > 0) {
        b->code_passes = jp2::allocArray<uint8_t>(memory, *perLayer);
        b->code_length = jp2::allocArray<uint64_t>(memory, *perLayer);
        b->code_position = jp2::allocArray<uint64_t>(memory, *perLayer);
    }
    bool layerArrays = layers == 0 || (b->code_passes && b->code_length && b->code_position);
    // One test after all the allocations lets a single Delete release whatever was obtained; the
    // caller's pointer is still null at this point.
    if (!b->lblock || !b->passes_read || !b->segment_lengths || !layerArrays) {
        JP2_Block_Array_Delete(&b, memory);
        return JP2_ERR_MEMORY;
    }
    JP2_Block_Array_Reset(b);
    *blocks = b;
    return JP2_OK;
}

// The band is only pointed to, so it is not freed. The caller's pointer is cleared, so a second
// call through it returns an error instead of freeing twice.
long JP2_Block_Array_Delete(JP2_Block_Array_S** blocks, JP2_Memory_S* memory) {
    if (!blocks || !*blocks) return JP2_ERR_NULL_ARGUMENT;
    JP2_Block_Array_S* b = *blocks;
    *blocks = nullptr;
    jp2::freeArray(memory, b->lblock);
    jp2::freeArray(memory, b->passes_read);
    jp2::freeArray(memory, b->segment_lengths);
    jp2::freeArray(memory, b->code_passes);
    jp2::freeArray(memory, b->code_length);
    jp2::freeArray(memory, b->code_position);
    jp2::freeArray(memory, b);
    return JP2_OK;
}

long JP2_Block_Array_Reset(JP2_Block_Array_S* b) {
    if (!b) return JP2_ERR_INTERNAL;
    const uint64_t perLayer = b->count * b->layers;
    for (uint64_t k = 0; k < b->count; ++k) {
        // Lblock starts at 3 in JPEG 2000 packet headers and grows from there by
        // JP2_Block_Array_Increment_LBlock.
        b->lblock[k] = 3;
        b->passes_read[k] = 0;
    }
    for (uint64_t i = 0; i < b->count * b->segments; ++i) b->segment_lengths[i] = 0;
    for (uint64_t i = 0; i < perLayer; ++i) {
        b->code_passes[i] = 0;
        b->code_length[i] = 0;
        b->code_position[i] = 0;
    }
    return JP2_OK;
}

long JP2_Block_Array_Reset_LBlock(JP2_Block_Array_S* b, uint64_t k) {
    if (!blockOk(b, k)) return JP2_ERR_INTERNAL;
    b->lblock[k] = 3;
    return JP2_OK;
}

long JP2_Block_Array_Increment_LBlock(JP2_Block_Array_S* b, uint64_t k) {
    if (!blockOk(b, k)) return JP2_ERR_INTERNAL;
    // Refused at 255, as the eight-bit counter would wrap to 0 and give wrong length fields.
    if (b->lblock[k] == UINT8_MAX) return JP2_ERR_MALFORMED;
    ++b->lblock[k];
    return JP2_OK;
}

uint8_t JP2_Block_Array_Get_LBlock(const JP2_Block_Array_S* b, uint64_t k) { return b->lblock[k]; }

long JP2_Block_Array_Add_Passes_Read(JP2_Block_Array_S* b, uint64_t k, uint64_t n) {
    if (!blockOk(b, k)) return JP2_ERR_INTERNAL;
    // Compares n with the room left rather than adding first, so a huge n cannot wrap: with 250
    // passes read, 5 more are accepted and 6 are refused.
    if (n > uint64_t{UINT8_MAX} - b->passes_read[k]) return JP2_ERR_MALFORMED;
    b->passes_read[k] = static_cast<uint8_t>(b->passes_read[k] + n);
    return JP2_OK;
}

uint8_t JP2_Block_Array_Get_Passes_Read(const JP2_Block_Array_S* b, uint64_t k) {
    return b->passes_read[k];
}

// Never shrinks. The old array stays in place until the new one is filled, so a failure leaves the
// state usable. Growth frees the old array, so pointers from
// JP2_Block_Array_Get_Segment_Length_Array must be fetched again.
long JP2_Block_Array_Reserve_Segments(JP2_Block_Array_S* b, JP2_Memory_S* memory,
                                      uint64_t segments) {
    if (!b || !memory) return JP2_ERR_INTERNAL;
    if (segments <= b->segments) return JP2_OK;
    auto total = jp2::checkedMul(b->count, segments);
    if (!total) return JP2_ERR_MEMORY;
    uint64_t* grown = jp2::allocArray<uint64_t>(memory, *total);
    if (!grown) return JP2_ERR_MEMORY;
    // The stride changes, so each block's row moves: two blocks growing from 1 to 3 segments turn
    // {a, b} into {a, 0, 0, b, 0, 0}.
    for (uint64_t k = 0; k < b->count; ++k) {
        const uint64_t* from = b->segment_lengths + k * b->segments;
        std::copy(from, from + b->segments, grown + k * segments);
        std::fill(grown + k * segments + b->segments, grown + (k + 1) * segments, uint64_t{0});
    }
    jp2::freeArray(memory, b->segment_lengths);
    b->segment_lengths = grown;
    b->segments = segments;
    return JP2_OK;
}

long JP2_Block_Array_Add_Segment_Length(JP2_Block_Array_S* b, uint64_t k, uint64_t segment,
                                        uint64_t n) {
    if (!blockOk(b, k)) return JP2_ERR_INTERNAL;
    // Capacity is not grown here; a caller needing more segments must reserve them first.
    if (segment >= b->segments) return JP2_ERR_COC_COMPONENT;
    uint64_t& v = b->segment_lengths[k * b->segments + segment];
    auto sum = jp2::checkedAdd(v, n);
    if (!sum) return JP2_ERR_MALFORMED;
    v = *sum;
    return JP2_OK;
}

const uint64_t* JP2_Block_Array_Get_Segment_Length_Array(const JP2_Block_Array_S* b, uint64_t k) {
    return b->segment_lengths + k * b->segments;
}

uint8_t JP2_Block_Array_Get_Code_Passes(const JP2_Block_Array_S* b, uint64_t k, uint16_t l) {
    return b->code_passes[k * b->layers + l];
}

long JP2_Block_Array_Set_Code_Passes(JP2_Block_Array_S* b, uint64_t k, uint16_t l,
                                     uint64_t passes) {
    if (!layerOk(b, k, l)) return JP2_ERR_INTERNAL;
    if (passes > UINT8_MAX) return JP2_ERR_MALFORMED;
    b->code_passes[k * b->layers + l] = static_cast<uint8_t>(passes);
    return JP2_OK;
}

// Adds to the layer's length, so one layer can collect several contributions;
// JP2_Block_Array_Set_Code_Length replaces it instead.
long JP2_Block_Array_Add_Code_Length(JP2_Block_Array_S* b, uint64_t k, uint16_t l, uint64_t n) {
    if (!layerOk(b, k, l)) return JP2_ERR_INTERNAL;
    uint64_t& v = b->code_length[k * b->layers + l];
    auto sum = jp2::checkedAdd(v, n);
    if (!sum) return JP2_ERR_MALFORMED;
    v = *sum;
    return JP2_OK;
}

long JP2_Block_Array_Set_Code_Length(JP2_Block_Array_S* b, uint64_t k, uint16_t l, uint64_t n) {
    if (!layerOk(b, k, l)) return JP2_ERR_INTERNAL;
    b->code_length[k * b->layers + l] = n;
    return JP2_OK;
}

uint64_t JP2_Block_Array_Get_Code_Length(const JP2_Block_Array_S* b, uint64_t k, uint16_t l) {
    return b->code_length[k * b->layers + l];
}

long JP2_Block_Array_Set_Code_Position(JP2_Block_Array_S* b, uint64_t k, uint16_t l,
                                       uint64_t position) {
    if (!layerOk(b, k, l)) return JP2_ERR_INTERNAL;
    b->code_position[k * b->layers + l] = position;
    return JP2_OK;
}

uint64_t JP2_Block_Array_Get_Code_Position(const JP2_Block_Array_S* b, uint64_t k, uint16_t l) {
    return b->code_position[k * b->layers + l];
}

// Cuts the nominal grid cell to the band. With grid_x0 0, width 64 and a band from 10 to 100,
// column 0 gives x 10 and width 54, column 1 gives x 64 and width 36. A cell wholly outside the
// band comes out with width or height 0.
long JP2_Block_Array_Get_Position(const JP2_Block_Array_S* b, uint64_t k, uint64_t* x, uint64_t* y,
                                  uint64_t* width, uint64_t* height) {
    if (!blockOk(b, k) || !x || !y || !width || !height) return JP2_ERR_INTERNAL;
    const JP2_Band_S* band = b->band;
    uint64_t col = k % b->across, row = k / b->across;
    uint64_t left = band->grid_x0 + col * b->block_width;
    uint64_t top = band->grid_y0 + row * b->block_height;
    *x = clip(left, band->x0, band->x1);
    *width = clip(left + b->block_width, band->x0, band->x1) - *x;
    *y = clip(top, band->y0, band->y1);
    *height = clip(top + b->block_height, band->y0, band->y1) - *y;
    return JP2_OK;
}
