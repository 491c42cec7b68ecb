/*
 * Flood-fills 4-connected regions of a byte grid with an explicit stack of cell offsets instead of
 * recursion. A fill resets the counters, pushes the start cell, then pops cells and pushes their
 * unfilled neighbours until the stack is empty. The counters and the optional visited list stay in
 * the stack object, so they describe the last fill and must be read before the next one. A stack
 * can be reused for several fills, as long as each region fits its capacity.
 */
#include "symbols/pixel_stack.h"

long JB2_Stack_New(JB2_Pixel_Stack_S** stack, JB2_Memory_S* memory, uint64_t capacity,
                   unsigned long keepVisited) {
    if (!stack || capacity == 0) return JB2_ERROR_INVALID_ARGUMENT;
    *stack = nullptr;
    auto* s = static_cast<JB2_Pixel_Stack_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Pixel_Stack_S)));
    if (!s) return JB2_ERROR_OUT_OF_MEMORY;
    *s = JB2_Pixel_Stack_S{};
    s->capacity = capacity;
    s->stack = JB2_Memory_New_Array<uint64_t>(memory, capacity);
    if (s->stack && keepVisited) s->visited = JB2_Memory_New_Array<uint64_t>(memory, capacity);
    if (!s->stack || (keepVisited && !s->visited)) {
        // The struct was zeroed first, so Delete sees null for whichever array was not allocated
        // and releases just the other.
        JB2_Stack_Delete(&s, memory);
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *stack = s;
    return JB2_OK;
}

long JB2_Stack_Delete(JB2_Pixel_Stack_S** stack, JB2_Memory_S* memory) {
    if (!stack || !*stack) return JB2_ERROR_INVALID_ARGUMENT;
    // The arrays go before the struct that holds their pointers.
    if ((*stack)->stack) JB2_Memory_Release(memory, &(*stack)->stack);
    if ((*stack)->visited) JB2_Memory_Release(memory, &(*stack)->visited);
    return JB2_Memory_Release(memory, stack);
}

namespace {

struct Fill {
    JB2_Pixel_Stack_S* s;
    unsigned char* grid;
    unsigned char from;
    unsigned char to;
    uint64_t width;
    uint64_t height;

    // Sets the cell and pushes it; false when the stack is full.
    bool push(uint64_t offset) {
        // visitedCount grows with every push and never shrinks, so the capacity limits the whole
        // region, not just the cells waiting at one time. It also keeps writes to the visited list
        // in bounds.
        if (s->depth >= s->capacity || s->visitedCount >= s->capacity) return false;
        // Marking on push, not on pop, keeps a cell from being pushed again by another neighbour.
        grid[offset] = to;
        s->stack[s->depth++] = offset;
        if (s->visited) s->visited[s->visitedCount] = offset;
        ++s->visitedCount;
        return true;
    }

