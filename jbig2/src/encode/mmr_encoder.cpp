/*
 * Compresses bitmap rows with the two-dimensional MMR (Group 4 fax) scheme, in which each row is
 * described by how its colour changes relate to those of the row above. Each row is copied in,
 * coded as pass, vertical or horizontal modes, and then becomes the reference for the next. Codes
 * are gathered into bytes in a buffer that is written out when it fills and once more after the
 * last row. Write failures are remembered in the encoder's status while coding goes on.
 */
#include <array>
#include <cstring>

#include "coders/mmr_tables.h"
#include "encode/region_encoders.h"

namespace {

struct RunCode {
    uint16_t code;
    unsigned char length;
};

// Terminating codes 0..63, then make-up codes 64 * k at index 63 + k (k = 1..40).
struct RunCodes {
    std::array<RunCode, 104> white{};
    std::array<RunCode, 104> black{};
};

// Inverts a decoder lookup table, which is indexed by the next `bits` bits of input. A code
// shorter than that fills a whole block of entries, and only the first, whose spare low bits are
// zero, is used. With 12 index bits, the 4-bit code 0111 fills 0x700 to 0x7FF; entry 0x700 is kept
// and 0x700 >> 8 gives back 7. A make-up value of 128 lands in slot 63 + 2 = 65.
template <size_t N>
void collect(const std::array<JB2_MMR_Entry, N>& table, unsigned bits, unsigned char terminating,
             unsigned char makeup, std::array<RunCode, 104>* out) {
    for (size_t index = 0; index < N; ++index) {
        const JB2_MMR_Entry& e = table[index];
        if (e.length == 0 || (index & ((size_t{1} << (bits - e.length)) - 1)) != 0) continue;
        size_t slot = 0;
        if (e.kind == terminating && e.value < 64)
            slot = e.value;
        else if ((e.kind == makeup || e.kind == JB2_MMR_EXTENDED_MAKEUP) && e.value % 64 == 0 &&
                 e.value >= 64 && e.value <= 2560)
            slot = 63 + e.value / 64u;
        else
            continue;
        (*out)[slot] = RunCode{static_cast<uint16_t>(index >> (bits - e.length)), e.length};
    }
}

// Derived once from the decoder's tables, so both sides share one code list.
const RunCodes& runCodes() {
    // A function-local static is built on first use, and the language makes that initialisation
    // thread-safe.
    static const RunCodes codes = [] {
        RunCodes c;
        collect(JB2_MMR_White_Table, kJB2MMRWhiteBits, JB2_MMR_WHITE_TERMINATING,
                JB2_MMR_WHITE_MAKEUP, &c.white);
        collect(JB2_MMR_Black_Table, kJB2MMRBlackBits, JB2_MMR_BLACK_TERMINATING,
                JB2_MMR_BLACK_MAKEUP, &c.black);
        return c;
    }();
    return codes;
}

// Number of zero bits before the first set bit, which is the offset of the leftmost marked pixel
// in a byte: 0x10 gives 3, and 0 gives 8.
constexpr std::array<unsigned char, 256> kLeadingZeros = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned n = 0;
        while (n < 8 && !(v & (0x80u >> n))) ++n;
        t[v] = static_cast<unsigned char>(n);
    }
    return t;
}();

// Vertical codes for a1 - b1 = -3 .. 3.
constexpr RunCode kVertical[7] = {{0x02, 7}, {0x02, 6}, {0x02, 3}, {0x1, 1},
                                  {0x03, 3}, {0x03, 6}, {0x03, 7}};

// First position at or after x whose pixel differs from colour; width when none.
uint64_t findChange(const unsigned char* line, uint64_t x, int colour, uint64_t width) {
    const unsigned char same = colour ? 0xFF : 0x00;
    while (x < width) {
        // On a byte boundary, runs of one colour are skipped 64 pixels at a time. Comparing with
        // all zeros or all ones works in either byte order, and the loop stops before a word would
        // extend past the width.
        if ((x & 7) == 0) {
            uint64_t word = 0, pattern = colour ? ~uint64_t{0} : 0;
            while (x + 64 <= width) {
                std::memcpy(&word, line + (x >> 3), 8);
                if (word != pattern) break;
                x += 64;
            }
            if (x >= width) break;
        }
        // After the XOR, set bits mark pixels of the other colour, and the mask hides those left
        // of x. For byte 0x1F, colour 0 and x = 0 the value is 0x1F and the change is at 3; for
        // colour 1 and x = 3 it is 0, so the search moves on to 8.
        unsigned v = static_cast<unsigned>(line[x >> 3] ^ same) & (0xFFu >> (x & 7));
        if (v == 0) {
            x = (x | 7) + 1;
            continue;
        }
        uint64_t at = (x & ~uint64_t{7}) + kLeadingZeros[v];
        // Unused bits after the last pixel can look like a change, so the result is capped at the
        // width.
        return at < width ? at : width;
    }
    return width;
}

