// Tier-1 decoding of one code-block: segment layout, pass schedule by the
// style switches, and the planes' reconstruction masks.
#include "coding/tier1_decoder.h"

#include <algorithm>
#include <cstring>

#include "coding/tier1_decoder_passes.h"
#include "coding/tier1_decoder_stripes.h"
#include "support/checked_math.h"

namespace {

using namespace jp2t1;

constexpr long kTotalLengthOverflow = JP2_ERR_SIZE_OVERFLOW;

// Where each codeword segment lies in the decoder's copy of the data.
struct Segment {
    uint64_t start;
    bool truncated;  // fewer bytes than its length says
};

// Segments in coding order; the copy holds each segment's bytes followed by
// two 0xFF bytes, so the readers see a marker at its end.
struct SegmentList {
    const unsigned char* base;
    const Segment* list;
    uint64_t count;
    uint64_t next = 0;
};

long growTo(JP2_T1_Decoder_S* d, unsigned char** block, uint64_t* capacity, uint64_t bytes) {
    if (bytes <= *capacity) return JP2_OK;
    void* old = *block;
    JP2_Memory_Free(d->memory, &old);
    *block = nullptr;
    *capacity = 0;
    *block = static_cast<unsigned char*>(JP2_Memory_Alloc(d->memory, bytes));
    if (!*block) return JP2_ERR_MEMORY;
    *capacity = bytes;
    return JP2_OK;
}

long growState(JP2_T1_Decoder_S* d, uint64_t words) {
    if (words <= d->state_capacity) return JP2_OK;
    jp2::freeArray(d->memory, d->state);
    d->state_capacity = 0;
    d->state = jp2::allocArray<uint32_t>(d->memory, words);
    if (!d->state) return JP2_ERR_MEMORY;
    d->state_capacity = words;
    return JP2_OK;
}

bool blockFits(const JP2_T1_Coded_Block_S* b) {
    return b->width >= 1 && b->height >= 1 && b->width <= JP2_T1_MAX_BLOCK_SIDE &&
           b->height <= JP2_T1_MAX_BLOCK_SIDE &&
           uint64_t{b->width} * b->height <= JP2_T1_MAX_BLOCK_SAMPLES;
}

uint64_t stripe_stride(uint32_t width) { return (uint64_t{width} + 2) * 4; }
uint64_t stripeCount(uint32_t height) { return (uint64_t{height} + 3) / 4; }
// The stripe decoder: one word per stripe column.
uint64_t columnStride(uint32_t width) { return uint64_t{width} + 2; }

// Clears the state words and marks the rows of the last stripe below the block.
void prepareState(uint32_t* state, uint32_t width, uint32_t height) {
    const uint64_t stride = stripe_stride(width), stripes = stripeCount(height);
    std::memset(state, 0, sizeof(uint32_t) * stride * (stripes + 2));
    const unsigned rows = height - static_cast<uint32_t>(stripes - 1) * 4;
    uint32_t* last = state + stripes * stride;
    for (uint64_t x = 0; x < uint64_t{width} + 2; ++x)
        for (unsigned k = rows; k < 4; ++k) last[x * 4 + k] = kOutside;
}

// Copies the segments behind each other, each followed by 0xFF 0xFF; a
// segment beyond the data is empty and truncated.
uint64_t layOutSegments(const JP2_T1_Coded_Block_S* b, uint64_t segments, unsigned char* copy,
                        Segment* list) {
    uint64_t taken = 0, at = 0;
    for (uint64_t i = 0; i < segments; ++i) {
        const uint64_t length = b->segment_lengths[i];
        const uint64_t n = std::min(length, b->length - taken);
        list[i] = {at, n < length};
        if (n > 0) std::memcpy(copy + at, b->data + taken, n);
        taken += n;
        at += n;
        copy[at++] = 0xFF;
        copy[at++] = 0xFF;
    }
    return at;
}

class PassScheduler {
  public:
    PassScheduler(const JP2_T1_Coded_Block_S* b, SegmentList segments) : b_(b), segs_(segments) {}

