/*
 * Combines, shifts and fills rows of pixels packed eight to a byte, with the leftmost pixel in the
 * highest bit. There are two ways to combine a run of pixels: one leaves the source untouched and
 * splits the run at the target's byte boundaries, the other shifts the source row in place and
 * then works on whole bytes. Both must leave target pixels outside the run unchanged, by masking
 * or by giving the source bits a neutral value.
 */
#include "support/row_ops.h"

#include <algorithm>
#include <cstring>

#include "jbig2/jbig2.h"

namespace {

const unsigned char pucRenderCommonFillMasks[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0,
                                                   0xF8, 0xFC, 0xFE, 0xFF};

// Shifts the first m bytes right by s bits; the bits pushed out of byte m - 1
// are stored in byte m.
void shiftRight(unsigned char* row, uint64_t m, unsigned s) {
    // Needs m of at least 1 and room for m + 1 bytes. The spill is saved before row[m - 1]
    // changes, and the loop runs from the end so that each byte still finds its left neighbour
    // unshifted. With m = 1 and s = 4, 0xB1 becomes 0x0B 0x10.
    row[m] = static_cast<unsigned char>(row[m - 1] << (8 - s));
    for (uint64_t k = m - 1; k > 0; --k) {
        row[k] = static_cast<unsigned char>((row[k] >> s) | (row[k - 1] << (8 - s)));
    }
    row[0] = static_cast<unsigned char>(row[0] >> s);
}

// Sets the source bits under mask so that combining leaves the target bits alone.
void neutralise(unsigned char* source, const unsigned char* target, unsigned char mask,
                unsigned char op) {
    // A 0 bit changes nothing under OR and XOR, a 1 bit nothing under AND and XNOR. Replacement
    // has no such neutral value, so the target's own bits are copied into the source.
    switch (op) {
        case JB2_COMBINE_OR:
        case JB2_COMBINE_XOR:
            *source = static_cast<unsigned char>(*source & ~mask);
            break;
        case JB2_COMBINE_AND:
        case JB2_COMBINE_XNOR:
            *source = static_cast<unsigned char>(*source | mask);
            break;
        default:
            *source = static_cast<unsigned char>((*source & ~mask) | (*target & mask));
            break;
    }
}

void combineBytes(unsigned char* target, const unsigned char* source, uint64_t count,
                  unsigned char op) {
    switch (op) {
        case JB2_COMBINE_OR:
            for (uint64_t i = 0; i < count; ++i) target[i] |= source[i];
            break;
        case JB2_COMBINE_AND:
            for (uint64_t i = 0; i < count; ++i) target[i] &= source[i];
            break;
        case JB2_COMBINE_XOR:
            for (uint64_t i = 0; i < count; ++i) target[i] ^= source[i];
            break;
        case JB2_COMBINE_XNOR:
            for (uint64_t i = 0; i < count; ++i) {
                target[i] = static_cast<unsigned char>(~(target[i] ^ source[i]));
            }
            break;
        default:
            std::memcpy(target, source, count);
            break;
    }
}

// count (1 to 56) source pixels from pixel x, the first in the highest bit;
// reads only the bytes holding them.
uint64_t fetchBits(const unsigned char* source, uint64_t x, unsigned count) {
    const unsigned char* p = source + (x >> 3);
    const unsigned offset = static_cast<unsigned>(x & 7);
    // At most 7 + 56 = 63 bits are spanned, so eight bytes suffice and the 64-bit word holds them.
    const unsigned bytes = (offset + count + 7) / 8;
    uint64_t v = 0;
    for (unsigned k = 0; k < bytes; ++k) v |= uint64_t{p[k]} << (56 - 8 * k);
    // Shifts the first pixel to the top and clears everything after the last one; storeBits relies
    // on those zeros. For x = 10 and count = 3, a second byte of 0x2C gives 101 in the top three
    // bits.
    return (v << offset) & ~(~uint64_t{0} >> count);
}

// Combines `bits` (count of them, from the highest bit) into the target from
// pixel x (at most 7 into a byte), touching only the bytes holding them.
void storeBits(unsigned char* target, uint64_t x, uint64_t bits, unsigned count, unsigned char op) {
    unsigned char* p = target + (x >> 3);
    const unsigned offset = static_cast<unsigned>(x & 7);
    const unsigned bytes = (offset + count + 7) / 8;
    // Marks the target bits that may change: offset 3 and count 2 give 0x18 in the top byte.
    const uint64_t mask = (~(~uint64_t{0} >> count)) >> offset;
    const uint64_t source = bits >> offset;
    uint64_t t = 0;
    for (unsigned k = 0; k < bytes; ++k) t |= uint64_t{p[k]} << (56 - 8 * k);
    switch (op) {
        case JB2_COMBINE_OR:
            t |= source;
            break;
        case JB2_COMBINE_AND:
            // Ones outside the mask keep the neighbouring target pixels; OR and XOR need no mask
            // because source is already zero there.
            t &= source | ~mask;
            break;
        case JB2_COMBINE_XOR:
            t ^= source;
            break;
        case JB2_COMBINE_XNOR:
            // XNOR equals XOR with the inverted source, and the mask confines that inversion to
            // the run.
            t ^= ~source & mask;
            break;
        default:
            t = (t & ~mask) | source;
            break;
    }
    for (unsigned k = 0; k < bytes; ++k) p[k] = static_cast<unsigned char>(t >> (56 - 8 * k));
}

// Aligned rows (the usual case for whole regions) take plain byte loops the
// compiler vectorises.
template <unsigned char Op>
void combineWholeBytes(unsigned char* t, uint64_t count, const unsigned char* source, uint64_t s) {
    const unsigned char* p = source + (s >> 3);
    const unsigned shift = static_cast<unsigned>(s & 7);
    // The aligned case has its own loop because the general one would also read p[count], a byte
    // that holds none of the wanted pixels here.
    if (shift == 0) {
        for (uint64_t k = 0; k < count; ++k) t[k] = JB2_Combine_Byte<Op>(t[k], p[k]);
        return;
    }
    // Each target byte joins the end of one source byte to the start of the next. The last step
    // reads p[count], which holds the final pixels of the run when shift is not 0.
    for (uint64_t k = 0; k < count; ++k)
        t[k] = JB2_Combine_Byte<Op>(
            t[k], static_cast<unsigned char>(p[k] << shift | p[k + 1] >> (8 - shift)));
}

// Up to 56 pixels at any offsets.
void combinePiece(unsigned char* target, uint64_t targetX, const unsigned char* source,
                  uint64_t sourceX, unsigned count, unsigned char op) {
    // The test matters for an empty run: with a nonzero bit offset, fetchBits and storeBits would
    // still access one byte.
    if (count > 0) storeBits(target, targetX, fetchBits(source, sourceX, count), count, op);
}

}  // namespace

