// Refinement reference buffer: the reference bitmap placed in the
// coordinates of the bitmap being refined (rows -1 to height, and as far
// above and below as the adaptive pixel reaches; 128 pixels of margin on
// both sides), from which the reference half of the refinement
// contexts is formed. Shared by the refinement decoder and encoder.
#pragma once

#include <cstdint>

#include "support/message.h"

struct JB2_Context_Ref_Buffer_S {
    uint64_t width;
    uint64_t height;
    uint64_t stride;
    uint64_t lineIndex;
    int64_t top;          // first row held: -1, or the adaptive pixel's row above that
    uint64_t rows;        // rows held, from top
    unsigned char* data;  // rows lines; line i holds row top + i
    unsigned char* above;
    unsigned char* here;
    unsigned char* below;
    unsigned char tmpl;
    unsigned char noAt;
    signed char atx;
    signed char aty;
};

// Reference row r lands on row r + dy, column c on column c + dx; what falls
// outside the rows held or outside the margins is cut off. Offsets of any
// size are placed exactly.
long JB2_Context_Ref_Buffer_New(JB2_Context_Ref_Buffer_S** buffer, JB2_Memory_S* memory,
                                uint64_t width, uint64_t height, unsigned tmpl, int noAt,
                                signed char atx, signed char aty, uint64_t refWidth,
                                uint64_t refHeight, uint64_t refStride, int64_t dx, int64_t dy,
                                const unsigned char* refRows, JB2_Message_S* sink);
long JB2_Context_Ref_Buffer_Set_Line(JB2_Context_Ref_Buffer_S* buffer, uint64_t row);
unsigned long JB2_Context_Ref_Buffer_Get_Ctx(const JB2_Context_Ref_Buffer_S* buffer, uint64_t x);
// The line the adaptive pixel of the current row reads (margin included), or
// null where it lies outside the rows held or the template has none.
const unsigned char* JB2_Context_Ref_Buffer_Get_Adaptive_Line(
    const JB2_Context_Ref_Buffer_S* buffer);
long JB2_Context_Ref_Buffer_Delete(JB2_Context_Ref_Buffer_S** buffer, JB2_Memory_S* memory);
