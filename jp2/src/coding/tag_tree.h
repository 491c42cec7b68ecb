// Tag trees: a quad-tree over a grid of leaf values whose nodes hold the
// minimum of their children, coded top down so that each layer of a packet
// header sends only what the decoder has not learnt yet. Shared by the
// packet header writer (encoding) and the packet decoder (decoding).
#pragma once

#include <cstdint>

#include "support/memory.h"

struct JP2_Read_Bits_S;

// Receives one header bit from the encoding functions; non-zero stops them.
typedef long (*JP2_Tag_Put_Bit)(void* writer, int bit);

struct JP2_Tag_Level_S {
    uint64_t width, height, count;
};

struct JP2_Tag_Tree_S {
    uint64_t width, height;
    int64_t* leaves;  // width x height values, owned by the caller
    uint64_t levels;
    int64_t* nodes;          // every level, leaves first, root last, plus one spare
    JP2_Tag_Level_S* level;  // levels + 1 descriptors, the last zeroed
    JP2_Tag_Put_Bit put_bit;
    void* writer;
};

enum JP2_Tag_Mode : int {
    JP2_TAG_ENCODE_ZERO = 0,       // encoder: leaves copied, upper levels built
    JP2_TAG_DECODE_UNKNOWN = 1,    // decoder, zero bit-planes: every node unknown (-1)
    JP2_TAG_ENCODE_INCLUSION = 2,  // encoder: leaves copied, upper levels built
    JP2_TAG_DECODE_BOUNDS = 3      // decoder, inclusion: every bound 0
};

// 1 + ceil(log2(max(width, height))), 1 when both are at most 1.
uint64_t JP2_Tag_Num_Levels(uint64_t width, uint64_t height);
// Nodes of all levels; 0 on overflow.
uint64_t JP2_Tag_Calc_Sum_Elements(uint64_t width, uint64_t height, uint64_t levels);

// Arrays are allocated only when the tree has none yet (-1 when that fails);
// -100 for an empty grid or a mode out of range.
long JP2_Tag_Init_Tree(JP2_Tag_Tree_S* tree, JP2_Memory_S* memory, int64_t* leaves, uint64_t width,
                       uint64_t height, JP2_Tag_Put_Bit put_bit, void* writer, int mode);
long JP2_Tag_Free_Tree(JP2_Tag_Tree_S* tree, JP2_Memory_S* memory);

// Encoding (after initialisation in mode 0 or 2). Calls start at level 0,
// first node 0. Full: the leaf's value in one go; part: at most one bit per
// node and call, one call per layer for each leaf in raster order.
long JP2_Tag_Rec_Build_Tree(JP2_Tag_Tree_S* tree, uint64_t level, uint64_t x, uint64_t y,
                            uint64_t first);
long JP2_Tag_Rec_Build_Part_Tree(JP2_Tag_Tree_S* tree, uint64_t level, uint64_t x, uint64_t y,
                                 uint64_t first);

// Decoding: 0 or -50 on a read failure. Full decoding writes the leaf value;
// layer-wise decoding leaves -1 for "included by layer L", else a lower bound.
long JP2_Tag_Rec_Read_Tree(JP2_Tag_Tree_S* tree, uint64_t level, uint64_t x, uint64_t y,
                           uint64_t first, JP2_Read_Bits_S* reader);
long JP2_Tag_Rec_Read_Part_Tree(JP2_Tag_Tree_S* tree, uint64_t level, uint64_t x, uint64_t y,
                                uint64_t first, uint64_t layer, JP2_Read_Bits_S* reader);