int pixelAt(const unsigned char* line, uint64_t x) { return (line[x >> 3] >> (7 - (x & 7))) & 1; }

// Appends the low `length` bits of the code, high bit first, splitting them across bytes as
// needed. With 3 bits free, the 7-bit code 0000010 puts 000 into the current byte and 0010 into
// the next, leaving 4 free.
void putBits(JB2_MMR_Encoder_S* e, uint32_t code, unsigned length) {
    while (length > 0) {
        unsigned n = length < e->freeBits ? length : e->freeBits;
        unsigned chunk = (code >> (length - n)) & ((1u << n) - 1);
        e->accumulator = (e->accumulator << n) | chunk;
        e->freeBits -= n;
        length -= n;
        if (e->freeBits > 0) continue;
        e->buffer[e->fill++] = static_cast<unsigned char>(e->accumulator);
        e->accumulator = 0;
        e->freeBits = 8;
        if (e->fill < e->capacity) continue;
        if (JB2_Write_Data_Array(e->write, e->buffer, e->offset, e->fill) != e->fill &&
            e->status == JB2_OK)
            e->status = JB2_ERROR_SHORT_WRITE;
        e->offset += e->fill;
        e->fill = 0;
    }
}

// Writes a run as make-up codes for multiples of 64 plus one terminating code, which is needed
// even when the remainder is 0. The limit 2623 is 2560 + 63, the longest run that one make-up code
// can cover. A run of 2700 becomes 2560, then 128, then 12.
void putRun(JB2_MMR_Encoder_S* e, uint64_t run, int colour) {
    const std::array<RunCode, 104>& codes = colour ? runCodes().black : runCodes().white;
    while (run > 2623) {
        putBits(e, codes[103].code, codes[103].length);
        run -= 2560;
    }
    if (run >= 64) {
        const RunCode& m = codes[63 + run / 64];
        putBits(e, m.code, m.length);
        run %= 64;
    }
    putBits(e, codes[run].code, codes[run].length);
}

// b1: the first change of the reference row after a0 to the colour opposite a0's.
uint64_t findB1(const JB2_MMR_Encoder_S* e, uint64_t a0, bool start, int colour) {
    // At the start of a row a0 counts as lying just before the first pixel, so a change at column
    // 0 is eligible. Later the search has to begin to the right of a0.
    uint64_t from = start ? 0 : a0 + 1;
    int before = from == 0 ? 0 : pixelAt(e->reference, from - 1);
    // If the reference pixel before the search point has the other colour, the next change would
    // be to a0's own colour and does not count; it is passed over first. For reference 00111100
    // and a0 = 3, black gives b1 = 6, while white skips the change at 6 and gives 8, the width.
    if (before != colour) from = findChange(e->reference, from, !colour, e->width);
    return findChange(e->reference, from, colour, e->width);
}

void codeRow(JB2_MMR_Encoder_S* e) {
    const unsigned char* cur = e->coding;
    uint64_t a0 = 0;
    bool start = true;
    int colour = 0;
    while (a0 < e->width) {
        uint64_t a1 = findChange(cur, a0, colour, e->width);
        uint64_t b1 = findB1(e, a0, start, colour);
        uint64_t b2 = findChange(e->reference, b1, !colour, e->width);
        // Pass mode: the reference run from b1 to b2 ends before the current row changes colour.
        // Coding moves on to b2 with the colour unchanged.
        if (b2 < a1) {
            putBits(e, 0x1, 4);
            a0 = b2;
        } else if (a1 + 3 >= b1 && b1 + 3 >= a1) {
            // Vertical mode covers a1 within three pixels of b1. The condition above adds on both
            // sides instead of subtracting, as the positions are unsigned. An all-white row below
            // a white one has a1 = b1 = width and costs a single bit.
            const RunCode& v = kVertical[static_cast<int64_t>(a1) - static_cast<int64_t>(b1) + 3];
            putBits(e, v.code, v.length);
            a0 = a1;
            colour = !colour;
        } else {
            // Horizontal mode spells out two runs, so the colour is the same again afterwards.
            // With width 8, a white reference and the row 00011111, a1 is 3 and b1 is 8, too far
            // apart; runs of 3 white and 5 black are written.
            uint64_t a2 = findChange(cur, a1, !colour, e->width);
            putBits(e, 0x1, 3);
            putRun(e, a1 - a0, colour);
            putRun(e, a2 - a1, !colour);
            a0 = a2;
        }
        start = false;
    }
}

