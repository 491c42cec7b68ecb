#include "coding/tier1_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

// State word: bits 0-7 significant neighbours (up-left, up, up-right, left,
// right, down-left, down, down-right), then own flags, then in bits 12-15 the
// neighbour signs that index the sign table (vertical code in 12-13,
// horizontal code in 14-15; 1 positive, 2 negative).
//
// Words and samples lie in stripe-column order: the four rows of a stripe's
// column side by side, columns left to right, stripes top to bottom. The
// state has a border of one column on each side and one stripe above and
// below, so every neighbour is a fixed offset from a row's word and one
// 64-bit load tells whether a column of a full stripe has anything to code.
constexpr uint16_t kNeighbours = 0xFF;
constexpr uint16_t kSignificant = 1 << 8;
constexpr uint16_t kVisited = 1 << 9;
constexpr uint16_t kRefined = 1 << 10;

constexpr unsigned kRunContext = 0;
constexpr unsigned kUniformContext = 18;

constexpr uint64_t everyRow(uint16_t bits) { return bits * 0x0001000100010001ull; }

uint64_t loadColumn(const uint16_t* s) {
    uint64_t v;
    std::memcpy(&v, s, sizeof v);
    return v;
}

void storeColumn(uint16_t* s, uint64_t v) { std::memcpy(s, &v, sizeof v); }

// Coder state of a block between passes.
struct Coder {
    const JP2_T1_Block_S* b;
    uint16_t* state;         // word of row 0 of the first column of the first stripe
    const uint32_t* sample;  // stripe-column copy of the samples, no border
    ptrdiff_t stride;        // words from a stripe to the next
    bool causal;
    JP2_MQ_Encoder_S mq;
    JP2_MQ_Context_S cx[JP2_T1_CONTEXTS];
    int64_t pass_sum;
};

// The seven magnitude bits from bit `plane` down (zeros below bit 0).
unsigned mseIndex(uint32_t magnitude, unsigned plane) {
    return static_cast<unsigned>((uint64_t{magnitude} << 6) >> plane) & 0x7F;
}

// The MQ interval registers.
struct Interval {
    uint32_t a, c;
    int ct;
};

// Renormalisation that outputs bytes: as _JP2_Coder_Func_Enc_Renorm, with
// the record's output fields in locals.
[[gnu::noinline]] Interval renormalise(JP2_MQ_Encoder_S* mq, Interval r) {
    auto shifts = static_cast<unsigned>(__builtin_clz(r.a) - 16);
    unsigned char* out = mq->out;
    const uint64_t capacity = mq->capacity;
    uint64_t count = mq->count;
    bool overflow = mq->overflow;
    do {
        const auto step = static_cast<unsigned>(r.ct);
        r.a <<= step;
        r.c <<= step;
        shifts -= step;
        bool stuffed = false;
        if (!mq->has_byte) {
            // The placeholder in hand is never output; it cannot be 0xFF.
            r.c &= 0x7FFFFFF;
            mq->has_byte = true;
        } else {
            const bool stored = count - 1 < capacity;
            unsigned inHand = stored ? out[count - 1] : 0;
            if (inHand != 0xFF && r.c >= 0x8000000) {
                ++inHand;
                if (stored)
                    out[count - 1] = static_cast<unsigned char>(inHand);
                else
                    overflow = true;
                r.c &= 0x7FFFFFF;
            }
            stuffed = inHand == 0xFF;
        }
        if (count < capacity)
            out[count] = static_cast<unsigned char>(r.c >> (stuffed ? 20 : 19));
        else
            overflow = true;
        ++count;
        r.c &= stuffed ? 0xFFFFFu : 0x7FFFFu;
        r.ct = stuffed ? 7 : 8;
    } while (shifts >= static_cast<unsigned>(r.ct));
    mq->count = count;
    mq->overflow = overflow;
    r.a <<= shifts;
    r.c <<= shifts;
    r.ct -= static_cast<int>(shifts);
    return r;
}

