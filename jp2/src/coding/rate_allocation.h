// Rate allocation: which coding passes of which code-blocks go into each
// quality layer of a tile. Each block's truncation points are reduced to the
// convex hull of its rate-distortion curve; one record per block holds its
// next pass, the records are kept sorted by slope (steepest first) and are
// consumed greedily layer by layer, first against an estimate of the packet
// header bytes, then against the exact packet sizes.
//
// Life of a tile's list: JP2_Rate_List_New at tile initialisation (when the
// tile has a byte target or several layers); JP2_Rate_List_File_Block for
// every code-block the tier-1 coder finishes; JP2_Rate_List_Bytes once at
// tile finish; JP2_Rate_List_Delete after the packets are written.
//
// Results land where the packet writer reads them: for every block and
// layer, the number of passes and the code length in its block array
// (JP2_Block_Array_Get_Code_Passes / _Get_Code_Length) and the cache
// position of that layer's bytes (_Get_Code_Position). Bytes a layer leaves
// unused are added to the next layer's entry of tile->layer_budgets.
#pragma once

#include <cstdint>

#include "coding/block_array.h"
#include "coding/coding_structures.h"
#include "coding/tier1_encoder.h"
#include "support/block_cache.h"

// One code-block with at least one coding pass.
struct JP2_Rate_S {
    uint64_t lengths_position;  // P + 1 cumulative lengths (8 bytes each) in the coded-data cache
    uint64_t slopes_position;   // P + 1 slopes (4-byte floats) in the cache
    uint64_t next_length;       // cumulative length after the next pass not yet included
    float next_slope;           // slope of that pass; 0 for a pass that is not a truncation point
    uint64_t pass_bytes;        // bytes that pass adds
    uint64_t passes;            // P
    uint64_t missing;           // passes not yet included; P at the start
    uint64_t block;             // index of the block in its array
    JP2_Block_Array_S* blocks;
    uint64_t data_position;  // where the block's coded bytes start in the cache
    uint64_t total;          // bytes of all the block's passes
};

// Slope buckets of the filed hull passes: eight a power of two, 2^-64 to 2^64.
constexpr unsigned JP2_RATE_SLOPE_BUCKETS = 1024;
// The estimated floor is this share of the slope at which the passes filed
// so far fill their share of the budget: two bit-planes' room (slopes fall
// about fourfold a plane) for parts of the tile that come later and code denser.
constexpr double JP2_RATE_ESTIMATE_MARGIN = 1.0 / 16.0;

// The records of one tile.
struct JP2_Rate_List_S {
    JP2_Image_S* image;
    JP2_Tile_S* tile;
    uint64_t tile_index;
    JP2_Cache_S* cache;      // the tile's coded-data cache
    unsigned char* scratch;  // packet headers are built here for the exact counts
    uint64_t scratch_size;
    JP2_Memory_S* memory;
    JP2_Rate_S** records;
    uint64_t capacity;  // every code-block of the tile
    uint64_t count;
    uint64_t budget;                               // the tile's byte budget; 0 without a target
    uint64_t hull_bytes;                           // bytes of every hull pass filed so far
    uint64_t slope_bytes[JP2_RATE_SLOPE_BUCKETS];  // those bytes by the slope of their pass
    uint64_t samples, samples_filed;  // of the tile's code-blocks, and of those filed so far
    double known_floor;               // no pass below it can still be included; 0 while unknown
    double slope_floor;  // what the coder stops at: the known floor or the estimate above it
};

// Convex hull of one block's passes, in place. `passes` has P + 1 entries in
// reverse pass order (entry P is the state before the first pass; entry
// P - 1 - i the cumulative length and distortion after pass i). Afterwards
// each entry's distortion field holds the pass's slope (distortion removed
// per byte) when the pass is a truncation point on the hull, else 0, and a
// pass that is not on the hull has the length of the hull point before it,
// so it adds no bytes. Always 0; -100 for a null array.
long JP2_Rate_Dist_Mark_Passes(JP2_Pass_Record_S* passes, uint64_t pass_count);

// Allocates a record over lengths and slopes already in `cache` and reads
// its first pass. -1 memory; the cache's status on a failed read; -100 for
// missing arguments or zero passes.
long JP2_Rate_New(JP2_Rate_S** record, JP2_Memory_S* memory, JP2_Cache_S* cache, uint64_t block,
                  JP2_Block_Array_S* blocks, uint64_t passes, uint64_t lengths_position,
                  uint64_t slopes_position);
