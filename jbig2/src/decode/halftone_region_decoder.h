// Immediate halftone regions (types 22 and 23): a gray-scale image coded as
// Gray-code bit planes picks, for every cell of a grid, one pattern of the
// referred-to pattern dictionary, drawn into the region bitmap. The region is
// decoded whole once; its rows are then read back for the page. Where the
// region's operators allow it, the patterns go straight onto the page instead
// and no region bitmap is made.
#pragma once

#include <cstdint>

#include "decode/pattern_dict.h"
#include "segments/segment.h"

struct JB2_Decoder_Halftone_Region_S {
    uint64_t width;         // HBW
    uint64_t height;        // HBH
    uint64_t stride;        // (HBW + 7) / 8 + 4
    uint64_t gridWidth;     // HGW
    uint64_t gridHeight;    // HGH
    int32_t gridX;          // HGX, in 1/256 pixel
    int32_t gridY;          // HGY
    uint16_t vectorX;       // HRX
    uint16_t vectorY;       // HRY
    unsigned bitsPerPixel;  // HBPP: bits of GRAYMAX
    unsigned char mmr;
    unsigned char tmpl;
    unsigned char enableSkip;  // only without MMR
    unsigned char combinationOperator;
    unsigned char defaultPixel;
    unsigned char* bitmap;  // HBH rows of stride bytes, made by Decode only
    // The gray values as HBPP bit planes (plane j holds bit j), each HGH rows
    // of (HGW + 7) / 8 bytes: an eighth of a byte per cell and plane, where
    // whole values would cost four bytes a cell. Freed once the region is drawn.
    unsigned char* gray;
    unsigned char* rowBuffer;  // one plane row: (max(HGW, 256) + 7) / 8 + 4 bytes
    unsigned char* skip;       // HGH rows of (HGW + 7) / 8 bytes, or null
    JB2_Segment_S* segment;    // counted reference
    JB2_Pattern_Dict_S* patterns;
    int decoded;
};

// Where the patterns are drawn: region row r starts at bits + r * stride and
// region column c is bit column + c there; only region pixels left of
// visibleWidth and above visibleHeight are drawn. With fill 0 or 1 that
// visible rectangle is set to the pixel first (-1 draws over what is there);
// nothing is written unless every cell's pattern is valid.
struct JB2_Halftone_Target_S {
    unsigned char* bits;
    uint64_t stride;
    uint64_t column;
    uint64_t visibleWidth;
    uint64_t visibleHeight;
    int fill;
};

// The region rectangle and grid are checked against the decoder's bounds
// here, before anything the size of the region is allocated.
long JB2_Decoder_Halftone_Region_New(JB2_Decoder_Halftone_Region_S** decoder, JB2_Memory_S* memory,
                                     JB2_Segment_S* segment, JB2_Message_S* sink);
// Decodes the gray image and draws the patterns; 0 at once when done before.
long JB2_Decoder_Halftone_Region_Decode(JB2_Decoder_Halftone_Region_S* decoder,
                                        const JB2_Render_Context_S* context);
// Decodes the gray image and combines the patterns onto target with the
// region's combination operator; no region bitmap is made, so Get_Line gives
// null afterwards. 0 at once when done before.
long JB2_Decoder_Halftone_Region_Decode_Onto(JB2_Decoder_Halftone_Region_S* decoder,
                                             const JB2_Render_Context_S* context,
                                             const JB2_Halftone_Target_S* target);
// Row r of the decoded region (stride bytes), or null before decoding or
// past the last row.
const unsigned char* JB2_Decoder_Halftone_Region_Get_Line(
    const JB2_Decoder_Halftone_Region_S* decoder, uint64_t row);
long JB2_Decoder_Halftone_Region_Delete(JB2_Decoder_Halftone_Region_S** decoder,
                                        JB2_Memory_S* memory);

// Internal steps of decoding (halftone_region_gray.cpp).
// The gray image of HBPP Gray-coded planes, by MMR or MQ over data.
long JB2_Halftone_Decode_Gray_Image(JB2_Decoder_Halftone_Region_S* decoder,
                                    const JB2_Render_Context_S* context, const unsigned char* data,
                                    uint64_t length);
// Every grid cell's pattern combined onto target.
long JB2_Halftone_Draw_Patterns(JB2_Decoder_Halftone_Region_S* decoder,
                                const JB2_Halftone_Target_S* target, JB2_Message_S* sink);
// Top-left corner of grid cell (m, n) in region pixels.
void JB2_Halftone_Cell_Position(const JB2_Decoder_Halftone_Region_S* decoder, uint64_t m,
                                uint64_t n, int64_t* x, int64_t* y);