// What one pass works with, held in locals: every helper below is inlined
// into the pass loop and nothing takes this record's address, so the MQ
// registers, the distortion sum and the table pointers stay in registers
// instead of being stored and reloaded around every context update (byte
// stores may alias anything). Byte output, once per 8 shifts at most, goes
// through the encoder record. Without `Measure` no distortion is summed.
template <bool Measure>
struct Pass {
    Interval r;
    int64_t sum;
    JP2_MQ_Encoder_S* mq;
    JP2_MQ_Context_S* cx;
    const uint8_t* zc;
    const uint32_t* sign;
    const int64_t* mse_significance;
    const int64_t* mse_refinement;
    ptrdiff_t stride;
    bool causal;
    unsigned plane;

    static Pass of(Coder& c, unsigned plane) {
        const JP2_T1_Block_S* b = c.b;
        return Pass{{c.mq.a, c.mq.c, c.mq.ct},
                    c.pass_sum,
                    &c.mq,
                    c.cx,
                    b->zc_table,
                    b->sign_table,
                    b->mse_significance,
                    b->mse_refinement,
                    c.stride,
                    c.causal,
                    plane};
    }

    // A decision always changes the registers from where a start leaves
    // them (A 0x8000, C 0, CT 12: CT is never 12 again), which tells
    // whether the pass coded anything without a flag set per decision.
    void store(Coder& c) const {
        c.mq.coded = c.mq.coded || r.a != 0x8000 || r.c != 0 || r.ct != 12;
        c.mq.a = r.a;
        c.mq.c = r.c;
        c.mq.ct = r.ct;
        c.pass_sum = sum;
    }

    [[gnu::always_inline]] void encode(unsigned context, unsigned bit) {
        JP2_MQ_Context_S& x = cx[context];
        const unsigned state = x.state;
        const uint32_t word = JP2_MQ_State_Table[state];
        const uint32_t qe = JP2_MQ_Qe(word);
        r.a -= qe;
        if (bit == x.mps) {
            if ((r.a & 0x8000) != 0) {
                r.c += qe;
                return;
            }
            if (r.a < qe)
                r.a = qe;
            else
                r.c += qe;
            x.state = static_cast<uint8_t>(JP2_MQ_Next_MPS(state, word));
        } else {
            if (r.a < qe)
                r.c += qe;
            else
                r.a = qe;
            if (JP2_MQ_Switch(word)) x.mps = static_cast<uint8_t>(x.mps ^ 1);
            x.state = static_cast<uint8_t>(JP2_MQ_Next_LPS(state, word));
        }
        // A is below 0x8000 and never 0 here.
        const auto shifts = static_cast<unsigned>(__builtin_clz(r.a) - 16);
        if (shifts >= static_cast<unsigned>(r.ct)) {
            r = renormalise(mq, r);
            return;
        }
        r.a <<= shifts;
        r.c <<= shifts;
        r.ct -= static_cast<int>(shifts);
    }

    void addDistortion(const int64_t* table, uint32_t magnitude) {
        if constexpr (Measure) sum += table[mseIndex(magnitude, plane)];
    }
};

// Marks row K of a column significant and tells its eight neighbours.
// Vertically causal: a stripe's first row does not reach the stripe above.
template <unsigned K, typename P>
[[gnu::always_inline]] inline void becomeSignificant(const P& c, uint16_t* col, uint32_t sample) {
    uint16_t* p = col + K;
    const bool negative = sample >> 31;
    const uint16_t horizontalSign = negative ? (1 << 15) : (1 << 14);
    const uint16_t verticalSign = negative ? (1 << 13) : (1 << 12);
    *p |= kSignificant;
    if (K != 0 || !c.causal) {
        uint16_t* up = p + (K == 0 ? 3 - c.stride : -1);
        up[-4] |= 1 << 7;
        up[0] |= static_cast<uint16_t>((1 << 6) | verticalSign);
        up[4] |= 1 << 5;
    }
    p[-4] |= static_cast<uint16_t>((1 << 4) | horizontalSign);
    p[4] |= static_cast<uint16_t>((1 << 3) | horizontalSign);
    uint16_t* down = p + (K == 3 ? c.stride - 3 : 1);
    down[-4] |= 1 << 2;
    down[0] |= static_cast<uint16_t>((1 << 1) | verticalSign);
    down[4] |= 1 << 0;
}

