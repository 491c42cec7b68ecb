// Immediate generic region decoder: the coded data of a type-38/39 segment
// turned into rows one at a time, by MMR or by the MQ context decoder with
// typical prediction.
#pragma once

#include <cstdint>

#include "coders/context_decoder.h"
#include "coders/mmr_decoder.h"
#include "segments/segment.h"

struct JB2_Decoder_Generic_Region_S {
    JB2_Context_Decoder_S* context;  // arithmetic coding, or null
    JB2_MMR_Decoder_S* mmr;          // MMR coding, or null
    int tpgdon;
    uint64_t width;
    uint64_t height;
    unsigned char* data;  // coded data, length + 7 bytes, zero-padded
    uint64_t length;
};

long JB2_Decoder_Generic_Region_New(JB2_Decoder_Generic_Region_S** decoder,
                                    const JB2_Render_Context_S* context, JB2_Segment_S* segment);
// Decodes the next row into row ((width + 7) / 8 bytes).
long JB2_Decoder_Generic_Region_Get_Line(JB2_Decoder_Generic_Region_S* decoder, unsigned char* row);
long JB2_Decoder_Generic_Region_Delete(JB2_Decoder_Generic_Region_S** decoder,
                                       JB2_Memory_S* memory);
