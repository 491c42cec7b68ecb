// T.4/T.6 encoder: codes a bitonal image row by row into a byte buffer that
// it flushes through the caller's write callback.
//
// Changing pixels are found 64 bits at a time: rows live in buffers with 8
// spare zero bytes behind them, so a big-endian word can be loaded at any
// byte of the row, and every position found is clamped to the width (bits
// beyond the width may hold anything).
#include <cstring>

#include "coders/coder_internal.h"
#include "coders/fax_groups.h"
#include "coders/fax_tables.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::coders::FaxCode;
using mrc::coders::JPM_Fax_Black_Codes;
using mrc::coders::JPM_Fax_EOL_Code;
using mrc::coders::JPM_Fax_Horz_Code;
using mrc::coders::JPM_Fax_Pass_Code;
using mrc::coders::JPM_Fax_Vert_Codes;
using mrc::coders::JPM_Fax_White_Codes;
using mrc::coders::kMakeUpBase;

constexpr long kStatusNoMemory = -1;
constexpr long kStatusHeight = -2;
constexpr long kStatusWidth = -3;
constexpr long kStatusFaxType = -5;
constexpr long kStatusFaxType4 = -6;
constexpr long kStatusCallback = -7;
constexpr uint64_t kRowPadding = 8;
constexpr uint64_t kLongestSpanStep = 2623;  // longer runs first shed 2560-pixel make-up codes

struct Encoder {
    const JPM_Fax_Params_S* params;
    uint64_t width;
    uint64_t rowBytes;
    unsigned char* coding;     // row being coded
    unsigned char* reference;  // previous row (two-dimensional coding only)
    unsigned char* out;
    uint64_t outSize;
    uint64_t outFill;
    uint64_t outOffset;  // absolute offset of out[0]
    uint32_t bits;       // pending code bits, the low `bitCount` of them
    int bitCount;        // 0..7 between calls
    long status;         // first failing write; later output is dropped
};

void FlushBuffer(Encoder& e) {
    if (e.outFill == 0) return;
    if (e.status == 0)
        e.status = e.params->write(e.out, e.outOffset, e.outFill, e.params->write_param);
    e.outOffset += e.outFill;
    e.outFill = 0;
}

inline void PutBits(Encoder& e, uint32_t code, int length) {
    e.bits = (e.bits << length) | code;
    e.bitCount += length;
    while (e.bitCount >= 8) {
        e.bitCount -= 8;
        e.out[e.outFill++] = static_cast<unsigned char>(e.bits >> e.bitCount);
        if (e.outFill == e.outSize) FlushBuffer(e);
    }
    e.bits &= (1u << e.bitCount) - 1;
}

inline void PutCode(Encoder& e, const FaxCode& code) { PutBits(e, code.code, code.length); }

void PadToByte(Encoder& e) {
    if (e.bitCount != 0) PutBits(e, 0, 8 - e.bitCount);
}

// A run by the span rule: 2560-pixel make-up codes while the run exceeds
// 2623, then one make-up code for the multiple of 64 left, then the
// terminating code.
void PutSpan(Encoder& e, uint64_t run, const FaxCode* table) {
    while (run > kLongestSpanStep) {
        PutCode(e, table[kMakeUpBase + 40]);
        run -= 2560;
    }
    if (run >= 64) {
        const FaxCode& makeUp = table[kMakeUpBase + run / 64];
        PutCode(e, makeUp);
        run -= makeUp.run;
    }
    PutCode(e, table[run]);
}