// Codes the sign of row K's sample, which just became significant, then marks it.
template <unsigned K, typename P>
[[gnu::always_inline]] inline void codeNewlySignificant(P& c, uint16_t* col,
                                                        const uint32_t* sample) {
    const uint32_t v = sample[K];
    const uint32_t entry = c.sign[col[K] >> 12];
    c.encode(entry & 0xFF, (v >> 31) ^ (entry >> 31));
    becomeSignificant<K>(c, col, v);
    c.addDistortion(c.mse_significance, v & ~JP2_T1_SIGN_BIT);
}

// Codes row K's significance decision in its zero-coding context.
template <unsigned K, typename P>
[[gnu::always_inline]] inline void codeSignificance(P& c, uint16_t* col, const uint32_t* sample) {
    const unsigned bit = (sample[K] >> c.plane) & 1;
    c.encode(c.zc[col[K] & kNeighbours], bit);
    if (bit) codeNewlySignificant<K>(c, col, sample);
}

// Calls fn(integral_constant<K>) for K = First .. Rows - 1. The row lambdas
// are forced inline too: one left out of line takes the pass record's address.
template <unsigned First, unsigned Rows, typename Fn>
[[gnu::always_inline]] inline void forRows(Fn&& fn) {
    if constexpr (First < Rows) {
        fn(std::integral_constant<unsigned, First>{});
        forRows<First + 1, Rows>(fn);
    }
}

template <unsigned Rows, typename P>
[[gnu::always_inline]] inline void significanceColumn(P& c, uint16_t* col, const uint32_t* sample) {
    forRows<0, Rows>([&](auto k) __attribute__((always_inline)) {
        const uint16_t s = col[k];
        if ((s & kSignificant) || (s & kNeighbours) == 0) return;
        col[k] = s | kVisited;
        codeSignificance<k>(c, col, sample);
    });
}

template <unsigned Rows, typename P>
[[gnu::always_inline]] inline void refinementColumn(P& c, uint16_t* col, const uint32_t* sample) {
    forRows<0, Rows>([&](auto k) __attribute__((always_inline)) {
        const uint16_t s = col[k];
        if ((s & (kSignificant | kVisited)) != kSignificant) return;
        // 17 after the first refinement, else 16 with a significant neighbour, else 15.
        const unsigned refined = (s >> 10) & 1, neighbours = (s & kNeighbours) != 0;
        const unsigned context = 15 + 2 * refined + (neighbours & (refined ^ 1));
        const uint32_t m = sample[k] & ~JP2_T1_SIGN_BIT;
        c.encode(context, (m >> c.plane) & 1);
        col[k] = s | kRefined;
        c.addDistortion(c.mse_refinement, m);
    });
}

// Codes rows First .. Rows - 1 that the earlier passes left.
template <unsigned First, unsigned Rows, typename P>
[[gnu::always_inline]] inline void cleanupRows(P& c, uint16_t* col, const uint32_t* sample) {
    forRows<First, Rows>([&](auto k) __attribute__((always_inline)) {
        if (!(col[k] & (kSignificant | kVisited))) codeSignificance<k>(c, col, sample);
    });
}

// Run mode: a full stripe column of four samples, all insignificant,
// unvisited and without significant neighbours. Such samples are below
// 2^(plane + 1), so a bit in this plane is any bit at or above it.
template <typename P>
[[gnu::always_inline]] inline void runColumn(P& c, uint16_t* col, const uint32_t* sample) {
    const uint32_t any = ((sample[0] | sample[1] | sample[2] | sample[3]) & ~JP2_T1_SIGN_BIT);
    if ((any >> c.plane) == 0) {
        c.encode(kRunContext, 0);
        return;
    }
    c.encode(kRunContext, 1);
    unsigned first = 0;
    while (((sample[first] >> c.plane) & 1) == 0) ++first;
    c.encode(kUniformContext, (first >> 1) & 1);
    c.encode(kUniformContext, first & 1);
    switch (first) {
        case 0:
            codeNewlySignificant<0>(c, col, sample);
            cleanupRows<1, 4>(c, col, sample);
            break;
        case 1:
            codeNewlySignificant<1>(c, col, sample);
            cleanupRows<2, 4>(c, col, sample);
            break;
        case 2:
            codeNewlySignificant<2>(c, col, sample);
            cleanupRows<3, 4>(c, col, sample);
            break;
        default:
            codeNewlySignificant<3>(c, col, sample);
            break;
    }
}