void JB2_Render_Common_Combine_Bits(unsigned char* target, uint64_t targetX,
                                    const unsigned char* source, uint64_t sourceX, uint64_t n,
                                    unsigned char op) {
    // Pixels up to the first target byte boundary, whole target bytes, the rest.
    const uint64_t head = std::min<uint64_t>(n, (8 - targetX % 8) % 8);
    combinePiece(target, targetX, source, sourceX, static_cast<unsigned>(head), op);
    // From here the target is byte-aligned and just the source may sit at a bit offset. For
    // targetX = 5 and n = 30 the split is 3 pixels, 3 whole bytes and 3 pixels.
    targetX += head, sourceX += head, n -= head;
    const uint64_t whole = n / 8;
    unsigned char* t = target + targetX / 8;
    switch (op) {
        case JB2_COMBINE_OR:
            combineWholeBytes<JB2_COMBINE_OR>(t, whole, source, sourceX);
            break;
        case JB2_COMBINE_AND:
            combineWholeBytes<JB2_COMBINE_AND>(t, whole, source, sourceX);
            break;
        case JB2_COMBINE_XOR:
            combineWholeBytes<JB2_COMBINE_XOR>(t, whole, source, sourceX);
            break;
        case JB2_COMBINE_XNOR:
            combineWholeBytes<JB2_COMBINE_XNOR>(t, whole, source, sourceX);
            break;
        default:
            combineWholeBytes<JB2_COMBINE_REPLACE>(t, whole, source, sourceX);
            break;
    }
    targetX += 8 * whole, sourceX += 8 * whole, n -= 8 * whole;
    combinePiece(target, targetX, source, sourceX, static_cast<unsigned>(n), op);
}

