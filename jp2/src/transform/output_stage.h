// The decoder's output kernels: inverse component transforms across
// components 0, 1 and 2, the DC level shift with clamping out of each sample
// path's working range, reduction by averaging (or subsampling) and
// enlargement by interpolation, and the cast to the caller's sample width and
// byte order. Plain scalar code; every result is defined for any input,
// damaged coefficients included.
#pragma once

#include <cstdint>

// Inverse colour transforms, in place (Y, C1, C2 -> R, G, B). The 16-bit
// variants keep their results to 16 bits.
void JP2_Format_Inverse_RCT(int32_t* c0, int32_t* c1, int32_t* c2, uint64_t count);
void JP2_Format_Inverse_RCT_Short(int16_t* c0, int16_t* c1, int16_t* c2, uint64_t count);
void JP2_Format_Inverse_ICT_Float(float* c0, float* c1, float* c2, uint64_t count);
void JP2_Format_Inverse_ICT_Fixed(int16_t* c0, int16_t* c1, int16_t* c2, uint64_t count);

// The component's sample format: magnitude of the bit depth (1..32), sign,
// guard bits, and the 1-bit stretch (an unsigned 1-bit sample becomes 0 or 255).
struct JP2_Sample_Format_S {
    unsigned depth;
    bool is_signed;
    unsigned guard_bits;
    bool stretch;
};

// Level shift and clamp into the component's range (signed values for a
// signed component). One per working path: reversible integers (either
// width, widened), irreversible floats, irreversible 16-bit fixed point.
void JP2_Format_Shift_Integer(const int32_t* in, uint64_t count, const JP2_Sample_Format_S* format,
                              int32_t* out);
void JP2_Format_Shift_Float(const float* in, uint64_t count, const JP2_Sample_Format_S* format,
                            int32_t* out);
void JP2_Format_Shift_Fixed(const int16_t* in, uint64_t count, const JP2_Sample_Format_S* format,
                            int32_t* out);

// The inverse colour transform, level shift and 1-byte cast of three lines
// in one pass: the bytes that JP2_Format_Inverse_ICT_Float (or _RCT_Short),
// then JP2_Format_Shift_Float (or _Integer) and JP2_Format_Cast give, for
// formats JP2_Format_Fusable_Bytes accepts (`floating`: the float path).
bool JP2_Format_Fusable_Bytes(const JP2_Sample_Format_S* format, bool floating);
void JP2_Format_ICT_Bytes_Float(const float* c0, const float* c1, const float* c2, uint64_t count,
                                const JP2_Sample_Format_S* const formats[3],
                                unsigned char* const out[3]);
void JP2_Format_RCT_Bytes_Short(const int16_t* c0, const int16_t* c1, const int16_t* c2,
                                uint64_t count, const JP2_Sample_Format_S* const formats[3],
                                unsigned char* const out[3]);

// Clamps to the component's range (0..255 with the stretch), after scaling.
void JP2_Format_Clamp(int32_t* samples, uint64_t count, const JP2_Sample_Format_S* format);

// Bytes per output sample: 1 up to 8 bits, 2 up to 16, else 4 (1 with the stretch).
unsigned JP2_Format_Output_Bytes(const JP2_Sample_Format_S* format);
// Writes each sample as 1, 2 or 4 bytes (low byte, low 16 bits, or all 32),
// little-endian, or big-endian when `big_endian`.
void JP2_Format_Cast(const int32_t* in, uint64_t count, unsigned bytes, bool big_endian,
                     unsigned char* out);

// Reduces `lines_used` lines of `in_width` samples to one line of
// `out_width`: input column j falls into output column j * out_width /
// in_width. Averaging: each row's bin mean (truncating), then a running
// mean over the rows. Subsampling (palette images): the first row only, the
// last sample of each bin. REQUIRES: 0 < out_width <= in_width, lines_used >= 1.
void JP2_Scale_Downwards(const int32_t* const* lines, int32_t* out, uint64_t in_width,
                         unsigned lines_used, uint64_t out_width, bool subsample);

// Output line i (0..factor-1) between line `prev` and line `cur`, each of
// `in_width` samples; writes in_width * factor samples, the last input
// column repeated.
void JP2_Scale_Upwards(const int32_t* prev, const int32_t* cur, int32_t* out, uint64_t in_width,
                       unsigned i, unsigned factor);
