// Inverse reversible and irreversible component transforms.
#include <cmath>

#include "transform/output_stage.h"

namespace {

// floor(v / 2^s) for any sign: >> on a signed value is an arithmetic shift.
int64_t floorShift(int64_t v, unsigned s) { return v >> s; }

}  // namespace

void JP2_Format_Inverse_RCT(int32_t* c0, int32_t* c1, int32_t* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t y0 = c0[i], y1 = c1[i], y2 = c2[i];
        // The forward transform's first output equals g + floor((y1 + y2) / 4), so subtracting the
        // same floor recovers g exactly; truncating towards zero would break this for negative
        // sums. For 57, -20, 50: g = 57 - (30 >> 2) = 50, then 100 and 30 follow.
        const int64_t g = y0 - floorShift(y1 + y2, 2);
        c0[i] = static_cast<int32_t>(y2 + g);
        c1[i] = static_cast<int32_t>(g);
        c2[i] = static_cast<int32_t>(y1 + g);
    }
}

void JP2_Format_Inverse_RCT_Short(int16_t* c0, int16_t* c1, int16_t* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        // Widening to 32 bits keeps the sums of 16-bit values from overflowing; the casts below
        // then keep only the low 16 bits.
        const int32_t y0 = c0[i], y1 = c1[i], y2 = c2[i];
        const int32_t g = y0 - ((y1 + y2) >> 2);
        c0[i] = static_cast<int16_t>(y2 + g);
        c1[i] = static_cast<int16_t>(g);
        c2[i] = static_cast<int16_t>(y1 + g);
    }
}

void JP2_Format_Inverse_ICT_Float(float* c0, float* c1, float* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        // The line is overwritten in place, so all three values are read before the first store.
        const float y = c0[i], cb = c1[i], cr = c2[i];
        c0[i] = y + 1.402f * cr;
        c1[i] = y - 0.34413f * cb - 0.71414f * cr;
        c2[i] = y + 1.772f * cb;
    }
}

void JP2_Format_Inverse_ICT_Fixed(int16_t* c0, int16_t* c1, int16_t* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        // 64 bits are needed: 91881 times a full-range 16-bit value already exceeds 32 bits.
        const int64_t y = c0[i], cb = c1[i], cr = c2[i];
        // The factors are 1.402, 0.34413, 0.71414 and 1.772 times 65536, rounded to nearest by the
        // 32768. For cr = 100 the red term is 9220868 >> 16 = 140. Green sums both products before
        // the shift, so it is rounded once.
        c0[i] = static_cast<int16_t>(y + floorShift(91881 * cr + 32768, 16));
        c1[i] = static_cast<int16_t>(y + floorShift(32768 - 22553 * cb - 46802 * cr, 16));
        c2[i] = static_cast<int16_t>(y + floorShift(116130 * cb + 32768, 16));
    }
}