    // Starts or continues the segment of pass p; true when p is read raw.
    bool prepare(unsigned p) {
        const bool bypass = b_->style & JP2_CB_BYPASS, termall = b_->style & JP2_CB_TERMALL;
        if (!bypass) {
            if (p == 0 || termall) startMq();
            return false;
        }
        if (termall) {
            if (p <= 9 || (p - 9) % 3 == 0) return startMq(), false;
            return startRaw(), true;
        }
        if (p == 0) return startMq(), false;
        if (p < 10) return false;
        const unsigned phase = (p - 10) % 3;
        if (phase == 0) return startRaw(), true;
        if (phase == 1) return true;
        return startMq(), false;
    }

    JP2_MQ_Decoder_S mq{};
    bool truncated = false;

  private:
    const unsigned char* take() {
        static const unsigned char kNoData[2] = {0xFF, 0xFF};
        if (segs_.next >= segs_.count) {
            truncated = true;
            return kNoData;
        }
        const Segment& s = segs_.list[segs_.next++];
        truncated = s.truncated;
        return segs_.base + s.start;
    }
    void startMq() { JP2_MQ_Decoder_Init_C(&mq, take()); }
    void startRaw() { JP2_MQ_Decoder_Init_Raw(&mq, take()); }

    const JP2_T1_Coded_Block_S* b_;
    SegmentList segs_;
};

template <bool Causal>
bool runPass(unsigned kind, bool raw, JP2_MQ_Decoder_S* mq, const PassGeometry& g, PlaneMasks m) {
    if (kind == 0)
        return raw ? significancePass<true, Causal>(mq, g, m)
                   : significancePass<false, Causal>(mq, g, m);
    if (kind == 1) return raw ? refinementPass<true>(mq, g, m) : refinementPass<false>(mq, g, m);
    return cleanupPass<Causal>(mq, g, m);
}

template <bool Causal>
bool runStripePass(unsigned kind, bool raw, JP2_MQ_Decoder_S* mq, const jp2t1s::StripeGeometry& g,
                   jp2t1s::StripeMasks m) {
    if (kind == 0)
        return raw ? jp2t1s::significancePass<true, Causal>(mq, g, m)
                   : jp2t1s::significancePass<false, Causal>(mq, g, m);
    if (kind == 1)
        return raw ? jp2t1s::refinementPass<true>(mq, g, m)
                   : jp2t1s::refinementPass<false>(mq, g, m);
    return jp2t1s::cleanupPass<Causal>(mq, g, m);
}

// Runs passes 0 .. passes - 1 over planes P .. 1; run(kind, raw, mq, plane,
// truncated) decodes one pass and returns false where the data ran out.
template <typename Run>
void decodePasses(const JP2_T1_Coded_Block_S* b, unsigned planes, unsigned passes,
                  SegmentList segments, Run run) {
    PassScheduler sched(b, segments);
    JP2_MQ_Decoder_Reset_States(&sched.mq);
    unsigned index = 0;
    for (unsigned plane = planes; plane >= 1 && index < passes; --plane) {
        for (unsigned kind = plane == planes ? 2 : 0; kind < 3 && index < passes; ++kind, ++index) {
            const bool raw = sched.prepare(index);
            const bool complete = run(kind, raw, &sched.mq, plane, sched.truncated);
            if (kind == 2 && (b->style & JP2_CB_SEGMARK))
                for (int i = 0; i < 4; ++i) JP2_MQ_Decode(&sched.mq, kUniformContext);
            if (b->style & JP2_CB_RESET) JP2_MQ_Decoder_Reset_States(&sched.mq);
            if (!complete || (sched.truncated && sched.mq.marker)) return;
        }
    }
}

// Out of line: inlined where the block's bounds are known, the row clears
// became a `rep stos` each, slow to start for rows of a few hundred bytes.
[[gnu::noinline]] void clearOutput(uint32_t* out, uint64_t stride, uint32_t width,
                                   uint32_t height) {
    for (uint32_t y = 0; y < height; ++y)
        std::memset(out + y * stride, 0, sizeof(uint32_t) * width);
}

}  // namespace