long finish(JB2_MMR_Encoder_S* e) {
    // Fills the last partial byte with zero bits, which makes putBits move it to the buffer. That
    // may itself empty the buffer, hence the test that follows.
    if (e->freeBits < 8) putBits(e, 0, e->freeBits);
    if (e->fill > 0) {
        if (JB2_Write_Data_Array(e->write, e->buffer, e->offset, e->fill) != e->fill &&
            e->status == JB2_OK)
            e->status = JB2_ERROR_SHORT_WRITE;
        e->offset += e->fill;
        e->fill = 0;
    }
    return e->status;
}

}  // namespace

long JB2_MMR_Encoder_New(JB2_MMR_Encoder_S** encoder, JB2_Memory_S* memory, uint64_t width,
                         uint64_t height, uint64_t outputOffset, JB2_Write_Data_S* write,
                         JB2_Message_S* sink) {
    if (!encoder || width == 0 || height == 0 || !write) return JB2_ERROR_INVALID_ARGUMENT;
    *encoder = nullptr;
    auto* e = static_cast<JB2_MMR_Encoder_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_MMR_Encoder_S)));
    if (!e) {
        JB2_REPORT_ERROR(sink, "Unable to allocate MMR encoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *e = JB2_MMR_Encoder_S{};
    e->byteWidth = (width + 7) / 8;
    // Eight spare bytes per row let the word scan read past the last pixel.
    uint64_t rowBytes = e->byteWidth + 8;
    e->rows = JB2_Memory_New_Array<unsigned char>(memory, 2 * rowBytes);
    e->buffer = JB2_Memory_New_Array<unsigned char>(memory, kJB2MMREncoderBufferSize);
    if (!e->rows || !e->buffer) {
        JB2_MMR_Encoder_Delete(&e, memory);
        JB2_REPORT_ERROR(sink, "Unable to allocate MMR encoder buffers!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // Both rows start out white, as the scheme requires an all-white reference for the first row.
    std::memset(e->rows, 0, 2 * rowBytes);
    e->coding = e->rows;
    e->reference = e->rows + rowBytes;
    // The reference is taken only after all allocations have succeeded, so the failure path above
    // has none to give back.
    JB2_Write_Data_Add_Ref(write);
    e->write = write;
    e->width = width;
    e->height = height;
    e->capacity = kJB2MMREncoderBufferSize;
    e->offset = outputOffset;
    e->freeBits = 8;
    *encoder = e;
    return JB2_OK;
}

long JB2_MMR_Encoder_Add_Line(JB2_MMR_Encoder_S* e, const unsigned char* row) {
    if (!e || !row || e->rowsCoded >= e->height) return JB2_ERROR_INVALID_ARGUMENT;
    std::memcpy(e->coding, row, e->byteWidth);
    codeRow(e);
    // Swapping the pointers avoids a second copy; the old reference row is fully overwritten by
    // the next input row.
    unsigned char* swap = e->reference;
    e->reference = e->coding;
    e->coding = swap;
    // The height-th row triggers the final flush. Before that, coded bytes may still be waiting in
    // the buffer even though the calls returned success.
    if (++e->rowsCoded == e->height) return finish(e);
    return e->status;
}

// Does not flush: deleting before the last row has been added discards the bytes still buffered.
// Both row pointers lie inside the one `rows` allocation, so that is the only one released for
// them.
long JB2_MMR_Encoder_Delete(JB2_MMR_Encoder_S** encoder, JB2_Memory_S* memory) {
    if (!encoder || !*encoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_MMR_Encoder_S* e = *encoder;
    *encoder = nullptr;
    long status = JB2_OK;
    if (e->rows) status = JB2_Memory_Release(memory, &e->rows);
    if (e->buffer) {
        long s = JB2_Memory_Release(memory, &e->buffer);
        if (status == JB2_OK) status = s;
    }
    if (e->write) JB2_Write_Data_Delete(&e->write, memory);
    long s = JB2_Memory_Release(memory, &e);
    return status == JB2_OK ? s : status;
}
