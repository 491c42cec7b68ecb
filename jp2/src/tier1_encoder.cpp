/*
 * Codes one block of sign-magnitude samples into an MQ codeword, bit plane by bit plane from the
 * top, and records for each coding pass where the data may be cut and how much distortion has been
 * removed by then. Each plane runs a significance, a refinement and a cleanup pass, except the top
 * one, which has only the cleanup. The passes communicate through one state word per sample, held
 * in the caller's work buffer. Block encoding needs the bit-plane count and the distortion tables
 * beforehand, both of which can be made here.
 */
#include "tier1_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// State word: bits 0-7 significant neighbours (up-left, up, up-right, left,
// right, down-left, down, down-right), then own flags, then in bits 12-15 the
// neighbour signs that index the sign table (vertical code in 12-13,
// horizontal code in 14-15; 1 positive, 2 negative).
constexpr uint16_t kNeighbours = 0xFF;
constexpr uint16_t kSignificant = 1 << 8;
// Set when the significance pass codes a sample, whether its bit was 0 or 1, so that the plane's
// two later passes leave it alone. It is cleared at the end of the cleanup pass.
constexpr uint16_t kVisited = 1 << 9;
constexpr uint16_t kRefined = 1 << 10;

constexpr unsigned kRunContext = 0;
constexpr unsigned kUniformContext = 18;

struct Coder {
    const JP2_T1_Block_S* b;
    uint16_t* state;
    uint64_t stride;
    JP2_MQ_Encoder_S mq;
    JP2_MQ_Context_S cx[JP2_T1_CONTEXTS];
    // Distortion removed in the current pass, in table units. It is zeroed before each pass and
    // scaled by planeWeight after it.
    int64_t passSum;

    // Neighbours of edge samples fall into the border, one word outside the block.
    uint16_t& at(int64_t x, int64_t y) { return state[static_cast<uint64_t>((y + 1) * static_cast<int64_t>(stride) + x + 1)]; }
    uint32_t magnitude(uint32_t x, uint32_t y) const { return b->samples[uint64_t{y} * b->width + x] & ~JP2_T1_SIGN_BIT; }
    unsigned sign(uint32_t x, uint32_t y) const { return b->samples[uint64_t{y} * b->width + x] >> 31; }
};

// Takes seven bits of the magnitude with the current plane's bit on top, so that index / 64 is the
// remaining value in units of 2^plane, below 2. Magnitude 13 at plane 2 gives (13 << 4) & 127 =
// 80, or 1.25, which is (13 mod 8) / 4.
unsigned mseIndex(uint32_t magnitude, unsigned plane) {
    return plane >= 6 ? (magnitude >> (plane - 6)) & 0x7F : (magnitude << (6 - plane)) & 0x7F;
}