long JP2_Rate_Delete(JP2_Rate_S** record, JP2_Memory_S* memory);

float JP2_Rate_Get_Delta_D(const JP2_Rate_S* record);
uint64_t JP2_Rate_Get_Delta_R(const JP2_Rate_S* record);
uint64_t JP2_Rate_Get_Pass_Bytes(const JP2_Rate_S* record);
uint64_t JP2_Rate_Get_Missing_Passes(const JP2_Rate_S* record);

// Puts the next pass into `layer` (no effect when none is missing): the
// block's code length and pass count for the layer grow, and the layer's
// code position is set when this is the layer's first pass.
long JP2_Rate_Include_Pass(JP2_Rate_S* record, JP2_Cache_S* cache, uint16_t layer);
// Includes the following passes that add no bytes and no distortion.
long JP2_Rate_Skip_Zero_Delta_Ds(JP2_Rate_S* record, JP2_Cache_S* cache, uint16_t layer);
// Puts every pass still missing into `layer`.
long JP2_Rate_Include_Rest(JP2_Rate_S* record, JP2_Cache_S* cache, uint16_t layer);
// Takes the last `passes` passes of `layer` out again (they become the
// record's next passes). -100 when the layer holds fewer.
long JP2_Rate_Exclude_Passes(JP2_Rate_S* record, JP2_Cache_S* cache, uint16_t layer,
                             uint64_t passes);

// Room for one record per code-block of `tile` (its resolution-to-block
// arrays must exist). -1 memory; -100 for missing arguments.
long JP2_Rate_List_New(JP2_Rate_List_S** list, JP2_Memory_S* memory, JP2_Cache_S* cache,
                       JP2_Image_S* image, uint64_t tile, unsigned char* scratch,
                       uint64_t scratch_size);
// Deletes the list and every record in it.
long JP2_Rate_List_Delete(JP2_Rate_List_S** list, JP2_Memory_S* memory);
// Takes ownership of the record. -100 when the list is full.
long JP2_Rate_List_Append(JP2_Rate_List_S* list, JP2_Rate_S* record);

// Files one coded block for allocation, for the tier-1 coder: marks the hull
// on a copy of `passes` (the caller's records keep the true pass lengths,
// which termination on each pass needs), appends the P + 1 lengths and
// slopes to the cache, sets every layer's code length to 0 and position to
// `data_position`, and appends a record. A block without passes gets no
// record. -1 memory or a short cache write; the cache's and block array's
// statuses pass through.
long JP2_Rate_List_File_Block(JP2_Rate_List_S* list, JP2_Block_Array_S* blocks, uint64_t block,
                              const JP2_Pass_Record_S* passes, uint64_t pass_count,
                              uint64_t data_position);

// The tile's byte target, which the slope floor below is measured against;
// 0 (the start) leaves the floor at 0.
void JP2_Rate_List_Set_Target(JP2_Rate_List_S* list, uint64_t bytes);
// Under a byte target, the slope (distortion per byte, as the hull measures
// it) below which the tier-1 coder may stop coding a block; 0 without a
// target. It is the larger of two: the slope every pass the layers will take
// reaches, known once the hull passes filed at or above it exceed the tile's
// budget; and, once a sixteenth of the tile's samples is filed, the
// estimate JP2_RATE_ESTIMATE_MARGIN above.
// Bytes of every hull pass filed so far (0 without a budget).
uint64_t JP2_Rate_List_Hull_Bytes(const JP2_Rate_List_S* list);
double JP2_Rate_List_Slope_Floor(const JP2_Rate_List_S* list);

// Forms every layer of the tile within tile->layer_budgets. Without a byte
// target (tile rate mode other than bytes) the last layer takes every pass
// the earlier layers left, whatever its budget. Call once.
// Status 0, -1 memory, or what the cache, the block arrays and the packet
// header writer return.
long JP2_Rate_List_Bytes(JP2_Rate_List_S* list);

// Exact bytes (headers and bodies) of layer `layer`'s packets of the tile as
// the blocks' current code lengths and passes stand. The headers of layers
// 0..layer are rebuilt, since each depends on the ones before.
long _JP2_Rate_List_Calc_Packets(JP2_Rate_List_S* list, uint16_t layer, uint64_t* bytes);
