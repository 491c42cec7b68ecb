// Compression properties of one page and the compression handle that owns
// them. The stripe encoder's presence marks that coding has started; from
// then on the properties are frozen.
#pragma once

#include <cstdint>

#include "encode/stripe_encoder.h"

inline constexpr uint32_t kJB2CompressTag = 0x6A636D70;  // 'jcmp'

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
