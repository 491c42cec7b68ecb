// Generic and refinement context decoders: decode a bitmap line by line with
// the MQ decoder and the context buffers.
#pragma once

#include <cstdint>

#include "coders/context_buffer.h"
#include "coders/context_ref_buffer.h"
#include "coders/mq_decoder.h"

struct JB2_Context_Decoder_S {
    JB2_MQ_Decoder_S* mq;  // counted reference (owned or shared)
    JB2_Context_Buffer_S* buffer;
    JB2_Message_S* sink;
    uint64_t width;
    uint64_t height;
    uint64_t linesDecoded;
    int typicalPrediction;  // the LTP flag, toggled per line when TPGDON is on
};

struct JB2_Context_Ref_Decoder_S {
    JB2_MQ_Decoder_S* mq;  // counted reference, always shared
    JB2_Context_Buffer_S* buffer;
    JB2_Context_Ref_Buffer_S* reference;
    JB2_Message_S* sink;
    uint64_t width;
    uint64_t height;
    uint64_t linesDecoded;
};

// REQUIRES: data outlives the decoder.
long JB2_Context_Decoder_New(JB2_Context_Decoder_S** decoder, const JB2_Render_Context_S* context,
                             uint64_t width, uint64_t height, unsigned tmpl, int nominal,
                             const signed char* atx, const signed char* aty,
                             const unsigned char* data, uint64_t length);
long JB2_Context_Decoder_New_Using_Existing_MQ(JB2_Context_Decoder_S** decoder,
                                               JB2_Memory_S* memory, uint64_t width,
                                               uint64_t height, unsigned tmpl, int nominal,
                                               const signed char* atx, const signed char* aty,
                                               JB2_MQ_Decoder_S* mq, JB2_Message_S* sink);
// Decodes the next line into row ((width + 7) / 8 bytes). A set bit x of the
// skip bitmap keeps pixel x white without decoding it. -500 after the last
// line; -19 when the data has run out long before the bitmap was complete.
long JB2_Context_Decoder_Get_Line(JB2_Context_Decoder_S* decoder, unsigned char* row,
                                  int typicalPrediction, const unsigned char* skip);
// The same line built pixel by pixel: the reference for the fast path.
long JB2_Context_Decoder_Get_Line_Reference(JB2_Context_Decoder_S* decoder, unsigned char* row,
                                            int typicalPrediction, const unsigned char* skip);
// Pattern-dictionary lines: offset is minus the pattern width (-128 to -1).
long JB2_Context_Decoder_Get_Pattern_Line(JB2_Context_Decoder_S* decoder, unsigned char* row,
                                          long offset);
long JB2_Context_Decoder_Delete(JB2_Context_Decoder_S** decoder, JB2_Memory_S* memory);

// atx/aty hold RA1 (index 0, in the bitmap being decoded) and RA2 (index 1, in
// the reference); both are ignored for template 1 or when nominal is set.
long JB2_Context_Ref_Decoder_New_Using_Existing_MQ(
    JB2_Context_Ref_Decoder_S** decoder, JB2_Memory_S* memory, uint64_t width, uint64_t height,
    unsigned tmpl, int nominal, const signed char* atx, const signed char* aty, uint64_t refWidth,
    uint64_t refHeight, uint64_t refStride, int64_t dx, int64_t dy, const unsigned char* refRows,
    JB2_MQ_Decoder_S* mq, JB2_Message_S* sink);
long JB2_Context_Ref_Decoder_Get_Line(JB2_Context_Ref_Decoder_S* decoder, unsigned char* row);
// The same line built pixel by pixel: the reference for the fast path.
long JB2_Context_Ref_Decoder_Get_Line_Reference(JB2_Context_Ref_Decoder_S* decoder,
                                                unsigned char* row);
long JB2_Context_Ref_Decoder_Delete(JB2_Context_Ref_Decoder_S** decoder, JB2_Memory_S* memory);
