// Packed bitmap rows: one bit per pixel, most significant bit first, 1 = black.
#pragma once

#include <bit>
#include <cstdint>

// Combination operators; every value above 3 acts as REPLACE.
enum JB2_Combination_Operator : unsigned char {
    JB2_COMBINE_OR = 0,
    JB2_COMBINE_AND = 1,
    JB2_COMBINE_XOR = 2,
    JB2_COMBINE_XNOR = 3,
    JB2_COMBINE_REPLACE = 4,
};

// The first pixel at or after x that is black (or white), or width; a byte
// at a time, as run finding calls it for every run of a row.
inline uint64_t JB2_Row_Find_Pixel(const unsigned char* row, uint64_t x, uint64_t width,
                                   bool black) {
    while (x < width) {
        unsigned byte = black ? row[x >> 3] : ~row[x >> 3] & 0xFFu;
        byte &= 0xFFu >> (x & 7);
        if (byte) {
            x = (x & ~uint64_t{7}) +
                static_cast<uint64_t>(std::countl_zero(static_cast<unsigned char>(byte)));
            return x < width ? x : width;
        }
        x = (x & ~uint64_t{7}) + 8;
    }
    return width;
}

// One target byte t combined with eight source pixels v by operator Op.
template <unsigned char Op>
inline unsigned char JB2_Combine_Byte(unsigned char t, unsigned char v) {
    if constexpr (Op == JB2_COMBINE_OR)
        return static_cast<unsigned char>(t | v);
    else if constexpr (Op == JB2_COMBINE_AND)
        return static_cast<unsigned char>(t & v);
    else if constexpr (Op == JB2_COMBINE_XOR)
        return static_cast<unsigned char>(t ^ v);
    else if constexpr (Op == JB2_COMBINE_XNOR)
        return static_cast<unsigned char>(~(t ^ v));
    else
        return v;
}

// Combines n source pixels into the target row starting at pixel x (x may be
// negative: the source pixels left of 0 are dropped, and n then counts the
// pixels that land on the target). Target bits outside the n pixels are kept.
// REQUIRES: the source row is changed in place and has one spare byte after
// its last used byte.
long JB2_Render_Common_Combine_Lines(unsigned char* target, unsigned char* source, uint64_t n,
                                     int64_t x, unsigned char op);

// The same combination a target byte at a time, the source left unchanged
// and shifted on the fly: n pixels from pixel sourceX of the source row go
// to the target row from pixel targetX. Only the bytes holding those pixels
// are read or written.
void JB2_Render_Common_Combine_Bits(unsigned char* target, uint64_t targetX,
                                    const unsigned char* source, uint64_t sourceX, uint64_t n,
                                    unsigned char op);

// Shifts the first (bitCount + 7) / 8 bytes left by s (1 to 7) bits; the next
// byte's high bits move in and zeros enter the last byte.
long JB2_Render_Common_Shift_Line_Left(unsigned char* row, uint64_t bitCount, unsigned s);

// Sets length bits to 1 from bit start.
long JB2_Render_Common_Single_Black_Run(unsigned char* row, uint64_t start, uint64_t length);
