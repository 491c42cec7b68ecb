// Pattern dictionaries (type 16): the collective bitmap of GRAYMAX + 1
// patterns side by side, decoded once and read back pattern row by row.
#pragma once

#include <cstdint>

#include "segments/segment.h"

struct JB2_Pattern_Dict_S {
    uint64_t width;   // HDPW
    uint64_t height;  // HDPH
    uint64_t count;   // GRAYMAX + 1
    uint64_t stride;  // (count * width + 7) / 8 + 4
    unsigned char* bitmap;
    JB2_Segment_S* segment;  // counted reference
    int decoded;
};

long JB2_Pattern_Dict_New(JB2_Pattern_Dict_S** dictionary, JB2_Memory_S* memory,
                          JB2_Segment_S* segment, JB2_Message_S* sink);
// 0 at once when already decoded.
long JB2_Pattern_Dict_Decode(JB2_Pattern_Dict_S* dictionary, const JB2_Render_Context_S* context);
// Row i of pattern g into buffer ((HDPW + 7) / 8 + 2 bytes); -500 for g or i out of range.
long JB2_Pattern_Dict_Get_Line(const JB2_Pattern_Dict_S* dictionary, uint64_t g, uint64_t i,
                               unsigned char* buffer);
long JB2_Pattern_Dict_Delete(JB2_Pattern_Dict_S** dictionary, JB2_Memory_S* memory);
