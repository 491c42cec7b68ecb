// Context buffer: the last 129 lines of a bitmap being coded, each with 128
// zero pixels of margin on both sides, from which the generic, pattern,
// typical-prediction and current-bitmap refinement contexts are formed.
// Shared by the decoders and the encoders so both number contexts alike.
#pragma once

#include <cstdint>

#include "support/message.h"

inline constexpr uint64_t kJB2RingLines = 129;
inline constexpr uint64_t kJB2MarginBytes = 16;

struct JB2_Context_Buffer_S {
    uint64_t lineIndex;
    uint64_t width;
    uint64_t height;
    uint64_t byteWidth;
    uint64_t ringSize;
    uint64_t stride;  // byteWidth + 2 * kJB2MarginBytes
    unsigned char* ring;
    unsigned char* current;  // ring lines, margin included
    unsigned char* previous;
    unsigned char* secondPrevious;
    unsigned char tmpl;
    unsigned char nominal;
    signed char atx[4];
    signed char aty[4];
};

// Adaptive pixels must lie above the current line, or left of x on it, within
// -128..127 in x and -128..0 in y; other positions are refused with -19.
long JB2_Context_Buffer_New(JB2_Context_Buffer_S** buffer, JB2_Memory_S* memory, uint64_t width,
                            uint64_t height, unsigned tmpl, int nominal, const signed char* atx,
                            const signed char* aty, JB2_Message_S* sink);
long JB2_Context_Buffer_Delete(JB2_Context_Buffer_S** buffer, JB2_Memory_S* memory);
long JB2_Context_Buffer_Next_Line(JB2_Context_Buffer_S* buffer);
// Pointers to pixel 0 of the current and the previous line.
unsigned char* JB2_Context_Buffer_Get_Current_Image_Line(JB2_Context_Buffer_S* buffer);
unsigned char* JB2_Context_Buffer_Get_Previous_Image_Line(JB2_Context_Buffer_S* buffer);
// Copies a packed row into the current line; bits past the width are cleared.
long JB2_Context_Buffer_Set_Line(JB2_Context_Buffer_S* buffer, const unsigned char* row);
unsigned long JB2_Context_Buffer_Get_Ctx(const JB2_Context_Buffer_S* buffer, uint64_t x);
// The context with every pixel at its nominal place (no adaptive moves).
unsigned long JB2_Context_Buffer_Get_Nominal_Ctx(const JB2_Context_Buffer_S* buffer, uint64_t x);
// The ring line dy (-128..0) lines from the current one, margin included;
// null above the first line.
const unsigned char* JB2_Context_Buffer_Get_Line_At(const JB2_Context_Buffer_S* buffer, int dy);
// Whether the adaptive pixels sit where the nominal context already has them.
bool JB2_Context_Buffer_Adaptive_Is_Nominal(const JB2_Context_Buffer_S* buffer);
// The bit of adaptive pixel k in the generic context.
unsigned long JB2_Context_Buffer_Adaptive_Bit(const JB2_Context_Buffer_S* buffer, unsigned long k);
unsigned long JB2_Context_Buffer_Adaptive_Count(const JB2_Context_Buffer_S* buffer);
// The same context built pixel by pixel: the reference for the fast path.
unsigned long JB2_Context_Buffer_Get_Ctx_Reference(const JB2_Context_Buffer_S* buffer, uint64_t x);
// REQUIRES: -128 <= offset <= -1.
unsigned long JB2_Context_Buffer_Get_Pattern_Ctx(const JB2_Context_Buffer_S* buffer, uint64_t x,
                                                 long offset);
unsigned long JB2_Context_Buffer_Get_SLTP_Ctx(const JB2_Context_Buffer_S* buffer);
unsigned long JB2_Context_Buffer_Get_Refined_Ctx(const JB2_Context_Buffer_S* buffer, uint64_t x);

// Pixel access on ring lines (x may reach 128 pixels into either margin).
inline int JB2_Line_Pixel(const unsigned char* line, int64_t x) {
    uint64_t bit = static_cast<uint64_t>(x + 128);
    return (line[bit >> 3] >> (7 - (bit & 7))) & 1;
}
// The count (at most 16) pixels from x0, the first in the highest bit.
// REQUIRES: x0 >= -128 and x0 + count <= width + 8.
inline unsigned long JB2_Line_Window(const unsigned char* line, int64_t x0, unsigned count) {
    uint64_t bit = static_cast<uint64_t>(x0 + 128);
    const unsigned char* p = line + (bit >> 3);
    unsigned long bits =
        (static_cast<unsigned long>(p[0]) << 16) | (static_cast<unsigned long>(p[1]) << 8) | p[2];
    return (bits >> (24 - (bit & 7) - count)) & ((1ul << count) - 1);
}
