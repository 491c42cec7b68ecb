// Pattern dictionary decoding: MMR or generic-region contexts whose first
// adaptive pixel sits one pattern to the left.
#include "decode/pattern_dict.h"

#include <cstring>

#include "coders/context_decoder.h"
#include "coders/mmr_decoder.h"
#include "segments/region_fields.h"
#include "segments/segment_data_copy.h"
#include "support/decode_limits.h"
#include "support/row_ops.h"

namespace {

// Decodes a pattern dictionary segment into one wide bitmap with all patterns side by side, and
// hands out single pattern rows from it. New reads the header fields and takes a reference to the
// segment, Decode fills the bitmap, and Get_Line works only after that. Decode uses the MMR or the
// context coder, unless the render context's cache already holds a copy for the same segment. The
// cache outlives the dictionary objects and is released separately by its owner.
constexpr uint64_t kHeaderLength = 7;
// The first adaptive pixel sits one pattern width to the left, and JBIG2 lets that offset reach
// -128 at most.
constexpr uint64_t kMaxPatternWidth = 128;

long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// After a successful openCoder exactly one of the two coders is set. Both work on data, so
// release() frees it after them.
struct Coder {
    JB2_Context_Decoder_S* context = nullptr;
    JB2_MMR_Decoder_S* mmr = nullptr;
    unsigned char* data = nullptr;
};

void release(Coder* c, JB2_Memory_S* memory) {
    if (c->context) JB2_Context_Decoder_Delete(&c->context, memory);
    if (c->mmr) JB2_MMR_Decoder_Delete(&c->mmr, memory);
    if (c->data) JB2_Memory_Release(memory, &c->data);
}

long openCoder(JB2_Pattern_Dict_S* d, const JB2_Render_Context_S* context, Coder* c) {
    JB2_Segment_S* s = d->segment;
    JB2_Message_S* sink = context->sink;
    unsigned char flags = 0;
    if (JB2_Segment_Pattern_Dict_Get_Flags(s, &flags) != JB2_OK)
        return fail(sink, "Error getting pattern dictionary segment flags!",
                    JB2_ERROR_INVALID_DATA);
    uint64_t total = JB2_Segment_Get_Data_Length(s);
    if (total == 0) return fail(sink, "Error getting segment data length!", JB2_ERROR_INVALID_DATA);
    // A segment of exactly 7 bytes is refused too, as it has a header but no coded data.
    if (total <= kHeaderLength)
        return fail(sink, "Invalid segment data length!", JB2_ERROR_INVALID_DATA);
    uint64_t length = total - kHeaderLength;
    long status = JB2_Segment_Copy_Data(s, context->memory, kHeaderLength, length, &c->data);
    if (status == JB2_ERROR_OUT_OF_MEMORY)
        return fail(sink, "Unable to allocate pattern dictionary decoder buffer!", status);
    if (status != JB2_OK)
        return fail(sink, "Unable to read pattern dictionary segment data!", JB2_ERROR_SHORT_READ);
    // All patterns are coded as a single image: 17 patterns 4 pixels wide make rows of 68 pixels.
    uint64_t width = d->count * d->width;
    // Bit 0 of the flags selects MMR; otherwise bits 1 and 2 give the template, so flags 0x04 mean
    // template 2.
    if (flags & 1) {
        // The size argument is rounded down to a multiple of four, so it never exceeds the data
        // length plus its padding: a sum of 27 becomes 24.
        return JB2_MMR_Decoder_New(&c->mmr, context->memory, width, d->height, c->data, length,
                                   (length + kJB2DataCopyPadding) & ~uint64_t{3}, sink,
                                   context->counts);
    }
    return JB2_Context_Decoder_New(&c->context, context, width, d->height, (flags >> 1) & 3u, 1,
                                   nullptr, nullptr, c->data, length);
}

long decodeRows(JB2_Pattern_Dict_S* d, const JB2_Render_Context_S* context) {
    Coder c;
    long status = openCoder(d, context, &c);
    long offset = -static_cast<long>(d->width);
    // A failed openCoder skips the loop but still reaches release(), which frees whatever had been
    // opened.
    for (uint64_t i = 0; status == JB2_OK && i < d->height; ++i) {
        unsigned char* row = d->bitmap + i * d->stride;
        status = c.mmr ? JB2_MMR_Decode_Get_Line(c.mmr, row)
                       : JB2_Context_Decoder_Get_Pattern_Line(c.context, row, offset);
    }
    release(&c, context->memory);
    return status;
}

// The byte count has to match as well as the segment, because Decode copies that many bytes into a
// bitmap of its own size.
JB2_Pattern_Cache_S::Entry* cachedEntry(JB2_Pattern_Cache_S* cache, const JB2_Segment_S* s,
                                        uint64_t bytes) {
    for (JB2_Pattern_Cache_S::Entry& e : cache->entries)
        if (e.segment == s && e.bytes == bytes) return &e;
    return nullptr;
}

// Best effort: a copy that does not fit or cannot be allocated is not kept.
void keepCopy(JB2_Pattern_Cache_S* cache, JB2_Memory_S* memory, const JB2_Segment_S* s,
              const unsigned char* bitmap, uint64_t bytes) {
    // Slots are reused in turn. The old entry is dropped before the total is taken, so its bytes
    // do not count against the new copy.
    JB2_Pattern_Cache_S::Entry& e = cache->entries[cache->next];
    if (e.bitmap) JB2_Memory_Release(memory, &e.bitmap);
    e = {nullptr, nullptr, 0};
    uint64_t held = 0;
    for (const JB2_Pattern_Cache_S::Entry& other : cache->entries) held += other.bytes;
    // Entries are admitted only within the budget, so held cannot exceed it and the subtraction
    // cannot wrap. With a budget of 100 and 70 held, 30 bytes fit and 31 do not. A refused copy
    // leaves the slot empty and next unchanged, so the following copy tries the same slot.
    if (bytes > kJB2PatternCacheBytes - held) return;
    e.bitmap = static_cast<unsigned char*>(JB2_Memory_Alloc(memory, bytes));
    if (!e.bitmap) return;
    std::memcpy(e.bitmap, bitmap, bytes);
    e.segment = s;
    e.bytes = bytes;
    cache->next = (cache->next + 1) % kJB2PatternCacheEntries;
}

}  // namespace

