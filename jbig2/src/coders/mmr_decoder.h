// MMR decoder: bitmaps coded with the two-dimensional scheme of fax group 4
// (generic regions, collective bitmaps of symbol dictionaries, gray-scale
// bit planes of halftone regions). Lines are kept as their changing elements.
#pragma once

#include <cstdint>

#include "support/render_context.h"

struct JB2_MMR_Decoder_S {
    uint64_t width;
    uint64_t height;
    unsigned char* data;  // own copy of the coded bytes, zero-padded
    uint64_t length;
    uint64_t bitPosition;
    uint32_t* reference;  // changing elements of the line above
    uint64_t referenceCount;
    uint32_t* coding;  // changing elements of the line being decoded
    uint64_t codingCount;
    uint64_t capacity;  // entries of each changing-element array
    uint64_t lineCount;
    JB2_Message_S* sink;          // where an invalid code is reported, or null
    JB2_Decode_Counts_S* counts;  // where a pass to the right edge is counted, or null
};

// capacity must be at least (length + 7) rounded down to a multiple of 4.
// The data is copied; the caller keeps its buffer.
long JB2_MMR_Decoder_New(JB2_MMR_Decoder_S** decoder, JB2_Memory_S* memory, uint64_t width,
                         uint64_t height, const unsigned char* data, uint64_t length,
                         uint64_t capacity, JB2_Message_S* sink,
                         JB2_Decode_Counts_S* counts = nullptr);
// Decodes the next line into row ((width + 7) / 8 bytes, 1 = black). -500 past
// the height, on an invalid code, on a code that would leave the line or not
// advance, and when the data ends inside a line; all but the first are
// reported to the decoder's sink with the line.
long JB2_MMR_Decode_Get_Line(JB2_MMR_Decoder_S* decoder, unsigned char* row);
// Starts the next image of the same data: all-white reference, line count 0,
// then skips the 24-bit end-of-block code and the bits up to a byte boundary.
long JB2_MMR_Decoder_Reset_Image(JB2_MMR_Decoder_S* decoder);
// Bytes consumed so far, rounded up to whole bytes.
uint64_t JB2_MMR_Decoder_Bytes_Used(const JB2_MMR_Decoder_S* decoder);
long JB2_MMR_Decoder_Delete(JB2_MMR_Decoder_S** decoder, JB2_Memory_S* memory);