// Tells the eight neighbours at once, so samples later in the same pass already see the change.
// The bit set in each neighbour is this sample's place as seen from there: the left neighbour gets
// its "right" bit, 4. Sign bits are only ORed in, so a positive and a negative neighbour on the
// same axis give code 3.
void becomeSignificant(Coder& c, uint32_t x, uint32_t y, unsigned negative) {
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

void codeSign(Coder& c, uint32_t x, uint32_t y) {
    // The four sign bits pick the entry: its low byte is the context, and its top bit says whether
    // the sign is coded inverted.
    const uint32_t entry = c.b->sign_table[c.at(x, y) >> 12];
    const unsigned context = entry & 0xFF;
    const unsigned flip = entry >> 31;
    JP2_MQ_Encode(&c.mq, &c.cx[context], c.sign(x, y) ^ flip);
}

// Codes one sample's significance decision; true when it became significant.
bool codeSignificance(Coder& c, uint32_t x, uint32_t y, unsigned plane) {
    const unsigned context = c.b->zc_table[c.at(x, y) & kNeighbours];
    const unsigned bit = (c.magnitude(x, y) >> plane) & 1;
    JP2_MQ_Encode(&c.mq, &c.cx[context], bit);
    if (!bit) return false;
    codeSign(c, x, y);
    becomeSignificant(c, x, y, c.sign(x, y));
    c.passSum += c.b->mse_significance[mseIndex(c.magnitude(x, y), plane)];
    return true;
}

// Scan order is stripes of four rows, each walked column by column, top to bottom. A height of 10
// gives rows 0-3, 4-7 and 8-9. Contexts depend on what was coded before, so a decoder must follow
// the same order.
template <typename Fn>
void forEachSample(const Coder& c, Fn&& fn) {
    for (uint32_t y0 = 0; y0 < c.b->height; y0 += 4)
        for (uint32_t x = 0; x < c.b->width; ++x)
            for (uint32_t y = y0; y < std::min(y0 + 4, c.b->height); ++y) fn(x, y);
}

void significancePass(Coder& c, unsigned plane) {
    forEachSample(c, [&](uint32_t x, uint32_t y) {
        uint16_t& s = c.at(x, y);
        if ((s & kSignificant) || (s & kNeighbours) == 0) return;
        s |= kVisited;
        codeSignificance(c, x, y, plane);
    });
}

void refinementPass(Coder& c, unsigned plane) {
    forEachSample(c, [&](uint32_t x, uint32_t y) {
        uint16_t& s = c.at(x, y);
        if (!(s & kSignificant) || (s & kVisited)) return;
        // Context 17 serves later refinements. A first refinement takes 16 with a significant
        // neighbour and 15 without.
        const unsigned context = (s & kRefined) ? 17 : ((s & kNeighbours) ? 16 : 15);
        const uint32_t m = c.magnitude(x, y);
        JP2_MQ_Encode(&c.mq, &c.cx[context], (m >> plane) & 1);
        s |= kRefined;
        c.passSum += c.b->mse_refinement[mseIndex(m, plane)];
    });
}

// Run mode: a full stripe column of four samples, all insignificant,
// unvisited and without significant neighbours.
bool runColumn(Coder& c, uint32_t x, uint32_t y0) {
    // A short stripe at the bottom never uses run mode.
    if (y0 + 4 > c.b->height) return false;
    for (uint32_t y = y0; y < y0 + 4; ++y)
        if (c.at(x, y) & (kSignificant | kVisited | kNeighbours)) return false;
    return true;
}

void cleanupColumn(Coder& c, uint32_t x, uint32_t y0, unsigned plane) {
    uint32_t y = y0;
    const uint32_t end = std::min(y0 + 4, c.b->height);
    if (runColumn(c, x, y0)) {
        uint32_t first = 4;
        for (uint32_t k = 0; k < 4 && first == 4; ++k)
            if ((c.magnitude(x, y0 + k) >> plane) & 1) first = k;
        // One 0 covers the whole column when no bit is set. Otherwise the row of the first set bit
        // follows as two bits: row 2 is sent as 1, then 1 and 0. That position already implies
        // significance, so only the sign is coded for it, and the loop below goes on with row 3.
        JP2_MQ_Encode(&c.mq, &c.cx[kRunContext], first != 4);
        if (first == 4) return;
        JP2_MQ_Encode(&c.mq, &c.cx[kUniformContext], (first >> 1) & 1);
        JP2_MQ_Encode(&c.mq, &c.cx[kUniformContext], first & 1);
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

void cleanupPass(Coder& c, unsigned plane) {
    for (uint32_t y0 = 0; y0 < c.b->height; y0 += 4)
        for (uint32_t x = 0; x < c.b->width; ++x) cleanupColumn(c, x, y0, plane);
    for (uint32_t y = 0; y < c.b->height; ++y)
        for (uint32_t x = 0; x < c.b->width; ++x) c.at(x, y) &= static_cast<uint16_t>(~kVisited);
    // Ends each cleanup pass with the fixed symbols 1, 0, 1, 0, which a decoder can check to
    // notice damage.
    if (c.b->style & JP2_CB_SEGMARK)
        for (unsigned bit : {1u, 0u, 1u, 0u}) JP2_MQ_Encode(&c.mq, &c.cx[kUniformContext], bit);
}

// Squared error grows by 4 per plane, hence the doubled exponent. Planes below roi_shift are
// lifted by a share of the shift: with roi_shift 8, roi_enhance 5 and plane 2, e = 2 + 5 * 8 / 10
// = 6. An enhancement of 10 or more lifts nothing.
double planeWeight(const JP2_T1_Block_S* b, unsigned plane) {
    unsigned e = plane;
    if (plane < b->roi_shift) e = plane + (10 - std::min(b->roi_enhance, 10u)) * b->roi_shift / 10;
    return b->weight * std::ldexp(1.0, 2 * static_cast<int>(e));
}

// Length a decoder needs to stop after the pass just coded.
uint64_t passLength(const Coder& c) {
    if (c.b->style & JP2_CB_TERMALL) return JP2_MQ_Bytes_Written(&c.mq);
    // Without termination the coder still holds bits back, so 4 or 5 bytes are added as a margin.
    // This may pass the final size; the encoder clamps it after the flush.
    const unsigned inHand = JP2_MQ_Byte_In_Hand(&c.mq);
    const int threshold = (inHand == 0xFE || inHand == 0xFF) ? 5 : 4;
    return JP2_MQ_Bytes_Written(&c.mq) + (c.mq.ct < threshold ? 5 : 4);
}

// Lowers a truncation point past trailing 0xFF and 0xFF 0x7F.
uint64_t backOff(const unsigned char* out, uint64_t length) {
    // An MQ decoder feeds itself 1 bits past the end, so these bytes need not be stored. The bytes
    // 12 FF 7F FF shrink from 4 to 3 to 1.
    while (length > 0) {
        if (out[length - 1] == 0xFF) --length;
        else if (length >= 2 && out[length - 1] == 0x7F && out[length - 2] == 0xFF) length -= 2;
        else break;
    }
    return length;
}

}  // namespace

// Entries are squared-error reductions scaled by 8192, for d = k / 64. The irreversible tables
// subtract the error left after rebuilding at the middle of the new interval; the reversible ones
// count it as zero. For k = 80, significance is 1.5625 - 0.0625 = 1.5, stored as 12288.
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

// ORing the magnitudes keeps the highest bit of the largest: 5 and 8 give 13, so 4 planes. All
// zeros give 0, and the block then codes to nothing.
unsigned JP2_T1_Count_Bitplanes(const uint32_t* samples, uint64_t count) {
    uint32_t all = 0;
    for (uint64_t i = 0; i < count; ++i) all |= samples[i] & ~JP2_T1_SIGN_BIT;
    unsigned p = 0;
    while (all) {
        ++p;
        all >>= 1;
    }
    return p;
}

uint64_t _JP2_Code_CB_Encode_Block(const JP2_T1_Block_S* block, JP2_T1_Work_S* work, unsigned char* out,
                                   uint64_t capacity, JP2_Pass_Record_S* passes, bool* overflow) {
    *overflow = false;
    const unsigned p = block->bitplanes;
    if (p == 0 || block->width == 0 || block->height == 0) {
        passes[0] = {0, 0.0f};
        return 0;
    }
    // The top plane has one pass and the others three, so 3 planes make 7. The passes array needs
    // one record more, for the zero entry at passes[total].
    const unsigned total = 3 * p - 2;
    Coder c{};
    c.b = block;
    c.state = work->state;
    c.stride = uint64_t{block->width} + 2;
    // Flags from an earlier block would change the contexts, so the border and all samples start
    // at zero.
    std::memset(work->state, 0, sizeof(uint16_t) * JP2_T1_State_Words(block->width, block->height));
    JP2_MQ_Encoder_Init(&c.mq, out, capacity);
    JP2_MQ_Reset_Contexts(c.cx);
    passes[total] = {0, 0.0f};
    double distortion = 0;
    uint64_t previous = 0;
    unsigned index = 0;
    for (int plane = static_cast<int>(p) - 1; plane >= 0; --plane) {
        const auto b = static_cast<unsigned>(plane);
        for (unsigned kind = (b == p - 1 ? 2u : 0u); kind < 3; ++kind) {
            c.passSum = 0;
            if (kind == 0) significancePass(c, b);
            else if (kind == 1) refinementPass(c, b);
            else cleanupPass(c, b);
            distortion += static_cast<double>(c.passSum) * planeWeight(block, b);
            // The flush has to come before passLength, which under TERMALL takes the bytes written
            // as they are, with no margin.
            if ((block->style & JP2_CB_TERMALL) && c.mq.coded) {
                _JP2_Coder_Func_AC_Enc_Flush(&c.mq);
                JP2_MQ_Encoder_Restart(&c.mq);
            }
            if (block->style & JP2_CB_RESET) JP2_MQ_Reset_Contexts(c.cx);
            // The margin can shrink between passes, so the maximum keeps the lengths from falling.
            previous = std::max(previous, passLength(c));
            // Records run backwards, newest pass first, and both length and distortion are totals
            // from the block's start.
            passes[total - 1 - index] = {previous, static_cast<float>(distortion)};
            ++index;
        }
    }
    if (!(block->style & JP2_CB_TERMALL)) _JP2_Coder_Func_AC_Enc_Flush(&c.mq);
    const uint64_t bytes = c.mq.count;
    for (unsigned i = 0; i < total; ++i) passes[i].length = std::min(passes[i].length, bytes);
    // The clamp to capacity keeps backOff from reading beyond the buffer when the coder's count
    // exceeds it. The last pass, at index 0, is not backed off.
    if (p > 1)
        for (unsigned i = 1; i < total; ++i) passes[i].length = backOff(out, std::min(passes[i].length, capacity));
    *overflow = c.mq.overflow;
    return bytes;
}
