// Component accessors and region counts (holes, cells, 4-connected parts).
#include <algorithm>

#include "symbols/connected_components.h"

// A null component reads as 0 in these getters, so 0 alone does not tell a missing component from
// an empty value.
uint64_t JB2_Component_Get_Width(const JB2_Component_S* c) { return c ? c->width : 0; }
uint64_t JB2_Component_Get_Height(const JB2_Component_S* c) { return c ? c->height : 0; }
uint64_t JB2_Component_Get_Left(const JB2_Component_S* c) { return c ? c->left : 0; }
uint64_t JB2_Component_Get_Top(const JB2_Component_S* c) { return c ? c->top : 0; }
uint64_t JB2_Component_Get_Byte_Width(const JB2_Component_S* c) { return c ? c->byteWidth : 0; }
uint64_t JB2_Component_Get_Number_Pixels(const JB2_Component_S* c) { return c ? c->pixels : 0; }

// Returns a pointer into the component's own bitmap, not a copy, so it lasts only as long as that
// bitmap. Null also covers components that were kept out and have no bitmap.
unsigned char* JB2_Component_Get_Line(const JB2_Component_S* c, uint64_t row) {
    if (!c || !c->bitmap || row >= c->height) return nullptr;
    return c->bitmap + row * c->byteWidth;
}

JB2_Symbol_S* JB2_Component_Get_Symbol(const JB2_Component_S* c) { return c ? c->symbol : nullptr; }
// Only the pointer is stored; a symbol set earlier is overwritten and not released here.
long JB2_Component_Set_Symbol(JB2_Component_S* c, JB2_Symbol_S* symbol) {
    if (!c) return JB2_ERROR_INVALID_ARGUMENT;
    c->symbol = symbol;
    return JB2_OK;
}
signed char JB2_Component_Get_Y_Shift(const JB2_Component_S* c) { return c ? c->yShift : 0; }
long JB2_Component_Set_Y_Shift(JB2_Component_S* c, signed char shift) {
    if (!c) return JB2_ERROR_INVALID_ARGUMENT;
    c->yShift = shift;
    return JB2_OK;
}
signed char JB2_Component_Get_X_Shift(const JB2_Component_S* c) { return c ? c->xShift : 0; }
long JB2_Component_Set_X_Shift(JB2_Component_S* c, signed char shift) {
    if (!c) return JB2_ERROR_INVALID_ARGUMENT;
    c->xShift = shift;
    return JB2_OK;
}
// A null component counts as tiny, so callers can skip it with the same test.
bool JB2_Component_Is_Tiny(const JB2_Component_S* c) { return !c || c->pixels == 0; }

namespace {

// Fills a grid with the frame value and the component (black 0xFF, white 0)
// inside it, then counts the flood fills that turn `target` into its
// complement. The grid and stack live only for the count: kept on every
// component of a page they would cost nine bytes per box pixel of all of them.
uint64_t countGroups(JB2_Component_S* c, JB2_Memory_S* memory, unsigned char frame,
                     unsigned char target) {
    // A result of 0 is kept for counts that cannot be made.
    if (!c || !c->bitmap || c->width == 0 || c->height == 0) return 0;
    // The frame is one cell wide on each side, so a 10 by 8 box becomes a 12 by 10 grid of 120
    // cells.
    const uint64_t gridWidth = c->width + 2;
    const uint64_t gridHeight = c->height + 2;
    // Refuses boxes whose cell count would wrap in 64 bits, which would make the grid too small
    // for the writes below.
    if (gridWidth > UINT64_MAX / gridHeight) return 0;
    const uint64_t cells = gridWidth * gridHeight;
    unsigned char* grid = JB2_Memory_New_Array<unsigned char>(memory, cells);
    JB2_Pixel_Stack_S* stack = nullptr;
    // The fill marks a cell when it pushes it, so no cell is pushed twice and a capacity of all
    // cells is enough for one region.
    if (!grid || JB2_Stack_New(&stack, memory, cells, 0) != JB2_OK) {
        if (grid) JB2_Memory_Release(memory, &grid);
        return 0;
    }
    std::fill_n(grid, cells, frame);
    for (uint64_t y = 0; y < c->height; ++y) {
        const unsigned char* row = c->bitmap + y * c->byteWidth;
        // Skips the top frame row and the left frame column.
        unsigned char* cell = grid + (y + 1) * gridWidth + 1;
        for (uint64_t x = 0; x < c->width; ++x)
            cell[x] = (row[x >> 3] & (0x80u >> (x & 7))) ? 0xFF : 0;
    }
    // The grid holds only 0 and 0xFF, so the complement of one colour is the other.
    const unsigned char other = static_cast<unsigned char>(~target);
    uint64_t groups = 0;
    // Each fill recolours a whole region, so later offsets of that region no longer match and it
    // is counted once.
    for (uint64_t offset = 0; offset < cells; ++offset) {
        if (grid[offset] != target) continue;
        if (JB2_Stack_Flood_Fill_4(stack, grid, target, other, offset % gridWidth,
                                   offset / gridWidth, gridWidth, gridHeight) != JB2_OK) {
            groups = 0;
            break;
        }
        ++groups;
    }
    JB2_Memory_Release(memory, &grid);
    JB2_Stack_Delete(&stack, memory);
    return groups;
}

}  // namespace