// The column's visited marks are cleared on the way, as nothing reads
// another sample's mark.
template <unsigned Rows, typename P>
[[gnu::always_inline]] inline void cleanupColumn(P& c, uint16_t* col, const uint32_t* sample) {
    cleanupRows<0, Rows>(c, col, sample);
    forRows<0, Rows>([&](auto k) __attribute__((always_inline)) {
        col[k] &= static_cast<uint16_t>(~kVisited);
    });
}

// Runs one pass over the block: stripes of four rows, columns left to right.
// `full` codes a column of a full stripe, `partial<Rows>` one of the last,
// shorter stripe.
template <bool Measure, typename Full, typename Partial>
void runPass(Coder& coder, unsigned plane, Full full, Partial partial) {
    Pass<Measure> c = Pass<Measure>::of(coder, plane);
    const JP2_T1_Block_S* b = coder.b;
    const uint32_t width = b->width, stripes = b->height / 4, rows = b->height % 4;
    for (uint32_t s = 0; s < stripes; ++s) {
        uint16_t* col = coder.state + static_cast<ptrdiff_t>(s) * c.stride;
        const uint32_t* sample = coder.sample + uint64_t{s} * width * 4;
        for (uint32_t x = 0; x < width; ++x, col += 4, sample += 4) full(c, col, sample);
    }
    if (rows != 0) {
        uint16_t* col = coder.state + static_cast<ptrdiff_t>(stripes) * c.stride;
        const uint32_t* sample = coder.sample + uint64_t{stripes} * width * 4;
        for (uint32_t x = 0; x < width; ++x, col += 4, sample += 4) {
            if (rows == 1) partial(std::integral_constant<unsigned, 1>{}, c, col, sample);
            if (rows == 2) partial(std::integral_constant<unsigned, 2>{}, c, col, sample);
            if (rows == 3) partial(std::integral_constant<unsigned, 3>{}, c, col, sample);
        }
    }
    c.store(coder);
}

template <bool Measure>
void significancePass(Coder& c, unsigned plane) {
    runPass<Measure>(
        c, plane,
        [](auto& p, uint16_t* col, const uint32_t* sample) {
            // Nothing to code in a column none of whose samples has a significant neighbour.
            if ((loadColumn(col) & everyRow(kNeighbours)) == 0) return;
            significanceColumn<4>(p, col, sample);
        },
        [](auto rows, auto& p, uint16_t* col, const uint32_t* sample) {
            significanceColumn<rows>(p, col, sample);
        });
}

template <bool Measure>
void refinementPass(Coder& c, unsigned plane) {
    runPass<Measure>(
        c, plane,
        [](auto& p, uint16_t* col, const uint32_t* sample) {
            if ((loadColumn(col) & everyRow(kSignificant)) == 0) return;
            refinementColumn<4>(p, col, sample);
        },
        [](auto rows, auto& p, uint16_t* col, const uint32_t* sample) {
            refinementColumn<rows>(p, col, sample);
        });
}

template <bool Measure>
void cleanupPass(Coder& c, unsigned plane) {
    runPass<Measure>(
        c, plane,
        [](auto& p, uint16_t* col, const uint32_t* sample) {
            const uint64_t words = loadColumn(col);
            if ((words & everyRow(kSignificant | kVisited | kNeighbours)) == 0) {
                runColumn(p, col, sample);
                return;
            }
            cleanupRows<0, 4>(p, col, sample);
            storeColumn(col, loadColumn(col) & ~everyRow(kVisited));
        },
        [](auto rows, auto& p, uint16_t* col, const uint32_t* sample) {
            cleanupColumn<rows>(p, col, sample);
        });
    if (c.b->style & JP2_CB_SEGMARK)
        for (unsigned bit : {1u, 0u, 1u, 0u}) JP2_MQ_Encode(&c.mq, &c.cx[kUniformContext], bit);
}

