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

// The collective bitmaps of the pattern dictionaries one page walk has
// decoded, so that the regions of a dictionary (a page in stripes has one
// halftone region per stripe) decode it once. A decoded bitmap is copied in
// and out: the regions own theirs as before. At most kJB2PatternCacheEntries
// dictionaries of kJB2PatternCacheBytes in all; a larger one is decoded by
// each region, the oldest entry makes room for a new one.
inline constexpr unsigned kJB2PatternCacheEntries = 4;
inline constexpr uint64_t kJB2PatternCacheBytes = uint64_t{8} << 20;
struct JB2_Pattern_Cache_S {
    struct Entry {
        const JB2_Segment_S* segment;  // null: free
        unsigned char* bitmap;
        uint64_t bytes;
    };
    Entry entries[kJB2PatternCacheEntries];
    unsigned next;  // the entry replaced next
};
// Frees the copies; the cache is empty afterwards.
void JB2_Pattern_Cache_Release(JB2_Pattern_Cache_S* cache, JB2_Memory_S* memory);

long JB2_Pattern_Dict_New(JB2_Pattern_Dict_S** dictionary, JB2_Memory_S* memory,
                          JB2_Segment_S* segment, JB2_Message_S* sink);
// 0 at once when already decoded. With a cache in the context the bitmap is
// taken from it when the dictionary's segment was decoded before on this
// walk, and kept there after a decoding.
long JB2_Pattern_Dict_Decode(JB2_Pattern_Dict_S* dictionary, const JB2_Render_Context_S* context);
// Row i of pattern g into buffer ((HDPW + 7) / 8 + 2 bytes); -500 for g or i out of range.
long JB2_Pattern_Dict_Get_Line(const JB2_Pattern_Dict_S* dictionary, uint64_t g, uint64_t i,
                               unsigned char* buffer);
long JB2_Pattern_Dict_Delete(JB2_Pattern_Dict_S** dictionary, JB2_Memory_S* memory);