inline int Pixel(const unsigned char* row, uint64_t x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

inline uint64_t LoadBigEndian64(const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return __builtin_bswap64(word);
}

// The first pixel at or after `x` whose colour is not `colour`, or the width.
inline uint64_t FindChange(const unsigned char* row, uint64_t x, uint64_t width, int colour) {
    if (x >= width) return width;
    const uint64_t flip = colour != 0 ? ~uint64_t{0} : 0;
    uint64_t byte = x >> 3;
    uint64_t word = (LoadBigEndian64(row + byte) ^ flip) & (~uint64_t{0} >> (x & 7));
    while (word == 0) {
        byte += 8;
        if (byte * 8 >= width) return width;
        word = LoadBigEndian64(row + byte) ^ flip;
    }
    uint64_t found = byte * 8 + static_cast<uint64_t>(__builtin_clzll(word));
    return found < width ? found : width;
}

void CodeRow1D(Encoder& e, const unsigned char* row) {
    uint64_t a0 = 0;
    int colour = 0;
    while (a0 < e.width) {
        uint64_t next = FindChange(row, a0, e.width, colour);
        PutSpan(e, next - a0, colour != 0 ? JPM_Fax_Black_Codes : JPM_Fax_White_Codes);
        a0 = next;
        colour ^= 1;
    }
    PadToByte(e);
}

// Codes `cur` against `ref`; a0 starts at 0 as white.
void CodeRow2D(Encoder& e, const unsigned char* cur, const unsigned char* ref) {
    const uint64_t w = e.width;
    uint64_t a0 = 0;
    uint64_t a1 = Pixel(cur, 0) != 0 ? 0 : FindChange(cur, 0, w, 0);
    uint64_t b1 = Pixel(ref, 0) != 0 ? 0 : FindChange(ref, 0, w, 0);
    for (;;) {
        uint64_t b2 = b1 < w ? FindChange(ref, b1, w, Pixel(ref, b1)) : w;
        if (b2 < a1) {
            PutCode(e, JPM_Fax_Pass_Code);
            a0 = b2;
        } else if (a1 + 3 >= b1 && b1 + 3 >= a1) {
            PutCode(e, JPM_Fax_Vert_Codes[a1 + 3 - b1]);
            a0 = a1;
        } else {
            uint64_t a2 = a1 < w ? FindChange(cur, a1, w, Pixel(cur, a1)) : w;
            PutCode(e, JPM_Fax_Horz_Code);
            bool white = a0 + a1 == 0 || Pixel(cur, a0) == 0;
            PutSpan(e, a1 - a0, white ? JPM_Fax_White_Codes : JPM_Fax_Black_Codes);
            PutSpan(e, a2 - a1, white ? JPM_Fax_Black_Codes : JPM_Fax_White_Codes);
            a0 = a2;
        }
        if (a0 >= w) break;
        int colour = Pixel(cur, a0);
        a1 = FindChange(cur, a0, w, colour);
        b1 = FindChange(ref, a0, w, colour ^ 1);
        b1 = FindChange(ref, b1, w, colour);
    }
}

long ReadRow(Encoder& e, uint64_t index) {
    return e.params->input(e.coding, index, e.width, e.params->input_param);
}

void SwapRows(Encoder& e) {
    unsigned char* previous = e.reference;
    e.reference = e.coding;
    e.coding = previous;
}

// MH: every row is EOL and a one-dimensional row padded to a byte.
long JPM_Fax_g31_Encode(Encoder& e) {
    for (uint64_t y = 0; y < e.params->height && e.status == 0; ++y) {
        PutCode(e, JPM_Fax_EOL_Code);
        if (long status = ReadRow(e, y); status != 0) return status;
        CodeRow1D(e, e.coding);
    }
    return 0;
}

// MR: EOL and a tag bit (1 one-dimensional, 0 two-dimensional) before each
// row; a one-dimensional row opens each group of K rows.
long JPM_Fax_g32_Encode(Encoder& e) {
    const uint64_t k = mrc::coders::FaxMrGroupRows(e.params->resolution);
    uint64_t twoDimensionalLeft = 0;
    for (uint64_t y = 0; y < e.params->height && e.status == 0; ++y) {
        bool oneDimensional = twoDimensionalLeft == 0;
        PutBits(e, (uint32_t{JPM_Fax_EOL_Code.code} << 1) | (oneDimensional ? 1u : 0u),
                JPM_Fax_EOL_Code.length + 1);
        if (long status = ReadRow(e, y); status != 0) return status;
        if (oneDimensional) {
            CodeRow1D(e, e.coding);
            twoDimensionalLeft = k - 1;
        } else {
            CodeRow2D(e, e.coding, e.reference);
            --twoDimensionalLeft;
        }
        SwapRows(e);
    }
    return 0;
}

// MMR: every row two-dimensional against the one above, the first against white.
long JPM_Fax_g4_Encode(Encoder& e) {
    for (uint64_t y = 0; y < e.params->height && e.status == 0; ++y) {
        if (long status = ReadRow(e, y); status != 0) return status;
        CodeRow2D(e, e.coding, e.reference);
        SwapRows(e);
    }
    return 0;
}

long CheckParams(const JPM_Fax_Params_S* p) {
    if (p->free == nullptr || p->alloc == nullptr || p->input == nullptr || p->write == nullptr)
        return kStatusCallback;
    if (p->height == 0) return kStatusHeight;
    if (p->width == 0) return kStatusWidth;
    if (p->fax_type == 4) return kStatusFaxType4;
    if (p->fax_type < JPM_FAX_TYPE_T6 || p->fax_type > JPM_FAX_TYPE_T4_1D) return kStatusFaxType;
    return 0;
}

void* Allocate(const JPM_Fax_Params_S* p, uint64_t bytes) {
    if (bytes > SIZE_MAX) return nullptr;
    return p->alloc(static_cast<size_t>(bytes), p->alloc_param);
}

long Run(Encoder& e) {
    switch (e.params->fax_type) {
        case JPM_FAX_TYPE_T4_1D:
            return JPM_Fax_g31_Encode(e);
        case JPM_FAX_TYPE_T4_2D:
            return JPM_Fax_g32_Encode(e);
        default:
            return JPM_Fax_g4_Encode(e);
    }
}

}  // namespace

long JPM_Fax_Encode_Image(const JPM_Fax_Params_S* params) {
    if (params == nullptr) return kStatusCallback;
    if (long status = CheckParams(params); status != 0) return status;
    Encoder e{};
    e.params = params;
    e.width = params->width;
    e.rowBytes = mrc::coders::PackedBytes(params->width);
    e.outSize = params->buffer_size == 0 ? 1024 : params->buffer_size;

    uint64_t rowStride = 0;
    uint64_t rowBlock = 0;
    uint64_t rowCount = params->fax_type == JPM_FAX_TYPE_T4_1D ? 1 : 2;
    if (!mrc::CheckedAdd(e.rowBytes, kRowPadding, &rowStride) ||
        !mrc::CheckedMul(rowStride, rowCount, &rowBlock))
        return kStatusNoMemory;
    auto* rows = static_cast<unsigned char*>(Allocate(params, rowBlock));
    if (rows == nullptr) return kStatusNoMemory;
    std::memset(rows, 0, static_cast<size_t>(rowBlock));  // the first reference row is white
    e.out = static_cast<unsigned char*>(Allocate(params, e.outSize));
    if (e.out == nullptr) {
        params->free(rows, params->free_param);
        return kStatusNoMemory;
    }
    e.coding = rows;
    e.reference = rowCount == 2 ? rows + rowStride : nullptr;

    long status = Run(e);
    if (status == 0) {
        PadToByte(e);
        FlushBuffer(e);
        status = e.status;
    }
    params->free(e.out, params->free_param);
    params->free(rows, params->free_param);
    return status;
}