template <bool Measure>
void codePass(Coder& c, unsigned kind, unsigned bit) {
    if (kind == 0)
        significancePass<Measure>(c, bit);
    else if (kind == 1)
        refinementPass<Measure>(c, bit);
    else
        cleanupPass<Measure>(c, bit);
}

double planeWeight(const JP2_T1_Block_S* b, unsigned plane) {
    unsigned e = plane;
    if (plane < b->roi_shift) e = plane + (10 - std::min(b->roi_enhance, 10u)) * b->roi_shift / 10;
    return b->weight * std::ldexp(1.0, 2 * static_cast<int>(e));
}

// Length a decoder needs to stop after the pass just coded.
uint64_t passLength(const Coder& c) {
    if (c.b->style & JP2_CB_TERMALL) return JP2_MQ_Bytes_Written(&c.mq);
    const unsigned inHand = JP2_MQ_Byte_In_Hand(&c.mq);
    const int threshold = (inHand == 0xFE || inHand == 0xFF) ? 5 : 4;
    return JP2_MQ_Bytes_Written(&c.mq) + (c.mq.ct < threshold ? 5 : 4);
}

// The upper end of the coder's interval, C + A, as the bytes the coder would
// output for it from the byte in hand on; the bits below the last of them
// are dropped, which only lowers it.
struct UpperEnd {
    uint64_t first;  // index of bytes[0] in the output
    unsigned count;
    unsigned char bytes[5];
};

UpperEnd upperEnd(const JP2_MQ_Encoder_S& mq) {
    UpperEnd u{};
    uint32_t c = mq.c + mq.a;
    int ct = mq.ct;
    bool inHand = mq.has_byte;
    u.first = inHand ? mq.count - 1 : mq.count;
    if (inHand) u.bytes[u.count++] = static_cast<unsigned char>(JP2_MQ_Byte_In_Hand(&mq));
    while (u.count < 5) {  // as _JP2_Coder_Func_Byte_Out forms them
        c <<= ct;
        bool stuffed = false;
        if (!inHand) {
            c &= 0x7FFFFFF;  // a carry into the placeholder is dropped
            inHand = true;
        } else {
            unsigned char& last = u.bytes[u.count - 1];
            if (last != 0xFF && c >= 0x8000000) {
                ++last;
                c &= 0x7FFFFFF;
            }
            stuffed = last == 0xFF;
        }
        u.bytes[u.count++] = static_cast<unsigned char>(c >> (stuffed ? 20 : 19));
        c &= stuffed ? 0xFFFFFu : 0x7FFFFu;
        ct = stuffed ? 7 : 8;
    }
    return u;
}

// The shortest prefix of the finished output that still decodes every
// decision up to a pass whose interval ended at `upper`: the decoder reads
// 1-bits past the end, so the prefix must fall below the upper end, which it
// does one byte after the first byte where the output is smaller. The
// estimate stays where the comparison cannot tell (it never should).
uint64_t exactLength(const unsigned char* out, uint64_t bytes, const UpperEnd& upper,
                     uint64_t estimate) {
    for (uint64_t j = upper.first; j < bytes; ++j) {
        const uint64_t k = j - upper.first;
        const unsigned bound = k < upper.count ? upper.bytes[k] : 0;
        if (out[j] < bound) return std::min(j + 1, estimate);
        if (out[j] > bound) break;
    }
    return estimate;
}

// Lowers a truncation point past trailing 0xFF and 0xFF 0x7F.
uint64_t backOff(const unsigned char* out, uint64_t length) {
    while (length > 0) {
        if (out[length - 1] == 0xFF)
            --length;
        else if (length >= 2 && out[length - 1] == 0x7F && out[length - 2] == 0xFF)
            length -= 2;
        else
            break;
    }
    return length;
}

// What the planes of a block still to be coded can give at most: the
// distortion each removes (exact, from the samples) and a floor under the
// bytes it costs (half a bit for every sign and refinement bit it codes).
struct Outlook {
    double gain[32];
    double bytes[32];

