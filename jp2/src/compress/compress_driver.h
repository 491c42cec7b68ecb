// The compressor driver: from a checked property set to a finished
// codestream (boxes, main header, tiles, TLM lengths, EOC), in push mode
// (one tile, lines handed in by the caller) or pull mode (any tiling, lines
// asked for through the line-input callback).
// REQUIRES: a valid handle; the public boundary checks the tag.
#pragma once

#include <cstdint>

#include "coding/tier1_block.h"
#include "compress/compress_handle.h"
#include "support/block_cache.h"
#include "transform/input_lines.h"

constexpr uint64_t JP2_SCRATCH_BYTES = 1638400;

// Work objects of the image being coded; created at image initialisation,
// the per-tile ones live from tile initialisation to tile finish.
struct JP2_Comp_Driver_S {
    uint64_t position;              // end of the output written so far
    uint64_t tlm_position;          // first TLM marker, 0 without TLM
    unsigned char* scratch;         // tier-1 output and packet headers
    JP2_Wavelet_Comp_S** wavelets;  // per component
    JP2_Input_Stage_S* input;
    JP2_T1_Tile_Coder_S coder;
    struct JP2_Rate_List_S* rate_list;  // under rate control, while a tile is open
    JP2_Pass_Record_S* passes;
    JP2_Cache_S* data;     // coded-data cache of the open tile
    JP2_Cache_S* headers;  // packet-header cache of the open tile
    uint64_t* rows;        // per component: lines received for the open tile
    unsigned char* line;   // pull mode: one tile row of the widest component
    uint64_t line_capacity;
    uint64_t tile;  // the open tile
    uint8_t tile_open;
    uint8_t boxes_written;  // header boxes (with the IPR byte) are in the output
    uint8_t ipr_written;    // the IPR flag byte holds 1
};

long JP2_Comp_Image_Initialise(JP2_Handle_Compress_S* h);
long JP2_Comp_Image_Tile_Initialise(JP2_Handle_Compress_S* h, uint64_t tile);
long JP2_Comp_Image_Tile_Finish(JP2_Handle_Compress_S* h, uint64_t tile);
long JP2_Comp_Image_Finish(JP2_Handle_Compress_S* h);

// Byte budgets (bytes mode only for the tiles). -33 when the target is
// below the boxes, headers and the one-byte-per-packet reserve.
long JP2_Comp_Distribute_Bytes_Among_Tiles(JP2_Handle_Compress_S* h, uint64_t written);
long JP2_Comp_Distribute_Bytes_Among_Layers(JP2_Handle_Compress_S* h, uint64_t tile);
// The largest magnitude bit-plane count of any band of a tile-component.
uint64_t _JP2_Comp_Image_Calc_Max_Mb(const JP2_Tile_Component_S* tc);

// Push mode: one line of one component of tile 0 (-100 before Image_Begin).
long JP2_Comp_Push_Line(JP2_Handle_Compress_S* h, const unsigned char* line, uint16_t component);
// Pull mode over every tile; a non-zero callback result is returned as is.
long JP2_Comp_Pull_Image(JP2_Handle_Compress_S* h);

// After the image is finished: writes buffered metadata boxes behind the
// output (the codestream box length patched first) and sets the IPR flag
// byte of the image header once. Nothing without a file wrapper.
long JP2_Comp_Write_Late_Boxes(JP2_Handle_Compress_S* h);

// Frees the open tile's work objects (caches, transforms, band buffers,
// rate list).
void JP2_Comp_Close_Tile(JP2_Handle_Compress_S* h);

// Releases every work object (also after a failure); safe to call twice.
void JP2_Comp_Driver_Delete(JP2_Handle_Compress_S* h);
