// Per-code-block and per-layer state of one band in one precinct, in flat
// arrays so that the tier-1 and packet coders index them without allocating.
#pragma once

#include <cstdint>

#include "coding/coding_structures.h"

struct JP2_Block_Array_S {
    JP2_Band_S* band;
    uint64_t block_width, block_height;  // nominal: 2^xcb', 2^ycb'
    uint8_t xcb, ycb;
    uint16_t layers;
    uint64_t segments;  // capacity S per code-block
    uint64_t count;     // across * down
    uint64_t across;
    uint8_t* lblock;
    uint8_t* passes_read;
    uint64_t* segment_lengths;  // count * S
    uint8_t* code_passes;       // count * layers
    uint64_t* code_length;      // count * layers
    uint64_t* code_position;    // count * layers
};

// -1 out of memory or when count * layers overflows; -100 for missing
// arguments or an empty band.
long JP2_Block_Array_New(JP2_Block_Array_S** blocks, JP2_Memory_S* memory,
                         const JP2_Tile_Component_S* tc, JP2_Band_S* band, uint16_t layers,
                         uint8_t xcb, uint8_t ycb);
long JP2_Block_Array_Delete(JP2_Block_Array_S** blocks, JP2_Memory_S* memory);

long JP2_Block_Array_Reset(JP2_Block_Array_S* blocks);
long JP2_Block_Array_Reset_LBlock(JP2_Block_Array_S* blocks, uint64_t k);
long JP2_Block_Array_Increment_LBlock(JP2_Block_Array_S* blocks, uint64_t k);
uint8_t JP2_Block_Array_Get_LBlock(const JP2_Block_Array_S* blocks, uint64_t k);
long JP2_Block_Array_Add_Passes_Read(JP2_Block_Array_S* blocks, uint64_t k, uint64_t n);
uint8_t JP2_Block_Array_Get_Passes_Read(const JP2_Block_Array_S* blocks, uint64_t k);
// Room for `segments` segment lengths per code-block (kept values stay);
// the encoder calls it when termination on each pass gives a block more
// passes than the array was made for. -1 memory or overflow.
long JP2_Block_Array_Reserve_Segments(JP2_Block_Array_S* blocks, JP2_Memory_S* memory,
                                      uint64_t segments);
long JP2_Block_Array_Add_Segment_Length(JP2_Block_Array_S* blocks, uint64_t k, uint64_t segment,
                                        uint64_t n);
const uint64_t* JP2_Block_Array_Get_Segment_Length_Array(const JP2_Block_Array_S* blocks,
                                                         uint64_t k);
uint8_t JP2_Block_Array_Get_Code_Passes(const JP2_Block_Array_S* blocks, uint64_t k, uint16_t l);
long JP2_Block_Array_Set_Code_Passes(JP2_Block_Array_S* blocks, uint64_t k, uint16_t l,
                                     uint64_t passes);
long JP2_Block_Array_Add_Code_Length(JP2_Block_Array_S* blocks, uint64_t k, uint16_t l, uint64_t n);
long JP2_Block_Array_Set_Code_Length(JP2_Block_Array_S* blocks, uint64_t k, uint16_t l, uint64_t n);
uint64_t JP2_Block_Array_Get_Code_Length(const JP2_Block_Array_S* blocks, uint64_t k, uint16_t l);
long JP2_Block_Array_Set_Code_Position(JP2_Block_Array_S* blocks, uint64_t k, uint16_t l,
                                       uint64_t position);
uint64_t JP2_Block_Array_Get_Code_Position(const JP2_Block_Array_S* blocks, uint64_t k, uint16_t l);
long JP2_Block_Array_Get_Position(const JP2_Block_Array_S* blocks, uint64_t k, uint64_t* x,
                                  uint64_t* y, uint64_t* width, uint64_t* height);