namespace {

// What JP2_Format_Shift_Float's vectorised loop does to one sample, with
// its constants made once.
struct FloatShift {
    double offset, half, scale, low, high;
    // With 2 guard bits and an unsigned depth of 8, unit is 2^22, offset 128 * 2^22 and the range
    // 0 to 255. Because unit is a power of two, multiplying by scale is as exact as dividing.
    explicit FloatShift(const JP2_Sample_Format_S* f) {
        const int g = 32 - static_cast<int>(f->guard_bits) - static_cast<int>(f->depth);
        const double unit = std::ldexp(1.0, g);
        const int64_t middle = f->is_signed ? 0 : int64_t{1} << (f->depth - 1);
        offset = static_cast<double>(middle) * unit;
        half = unit / 2;
        scale = 1.0 / unit;
        low = f->is_signed ? -static_cast<double>(int64_t{1} << (f->depth - 1)) : 0.0;
        high = f->is_signed ? static_cast<double>((int64_t{1} << (f->depth - 1)) - 1)
                            : static_cast<double>((int64_t{1} << f->depth) - 1);
    }
    // For the format above, 100 * 2^22 gives h = 100 + 128 + 0.5 = 228.5 and the byte 228.
    unsigned char operator()(float v) const {
        double h = (static_cast<double>(v) + offset + half) * scale;
        // A NaN fails this comparison and becomes low. Both clamps must come before the cast, as
        // converting an out-of-range double to an integer is undefined.
        h = h >= low ? h : low;
        h = h <= high ? h : high;
        const auto t = static_cast<int32_t>(h);
        // The cast truncated towards zero, so a negative fraction is lowered by one to get the
        // floor: -2.5 gives t = -2, then -3, stored as byte 253.
        return static_cast<unsigned char>(
            static_cast<uint32_t>(static_cast<double>(t) > h ? t - 1 : t));
    }
};

// JP2_Format_Shift_Integer without the stretch, then the low byte.
struct IntegerShift {
    int32_t offset, low, high;
    // Depth 8 gives offset 128 and range 0 to 255 when unsigned, offset 0 and range -128 to 127
    // when signed.
    explicit IntegerShift(const JP2_Sample_Format_S* f) {
        const int32_t middle = int32_t{1} << (f->depth - 1);
        offset = f->is_signed ? 0 : middle;
        low = f->is_signed ? -middle : 0;
        high = f->is_signed ? middle - 1 : 2 * middle - 1;
    }
    unsigned char operator()(int16_t v) const {
        int32_t h = int32_t{v} + offset;
        h = h < low ? low : (h > high ? high : h);
        return static_cast<unsigned char>(static_cast<uint32_t>(h));
    }
};

}  // namespace

bool JP2_Format_Fusable_Bytes(const JP2_Sample_Format_S* f, bool floating) {
    // The fused loops have no stretch step and store one byte per sample, so these formats must
    // take the separate kernels.
    if (f->stretch || f->depth < 1 || f->depth > 8) return false;
    // The float shift's fast form needs a positive scale exponent.
    return !floating || 32 - static_cast<int>(f->guard_bits) - static_cast<int>(f->depth) > 0;
}

// One loop per output component (each reads the one or two inputs it
// needs), so that each vectorises.
void JP2_Format_ICT_Bytes_Float(const float* c0, const float* c1, const float* c2, uint64_t count,
                                const JP2_Sample_Format_S* const formats[3],
                                unsigned char* const out[3]) {
    const FloatShift s0(formats[0]), s1(formats[1]), s2(formats[2]);
    unsigned char *o0 = out[0], *o1 = out[1], *o2 = out[2];
    // Each expression repeats the one in JP2_Format_Inverse_ICT_Float, in float, so that the bytes
    // agree. The inputs stay untouched, which lets the later loops read them again.
    for (uint64_t i = 0; i < count; ++i) o0[i] = s0(c0[i] + 1.402f * c2[i]);
    for (uint64_t i = 0; i < count; ++i) o1[i] = s1(c0[i] - 0.34413f * c1[i] - 0.71414f * c2[i]);
    for (uint64_t i = 0; i < count; ++i) o2[i] = s2(c0[i] + 1.772f * c1[i]);
}

void JP2_Format_RCT_Bytes_Short(const int16_t* c0, const int16_t* c1, const int16_t* c2,
                                uint64_t count, const JP2_Sample_Format_S* const formats[3],
                                unsigned char* const out[3]) {
    const IntegerShift s0(formats[0]), s1(formats[1]), s2(formats[2]);
    unsigned char *o0 = out[0], *o1 = out[1], *o2 = out[2];
    // Red and blue both build on green, so each loop recomputes it from the unmodified inputs
    // instead of storing a temporary line.
    const auto green = [&](uint64_t i) { return int32_t{c0[i]} - ((int32_t{c1[i]} + c2[i]) >> 2); };
    // The cast to 16 bits repeats the wrap of JP2_Format_Inverse_RCT_Short and must precede the
    // clamp: 40000 wraps to -25536 and ends at the low edge, not the high one.
    for (uint64_t i = 0; i < count; ++i) o0[i] = s0(static_cast<int16_t>(c2[i] + green(i)));
    for (uint64_t i = 0; i < count; ++i) o1[i] = s1(static_cast<int16_t>(green(i)));
    for (uint64_t i = 0; i < count; ++i) o2[i] = s2(static_cast<int16_t>(c1[i] + green(i)));
}
