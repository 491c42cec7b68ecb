// Plain reference of the tier-1 pass coder and its MQ encoder: one sample at a
// time, every neighbour through an index computation, the MQ registers in a
// record. The production coder must produce exactly its bytes, pass lengths and
// distortions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "coding/mq_state_table.h"
#include "coding/tier1_encoder.h"

namespace jp2test::ref {

struct Context {
    uint8_t state;
    uint8_t mps;
};
struct Mq {
    uint32_t a;
    uint32_t c;
    int ct;
    unsigned char* out;  // output area
    uint64_t capacity;   // bytes the output area holds
    uint64_t start;      // first byte of the current segment
    uint64_t count;      // bytes stored, the byte in hand included
    bool has_byte;       // false until the placeholder has been replaced
    bool overflow;       // the output area was too small; bytes beyond it are dropped
    bool coded;          // a decision was coded since the last start
};

inline void restart(Mq* mq);

inline uint64_t bytesWritten(const Mq* mq) { return mq->has_byte ? mq->count - 1 : mq->count; }
inline unsigned byteInHand(const Mq* mq) {
    return mq->has_byte && mq->count > 0 && mq->count <= mq->capacity ? mq->out[mq->count - 1] : 0;
}

inline void store(Mq* mq, uint64_t index, unsigned char byte) {
    if (index < mq->capacity)
        mq->out[index] = byte;
    else
        mq->overflow = true;
}

inline unsigned char byteAt(const Mq* mq, uint64_t index) {
    return index < mq->capacity ? mq->out[index] : 0;
}

// Forms the next byte from C; `bits` is 7 after a 0xFF (bit stuffing), else 8.
inline void emit(Mq* mq, unsigned bits) {
    const unsigned shift = bits == 7 ? 20 : 19;
    const uint32_t keep = bits == 7 ? 0xFFFFF : 0x7FFFF;
    const auto byte = static_cast<unsigned char>(mq->c >> shift);
    if (mq->has_byte) {
        store(mq, mq->count, byte);
        ++mq->count;
    } else {
        // The placeholder is replaced by the first real byte.
        store(mq, mq->count, byte);
        ++mq->count;
        mq->has_byte = true;
    }
    mq->c &= keep;
    mq->ct = static_cast<int>(bits);
}

inline void resetContexts(Context* contexts) {
    for (unsigned i = 0; i < JP2_T1_CONTEXTS; ++i) contexts[i] = {JP2_MQ_Initial_States[i], 0};
}

inline void init(Mq* mq, unsigned char* out, uint64_t capacity) {
    *mq = {};
    mq->out = out;
    mq->capacity = capacity;
    restart(mq);
}

inline void restart(Mq* mq) {
    mq->a = 0x8000;
    mq->c = 0;
    mq->ct = 12;
    mq->start = mq->count;
    mq->has_byte = false;
    mq->coded = false;
}

inline void byteOut(Mq* mq) {
    if (!mq->has_byte) {
        // The placeholder in hand is never output; it cannot be 0xFF.
        if (mq->c >= 0x8000000) mq->c &= 0x7FFFFFF;  // a carry into the placeholder is dropped
        emit(mq, 8);
        return;
    }
    const uint64_t last = mq->count - 1;
    if (byteAt(mq, last) == 0xFF) {
        emit(mq, 7);
        return;
    }
    if (mq->c >= 0x8000000) {
        const auto carried = static_cast<unsigned char>(byteAt(mq, last) + 1);
        store(mq, last, carried);
        mq->c &= 0x7FFFFFF;
        if (carried == 0xFF) {
            emit(mq, 7);
            return;
        }
    }
    emit(mq, 8);
}

inline void renorm(Mq* mq) {
    do {
        mq->a <<= 1;
        mq->c <<= 1;
        if (--mq->ct == 0) byteOut(mq);
    } while ((mq->a & 0x8000) == 0);
}

inline void encode(Mq* mq, Context* cx, unsigned bit) {
    const uint32_t word = JP2_MQ_State_Table[cx->state];
    const uint32_t qe = JP2_MQ_Qe(word);
    mq->coded = true;
    mq->a -= qe;
    if (bit == cx->mps) {
        if ((mq->a & 0x8000) != 0) {
            mq->c += qe;
            return;
        }
        if (mq->a < qe)
            mq->a = qe;
        else
            mq->c += qe;
        cx->state = static_cast<uint8_t>(JP2_MQ_Next_MPS(cx->state, word));
    } else {
        if (mq->a < qe)
            mq->c += qe;
        else
            mq->a = qe;
        if (JP2_MQ_Switch(word)) cx->mps = static_cast<uint8_t>(1 - cx->mps);
        cx->state = static_cast<uint8_t>(JP2_MQ_Next_LPS(cx->state, word));
    }
    renorm(mq);
}

inline void flush(Mq* mq) {
    const uint32_t limit = mq->c + mq->a;
    mq->c |= 0xFFFF;
    if (mq->c >= limit) mq->c -= 0x8000;
    for (int i = 0; i < 2; ++i) {
        mq->c <<= mq->ct;
        byteOut(mq);
    }
    // The last byte formed is output too; then trailing marker-like bytes go.
    mq->has_byte = false;
    while (mq->count > mq->start) {
        const unsigned char last = byteAt(mq, mq->count - 1);
        if (last == 0xFF) {
            --mq->count;
        } else if (last == 0x7F && mq->count - 1 > mq->start && byteAt(mq, mq->count - 2) == 0xFF) {
            mq->count -= 2;
        } else {
            break;
        }
    }
}

// State word: bits 0-7 significant neighbours (up-left, up, up-right, left,
// right, down-left, down, down-right), then own flags, then in bits 12-15 the
// neighbour signs that index the sign table (vertical code in 12-13,
// horizontal code in 14-15; 1 positive, 2 negative).
constexpr uint16_t kNeighbours = 0xFF;
constexpr uint16_t kSignificant = 1 << 8;
constexpr uint16_t kVisited = 1 << 9;
constexpr uint16_t kRefined = 1 << 10;

constexpr unsigned kRunContext = 0;
constexpr unsigned kUniformContext = 18;

struct Coder {
    const JP2_T1_Block_S* b;
    uint16_t* state;
    uint64_t stride;
    Mq mq;
    Context cx[JP2_T1_CONTEXTS];
    int64_t passSum;

