// The decoder's per-tile and per-tile-component state during one region
// decode: which tiles meet the region, how many levels each component
// synthesises and how much scaling is left to the output stage, the packet
// walker of each tile being read, and the band sources, inverse wavelet and
// output buffers of the tile being decoded.
#pragma once

#include <cstdint>

#include "coding/progression.h"
#include "decompress/decompress_handle.h"
#include "transform/output_stage.h"
#include "transform/wavelet_inverse.h"

struct JP2_Decoder_Band_Source_S;

struct JP2_Decoder_TC_S {
    unsigned dropped;    // levels not synthesised
    uint64_t step;       // 2^dropped
    uint64_t remaining;  // reduction left to averaging (1: none)
    uint64_t x0, y0;     // first column and row at the synthesised level
    uint64_t width, height;
    int path;             // JP2_Wavelet_Path
    uint64_t lines;       // lines produced, counted from the tile-component's first
    uint64_t first_line;  // line a region's window starts at
    JP2_Sample_Format_S format;
    JP2_Wavelet_Decomp_S* wavelet;
    JP2_Decoder_Band_Source_S* source;
    unsigned char* slot;          // a line kept for the colour transform (path samples)
    uint8_t slot_filled;          // the slot holds this row's line
    int32_t* shifted;             // one line after the level shift
    int32_t* group;               // averaging: `remaining` lines; enlargement: the previous line
    const int32_t** group_lines;  // the group's lines for averaging
    uint64_t group_rows;
    uint64_t group_row;    // output row of the group being filled
    int32_t* scaled;       // one output line
    unsigned char* bytes;  // the cast line
};

// The first tile-part of a tile whose packets, all read, do not end where
// its data does: their headers account for the data up to `reached`.
struct JP2_Part_Mismatch_S {
    uint8_t found;
    uint64_t part_at, reached, part_end;
};

struct JP2_Decoder_Tile_S {
    uint8_t intersects;
    uint8_t initialised;
    uint8_t read;  // resolution arrays and walker exist
    JP2_Packet_Walker_S walker;
    JP2_Part_Mismatch_S mismatch;
    JP2_Decoder_TC_S* components;
};

// Step sizes and magnitude bit-planes of every band of the tile.
long JP2_Dequant_Calculate_Step_Sizes(JP2_Image_S* image, uint64_t tile);
// Dequantises a decoded block of magnitude words in place: 5/3 integers, or
// the irreversible path's floats or 16-bit fixed-point values, each in a
// 4-byte cell. `weight` is the band's compensation factor.
void JP2_Dequant_Block(uint32_t* words, uint64_t width, uint64_t height, uint64_t stride,
                       const JP2_Band_S* band, bool reversible, int path, double weight,
                       unsigned roi_shift);
// The same words a sample at a time with every choice inside the loop, as
// the tests hold JP2_Dequant_Block to.
void JP2_Dequant_Block_Reference(uint32_t* words, uint64_t width, uint64_t height, uint64_t stride,
                                 const JP2_Band_S* band, bool reversible, int path, double weight,
                                 unsigned roi_shift);

// Band lines for the inverse wavelet transform of one tile-component,
// decoded a code-block row at a time. -1 memory, -76 a strip too large.
long JP2_Decoder_Band_Source_New(JP2_Decoder_Band_Source_S** source, JP2_Handle_Decompress_S* h,
                                 uint64_t tile, uint16_t component, int path, unsigned synthesised);
void JP2_Decoder_Band_Source_Delete(JP2_Decoder_Band_Source_S** source, JP2_Memory_S* memory);
long JP2_Decoder_Band_Source_Line(void* param, unsigned resolution, unsigned band, uint64_t row,
                                  uint64_t first, void* line, uint64_t count);

// Region bookkeeping.
long JP2_Partial_Decoding_Init(JP2_Handle_Decompress_S* h, uint64_t tile);
long JP2_Decoder_Tiles_New(JP2_Handle_Decompress_S* h);
void JP2_Decoder_Tiles_Delete(JP2_Handle_Decompress_S* h);

// Reading tile-parts (headers and packet headers) of the tiles that meet the region.
long JP2_Decomp_Read_Single_Tile_Part_Header_and_Packets(JP2_Handle_Decompress_S* h,
                                                         uint64_t position, uint64_t* end);
long JP2_Decomp_Read_All_Tile_Part_Headers_and_Packets(JP2_Handle_Decompress_S* h,
                                                       uint64_t position);
long JP2_TLM_Read_Tile_Parts_and_Packet_Headers(JP2_Handle_Decompress_S* h);
// Packet headers of the tile that contradict themselves (code-blocks with
// more passes than their bit-planes, packets that do not end where their
// tile-part does) are told once, with the first place; the tile decodes
// from them as read. REQUIRES: the tile's tile-parts are read.
void JP2_Decomp_Warn_Inconsistent_Headers(JP2_Handle_Decompress_S* h, uint64_t tile);

// Decodes one tile and delivers its lines.
long JP2_Decomp_Decode_Tile(JP2_Handle_Decompress_S* h, uint64_t tile);

// The output stage of one component line: colour transform slots, level
// shift, scaling, cast, clipping and the callback. `out` is the output
// channel, `p` its codestream component; `line` holds path samples.
long JP2_Format_Decomp(JP2_Handle_Decompress_S* h, uint64_t tile, uint16_t out, uint16_t p,
                       const void* line);
// Output buffers of a tile-component (after its wavelet exists).
long JP2_Format_Decomp_Prepare(JP2_Handle_Decompress_S* h, JP2_Decoder_TC_S* d, uint16_t p);
void JP2_Format_Decomp_Release(JP2_Memory_S* memory, JP2_Decoder_TC_S* d);
// Flushes what the tile-component still holds after its last line.
long JP2_Format_Decomp_Finish(JP2_Handle_Decompress_S* h, uint64_t tile, uint16_t out, uint16_t p);