    void measure(const Coder& c, unsigned planes) {
        const JP2_T1_Block_S* b = c.b;
        const unsigned f = b->fraction_bits;
        const uint64_t n = uint64_t{(b->height + 3) / 4} * 4 * b->width;
        int64_t sum[32] = {};
        uint64_t bits[32] = {};
        for (uint64_t i = 0; i < n; ++i) {
            const uint32_t m = c.sample[i] & ~JP2_T1_SIGN_BIT;
            if ((m >> f) == 0) continue;
            const unsigned top = static_cast<unsigned>(std::bit_width(m)) - 1 - f;
            sum[top] += b->mse_significance[mseIndex(m, top + f)];
            ++bits[top];
            for (unsigned j = 0; j < top; ++j) {
                sum[j] += b->mse_refinement[mseIndex(m, j + f)];
                ++bits[j];
            }
        }
        for (unsigned j = 0; j < planes && j < 32; ++j) {
            gain[j] = static_cast<double>(sum[j]) * planeWeight(b, j);
            bytes[j] = static_cast<double>(bits[j]) / 16.0;
        }
    }

    // Whether coding on below plane b can reach `slope` from the last kept
    // point, `pending` distortion and `spent` bytes behind the pass just coded.
    bool reaches(unsigned b, double pending, double spent, double slope) const {
        for (unsigned j = b; j-- > 0;) {
            pending += gain[j];
            spent += bytes[j];
            if (pending > 0 && pending >= slope * spent) return true;
        }
        return false;
    }
};

// Clears the state and, for row-major samples, copies them into
// stripe-column order; rows of a short last stripe are 0.
void prepare(const JP2_T1_Block_S* block, JP2_T1_Work_S* work, Coder* c) {
    const uint32_t w = block->width, h = block->height;
    const uint64_t words = JP2_T1_State_Words_Only(w, h);
    std::memset(work->state, 0, sizeof(uint16_t) * words);
    c->stride = (static_cast<ptrdiff_t>(w) + 2) * 4;
    c->state = work->state + c->stride + 4;
    if (block->stripes) {
        c->sample = block->samples;
        return;
    }
    auto* copy = reinterpret_cast<uint32_t*>(work->state + (words + 1) / 2 * 2);
    const uint32_t stripes = (h + 3) / 4;
    for (uint32_t s = 0; s < stripes; ++s) {
        uint32_t* out = copy + uint64_t{s} * w * 4;
        for (unsigned k = 0; k < 4; ++k) {
            const uint32_t y = 4 * s + k;
            if (y >= h) {
                for (uint32_t x = 0; x < w; ++x) out[4 * x + k] = 0;
                continue;
            }
            const uint32_t* in = block->samples + uint64_t{y} * w;
            for (uint32_t x = 0; x < w; ++x) out[4 * x + k] = in[x];
        }
    }
    c->sample = copy;
}

}  // namespace

void JP2_Rate_Dist_Init_MSE_LUTs(JP2_MSE_Tables_S* t) {
    for (unsigned k = 0; k < JP2_MSE_ENTRIES; ++k) {
        const double d = k / 64.0;
        const double r = d >= 1 ? 1.5 : 0.5;
        auto fixed = [](double f) { return static_cast<int64_t>(std::floor(8192 * f + 0.5)); };
        t->significance_irreversible[k] = fixed(d * d - (d - 1.5) * (d - 1.5));
        t->refinement_irreversible[k] = fixed((d - 1) * (d - 1) - (d - r) * (d - r));
        t->significance_reversible[k] = fixed(d * d);
        t->refinement_reversible[k] = fixed((d - 1) * (d - 1));
    }
}

unsigned JP2_T1_Count_Bitplanes(const uint32_t* samples, uint64_t count, unsigned fraction_bits) {
    uint32_t all = 0;
    for (uint64_t i = 0; i < count; ++i) all |= samples[i] & ~JP2_T1_SIGN_BIT;
    const auto length = static_cast<unsigned>(std::bit_width(all));
    return length > fraction_bits ? length - fraction_bits : 0;
}

uint64_t _JP2_Code_CB_Encode_Block(const JP2_T1_Block_S* block, JP2_T1_Work_S* work,
                                   unsigned char* out, uint64_t capacity, JP2_Pass_Record_S* passes,
                                   bool* overflow) {
    unsigned coded = 0;
    return _JP2_Code_CB_Encode_Block_Above(block, work, out, capacity, passes, 0.0, &coded,
                                           overflow);
}