void JB2_Pattern_Cache_Release(JB2_Pattern_Cache_S* cache, JB2_Memory_S* memory) {
    if (!cache) return;
    for (JB2_Pattern_Cache_S::Entry& e : cache->entries)
        if (e.bitmap) JB2_Memory_Release(memory, &e.bitmap);
    *cache = JB2_Pattern_Cache_S{};
}

long JB2_Pattern_Dict_New(JB2_Pattern_Dict_S** dictionary, JB2_Memory_S* memory, JB2_Segment_S* s,
                          JB2_Message_S* sink) {
    if (!dictionary || !s || s->type != JB2_SEGMENT_PATTERN_DICTIONARY)
        return JB2_ERROR_INVALID_ARGUMENT;
    *dictionary = nullptr;
    unsigned char width = 0, height = 0;
    uint32_t grayMax = 0;
    if (JB2_Segment_Pattern_Dict_Get_Width(s, &width) != JB2_OK)
        return fail(sink, "Error getting pattern dictionary width!", JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Pattern_Dict_Get_Height(s, &height) != JB2_OK)
        return fail(sink, "Error getting pattern dictionary height!", JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Pattern_Dict_Get_Gray_Max(s, &grayMax) != JB2_OK)
        return fail(sink, "Error getting pattern dictionary gray max field!",
                    JB2_ERROR_INVALID_DATA);
    auto* d =
        static_cast<JB2_Pattern_Dict_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Pattern_Dict_S)));
    if (!d)
        return fail(sink, "Unable to allocate pattern dictionary object!", JB2_ERROR_OUT_OF_MEMORY);
    // Widened before adding 1, so the largest 32-bit gray value does not wrap to a count of 0. The
    // stride adds 4 spare bytes, since Get_Line may read past the last pattern: 17 patterns of
    // width 4 take 9 bytes plus 4, which makes 13.
    uint64_t count = uint64_t{grayMax} + 1;
    *d = JB2_Pattern_Dict_S{width, height, count, (count * width + 7) / 8 + 4, nullptr, s, 0};
    // Keeps the segment alive for a later Decode; JB2_Pattern_Dict_Delete gives this reference
    // back.
    JB2_Segment_Add_Ref(s);
    *dictionary = d;
    return JB2_OK;
}

