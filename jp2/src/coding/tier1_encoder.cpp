#include "coding/tier1_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// State word: bits 0-7 significant neighbours (up-left, up, up-right, left,
// right, down-left, down, down-right), then own flags, then in bits 12-15 the
// neighbour signs that index the sign table (vertical code in 12-13,
// horizontal code in 14-15; 1 positive, 2 negative). The words lie row by row
// with a border of one word all round, so every neighbour is a fixed offset.
constexpr uint16_t kNeighbours = 0xFF;
constexpr uint16_t kSignificant = 1 << 8;
constexpr uint16_t kVisited = 1 << 9;
constexpr uint16_t kRefined = 1 << 10;

constexpr unsigned kRunContext = 0;
constexpr unsigned kUniformContext = 18;

// Coder state. Each pass works on a copy held in locals, so the MQ registers
// and contexts are not reloaded after every store to the state or output.
struct Coder {
    const JP2_T1_Block_S* b;
    uint16_t* state;  // the block's first sample, behind the border
    ptrdiff_t stride;
    JP2_MQ_Encoder_S mq;
    JP2_MQ_Context_S cx[JP2_T1_CONTEXTS];
    int64_t pass_sum;

    void encode(unsigned context, unsigned bit) { JP2_MQ_Encode(&mq, &cx[context], bit); }
};

unsigned mseIndex(uint32_t magnitude, unsigned plane) {
    return plane >= 6 ? (magnitude >> (plane - 6)) & 0x7F : (magnitude << (6 - plane)) & 0x7F;
}

// One column of a stripe: its top state word and sample, and the row steps.
struct Column {
    uint16_t* s;
    const uint32_t* d;
    ptrdiff_t stride;
    uint32_t width;

    uint16_t& at(unsigned k) const { return s[static_cast<ptrdiff_t>(k) * stride]; }
    uint32_t sample(unsigned k) const { return d[uint64_t{k} * width]; }
};

// Marks row k of the column significant and tells its eight neighbours.
// Vertically causal: a stripe's first row does not reach the stripe above.
void becomeSignificant(const Coder& c, const Column& col, unsigned k, uint32_t sample) {
    uint16_t* p = &col.at(k);
    const ptrdiff_t w = c.stride;
    const bool negative = sample >> 31;
    const uint16_t horizontalSign = negative ? (1 << 15) : (1 << 14);
    const uint16_t verticalSign = negative ? (1 << 13) : (1 << 12);
    *p |= kSignificant;
    if (k != 0 || !(c.b->style & JP2_CB_CAUSAL)) {
        p[-w - 1] |= 1 << 7;
        p[-w] |= static_cast<uint16_t>((1 << 6) | verticalSign);
        p[-w + 1] |= 1 << 5;
    }
    p[-1] |= static_cast<uint16_t>((1 << 4) | horizontalSign);
    p[1] |= static_cast<uint16_t>((1 << 3) | horizontalSign);
    p[w - 1] |= 1 << 2;
    p[w] |= static_cast<uint16_t>((1 << 1) | verticalSign);
    p[w + 1] |= 1 << 0;
}

// Codes the sign of a sample that just became significant, then marks it.
void codeNewlySignificant(Coder& c, const Column& col, unsigned k, unsigned plane) {
    const uint32_t sample = col.sample(k);
    const uint32_t entry = c.b->sign_table[col.at(k) >> 12];
    c.encode(entry & 0xFF, (sample >> 31) ^ (entry >> 31));
    becomeSignificant(c, col, k, sample);
    c.pass_sum += c.b->mse_significance[mseIndex(sample & ~JP2_T1_SIGN_BIT, plane)];
}

// Codes row k's significance decision in its zero-coding context.
void codeSignificance(Coder& c, const Column& col, unsigned k, unsigned plane) {
    const unsigned bit = (col.sample(k) >> plane) & 1;
    c.encode(c.b->zc_table[col.at(k) & kNeighbours], bit);
    if (bit) codeNewlySignificant(c, col, k, plane);
}

void significanceColumn(Coder& c, const Column& col, unsigned rows, unsigned plane) {
    for (unsigned k = 0; k < rows; ++k) {
        uint16_t& s = col.at(k);
        if ((s & kSignificant) || (s & kNeighbours) == 0) continue;
        s |= kVisited;
        codeSignificance(c, col, k, plane);
    }
}

void refinementColumn(Coder& c, const Column& col, unsigned rows, unsigned plane) {
    for (unsigned k = 0; k < rows; ++k) {
        uint16_t& s = col.at(k);
        if ((s & (kSignificant | kVisited)) != kSignificant) continue;
        const unsigned context = (s & kRefined) ? 17 : ((s & kNeighbours) ? 16 : 15);
        const uint32_t m = col.sample(k) & ~JP2_T1_SIGN_BIT;
        c.encode(context, (m >> plane) & 1);
        s |= kRefined;
        c.pass_sum += c.b->mse_refinement[mseIndex(m, plane)];
    }
}

