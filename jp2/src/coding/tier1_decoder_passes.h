// The three coding passes of the tier-1 decoder over one bit-plane.
//
// State layout: stripes of four rows, one guard stripe above and below and
// one guard column on each side; a stripe holds its columns one after the
// other, four state words each (rows 0-3). Every neighbour of row K is then a
// constant offset. Rows of the last stripe below the block carry kOutside.
//
// The passes work on the MQ registers as locals (registers through the
// inner loops) and write them back at their end. Each returns false when the
// data of a truncated segment has run out: decoding stops there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coding/mq_decoder.h"

namespace jp2t1 {

// State word bits: significant neighbours (up-left, up, up-right, left,
// right, down-left, down, down-right), own flags, neighbour signs (vertical
// in 12-13, horizontal in 14-15: 1 positive, 2 negative; the sign table's index).
constexpr uint32_t kNeighbours = 0xFF;
constexpr uint32_t kVisited = 0x100;
constexpr uint32_t kSignificant = 0x200;
constexpr uint32_t kRefined = 0x400;
constexpr uint32_t kOutside = 0x800;
constexpr uint32_t kSignBit = 0x80000000u;

constexpr unsigned kRunContext = 0;
constexpr unsigned kUniformContext = 18;

struct PassGeometry {
    uint32_t* state;          // row 0 of the first column of the first real stripe
    uint32_t* out;            // the block's first output word
    ptrdiff_t out_stride;     // words per output row
    ptrdiff_t stripe_stride;  // state words per stripe
    uint32_t width;
    uint32_t stripes;
    const uint8_t* zc;     // zero-coding context by neighbour bits
    const uint32_t* sign;  // sign context (low bits) and XOR bit (bit 31)
    bool stop_on_marker;   // the segment is truncated: its end is the data's end
};

struct PlaneMasks {
    uint32_t half;  // half of this plane's weight
    uint32_t sig;   // the plane's weight plus its half
};

// Marks row K of column q significant and tells its eight neighbours.
// Vertically causal: row 0 leaves the stripe above alone.
template <int K, bool Causal>
[[gnu::always_inline]] inline void becomeSignificant(uint32_t* q, ptrdiff_t stripe_stride,
                                                     bool negative) {
    const uint32_t h = negative ? 0x8000u : 0x4000u;
    const uint32_t v = negative ? 0x2000u : 0x1000u;
    uint32_t* p = q + K;
    *p |= kSignificant;
    p[-4] |= 0x10u | h;
    p[4] |= 0x08u | h;
    if constexpr (!(Causal && K == 0)) {
        uint32_t* up = K > 0 ? p - 1 : p - stripe_stride + 3;
        up[0] |= 0x40u | v;
        up[-4] |= 0x80u;
        up[4] |= 0x20u;
    }
    uint32_t* down = K < 3 ? p + 1 : p + stripe_stride - 3;
    down[0] |= 0x02u | v;
    down[-4] |= 0x04u;
    down[4] |= 0x01u;
}

template <bool Raw>
[[gnu::always_inline]] inline unsigned decodeBit(JP2_MQ_Pass_Registers* mq, unsigned context) {
    if constexpr (Raw)
        return mq->rawBit();
    else
        return mq->decode(context);
}

// Sign of row K that just became significant, then its word and the neighbours.
template <int K, bool Raw, bool Causal>
[[gnu::always_inline]] inline void decodeSign(JP2_MQ_Pass_Registers* mq, const PassGeometry& g,
                                              uint32_t* q, uint32_t* o, uint32_t sig) {
    unsigned negative;
    if constexpr (Raw) {
        negative = mq->rawBit();
    } else {
        const uint32_t entry = g.sign[(q[K] >> 12) & 0xF];
        negative = mq->decode(entry & 0xFF) ^ (entry >> 31);
    }
    o[K * g.out_stride] = sig | (negative ? kSignBit : 0);
    becomeSignificant<K, Causal>(q, g.stripe_stride, negative != 0);
}

template <int K, bool Raw, bool Causal>
[[gnu::always_inline]] inline void significanceRow(JP2_MQ_Pass_Registers* mq, const PassGeometry& g,
                                                   uint32_t* q, uint32_t* o, uint32_t sig) {
    const uint32_t s = q[K];
    if ((s & (kSignificant | kOutside)) != 0 || (s & kNeighbours) == 0) return;
    q[K] = s | kVisited;
    if (decodeBit<Raw>(mq, g.zc[s & kNeighbours])) decodeSign<K, Raw, Causal>(mq, g, q, o, sig);
}

template <int K, bool Raw>
[[gnu::always_inline]] inline void refinementRow(JP2_MQ_Pass_Registers* mq, const PassGeometry& g,
                                                 uint32_t* q, uint32_t* o, uint32_t half) {
    const uint32_t s = q[K];
    if ((s & (kSignificant | kVisited | kOutside)) != kSignificant) return;
    const unsigned context = (s & kRefined) ? 17 : ((s & kNeighbours) ? 16 : 15);
    const unsigned bit = decodeBit<Raw>(mq, context);
    uint32_t& word = o[K * g.out_stride];
    word = (((1u - bit) * 2 * half) ^ word) | half;
    q[K] = s | kRefined;
}

template <int K, bool Causal>
[[gnu::always_inline]] inline void cleanupRow(JP2_MQ_Pass_Registers* mq, const PassGeometry& g,
                                              uint32_t* q, uint32_t* o, uint32_t sig) {
    const uint32_t s = q[K];
    if ((s & (kSignificant | kVisited | kOutside)) == 0 && mq->decode(g.zc[s & kNeighbours]))
        decodeSign<K, false, Causal>(mq, g, q, o, sig);
    q[K] &= ~kVisited;
}

// Walks every stripe column, stopping when a truncated segment's data has
// run out. `column` returns nothing and decodes one column.
template <typename Column>
[[gnu::always_inline]] inline bool forEachColumn(JP2_MQ_Decoder_S* shared, const PassGeometry& g,
                                                 Column column) {
    JP2_MQ_Pass_Registers mq(shared);
    bool complete = true;
    for (uint32_t stripe = 0; stripe < g.stripes && complete; ++stripe) {
        uint32_t* q = g.state + static_cast<ptrdiff_t>(stripe) * g.stripe_stride;
        uint32_t* o = g.out + static_cast<ptrdiff_t>(stripe) * 4 * g.out_stride;
        for (uint32_t x = 0; x < g.width; ++x, q += 4, ++o) {
            if (g.stop_on_marker && mq.marker) {
                complete = false;
                break;
            }
            column(&mq, q, o);
        }
    }
    mq.store(shared);
    return complete;
}

template <bool Raw, bool Causal>
bool significancePass(JP2_MQ_Decoder_S* mq, const PassGeometry& g, PlaneMasks m) {
    return forEachColumn(
        mq, g,
        [&g, m ](JP2_MQ_Pass_Registers * d, uint32_t * q, uint32_t * o)
            __attribute__((always_inline)) {
                if (((q[0] | q[1] | q[2] | q[3]) & kNeighbours) == 0) return;
                significanceRow<0, Raw, Causal>(d, g, q, o, m.sig);
                significanceRow<1, Raw, Causal>(d, g, q, o, m.sig);
                significanceRow<2, Raw, Causal>(d, g, q, o, m.sig);
                significanceRow<3, Raw, Causal>(d, g, q, o, m.sig);
            });
}

template <bool Raw>
bool refinementPass(JP2_MQ_Decoder_S* mq, const PassGeometry& g, PlaneMasks m) {
    return forEachColumn(
        mq, g,
        [&g, m ](JP2_MQ_Pass_Registers * d, uint32_t * q, uint32_t * o)
            __attribute__((always_inline)) {
                if (((q[0] | q[1] | q[2] | q[3]) & kSignificant) == 0) return;
                refinementRow<0, Raw>(d, g, q, o, m.half);
                refinementRow<1, Raw>(d, g, q, o, m.half);
                refinementRow<2, Raw>(d, g, q, o, m.half);
                refinementRow<3, Raw>(d, g, q, o, m.half);
            });
}

// Run mode: a column of four in-block rows, none significant, visited or
// with a significant neighbour. A 0 leaves all four; a 1 is followed by the
// first significant row (two uniform decisions, high bit first), and the
// rows below it are decoded one by one.
template <bool Causal>
[[gnu::always_inline]] inline void cleanupColumn(JP2_MQ_Pass_Registers* d, const PassGeometry& g,
                                                 uint32_t* q, uint32_t* o, uint32_t sig) {
    int first = 0;
    if (((q[0] | q[1] | q[2] | q[3]) & (kNeighbours | kSignificant | kVisited | kOutside)) == 0) {
        if (!d->decode(kRunContext)) return;
        first = static_cast<int>(d->decode(kUniformContext) << 1);
        first |= static_cast<int>(d->decode(kUniformContext));
        switch (first) {
            case 0:
                decodeSign<0, false, Causal>(d, g, q, o, sig);
                break;
            case 1:
                decodeSign<1, false, Causal>(d, g, q, o, sig);
                break;
            case 2:
                decodeSign<2, false, Causal>(d, g, q, o, sig);
                break;
            default:
                decodeSign<3, false, Causal>(d, g, q, o, sig);
                break;
        }
        ++first;
    }
    if (first <= 0) cleanupRow<0, Causal>(d, g, q, o, sig);
    if (first <= 1) cleanupRow<1, Causal>(d, g, q, o, sig);
    if (first <= 2) cleanupRow<2, Causal>(d, g, q, o, sig);
    if (first <= 3) cleanupRow<3, Causal>(d, g, q, o, sig);
}

template <bool Causal>
bool cleanupPass(JP2_MQ_Decoder_S* mq, const PassGeometry& g, PlaneMasks m) {
    return forEachColumn(
        mq, g,
        [&g, m ](JP2_MQ_Pass_Registers * d, uint32_t * q, uint32_t * o)
            __attribute__((always_inline)) { cleanupColumn<Causal>(d, g, q, o, m.sig); });
}

}  // namespace jp2t1