long JP2_T1_Decoder_New(JP2_T1_Decoder_S** decoder, JP2_Memory_S* memory) {
    if (!decoder || !memory) return JP2_ERR_NULL_ARGUMENT;
    *decoder = jp2::allocArray<JP2_T1_Decoder_S>(memory, 1);
    if (!*decoder) return JP2_ERR_MEMORY;
    (*decoder)->memory = memory;
    return JP2_OK;
}

long JP2_T1_Decoder_Delete(JP2_T1_Decoder_S** decoder) {
    if (!decoder || !*decoder) return JP2_ERR_NULL_ARGUMENT;
    JP2_T1_Decoder_S* d = *decoder;
    jp2::freeArray(d->memory, d->state);
    jp2::freeArray(d->memory, d->data);
    jp2::freeArray(d->memory, d->gathered);
    jp2::freeArray(d->memory, *decoder);
    return JP2_OK;
}

namespace {

// What both decoders share: the checks, the segment copy and the state
// area of `state_words` words. *planes is 0 when the block decodes to zeros.
long prepareBlock(JP2_T1_Decoder_S* d, const JP2_T1_Coded_Block_S* b, uint32_t* out,
                  uint64_t stride, uint64_t state_words, unsigned* planes, unsigned* passes,
                  SegmentList* segments) {
    *planes = 0;
    if (!d || !b || !out || !b->zc_table || !b->sign_table) return JP2_ERR_NULL_ARGUMENT;
    if (!blockFits(b) || stride < b->width) return JP2_ERR_MALFORMED;
    if ((b->length > 0 && !b->data) || (b->segment_count > 0 && !b->segment_lengths))
        return JP2_ERR_NULL_ARGUMENT;
    clearOutput(out, stride, b->width, b->height);
    const int64_t p = b->bitplanes + int64_t{b->roi_shift};
    if (b->length == 0 || b->passes == 0 || p < 1) return JP2_OK;
    if (p > JP2_T1_MAX_PLANES) return JP2_ERR_MALFORMED;
    if (b->segment_count == 0) return JP2_ERR_MALFORMED;
    // Passes past the last plane's cleanup are ignored; no more segments than passes are read.
    *passes = std::min(b->passes, 3 * static_cast<unsigned>(p) - 2);
    const uint64_t count = std::min<uint64_t>(b->segment_count, *passes);

    // The copy: segments with their 0xFF pairs, then the aligned segment list.
    const auto copyBytes = jp2::checkedAdd(b->length, 2 * count + alignof(Segment));
    if (!copyBytes || *copyBytes > UINT64_MAX - sizeof(Segment) * count)
        return kTotalLengthOverflow;
    const uint64_t listOffset = *copyBytes / alignof(Segment) * alignof(Segment);
    long status = growState(d, state_words);
    if (status == JP2_OK)
        status = growTo(d, &d->data, &d->data_capacity, listOffset + sizeof(Segment) * count);
    if (status != JP2_OK) return status;

    auto* list = reinterpret_cast<Segment*>(d->data + listOffset);
    layOutSegments(b, count, d->data, list);
    *segments = SegmentList{d->data, list, count};
    *planes = static_cast<unsigned>(p);
    return JP2_OK;
}

// The nine-bit table of the band's eight-neighbour one (up-left first,
// down-right last), made once per band rather than folded per decision.
const uint8_t* nineBitTable(JP2_T1_Decoder_S* d, const uint8_t* zc) {
    if (!d->zc_made || std::memcmp(d->zc_made_from, zc, sizeof d->zc_made_from) != 0) {
        std::memcpy(d->zc_made_from, zc, sizeof d->zc_made_from);
        for (unsigned n = 0; n < 512; ++n) d->zc_nine[n] = zc[(n & 0xFu) | ((n >> 1) & 0xF0u)];
        d->zc_made = true;
    }
    return d->zc_nine;
}

// Clears the stripe words, guards included.
void prepareStripeState(uint32_t* state, uint32_t width, uint32_t height) {
    std::memset(state, 0, sizeof(uint32_t) * columnStride(width) * (stripeCount(height) + 2));
}

}  // namespace