// A count that succeeds is at least 1, because the white frame is itself a region; a ring gives 2.
// So 0 can mean "not counted yet", and a failed count is tried again on the next call.
uint64_t JB2_Component_Get_Number_Holes(JB2_Component_S* c, JB2_Memory_S* memory) {
    if (c && c->holes != 0) return c->holes;
    return JB2_Component_Recount_Number_Holes(c, memory);
}

uint64_t JB2_Component_Recount_Number_Holes(JB2_Component_S* c, JB2_Memory_S* memory) {
    uint64_t holes = countGroups(c, memory, 0, 0);
    if (c) c->holes = holes;
    return holes;
}

// Setting 0 empties the cache, so the next Get counts again.
long JB2_Component_Set_Number_Holes(JB2_Component_S* c, uint64_t holes) {
    if (!c) return JB2_ERROR_INVALID_ARGUMENT;
    c->holes = holes;
    return JB2_OK;
}

// The black frame cuts white areas apart at the box edge. The rows 101, 111, 101 give 2 cells
// here, but 1 in the hole count, where both notches join the white frame.
uint64_t JB2_Component_Recount_Number_Cells(JB2_Component_S* c, JB2_Memory_S* memory) {
    return countGroups(c, memory, 0xFF, 0);
}

// Two black pixels that meet only at a corner count as 2 here, although they belong to one
// 8-connected component.
uint64_t JB2_Component_Recount_Number_Connected(JB2_Component_S* c, JB2_Memory_S* memory) {
    return countGroups(c, memory, 0, 0xFF);
}

long _JB2_Component_Check_Topology(JB2_Component_S* a, JB2_Memory_S* memory, JB2_Component_S* b,
                                   int* same) {
    if (!a || !b || !same || !a->bitmap || !b->bitmap) return JB2_ERROR_INVALID_ARGUMENT;
    *same = 0;
    // A temporary component holding just the fields the count reads; A's bitmap is copied so that
    // the union leaves A unchanged.
    JB2_Component_S joined{};
    joined.width = a->width;
    joined.height = a->height;
    joined.byteWidth = a->byteWidth;
    const uint64_t bytes = a->height * a->byteWidth;
    joined.bitmap = JB2_Memory_New_Array<unsigned char>(memory, bytes);
    if (!joined.bitmap) return JB2_ERROR_OUT_OF_MEMORY;
    std::copy_n(a->bitmap, bytes, joined.bitmap);
    // B's pixels are laid over A's own within the bytes both rows have.
    const uint64_t common = std::min(a->byteWidth, b->byteWidth);
    // Rows of B below A's box are ignored, and bits of B right of A's width are never read by the
    // count.
    for (uint64_t y = 0; y < std::min(a->height, b->height); ++y) {
        unsigned char* row = joined.bitmap + y * joined.byteWidth;
        const unsigned char* over = b->bitmap + y * b->byteWidth;
        for (uint64_t k = 0; k < common; ++k) row[k] |= over[k];
    }
    uint64_t holes = JB2_Component_Recount_Number_Holes(&joined, memory);
    JB2_Memory_Release(memory, &joined.bitmap);
    // The white frame makes a finished count at least 1, so 0 here means the count failed.
    if (holes == 0) return JB2_ERROR_OUT_OF_MEMORY;
    *same = holes == JB2_Component_Get_Number_Holes(a, memory) &&
            holes == JB2_Component_Get_Number_Holes(b, memory);
    return JB2_OK;
}