// Codes what the earlier passes left; visited marks are cleared on the way,
// as nothing reads another sample's mark.
void cleanupColumn(Coder& c, const Column& col, unsigned rows, unsigned plane) {
    unsigned k = 0;
    // Run mode: a full stripe column of four samples, all insignificant,
    // unvisited and without significant neighbours.
    if (rows == 4 && !((col.at(0) | col.at(1) | col.at(2) | col.at(3)) &
                       (kSignificant | kVisited | kNeighbours))) {
        unsigned first = 4;
        for (unsigned r = 0; r < 4 && first == 4; ++r)
            if ((col.sample(r) >> plane) & 1) first = r;
        c.encode(kRunContext, first != 4);
        if (first == 4) return;
        c.encode(kUniformContext, (first >> 1) & 1);
        c.encode(kUniformContext, first & 1);
        codeNewlySignificant(c, col, first, plane);
        k = first + 1;
    }
    for (; k < rows; ++k) {
        uint16_t& s = col.at(k);
        if (!(s & (kSignificant | kVisited))) codeSignificance(c, col, k, plane);
        s &= static_cast<uint16_t>(~kVisited);
    }
}

// Runs one pass over the block: stripes of four rows, columns left to right.
// The full stripes and the last, shorter one are separate loops so the row
// count of the common case is a constant.
template <typename ColumnFn>
void runPass(Coder& shared, unsigned plane, ColumnFn codeColumn) {
    Coder c = shared;
    const JP2_T1_Block_S* b = c.b;
    const uint32_t full = b->height & ~3u;
    auto stripe = [&](uint32_t y0, unsigned rows) {
        Column col{c.state + static_cast<ptrdiff_t>(y0) * c.stride,
                   b->samples + uint64_t{y0} * b->width, c.stride, b->width};
        for (uint32_t x = 0; x < b->width; ++x, ++col.s, ++col.d) codeColumn(c, col, rows, plane);
    };
    for (uint32_t y0 = 0; y0 < full; y0 += 4) stripe(y0, 4);
    if (full < b->height) stripe(full, b->height - full);
    shared = c;
}

void significancePass(Coder& c, unsigned plane) {
    runPass(c, plane, [](Coder& cc, const Column& col, unsigned rows, unsigned b) {
        // Nothing to code in a column none of whose samples has a significant neighbour.
        if (rows == 4 && !((col.at(0) | col.at(1) | col.at(2) | col.at(3)) & kNeighbours)) return;
        significanceColumn(cc, col, rows, b);
    });
}

void refinementPass(Coder& c, unsigned plane) {
    runPass(c, plane, [](Coder& cc, const Column& col, unsigned rows, unsigned b) {
        if (rows == 4 && !((col.at(0) | col.at(1) | col.at(2) | col.at(3)) & kSignificant)) return;
        refinementColumn(cc, col, rows, b);
    });
}

void cleanupPass(Coder& c, unsigned plane) {
    runPass(c, plane, [](Coder& cc, const Column& col, unsigned rows, unsigned b) {
        cleanupColumn(cc, col, rows, b);
    });
    if (c.b->style & JP2_CB_SEGMARK)
        for (unsigned bit : {1u, 0u, 1u, 0u}) c.encode(kUniformContext, bit);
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

uint64_t _JP2_Code_CB_Encode_Block(const JP2_T1_Block_S* block, JP2_T1_Work_S* work,
                                   unsigned char* out, uint64_t capacity, JP2_Pass_Record_S* passes,
                                   bool* overflow) {
    *overflow = false;
    const unsigned p = block->bitplanes;
    if (p == 0 || block->width == 0 || block->height == 0) {
        passes[0] = {0, 0.0f};
        return 0;
    }
    const unsigned total = 3 * p - 2;
    Coder c{};
    c.b = block;
    c.stride = static_cast<ptrdiff_t>(block->width) + 2;
    c.state = work->state + c.stride + 1;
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
            c.pass_sum = 0;
            if (kind == 0)
                significancePass(c, b);
            else if (kind == 1)
                refinementPass(c, b);
            else
                cleanupPass(c, b);
            distortion += static_cast<double>(c.pass_sum) * planeWeight(block, b);
            if ((block->style & JP2_CB_TERMALL) && c.mq.coded) {
                _JP2_Coder_Func_AC_Enc_Flush(&c.mq);
                JP2_MQ_Encoder_Restart(&c.mq);
            }
            if (block->style & JP2_CB_RESET) JP2_MQ_Reset_Contexts(c.cx);
            previous = std::max(previous, passLength(c));
            passes[total - 1 - index] = {previous, static_cast<float>(distortion)};
            ++index;
        }
    }
    if (!(block->style & JP2_CB_TERMALL)) _JP2_Coder_Func_AC_Enc_Flush(&c.mq);
    const uint64_t bytes = c.mq.count;
    for (unsigned i = 0; i < total; ++i) passes[i].length = std::min(passes[i].length, bytes);
    if (p > 1)
        for (unsigned i = 1; i < total; ++i)
            passes[i].length = backOff(out, std::min(passes[i].length, capacity));
    *overflow = c.mq.overflow;
    return bytes;
}
