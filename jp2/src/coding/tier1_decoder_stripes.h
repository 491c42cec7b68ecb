// The three coding passes of the tier-1 decoder a stripe column at a time.
//
// One state word per column of a stripe (four rows) holds everything the
// column's contexts read: the significance of the 3 x 6 samples around it
// (the column and its left and right neighbours, rows -1 to 4, so the rows of
// the stripes above and below that touch it), the signs of its own six rows,
// and the refined and visited flags of its four rows. A pass loads the word
// once per column and keeps it in a register while it decodes the four rows;
// a row's zero-coding context is nine bits of it, and a column whose word is
// zero has nothing significant near it: the significance pass skips it and
// the cleanup pass decodes it in run mode without looking further.
//
// Words lie stripe by stripe, width + 2 per stripe (a guard column on each
// side), with a guard stripe above and below. Rows of the last stripe below
// the block are never decoded (the stripe's row count bounds every loop, and
// such a stripe never runs in run mode).
//
// Every decision is made in the order and context of the plain decoder
// (tier1_decoder_passes.h), which the tests hold it to.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "coding/mq_decoder.h"

namespace jp2t1s {

// Significance of the sample at row r (-1..4) and column offset dx (-1..1).
constexpr uint32_t sigAt(int r, int dx) { return 1u << (3 * (r + 1) + dx + 1); }
// Sign (1 negative) of the column's own row r (-1..4).
constexpr uint32_t chiAt(int r) { return 1u << (19 + r); }
constexpr uint32_t refinedAt(int k) { return 1u << (24 + k); }
constexpr uint32_t visitedAt(int k) { return 1u << (28 + k); }

constexpr uint32_t kAllSignificance = 0x3FFFF;
constexpr uint32_t kAllVisited = 0xF0000000u;
constexpr uint32_t kOwnSignificance = sigAt(0, 0) | sigAt(1, 0) | sigAt(2, 0) | sigAt(3, 0);
// The eight neighbours of row K: bits 3K .. 3K + 8 less the centre.
constexpr uint32_t neighboursOf(int k) { return 0x1EFu << (3 * k); }

constexpr unsigned kRunContext = 0;
constexpr unsigned kUniformContext = 18;

struct StripeGeometry {
    uint32_t* state;          // word of column 0 of the first stripe
    uint32_t* out;            // the block's first output word
    ptrdiff_t out_stride;     // words per output row
    ptrdiff_t stripe_stride;  // words per stripe (width + 2)
    uint32_t width;
    uint32_t stripes;
    unsigned last_rows;    // rows of the last stripe inside the block (1..4)
    const uint8_t* zc;     // zero-coding context by the nine bits around the row
    const uint32_t* sign;  // sign context (low bits) and XOR bit (bit 31)
    bool stop_on_marker;   // the segment is truncated: its end is the data's end
};

struct StripeMasks {
    uint32_t half;  // half of this plane's weight
    uint32_t sig;   // the plane's weight plus its half
};

// Zero-coding context of row K: the nine bits around it index the table
// (its centre bit is clear wherever a context is decoded).
template <int K>
[[gnu::always_inline]] inline unsigned zeroContext(const StripeGeometry& g, uint32_t f) {
    return g.zc[(f >> (3 * K)) & 0x1FFu];
}

// Row K of the column with word f (in a register) and memory word w becomes
// significant; its sign is decoded (or read raw) and the neighbours told.
// Vertically causal: row 0 leaves the stripe above alone.
template <int K, bool Raw, bool Causal>
[[gnu::always_inline]] inline void decodeSign(JP2_MQ_Pass_Registers* mq, const StripeGeometry& g,
                                              uint32_t& f, uint32_t* w, uint32_t* o, uint32_t sig) {
    unsigned negative;
    if constexpr (Raw) {
        negative = mq->rawBit();
    } else {
        // Index: vertical neighbours in bits 0-1, horizontal in 2-3 (1
        // positive, 2 negative), made without branches: a significant
        // neighbour's bit is shifted up by its sign, and an insignificant
        // one's sign is clear.
        const auto bit = [](uint32_t word, uint32_t mask) { return (word & mask) ? 1u : 0u; };
        const unsigned up = bit(f, sigAt(K - 1, 0)) << bit(f, chiAt(K - 1));
        const unsigned down = bit(f, sigAt(K + 1, 0)) << bit(f, chiAt(K + 1));
        const unsigned left = bit(f, sigAt(K, -1)) << bit(w[-1], chiAt(K));
        const unsigned right = bit(f, sigAt(K, 1)) << bit(w[1], chiAt(K));
        const unsigned index = up | down | ((left | right) << 2);
        const uint32_t entry = g.sign[index];
        negative = mq->decodeEven(entry & 0xFF) ^ (entry >> 31);
    }
    o[K * g.out_stride] = sig | negative << 31;
    const uint32_t chi = negative * chiAt(K);
    f |= sigAt(K, 0) | chi;
    w[-1] |= sigAt(K, 1);
    w[1] |= sigAt(K, -1);
    if constexpr (K == 0 && !Causal) {
        uint32_t* up = w - g.stripe_stride;
        up[-1] |= sigAt(4, 1);
        up[0] |= sigAt(4, 0) | negative * chiAt(4);
        up[1] |= sigAt(4, -1);
    }
    if constexpr (K == 3) {
        uint32_t* down = w + g.stripe_stride;
        down[-1] |= sigAt(-1, 1);
        down[0] |= sigAt(-1, 0) | negative * chiAt(-1);
        down[1] |= sigAt(-1, -1);
    }
}

template <int K, bool Raw, bool Causal>
[[gnu::always_inline]] inline void significanceRow(JP2_MQ_Pass_Registers* mq,
                                                   const StripeGeometry& g, uint32_t& f,
                                                   uint32_t* w, uint32_t* o, uint32_t sig) {
    if ((f & sigAt(K, 0)) != 0 || (f & neighboursOf(K)) == 0) return;
    f |= visitedAt(K);
    // Whether a row becomes significant here follows the data: without
    // branches inside the decision only the one on its outcome can miss.
    unsigned bit;
    if constexpr (Raw)
        bit = mq->rawBit();
    else
        bit = mq->decodeEven(zeroContext<K>(g, f));
    if (bit) decodeSign<K, Raw, Causal>(mq, g, f, w, o, sig);
}

template <int K, bool Raw>
[[gnu::always_inline]] inline void refinementRow(JP2_MQ_Pass_Registers* mq, const StripeGeometry& g,
                                                 uint32_t& f, uint32_t* o, uint32_t half) {
    if ((f & (sigAt(K, 0) | visitedAt(K))) != sigAt(K, 0)) return;
    const unsigned context = (f & refinedAt(K)) ? 17 : ((f & neighboursOf(K)) ? 16 : 15);
    unsigned bit;
    if constexpr (Raw)
        bit = mq->rawBit();
    else
        bit = mq->decodeEven(context);
    uint32_t& word = o[K * g.out_stride];
    word = (((1u - bit) * 2 * half) ^ word) | half;
    f |= refinedAt(K);
}

template <int K, bool Causal>
[[gnu::always_inline]] inline void cleanupRow(JP2_MQ_Pass_Registers* mq, const StripeGeometry& g,
                                              uint32_t& f, uint32_t* w, uint32_t* o, uint32_t sig) {
    if ((f & (sigAt(K, 0) | visitedAt(K))) == 0 && mq->decode(zeroContext<K>(g, f)))
        decodeSign<K, false, Causal>(mq, g, f, w, o, sig);
}

// Calls row(integral_constant<K>) for the rows K < rows of a stripe; with
// Full the count is four and the tests vanish.
template <bool Full, typename Row>
[[gnu::always_inline]] inline void forRows(unsigned rows, Row row) {
    row(std::integral_constant<int, 0>{});
    if (Full || rows > 1) row(std::integral_constant<int, 1>{});
    if (Full || rows > 2) row(std::integral_constant<int, 2>{});
    if (Full || rows > 3) row(std::integral_constant<int, 3>{});
}

// Walks every stripe column with the word loaded into f and stored back
// after `column`, stopping when a truncated segment's data has run out.
// `column` gets the Full flag as its first argument.
template <typename Column>
[[gnu::always_inline]] inline bool forEachStripeColumn(JP2_MQ_Decoder_S* shared,
                                                       const StripeGeometry& g, Column column) {
    JP2_MQ_Pass_Registers mq(shared);
    bool complete = true;
    for (uint32_t stripe = 0; stripe < g.stripes && complete; ++stripe) {
        uint32_t* w = g.state + static_cast<ptrdiff_t>(stripe) * g.stripe_stride;
        uint32_t* o = g.out + static_cast<ptrdiff_t>(stripe) * 4 * g.out_stride;
        const unsigned rows = stripe + 1 < g.stripes ? 4 : g.last_rows;
        auto walk = [&](auto full) __attribute__((always_inline)) {
            // Only a truncated segment can run out before the pass ends.
            if (!g.stop_on_marker) {
                for (uint32_t x = 0; x < g.width; ++x, ++w, ++o) column(full, &mq, w, o, rows);
                return;
            }
            for (uint32_t x = 0; x < g.width; ++x, ++w, ++o) {
                if (mq.marker) {
                    complete = false;
                    break;
                }
                column(full, &mq, w, o, rows);
            }
        };
        if (rows == 4)
            walk(std::true_type{});
        else
            walk(std::false_type{});
    }
    mq.store(shared);
    return complete;
}

template <bool Raw, bool Causal>
bool significancePass(JP2_MQ_Decoder_S* shared, const StripeGeometry& g, StripeMasks m) {
    return forEachStripeColumn(
        shared, g,
        [&g, m ](auto full, JP2_MQ_Pass_Registers* mq, uint32_t* w, uint32_t* o, unsigned rows)
            __attribute__((always_inline)) {
                uint32_t f = *w;
                // Nothing significant around: no row has a context to decode.
                if ((f & kAllSignificance) == 0) return;
                forRows<decltype(full)::value>(
                    rows, [&](auto k) __attribute__((always_inline)) {
                        significanceRow<decltype(k)::value, Raw, Causal>(mq, g, f, w, o, m.sig);
                    });
                *w = f;
            });
}

// Rows 0-3 of the column that are significant (bit k for row k).
[[gnu::always_inline]] inline uint32_t ownSignificance(uint32_t f) {
    return ((f >> 4) & 1u) | ((f >> 6) & 2u) | ((f >> 8) & 4u) | ((f >> 10) & 8u);
}

// The rows to refine are taken lowest first from a mask rather than tested
// one by one: which rows became significant before this plane, and which of
// them this plane's significance pass visited, follows the data, and a
// branch per row missed about as often as the pattern changed.
template <bool Raw>
bool refinementPass(JP2_MQ_Decoder_S* shared, const StripeGeometry& g, StripeMasks m) {
    return forEachStripeColumn(
        shared, g,
        [&g, m ](auto, JP2_MQ_Pass_Registers* mq, uint32_t* w, uint32_t* o, unsigned)
            __attribute__((always_inline)) {
                uint32_t f = *w;
                if ((f & kOwnSignificance) == 0) return;
                uint32_t rows = ownSignificance(f) & ~(f >> 28);
                if (rows == 0) return;
                do {
                    const int k = std::countr_zero(rows);
                    const uint32_t refined = (f >> (24 + k)) & 1u;
                    const uint32_t near = (f & (neighboursOf(0) << (3 * k))) != 0 ? 1u : 0u;
                    // 15 without a significant neighbour, 16 with one, 17 once refined.
                    const unsigned context = 15u + (near | refined << 1) - (near & refined);
                    unsigned bit;
                    if constexpr (Raw)
                        bit = mq->rawBit();
                    else
                        bit = mq->decodeEven(context);
                    uint32_t& word = o[k * g.out_stride];
                    word = (((1u - bit) * 2 * m.half) ^ word) | m.half;
                    f |= refinedAt(0) << k;
                    rows &= rows - 1;
                } while (rows != 0);
                *w = f;
            });
}

// Run mode: a full column with nothing significant or visited in it or
// around it (its word is clear). A 0 leaves all four rows; a 1 is followed by
// the first significant row (two uniform decisions, high bit first), and the
// rows below it are decoded one by one. The visited flags are cleared for
// the next plane.
template <bool Causal>
bool cleanupPass(JP2_MQ_Decoder_S* shared, const StripeGeometry& g, StripeMasks m) {
    return forEachStripeColumn(
        shared, g,
        [&g, m ](auto full, JP2_MQ_Pass_Registers* mq, uint32_t* w, uint32_t* o, unsigned rows)
            __attribute__((always_inline)) {
                uint32_t f = *w;
                int first = 0;
                if constexpr (decltype(full)::value) {
                    if ((f & (kAllSignificance | kAllVisited)) == 0) {
                        if (!mq->decode(kRunContext)) return;
                        first = static_cast<int>(mq->decode(kUniformContext) << 1);
                        first |= static_cast<int>(mq->decode(kUniformContext));
                        switch (first) {
                            case 0:
                                decodeSign<0, false, Causal>(mq, g, f, w, o, m.sig);
                                break;
                            case 1:
                                decodeSign<1, false, Causal>(mq, g, f, w, o, m.sig);
                                break;
                            case 2:
                                decodeSign<2, false, Causal>(mq, g, f, w, o, m.sig);
                                break;
                            default:
                                decodeSign<3, false, Causal>(mq, g, f, w, o, m.sig);
                                break;
                        }
                        ++first;
                    }
                }
                forRows<decltype(full)::value>(
                    rows, [&](auto k) __attribute__((always_inline)) {
                        if (first <= decltype(k)::value)
                            cleanupRow<decltype(k)::value, Causal>(mq, g, f, w, o, m.sig);
                    });
                *w = f & ~kAllVisited;
            });
}

}  // namespace jp2t1s
