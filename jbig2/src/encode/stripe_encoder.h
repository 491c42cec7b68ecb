// Stripe encoder: holds the whole page (one stripe) while its rows arrive,
// and runs the coding stages over it once the last row is there. Every stage
// that codes pixels removes them from the buffer.
#pragma once

#include <cstdint>

#include "segments/jb2_file.h"

struct JB2_Stripe_Encoder_S {
    uint64_t stripeWidth;
    uint64_t pageHeight;
    uint64_t scalingFactor;  // floor(0.6 * sqrt(width * height))
    uint64_t stripeHeight;   // rows received
    unsigned char* buffer;
    uint64_t byteWidth;
    uint64_t fullyEncoded;
    unsigned char* scratch;  // byteWidth + 2 bytes
    long lossless;
    uint64_t matchQuality;
    uint64_t genericRegionFlag;
};

long JB2_Stripe_Encoder_New(JB2_Stripe_Encoder_S** encoder, JB2_Memory_S* memory, uint64_t width,
                            uint64_t height, long lossless, uint64_t matchQuality,
                            JB2_Message_S* sink);
long JB2_Stripe_Encoder_Delete(JB2_Stripe_Encoder_S** encoder, JB2_Memory_S* memory);
// -500 when every row is already there.
long JB2_Stripe_Encoder_Add_Line(JB2_Stripe_Encoder_S* encoder, const unsigned char* row);
// Null at or past the rows received.
unsigned char* JB2_Stripe_Encoder_Get_Line(JB2_Stripe_Encoder_S* encoder, uint64_t index);
int JB2_Stripe_Encoder_Has_Enough_Lines(const JB2_Stripe_Encoder_S* encoder);
int JB2_Stripe_Encoder_Last_Line(const JB2_Stripe_Encoder_S* encoder);
uint64_t JB2_Stripe_Encoder_Get_Stripe_Height(const JB2_Stripe_Encoder_S* encoder);
uint64_t JB2_Stripe_Encoder_Get_Stripe_Width(const JB2_Stripe_Encoder_S* encoder);
uint64_t JB2_Stripe_Encoder_Get_Stripe_Fully_Encoded(const JB2_Stripe_Encoder_S* encoder);
long JB2_Stripe_Encoder_Set_Stripe_Fully_Encoded(JB2_Stripe_Encoder_S* encoder, uint64_t value);
long JB2_Stripe_Encoder_Get_Lossless_Encoding_Flag(const JB2_Stripe_Encoder_S* encoder);
uint64_t JB2_Stripe_Encoder_Get_Match_Quality(const JB2_Stripe_Encoder_S* encoder);
uint64_t JB2_Stripe_Encoder_Get_Generic_Region_Flag(const JB2_Stripe_Encoder_S* encoder);
long JB2_Stripe_Encoder_Set_Generic_Region_Flag(JB2_Stripe_Encoder_S* encoder, uint64_t value);
long JB2_Stripe_Encoder_Get_Scaling_Factor(const JB2_Stripe_Encoder_S* encoder, uint64_t* value);

// Stages; each -500 unless the page is complete.
long JB2_Stripe_Preprocessing(JB2_Stripe_Encoder_S* encoder);
long JB2_Stripe_Half_Tone(JB2_Stripe_Encoder_S* encoder);
long JB2_Stripe_Text(JB2_Stripe_Encoder_S* encoder, JB2_Memory_S* memory, JB2_File_S* file,
                     unsigned long matching, unsigned long textTemplate, JB2_Message_S* sink);
// Codes what is left in the buffer as one immediate generic region.
long JB2_Stripe_Clean_Up(JB2_Stripe_Encoder_S* encoder, JB2_Memory_S* memory, JB2_File_S* file,
                         unsigned long coder, unsigned long genericTemplate, JB2_Message_S* sink);