// Combines n pixels at target position x; a negative x skips the first -x source pixels instead.
// The source row is modified by shifting and masking, so it cannot be reused as it was.
long JB2_Render_Common_Combine_Lines(unsigned char* target, unsigned char* source, uint64_t n,
                                     int64_t x, unsigned char op) {
    if (!target || !source) return JB2_ERROR_INVALID_ARGUMENT;
    if (n == 0) return JB2_OK;
    unsigned s = 0;
    if (x >= 0) {
        target += x / 8;
        s = static_cast<unsigned>(x % 8);
        // The shift writes one byte past the (n + 7) / 8 source bytes, so the source buffer needs
        // that spare byte.
        if (s != 0) shiftRight(source, (n + 7) / 8, s);
    } else {
        // For x = -11, q is -1 and r is -3: one whole byte is skipped and the remainder shifted
        // left by 3. The bit count includes those 3 so that the last wanted pixels are shifted in
        // too.
        int64_t q = x / 8;      // toward zero
        int64_t r = x - 8 * q;  // -7 .. 0
        source += -q;
        if (r != 0) {
            JB2_Render_Common_Shift_Line_Left(source, n + static_cast<uint64_t>(-r),
                                              static_cast<unsigned>(-r));
        }
    }
    // For x = 10 and n = 12, s is 2, t is 6 and length is 2. The masks 0xC0 and 0x03 then protect
    // the two pixels before the run and the two after it.
    uint64_t t = (s + n) % 8;
    uint64_t length = (s + n + 7) / 8;
    if (s != 0) neutralise(source, target, static_cast<unsigned char>(0xFF << (8 - s)), op);
    if (t != 0) {
        neutralise(source + length - 1, target + length - 1, static_cast<unsigned char>(0xFF >> t),
                   op);
    }
    combineBytes(target, source, length, op);
    return JB2_OK;
}

long JB2_Render_Common_Shift_Line_Left(unsigned char* row, uint64_t bitCount, unsigned s) {
    if (!row || s == 0 || s > 7) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t m = (bitCount + 7) / 8;
    // Without this return, an empty row would make the last store write in front of the buffer.
    if (m == 0) return JB2_OK;
    // Runs forward so that row[k + 1] is still unshifted when its top bits are taken. Zeros enter
    // at the right end.
    for (uint64_t k = 0; k + 1 < m; ++k) {
        row[k] = static_cast<unsigned char>((row[k] << s) | (row[k + 1] >> (8 - s)));
    }
    row[m - 1] = static_cast<unsigned char>(row[m - 1] << s);
    return JB2_OK;
}

long JB2_Render_Common_Single_Black_Run(unsigned char* row, uint64_t start, uint64_t length) {
    if (!row) return JB2_ERROR_INVALID_ARGUMENT;
    if (length == 0) return JB2_OK;
    unsigned char* byte = row + start / 8;
    unsigned bit = static_cast<unsigned>(start % 8);
    // The run lies within one byte: start 2 and length 3 set 0x38.
    if (bit + length <= 8) {
        *byte |= static_cast<unsigned char>(pucRenderCommonFillMasks[length] >> bit);
        return JB2_OK;
    }
    *byte++ |= static_cast<unsigned char>(0xFF >> bit);
    // For start 6 and length 13, the first byte gets 0x03 and 11 pixels remain: one full byte and
    // 0xE0 in the next.
    length -= 8 - bit;
    uint64_t whole = length / 8;
    std::memset(byte, 0xFF, whole);
    byte += whole;
    // Skipped when the run ends on a byte boundary, since byte may then point past the end of the
    // row.
    if (length % 8) *byte |= pucRenderCommonFillMasks[length % 8];
    return JB2_OK;
}
