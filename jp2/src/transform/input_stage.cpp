/*
 * Turns a line of raw sample bytes into integers centred on zero, then optionally into scaled
 * floats or 16-bit fixed point, and mixes three such lines in place. The read step yields the
 * 32-bit integers that both scaling kernels take as input, and each transform matches one sample
 * type. The kernels share no state and trust the caller for buffer sizes; only the read step can
 * fail.
 */
#include "transform/input_stage.h"

#include "jp2/jp2.h"

namespace {

uint32_t read16(const unsigned char* p, bool swap) {
    uint16_t v;
    __builtin_memcpy(&v, p, 2);
    return swap ? __builtin_bswap16(v) : v;
}

uint32_t read32(const unsigned char* p, bool swap) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}

// Adding half, masking and subtracting half again sign-extends from bit depth - 1, whatever the
// bits above it hold. At depth 12 a signed 0xFFF gives (4095 + 2048) & 4095 = 2047, then 2047 -
// 2048 = -1; an unsigned 0 gives -2048. The 64-bit arithmetic keeps depth 32 from overflowing.
int32_t levelShift(uint32_t x, unsigned depth, bool is_signed) {
    const uint64_t mask = depth >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << depth) - 1;
    const int64_t half = int64_t{1} << (depth - 1);
    const uint64_t raw =
        is_signed ? (uint64_t{x} + static_cast<uint64_t>(half)) & mask : uint64_t{x} & mask;
    return static_cast<int32_t>(static_cast<int64_t>(raw) - half);
}

// Keeps the low 16 bits, so an out-of-range value wraps instead of clamping: 32768 becomes -32768.
int16_t narrow(int64_t v) { return static_cast<int16_t>(v); }

}  // namespace

unsigned JP2_Format_Sample_Bytes(unsigned depth) { return depth <= 8 ? 1 : (depth <= 16 ? 2 : 4); }

long JP2_Format_Read_Shifted(const unsigned char* line, uint64_t count, unsigned depth,
                             bool is_signed, bool swap, int32_t* out) {
    // Checked before anything is written, since the shifts by depth - 1 below need a depth of at
    // least 1.
    if (depth == 0 || depth > 32) return JP2_ERR_BIT_DEPTH;
    const unsigned bytes = JP2_Format_Sample_Bytes(depth);
    if (bytes == 1 && !is_signed) {  // the common case, in a loop the compiler vectorises
        const auto mask = static_cast<uint8_t>((1u << depth) - 1);
        const int32_t half = int32_t{1} << (depth - 1);
        for (uint64_t i = 0; i < count; ++i) out[i] = int32_t{line[i] & mask} - half;
        return JP2_OK;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* p = line + i * bytes;
        uint32_t x;
        if (bytes == 1)
            x = static_cast<uint32_t>(
                static_cast<int32_t>(static_cast<int8_t>(p[0])));  // read as signed
        else if (bytes == 2)
            x = read16(p, swap);
        else
            x = read32(p, swap);
        out[i] = levelShift(x, depth, is_signed);
    }
    return JP2_OK;
}

void JP2_Format_Scale_Float(const int32_t* in, uint64_t count, unsigned guard_bits, unsigned depth,
                            float* out) {
    // With 2 guard bits and depth 8, s is 22 and a sample of 100 becomes 100 * 2^22. Multiplying
    // in 64 bits handles negative samples and leaves room before the cast.
    const int s = 32 - static_cast<int>(guard_bits) - static_cast<int>(depth);
    for (uint64_t i = 0; i < count; ++i)
        out[i] =
            static_cast<float>(s > 0 ? static_cast<int64_t>(in[i]) * (int64_t{1} << s) : in[i]);
}

void JP2_Format_Scale_Fixed(const int32_t* in, uint64_t count, unsigned guard_bits, unsigned depth,
                            int16_t* out) {
    // With 2 guard bits and depth 8, s is 1, so -128 becomes -256; at depth 9 or more the samples
    // pass unscaled.
    const int s = 11 - static_cast<int>(guard_bits) - static_cast<int>(depth);
    for (uint64_t i = 0; i < count; ++i)
        out[i] = narrow(s > 0 ? int64_t{in[i]} * (int64_t{1} << s) : in[i]);
}

void JP2_Format_RCT(int32_t* c0, int32_t* c1, int32_t* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        // All three inputs are copied first because the outputs overwrite them. For 100, 50, 30
        // the results are 230 >> 2 = 57, -20 and 50.
        const int64_t r = c0[i], g = c1[i], b = c2[i];
        c0[i] = static_cast<int32_t>((r + 2 * g + b) >> 2);
        c1[i] = static_cast<int32_t>(b - g);
        c2[i] = static_cast<int32_t>(r - g);
    }
}

void JP2_Format_RCT_Short(int16_t* c0, int16_t* c1, int16_t* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t r = c0[i], g = c1[i], b = c2[i];
        c0[i] = narrow((r + 2 * g + b) >> 2);
        c1[i] = narrow(b - g);
        c2[i] = narrow(r - g);
    }
}

void JP2_Format_ICT_Float(float* c0, float* c1, float* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const double r = c0[i], g = c1[i], b = c2[i];
        c0[i] = static_cast<float>(0.299 * r + 0.587 * g + 0.114 * b);
        c1[i] = static_cast<float>(-0.16875 * r - 0.33126 * g + 0.5 * b);
        c2[i] = static_cast<float>(0.5 * r - 0.41869 * g - 0.08131 * b);
    }
}

void JP2_Format_ICT_Fixed(int16_t* c0, int16_t* c1, int16_t* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t r = c0[i], g = c1[i], b = c2[i];
        // The weights are fractions of 65536, and adding 32768 rounds to nearest. The first row
        // sums to 65536 and the other two to 0, so three equal samples of 100 give exactly 100, 0,
        // 0.
        c0[i] = narrow((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
        c1[i] = narrow((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16);
        c2[i] = narrow((32768 * r - 27439 * g - 5329 * b + 32768) >> 16);
    }
}