long JP2_T1_Decode(JP2_T1_Decoder_S* d, const JP2_T1_Coded_Block_S* b, uint32_t* out,
                   uint64_t stride) {
    if (d && d->reference) return JP2_T1_Decode_Reference(d, b, out, stride);
    unsigned planes = 0, passes = 0;
    SegmentList segments{};
    const uint64_t words =
        b && blockFits(b) ? columnStride(b->width) * (stripeCount(b->height) + 2) : 0;
    const long status = prepareBlock(d, b, out, stride, words, &planes, &passes, &segments);
    if (status != JP2_OK || planes == 0) return status;
    prepareStripeState(d->state, b->width, b->height);
    const uint32_t stripes = static_cast<uint32_t>(stripeCount(b->height));
    jp2t1s::StripeGeometry g{d->state + columnStride(b->width) + 1,
                             out,
                             static_cast<ptrdiff_t>(stride),
                             static_cast<ptrdiff_t>(columnStride(b->width)),
                             b->width,
                             stripes,
                             b->height - (stripes - 1) * 4,
                             nineBitTable(d, b->zc_table),
                             b->sign_table,
                             false};
    const bool causal = b->style & JP2_CB_CAUSAL;
    decodePasses(b, planes, passes, segments,
                 [&g, causal](unsigned kind, bool raw, JP2_MQ_Decoder_S* mq, unsigned plane,
                              bool truncated) {
                     const jp2t1s::StripeMasks m{1u << (plane - 1), 3u << (plane - 1)};
                     g.stop_on_marker = truncated;
                     return causal ? runStripePass<true>(kind, raw, mq, g, m)
                                   : runStripePass<false>(kind, raw, mq, g, m);
                 });
    return JP2_OK;
}

long JP2_T1_Decode_Reference(JP2_T1_Decoder_S* d, const JP2_T1_Coded_Block_S* b, uint32_t* out,
                             uint64_t stride) {
    unsigned planes = 0, passes = 0;
    SegmentList segments{};
    const uint64_t words =
        b && blockFits(b) ? stripe_stride(b->width) * (stripeCount(b->height) + 2) : 0;
    const long status = prepareBlock(d, b, out, stride, words, &planes, &passes, &segments);
    if (status != JP2_OK || planes == 0) return status;
    prepareState(d->state, b->width, b->height);
    PassGeometry g{d->state + stripe_stride(b->width) + 4,
                   out,
                   static_cast<ptrdiff_t>(stride),
                   static_cast<ptrdiff_t>(stripe_stride(b->width)),
                   b->width,
                   static_cast<uint32_t>(stripeCount(b->height)),
                   b->zc_table,
                   b->sign_table,
                   false};
    const bool causal = b->style & JP2_CB_CAUSAL;
    decodePasses(b, planes, passes, segments,
                 [&g, causal](unsigned kind, bool raw, JP2_MQ_Decoder_S* mq, unsigned plane,
                              bool truncated) {
                     const PlaneMasks m{1u << (plane - 1), 3u << (plane - 1)};
                     g.stop_on_marker = truncated;
                     return causal ? runPass<true>(kind, raw, mq, g, m)
                                   : runPass<false>(kind, raw, mq, g, m);
                 });
    return JP2_OK;
}
