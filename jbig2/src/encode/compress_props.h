// Compression properties of one page and the compression handle that owns
// them. The stripe encoder's presence marks that coding has started; from
// then on the properties are frozen.
#pragma once

#include <cstdint>

#include "encode/stripe_encoder.h"

inline constexpr uint32_t kJB2CompressTag = 0x6A636D70;  // 'jcmp'

enum JB2_Compress_Property_Key : unsigned long {
    cJB2_Prop_Width = 11,
    cJB2_Prop_Height = 12,
    cJB2_Prop_X_Resolution = 13,
    cJB2_Prop_Y_Resolution = 14,
    cJB2_Prop_Bitmap_Coder = 30,
    cJB2_Prop_Generic_Template = 40,
    cJB2_Prop_Text_Template = 41,
    cJB2_Prop_Symbol_Matching = 50,
    cJB2_Prop_Match_Quality = 51,
    cJB2_Prop_Encoding_Mode = 60,
};

inline constexpr unsigned long kJB2CoderMMR = 10;
inline constexpr unsigned long kJB2CoderMQ = 20;

struct JB2_Props_Compress_S {
    unsigned long width;
    unsigned long height;
    unsigned long xResolution;
    unsigned long yResolution;
    unsigned char pageFlags;  // 0x51 lossless, 0x50 lossy
    JB2_Stripe_Encoder_S* stripe;
    JB2_File_S* file;  // counted reference
    unsigned long coder;
    unsigned long genericTemplate;
    unsigned long matching;
    unsigned long textTemplate;
    unsigned long quality;
    unsigned long lossy;
};

struct JB2_Handle_Compress_S {
    uint32_t tag;
    JB2_Memory_S* memory;
    JB2_Props_Compress_S* props;
    JB2_Message_S* sink;
};

long JB2_Props_Compress_New(JB2_Props_Compress_S** props, JB2_Memory_S* memory,
                            JB2_Message_S* sink);
long JB2_Props_Compress_Delete(JB2_Props_Compress_S** props, JB2_Memory_S* memory);
long JB2_Props_Compress_Set(JB2_Props_Compress_S* props, unsigned long key, unsigned long value,
                            JB2_Message_S* sink);
long JB2_Props_Compress_Get(const JB2_Props_Compress_S* props, unsigned long key,
                            unsigned long* value, JB2_Message_S* sink);

// Encoder driver: one packed row of (width + 7) / 8 bytes.
long JB2_Props_Compress_Process_Line(JB2_Props_Compress_S* props, JB2_Memory_S* memory,
                                     const unsigned char* row, JB2_Message_S* sink);
struct JB2_Handle_Document_S;
long JB2_Props_Compress_Create_Document(JB2_Props_Compress_S* props, JB2_Memory_S* memory,
                                        JB2_Handle_Document_S** document, JB2_Message_S* sink);
