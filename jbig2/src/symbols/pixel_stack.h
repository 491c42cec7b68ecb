// Pixel stack: a fixed-capacity stack of grid offsets that flood-fills a byte
// grid, used to count the white and black regions of a component.
#pragma once

#include <cstdint>

#include "support/memory.h"

struct JB2_Pixel_Stack_S {
    uint64_t capacity;
    uint64_t depth;
    uint64_t visitedCount;  // cells set by the last fill
    uint64_t compactness;   // sum of the last compact fill
    uint64_t* stack;
    uint64_t* visited;  // null unless kept at creation
};

// -500 for capacity 0, -5 when the memory callback fails.
long JB2_Stack_New(JB2_Pixel_Stack_S** stack, JB2_Memory_S* memory, uint64_t capacity,
                   unsigned long keepVisited);
long JB2_Stack_Delete(JB2_Pixel_Stack_S** stack, JB2_Memory_S* memory);

// Sets the 4-connected region of `from` cells around (x, y) to `to`; -500 when
// the region outgrows the capacity, when from equals to or (x, y) is off the grid.
long JB2_Stack_Flood_Fill_4(JB2_Pixel_Stack_S* stack, unsigned char* grid, unsigned char from,
                            unsigned char to, uint64_t x, uint64_t y, uint64_t gridWidth,
                            uint64_t gridHeight);
// The same fill, also summing the compactness of the region.
long JB2_Stack_Flood_Fill_Compact(JB2_Pixel_Stack_S* stack, unsigned char* grid, unsigned char from,
                                  unsigned char to, uint64_t x, uint64_t y, uint64_t gridWidth,
                                  uint64_t gridHeight);

// Flips the bit of every visited cell (offset y * gridWidth + x) in a packed bitmap.
// REQUIRES: the bitmap has a row of byteWidth bytes for every visited row.
long JB2_Stack_XOR_Visited_Pixels(const JB2_Pixel_Stack_S* stack, unsigned char* bitmap,
                                  uint64_t gridWidth, uint64_t byteWidth);
uint64_t JB2_Stack_Number_Visited_Pixels(const JB2_Pixel_Stack_S* stack);
uint64_t JB2_Stack_Compactness(const JB2_Pixel_Stack_S* stack);