    // Neighbours of edge samples fall into the border, one word outside the block.
    uint16_t& at(int64_t x, int64_t y) {
        return state[static_cast<uint64_t>((y + 1) * static_cast<int64_t>(stride) + x + 1)];
    }
    uint32_t magnitude(uint32_t x, uint32_t y) const {
        return b->samples[uint64_t{y} * b->width + x] & ~JP2_T1_SIGN_BIT;
    }
    unsigned sign(uint32_t x, uint32_t y) const {
        return b->samples[uint64_t{y} * b->width + x] >> 31;
    }
};

inline unsigned mseIndex(uint32_t magnitude, unsigned plane) {
    return plane >= 6 ? (magnitude >> (plane - 6)) & 0x7F : (magnitude << (6 - plane)) & 0x7F;
}

inline void becomeSignificant(Coder& c, uint32_t x, uint32_t y, unsigned negative) {
    c.at(x, y) |= kSignificant;
    const uint16_t horizontalSign = negative ? (1 << 15) : (1 << 14);
    const uint16_t verticalSign = negative ? (1 << 13) : (1 << 12);
    // Vertically causal: a stripe's first row does not reach the stripe above.
    const bool reachUp = !((c.b->style & JP2_CB_CAUSAL) && y % 4 == 0);
    const int64_t sx = x, sy = y;
    if (reachUp) {
        c.at(sx - 1, sy - 1) |= 1 << 7;
        c.at(sx, sy - 1) |= static_cast<uint16_t>((1 << 6) | verticalSign);
        c.at(sx + 1, sy - 1) |= 1 << 5;
    }
    c.at(sx - 1, sy) |= static_cast<uint16_t>((1 << 4) | horizontalSign);
    c.at(sx + 1, sy) |= static_cast<uint16_t>((1 << 3) | horizontalSign);
    c.at(sx - 1, sy + 1) |= 1 << 2;
    c.at(sx, sy + 1) |= static_cast<uint16_t>((1 << 1) | verticalSign);
    c.at(sx + 1, sy + 1) |= 1 << 0;
}

inline void codeSign(Coder& c, uint32_t x, uint32_t y) {
    const uint32_t entry = c.b->sign_table[c.at(x, y) >> 12];
    const unsigned context = entry & 0xFF;
    const unsigned flip = entry >> 31;
    encode(&c.mq, &c.cx[context], c.sign(x, y) ^ flip);
}

// Codes one sample's significance decision; true when it became significant.
inline bool codeSignificance(Coder& c, uint32_t x, uint32_t y, unsigned plane) {
    const unsigned context = c.b->zc_table[c.at(x, y) & kNeighbours];
    const unsigned bit = (c.magnitude(x, y) >> plane) & 1;
    encode(&c.mq, &c.cx[context], bit);
    if (!bit) return false;
    codeSign(c, x, y);
    becomeSignificant(c, x, y, c.sign(x, y));
    c.passSum += c.b->mse_significance[mseIndex(c.magnitude(x, y), plane)];
    return true;
}

template <typename Fn>
inline void forEachSample(const Coder& c, Fn&& fn) {
    for (uint32_t y0 = 0; y0 < c.b->height; y0 += 4)
        for (uint32_t x = 0; x < c.b->width; ++x)
            for (uint32_t y = y0; y < std::min(y0 + 4, c.b->height); ++y) fn(x, y);
}

inline void significancePass(Coder& c, unsigned plane) {
    forEachSample(c, [&](uint32_t x, uint32_t y) {
        uint16_t& s = c.at(x, y);
        if ((s & kSignificant) || (s & kNeighbours) == 0) return;
        s |= kVisited;
        codeSignificance(c, x, y, plane);
    });
}

inline void refinementPass(Coder& c, unsigned plane) {
    forEachSample(c, [&](uint32_t x, uint32_t y) {
        uint16_t& s = c.at(x, y);
        if (!(s & kSignificant) || (s & kVisited)) return;
        const unsigned context = (s & kRefined) ? 17 : ((s & kNeighbours) ? 16 : 15);
        const uint32_t m = c.magnitude(x, y);
        encode(&c.mq, &c.cx[context], (m >> plane) & 1);
        s |= kRefined;
        c.passSum += c.b->mse_refinement[mseIndex(m, plane)];
    });
}

// Run mode: a full stripe column of four samples, all insignificant,
// unvisited and without significant neighbours.
inline bool runColumn(Coder& c, uint32_t x, uint32_t y0) {
    if (y0 + 4 > c.b->height) return false;
    for (uint32_t y = y0; y < y0 + 4; ++y)
        if (c.at(x, y) & (kSignificant | kVisited | kNeighbours)) return false;
    return true;
}

inline void cleanupColumn(Coder& c, uint32_t x, uint32_t y0, unsigned plane) {
    uint32_t y = y0;
    const uint32_t end = std::min(y0 + 4, c.b->height);
    if (runColumn(c, x, y0)) {
        uint32_t first = 4;
        for (uint32_t k = 0; k < 4 && first == 4; ++k)
            if ((c.magnitude(x, y0 + k) >> plane) & 1) first = k;
        encode(&c.mq, &c.cx[kRunContext], first != 4);
        if (first == 4) return;
        encode(&c.mq, &c.cx[kUniformContext], (first >> 1) & 1);
        encode(&c.mq, &c.cx[kUniformContext], first & 1);
        y = y0 + first;
        codeSign(c, x, y);
        becomeSignificant(c, x, y, c.sign(x, y));
        c.passSum += c.b->mse_significance[mseIndex(c.magnitude(x, y), plane)];
        ++y;
    }
    for (; y < end; ++y) {
        uint16_t s = c.at(x, y);
        if (!(s & (kSignificant | kVisited))) codeSignificance(c, x, y, plane);
    }
}

inline void cleanupPass(Coder& c, unsigned plane) {
    for (uint32_t y0 = 0; y0 < c.b->height; y0 += 4)
        for (uint32_t x = 0; x < c.b->width; ++x) cleanupColumn(c, x, y0, plane);
    for (uint32_t y = 0; y < c.b->height; ++y)
        for (uint32_t x = 0; x < c.b->width; ++x) c.at(x, y) &= static_cast<uint16_t>(~kVisited);
    if (c.b->style & JP2_CB_SEGMARK)
        for (unsigned bit : {1u, 0u, 1u, 0u}) encode(&c.mq, &c.cx[kUniformContext], bit);
}

inline double planeWeight(const JP2_T1_Block_S* b, unsigned plane) {
    unsigned e = plane;
    if (plane < b->roi_shift) e = plane + (10 - std::min(b->roi_enhance, 10u)) * b->roi_shift / 10;
    return b->weight * std::ldexp(1.0, 2 * static_cast<int>(e));
}

// Length a decoder needs to stop after the pass just coded.
inline uint64_t passLength(const Coder& c) {
    if (c.b->style & JP2_CB_TERMALL) return bytesWritten(&c.mq);
    const unsigned inHand = byteInHand(&c.mq);
    const int threshold = (inHand == 0xFE || inHand == 0xFF) ? 5 : 4;
    return bytesWritten(&c.mq) + (c.mq.ct < threshold ? 5 : 4);
}

// Lowers a truncation point past trailing 0xFF and 0xFF 0x7F.
inline uint64_t backOff(const unsigned char* out, uint64_t length) {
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

inline uint64_t encodeBlock(const JP2_T1_Block_S* block, JP2_T1_Work_S* work, unsigned char* out,
                            uint64_t capacity, JP2_Pass_Record_S* passes, bool* overflow) {
    *overflow = false;
    const unsigned p = block->bitplanes;
    if (p == 0 || block->width == 0 || block->height == 0) {
        passes[0] = {0, 0.0f};
        return 0;
    }
    const unsigned total = 3 * p - 2;
    Coder c{};
    c.b = block;
    c.state = work->state;
    c.stride = uint64_t{block->width} + 2;
    std::memset(work->state, 0, sizeof(uint16_t) * JP2_T1_State_Words(block->width, block->height));
    init(&c.mq, out, capacity);
    resetContexts(c.cx);
    passes[total] = {0, 0.0f};
    double distortion = 0;
    uint64_t previous = 0;
    unsigned index = 0;
    for (int plane = static_cast<int>(p) - 1; plane >= 0; --plane) {
        const auto b = static_cast<unsigned>(plane);
        for (unsigned kind = (b == p - 1 ? 2u : 0u); kind < 3; ++kind) {
            c.passSum = 0;
            if (kind == 0)
                significancePass(c, b);
            else if (kind == 1)
                refinementPass(c, b);
            else
                cleanupPass(c, b);
            distortion += static_cast<double>(c.passSum) * planeWeight(block, b);
            if ((block->style & JP2_CB_TERMALL) && c.mq.coded) {
                flush(&c.mq);
                restart(&c.mq);
            }
            if (block->style & JP2_CB_RESET) resetContexts(c.cx);
            previous = std::max(previous, passLength(c));
            passes[total - 1 - index] = {previous, static_cast<float>(distortion)};
            ++index;
        }
    }
    if (!(block->style & JP2_CB_TERMALL)) flush(&c.mq);
    const uint64_t bytes = c.mq.count;
    for (unsigned i = 0; i < total; ++i) passes[i].length = std::min(passes[i].length, bytes);
    if (p > 1)
        for (unsigned i = 1; i < total; ++i)
            passes[i].length = backOff(out, std::min(passes[i].length, capacity));
    *overflow = c.mq.overflow;
    return bytes;
}

}  // namespace jp2test::ref