long JB2_Pattern_Dict_Decode(JB2_Pattern_Dict_S* d, const JB2_Render_Context_S* context) {
    if (!d || !context) return JB2_ERROR_INVALID_ARGUMENT;
    if (d->decoded) return JB2_OK;
    JB2_Message_S* sink = context->sink;
    if (d->width > kMaxPatternWidth) {
        JB2_REPORT_ERROR(sink, "Invalid pattern width of %ld in pattern dictionary!",
                         static_cast<long>(d->width));
        return fail(sink, "Unable to decode pattern dictionary!", JB2_ERROR_INVALID_ARGUMENT);
    }
    // The zero test guards the division, and the division bounds count before it is multiplied by
    // the width, so the product cannot overflow.
    if (d->width == 0 || d->count > kJB2MaxLineWidth / d->width ||
        !JB2_Bitmap_Size_Acceptable(d->count * d->width, d->height))
        return fail(sink, "Unable to set pattern dictionary dimensions!", JB2_ERROR_INVALID_DATA);
    // A bitmap left by an earlier failed attempt is reused; the memset below clears any rows that
    // attempt wrote.
    if (!d->bitmap) {
        d->bitmap =
            static_cast<unsigned char*>(JB2_Memory_Alloc(context->memory, d->stride * d->height));
        if (!d->bitmap)
            return fail(sink, "Unable to allocate pattern dictionary buffer!",
                        JB2_ERROR_OUT_OF_MEMORY);
    }
    const uint64_t bytes = d->stride * d->height;
    JB2_Pattern_Cache_S* cache = context->patterns;
    if (const auto* kept = cache ? cachedEntry(cache, d->segment, bytes) : nullptr) {
        std::memcpy(d->bitmap, kept->bitmap, bytes);
        d->decoded = 1;
        return JB2_OK;
    }
    std::memset(d->bitmap, 0, bytes);
    long status = decodeRows(d, context);
    if (status != JB2_OK) return fail(sink, "Unable to decode pattern dictionary!", status);
    // Copied only after every row has decoded, so the cache never holds a partial bitmap.
    if (cache) keepCopy(cache, context->memory, d->segment, d->bitmap, bytes);
    d->decoded = 1;
    return JB2_OK;
}

long JB2_Pattern_Dict_Get_Line(const JB2_Pattern_Dict_S* d, uint64_t g, uint64_t i,
                               unsigned char* buffer) {
    if (!d || !buffer || !d->decoded || g >= d->count || i >= d->height)
        return JB2_ERROR_INVALID_ARGUMENT;
    // Pattern 3 of width 6 starts at bit 18: 3 bytes are copied from byte 2 on and shifted left by
    // 2. The buffer must hold (width + 7) / 8 + 2 bytes, and the caller must ignore bits beyond
    // the pattern's width, which can belong to the next pattern.
    uint64_t bit = g * d->width;
    uint64_t bytes = (d->width + 7) / 8 + 2;
    std::memcpy(buffer, d->bitmap + i * d->stride + bit / 8, bytes);
    // The last byte only pads; it feeds the shift and is not read past.
    if (bit % 8)
        JB2_Render_Common_Shift_Line_Left(buffer, (bytes - 1) * 8, static_cast<unsigned>(bit % 8));
    return JB2_OK;
}

// Each release is attempted even if an earlier one failed, and the first failure is returned. The
// object itself goes last, because its segment pointer is still needed until then.
long JB2_Pattern_Dict_Delete(JB2_Pattern_Dict_S** dictionary, JB2_Memory_S* memory) {
    if (!dictionary || !*dictionary) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Pattern_Dict_S* d = *dictionary;
    long status = JB2_OK;
    if (d->bitmap) status = JB2_Memory_Release(memory, &d->bitmap);
    long released = JB2_Segment_Delete(&d->segment);
    if (status == JB2_OK) status = released;
    released = JB2_Memory_Release(memory, dictionary);
    return status == JB2_OK ? released : status;
}
