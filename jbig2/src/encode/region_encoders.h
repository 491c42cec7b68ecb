// Bitmap coders of the encoder: the generic context encoder, the refinement
// context encoder (both over an MQ encoder), the MMR encoder, and the generic
// region encoder that codes a generic region segment with one of the first
// and the last. REQUIRES: every coder receives exactly height rows, top first,
// each a packed row (most significant bit first, 1 = black).
#pragma once

#include <cstdint>

#include "coders/context_buffer.h"
#include "coders/context_ref_buffer.h"
#include "coders/mq_encoder.h"
#include "segments/segment.h"

struct JB2_Context_Encoder_S {
    JB2_MQ_Encoder_S* mq;  // counted reference
    JB2_Context_Buffer_S* buffer;
    uint64_t width;
    uint64_t height;
    uint64_t rowsCoded;
    int typicalPrediction;  // codes SLTP and skips rows equal to the row above
    int lastLtp;
};

// Own MQ encoder with the full context layout, writing from outputOffset.
long JB2_Context_Encoder_New(JB2_Context_Encoder_S** encoder, JB2_Memory_S* memory, uint64_t width,
                             uint64_t height, unsigned tmpl, uint64_t outputOffset,
                             JB2_Write_Data_S* write, JB2_Message_S* sink);
long JB2_Context_Encoder_New_Using_Existing_MQ(JB2_Context_Encoder_S** encoder,
                                               JB2_Memory_S* memory, uint64_t width,
                                               uint64_t height, unsigned tmpl, JB2_MQ_Encoder_S* mq,
                                               JB2_Message_S* sink);
long JB2_Context_Encoder_Set_Typical_Prediction(JB2_Context_Encoder_S* encoder, int on);
long JB2_Context_Encoder_Add_Line(JB2_Context_Encoder_S* encoder, const unsigned char* row);
long JB2_Context_Encoder_Delete(JB2_Context_Encoder_S** encoder, JB2_Memory_S* memory);

struct JB2_Context_Ref_Encoder_S {
    JB2_MQ_Encoder_S* mq;  // counted reference
    JB2_Context_Buffer_S* buffer;
    JB2_Context_Ref_Buffer_S* reference;
    uint64_t width;
    uint64_t height;
    uint64_t rowsCoded;
};

// The reference bitmap is placed with its top-left corner at (dx, dy) of the
// bitmap being coded; the caller keeps it alive while rows are added.
long JB2_Context_Ref_Encoder_New_Using_Existing_MQ(
    JB2_Context_Ref_Encoder_S** encoder, JB2_Memory_S* memory, uint64_t width, uint64_t height,
    unsigned tmpl, uint64_t refWidth, uint64_t refHeight, uint64_t refByteWidth, int64_t dx,
    int64_t dy, const unsigned char* refBitmap, JB2_MQ_Encoder_S* mq, JB2_Message_S* sink);
long JB2_Context_Ref_Encoder_Add_Line(JB2_Context_Ref_Encoder_S* encoder, const unsigned char* row);
long JB2_Context_Ref_Encoder_Delete(JB2_Context_Ref_Encoder_S** encoder, JB2_Memory_S* memory);

inline constexpr uint64_t kJB2MMREncoderBufferSize = 1024;

struct JB2_MMR_Encoder_S {
    JB2_Write_Data_S* write;  // counted reference
    uint64_t width;
    uint64_t height;
    uint64_t byteWidth;
    unsigned char* rows;  // two rows of byteWidth + 8 bytes: coding and reference
    unsigned char* coding;
    unsigned char* reference;  // all white at the start
    uint64_t rowsCoded;
    unsigned char* buffer;
    uint64_t fill;
    uint64_t capacity;
    uint64_t offset;
    unsigned accumulator;
    unsigned freeBits;  // 8 when the accumulator is empty
    long status;        // first write failure; sticky
};

long JB2_MMR_Encoder_New(JB2_MMR_Encoder_S** encoder, JB2_Memory_S* memory, uint64_t width,
                         uint64_t height, uint64_t outputOffset, JB2_Write_Data_S* write,
                         JB2_Message_S* sink);
// The row after the last pads the final byte with 0 bits and flushes; no
// end-of-block code is written.
long JB2_MMR_Encoder_Add_Line(JB2_MMR_Encoder_S* encoder, const unsigned char* row);
long JB2_MMR_Encoder_Delete(JB2_MMR_Encoder_S** encoder, JB2_Memory_S* memory);

struct JB2_Encoder_Generic_Region_S {
    JB2_Context_Encoder_S* context;  // exactly one of the two is present
    JB2_MMR_Encoder_S* mmr;
};

// The segment must be a supported generic region segment with its region
// information and flags in place; coded bytes go behind its data header.
long JB2_Encoder_Generic_Region_New(JB2_Encoder_Generic_Region_S** encoder, JB2_Memory_S* memory,
                                    JB2_Segment_S* segment, JB2_Message_S* sink);
long JB2_Encoder_Generic_Region_Add_Line(JB2_Encoder_Generic_Region_S* encoder,
                                         const unsigned char* row);
// Terminates an arithmetic code; the region's data is complete afterwards.
long JB2_Encoder_Generic_Region_Delete(JB2_Encoder_Generic_Region_S** encoder,
                                       JB2_Memory_S* memory);