    // Pushes the neighbours that still hold `from`, right, left, below, above.
    // Returns the number pushed, or -1 on overflow; `inRegion` receives how many
    // neighbours belong to the region and whether they lie horizontally/vertically.
    int spread(uint64_t offset, int* inRegion, bool* horizontal, bool* vertical) {
        uint64_t x = offset % width;
        uint64_t y = offset / width;
        // Stops a step from running into the next row: in a grid 12 wide, offset 11 has no right
        // neighbour, since 12 starts row 1. Offsets that wrap below zero are computed but not
        // used.
        const bool has[4] = {x + 1 < width, x > 0, y + 1 < height, y > 0};
        const uint64_t next[4] = {offset + 1, offset - 1, offset + width, offset - width};
        int pushed = 0;
        *inRegion = 0;
        *horizontal = *vertical = false;
        for (int k = 0; k < 4; ++k) {
            if (!has[k]) continue;
            unsigned char value = grid[next[k]];
            if (value == from) {
                if (!push(next[k])) return -1;
                ++pushed;
            } else if (value != to) {
                // Cells of a third value are outside the region; cells already holding `to` are
                // counted as region but not pushed.
                continue;
            }
            ++*inRegion;
            (k < 2 ? *horizontal : *vertical) = true;
        }
        return pushed;
    }
};

long floodFill(JB2_Pixel_Stack_S* stack, unsigned char* grid, unsigned char from, unsigned char to,
               uint64_t x, uint64_t y, uint64_t gridWidth, uint64_t gridHeight, bool compact) {
    // Equal values are refused because a filled cell could not be told from an unfilled one.
    if (!stack || !grid || from == to || x >= gridWidth || y >= gridHeight)
        return JB2_ERROR_INVALID_ARGUMENT;
    Fill fill{stack, grid, from, to, gridWidth, gridHeight};
    stack->depth = 0;
    stack->visitedCount = 0;
    stack->compactness = 0;
    // The start cell is set without a look at its value, so the caller must pick one that holds
    // `from`.
    if (!fill.push(y * gridWidth + x)) return JB2_ERROR_INVALID_ARGUMENT;
    while (stack->depth > 0) {
        uint64_t offset = stack->stack[--stack->depth];
        int inRegion = 0;
        bool horizontal = false, vertical = false;
        int pushed = fill.spread(offset, &inRegion, &horizontal, &vertical);
        // Cells filled before the overflow keep their new value.
        if (pushed < 0) return JB2_ERROR_INVALID_ARGUMENT;
        if (!compact) continue;
        // Scores cells by their region neighbours; with three, the score also depends on how many
        // were newly pushed, hence on fill order. A straight line sums to 0, a 2 by 2 block to 4
        // (1 per corner), a plus of five cells to 3.
        if (inRegion == 4)
            stack->compactness += 3;
        else if (inRegion == 3)
            stack->compactness += pushed > 1 ? 2 : 1;
        else if (inRegion == 2 && horizontal && vertical)
            stack->compactness += 1;
    }
    return JB2_OK;
}

}  // namespace

long JB2_Stack_Flood_Fill_4(JB2_Pixel_Stack_S* stack, unsigned char* grid, unsigned char from,
                            unsigned char to, uint64_t x, uint64_t y, uint64_t gridWidth,
                            uint64_t gridHeight) {
    return floodFill(stack, grid, from, to, x, y, gridWidth, gridHeight, false);
}

long JB2_Stack_Flood_Fill_Compact(JB2_Pixel_Stack_S* stack, unsigned char* grid, unsigned char from,
                                  unsigned char to, uint64_t x, uint64_t y, uint64_t gridWidth,
                                  uint64_t gridHeight) {
    return floodFill(stack, grid, from, to, x, y, gridWidth, gridHeight, true);
}

long JB2_Stack_XOR_Visited_Pixels(const JB2_Pixel_Stack_S* stack, unsigned char* bitmap,
                                  uint64_t gridWidth, uint64_t byteWidth) {
    if (!stack || !stack->visited || !bitmap || gridWidth == 0 || byteWidth == 0)
        return JB2_ERROR_INVALID_ARGUMENT;
    // With gridWidth 12 and byteWidth 2, offset 27 is x 3, y 2, so byte 4 is flipped with mask
    // 0x10. A second call with the same list restores the bitmap.
    for (uint64_t k = 0; k < stack->visitedCount; ++k) {
        uint64_t x = stack->visited[k] % gridWidth;
        uint64_t y = stack->visited[k] / gridWidth;
        // Bits flipped before this return stay flipped.
        if (x / 8 >= byteWidth) return JB2_ERROR_INVALID_ARGUMENT;
        bitmap[y * byteWidth + x / 8] ^= static_cast<unsigned char>(0x80u >> (x % 8));
    }
    return JB2_OK;
}

uint64_t JB2_Stack_Number_Visited_Pixels(const JB2_Pixel_Stack_S* s) {
    return s ? s->visitedCount : 0;
}
uint64_t JB2_Stack_Compactness(const JB2_Pixel_Stack_S* s) { return s ? s->compactness : 0; }