uint64_t _JP2_Code_CB_Encode_Block_Above(const JP2_T1_Block_S* block, JP2_T1_Work_S* work,
                                         unsigned char* out, uint64_t capacity,
                                         JP2_Pass_Record_S* passes, double min_slope,
                                         unsigned* coded, bool* overflow) {
    *overflow = false;
    *coded = 0;
    const unsigned p = block->bitplanes;
    if (p == 0 || block->width == 0 || block->height == 0) {
        passes[0] = {0, 0.0f};
        return 0;
    }
    Coder c{};
    c.b = block;
    c.causal = (block->style & JP2_CB_CAUSAL) != 0;
    prepare(block, work, &c);
    JP2_MQ_Encoder_Init(&c.mq, out, capacity);
    JP2_MQ_Reset_Contexts(c.cx);
    JP2_Pass_Record_S coding[3 * 32];  // records in coding order
    UpperEnd upper[3 * 32];            // where each pass left the interval
    Outlook outlook{};
    if (min_slope > 0) outlook.measure(c, p);
    unsigned total = 0;
    double distortion = 0;
    uint64_t previous = 0;
    // The last point whose slope reached min_slope, and whether the current
    // bit-plane moved it.
    double kept_distortion = 0;
    uint64_t kept_length = 0;
    bool plane_kept = false;
    for (int plane = static_cast<int>(p) - 1; plane >= 0; --plane) {
        const auto b = static_cast<unsigned>(plane);
        for (unsigned kind = (b == p - 1 ? 2u : 0u); kind < 3; ++kind) {
            c.pass_sum = 0;
            // The passes see bit-plane b where the samples hold it.
            const unsigned bit = b + block->fraction_bits;
            if (block->distortion)
                codePass<true>(c, kind, bit);
            else
                codePass<false>(c, kind, bit);
            distortion += static_cast<double>(c.pass_sum) * planeWeight(block, b);
            if ((block->style & JP2_CB_TERMALL) && c.mq.coded) {
                _JP2_Coder_Func_AC_Enc_Flush(&c.mq);
                JP2_MQ_Encoder_Restart(&c.mq);
            }
            if (block->style & JP2_CB_RESET) JP2_MQ_Reset_Contexts(c.cx);
            previous = std::max(previous, passLength(c));
            upper[total] = upperEnd(c.mq);
            coding[total++] = {previous, static_cast<float>(distortion)};
            if (distortion > kept_distortion &&
                (previous <= kept_length ||
                 (distortion - kept_distortion) >=
                     min_slope * static_cast<double>(previous - kept_length))) {
                kept_distortion = distortion;
                kept_length = previous;
                plane_kept = true;
            }
        }
        // A bit-plane none of whose passes reaches the floor ends the block
        // when no lower plane can lift the hull back to it either.
        if (min_slope > 0 && !plane_kept &&
            !outlook.reaches(b, distortion - kept_distortion,
                             static_cast<double>(previous - kept_length), min_slope))
            break;
        plane_kept = false;
    }
    if (!(block->style & JP2_CB_TERMALL)) _JP2_Coder_Func_AC_Enc_Flush(&c.mq);
    const uint64_t bytes = c.mq.count;
    passes[total] = {0, 0.0f};
    // Without termination on each pass the estimates of 4 or 5 bytes past
    // those written give way to the exact lengths, now that the output they
    // are prefixes of is known; the last pass keeps the whole output.
    const bool exact = !(block->style & JP2_CB_TERMALL) && bytes <= capacity;
    uint64_t shortest = 0;
    for (unsigned i = 0; i < total; ++i) {
        uint64_t length = std::min(coding[i].length, bytes);
        if (exact && i + 1 < total)
            length = std::max(shortest, exactLength(out, bytes, upper[i], length));
        shortest = length;
        if (p > 1 && i + 1 < total) length = backOff(out, std::min(length, capacity));
        passes[total - 1 - i] = {length, coding[i].distortion};
    }
    *coded = total;
    *overflow = c.mq.overflow;
    return bytes;
}
