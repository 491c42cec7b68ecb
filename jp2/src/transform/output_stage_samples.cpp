// Level shift, clamping and casting of decoded lines.
#include <cmath>

#include "transform/output_stage.h"

namespace {

struct Range {
    int64_t low, high;  // the component's values
    int64_t offset;     // 2^(B-1) for unsigned components, 0 for signed ones
};

Range rangeOf(const JP2_Sample_Format_S* f) {
    const unsigned b = f->depth < 1 ? 1 : (f->depth > 32 ? 32 : f->depth);
    const int64_t half = int64_t{1} << (b - 1);
    if (f->is_signed) return {-half, half - 1, 0};
    return {0, (int64_t{1} << b) - 1, half};
}

int32_t clampTo(int64_t v, const Range& r) {
    return static_cast<int32_t>(v < r.low ? r.low : (v > r.high ? r.high : v));
}

// The 1-bit stretch applies to the shifted value.
int32_t finish(int64_t h, const JP2_Sample_Format_S* f, const Range& r) {
    const int32_t v = clampTo(h, r);
    return f->stretch ? (v != 0 ? 255 : 0) : v;
}

// NaN and infinities of damaged data end at the range's edges.
int64_t clampDouble(double v, const Range& r) {
    if (!(v >= static_cast<double>(r.low))) return r.low;
    if (!(v <= static_cast<double>(r.high))) return r.high;
    return static_cast<int64_t>(v);
}

}  // namespace

void JP2_Format_Shift_Integer(const int32_t* in, uint64_t count, const JP2_Sample_Format_S* format,
                              int32_t* out) {
    const Range r = rangeOf(format);
    for (uint64_t i = 0; i < count; ++i) out[i] = finish(int64_t{in[i]} + r.offset, format, r);
}

void JP2_Format_Shift_Float(const float* in, uint64_t count, const JP2_Sample_Format_S* format,
                            int32_t* out) {
    const Range r = rangeOf(format);
    const int g = 32 - static_cast<int>(format->guard_bits) - static_cast<int>(format->depth);
    const double unit = std::ldexp(1.0, g);
    if (g > 0 && !format->stretch && format->depth <= 16) {
        // The same value as below, in a loop the compiler vectorises: dividing
        // by a power of two is exact, and clamping to whole bounds before
        // rounding down gives what rounding down first and clamping gives.
        const double offset = static_cast<double>(r.offset) * unit, half = unit / 2;
        const double scale = 1.0 / unit;
        const auto low = static_cast<double>(r.low), high = static_cast<double>(r.high);
        for (uint64_t i = 0; i < count; ++i) {
            double h = (static_cast<double>(in[i]) + offset + half) * scale;
            h = h >= low ? h : low;  // NaN ends at the low edge
            h = h <= high ? h : high;
            const auto t = static_cast<int32_t>(h);
            out[i] = static_cast<double>(t) > h ? t - 1 : t;
        }
        return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        double h;
        if (g > 0) {
            // (x - x0) / 2^g with x0 = -(offset * 2^g) - 2^(g-1), rounded down: the
            // nearest value, negative values of signed components included.
            h = std::floor(
                (static_cast<double>(in[i]) + static_cast<double>(r.offset) * unit + unit / 2) /
                unit);
        } else {
            h = std::trunc(static_cast<double>(in[i]) / unit) + static_cast<double>(r.offset);
        }
        out[i] = format->stretch ? (clampDouble(h, r) != 0 ? 255 : 0)
                                 : static_cast<int32_t>(clampDouble(h, r));
    }
}

void JP2_Format_Shift_Fixed(const int16_t* in, uint64_t count, const JP2_Sample_Format_S* format,
                            int32_t* out) {
    const Range r = rangeOf(format);
    const int shift = 11 - static_cast<int>(format->guard_bits) - static_cast<int>(format->depth);
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t x = in[i];
        int64_t h;
        if (shift > 0)
            h = ((x + (int64_t{1} << (shift - 1))) >> shift) + r.offset;
        else
            h = x * (int64_t{1} << (-shift > 30 ? 30 : -shift)) + r.offset;
        out[i] = finish(h, format, r);
    }
}

void JP2_Format_Clamp(int32_t* samples, uint64_t count, const JP2_Sample_Format_S* format) {
    const Range r = format->stretch ? Range{0, 255, 0} : rangeOf(format);
    for (uint64_t i = 0; i < count; ++i) samples[i] = clampTo(samples[i], r);
}

unsigned JP2_Format_Output_Bytes(const JP2_Sample_Format_S* format) {
    if (format->stretch || format->depth <= 8) return 1;
    return format->depth <= 16 ? 2 : 4;
}

void JP2_Format_Cast(const int32_t* in, uint64_t count, unsigned bytes, bool big_endian,
                     unsigned char* out) {
    if (bytes == 1) {
        for (uint64_t i = 0; i < count; ++i)
            out[i] = static_cast<unsigned char>(static_cast<uint32_t>(in[i]));
        return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const auto v = static_cast<uint32_t>(in[i]);
        unsigned char* o = out + i * bytes;
        for (unsigned k = 0; k < bytes; ++k) {
            const unsigned byte = big_endian ? bytes - 1 - k : k;
            o[k] = static_cast<unsigned char>(v >> (8 * byte));
        }
    }
}
