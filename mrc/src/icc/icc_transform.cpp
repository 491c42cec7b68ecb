// Tone tables, the sRGB encodings and the per-row processing of the grey and
// matrix transforms.
#include "icc/icc_transform.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace mrc::icc {

namespace {

// The sRGB transfer function's two segments, scaled to 8 bits (12.92 * 255;
// 1.055 * 255 and 0.055 * 255).
constexpr double kLinearSlope = 3294.6;
// Highest linear value on the straight segment, where it gives 0.0031308 * 3294.6 = 10.31, rounded
// to 10.
constexpr double kLinearLimit = 0.0031308;
// At 1.0 the power segment gives 269.025 - 14.025 = 255, the top of the 8-bit range.
constexpr double kPowerScale = 269.025;
constexpr double kPowerOffset = 14.025;
constexpr double kInverseGamma = 0.4166666666666667;
// The linear segment over a 12-bit input (12.92 * 255 / 4095).
constexpr double kLinearSlope12 = 0.8045421245421245;
// First 12-bit index past the limit: 12 / 4095 = 0.00293 is below 0.0031308 and 13 / 4095 =
// 0.00317 is above it. Both encode to 10, so the join has no step.
constexpr int kLinearEnd12 = 13;

// D50 XYZ to linear sRGB.
constexpr double kXYZToSRGB[3][3] = {
    {3.1337, -1.6173, -0.4907}, {-0.9785, 1.9162, 0.0334}, {0.0720, -0.2290, 1.4056}};

// Adding 0.5 before the floor rounds to nearest. Near zero the result is negative (0 gives -14),
// so a caller must clamp it or stay above the linear limit.
int EncodePower(double linear) {
    return static_cast<int>(
        std::floor(std::pow(linear, kInverseGamma) * kPowerScale - kPowerOffset + 0.5));
}

// The sample at `index` of a channel, clamped to 0..maxValue.
uint32_t ClampedSample(const ICC_Channel_Desc_S& channel, uint64_t index, uint32_t maxValue) {
    const auto* bytes = static_cast<const unsigned char*>(channel.in) + index * channel.sampleStep;
    long value;
    if (channel.bytesPerSample == 2) {
        uint16_t raw;
        // Copied bytewise because a 2-byte sample may lie at an odd address.
        __builtin_memcpy(&raw, bytes, 2);
        value = channel.isSigned ? static_cast<int16_t>(raw) : raw;
    } else {
        value = channel.isSigned ? static_cast<signed char>(*bytes) : *bytes;
    }
    // Keeps the result usable as an index into a table of maxValue + 1 entries: -5 gives 0, and
    // 300 with a maximum of 255 gives 255.
    if (value < 0) return 0;
    return static_cast<unsigned long>(value) > maxValue ? maxValue : static_cast<uint32_t>(value);
}

unsigned char* OutputSample(const ICC_Channel_Desc_S& channel, uint64_t index) {
    return static_cast<unsigned char*>(channel.out) + index * channel.sampleStep;
}

}  // namespace

void CreateLUTFP(const CurveView& curve, int size, float* table) {
    // Dividing by size - 1 puts the last entry exactly at x = 1.
    const double last = size - 1;
    for (int i = 0; i < size; ++i) {
        const double x = i / last;
        if (curve.count == 0) {
            table[i] = static_cast<float>(x);
        } else if (curve.count == 1) {
            // A single entry is a gamma in 8.8 fixed point: 0x0200 = 512 gives 512 / 256 = 2.0.
            table[i] = static_cast<float>(std::pow(x, ReadBE16(curve.entries) / 256.0));
        } else {
            // Stretches the curve's entries over the table so that both ends meet. With 3 entries
            // and size 256, i = 51 gives p = 51 * 2 / 255 = 0.4, a value 0.4 of the way from entry
            // 0 to entry 1. At a whole p, low equals high and the entry itself is used.
            const double p = i * (curve.count - 1.0) / last;
            const auto low = static_cast<uint32_t>(std::floor(p));
            const auto high = static_cast<uint32_t>(std::ceil(p));
            const double a = ReadBE16(curve.entries + 2 * low);
            const double b = ReadBE16(curve.entries + 2 * high);
            table[i] = static_cast<float>((a + (b - a) * (p - low)) / 65535.0);
        }
    }
}

void PrepareMonochromeTosRGB(const ICC_Restricted_Profile_S& profile,
                             ICC_Mono_Transform_S* transform) {
    float tone[kTableSize];
    CreateLUTFP(profile.curves[0], kTableSize, tone);
    // The linear segment serves only the leading run of dark inputs.
    bool linear = true;
    for (int i = 0; i < kTableSize; ++i) {
        const double y = tone[i];
        linear = linear && y <= kLinearLimit;
        const int value =
            linear ? static_cast<int>(std::floor(y * kLinearSlope + 0.5)) : EncodePower(y);
        // A curve that falls back into the dark after rising would give a
        // negative power-segment value; clamp it rather than wrap to white.
        transform->table[i] =
            static_cast<unsigned char>(value < 0 ? 0 : (value > 255 ? 255 : value));
    }
    transform->maxIndex = kTableSize - 1;
}

long PrepareMatrixTosRGB(const ICC_Restricted_Profile_S& profile, uint64_t width,
                         ICC_Matrix_Transform_S* transform) {
    for (int c = 0; c < 3; ++c) CreateLUTFP(profile.curves[c], kTableSize, transform->tone[c]);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            // Takes one colorant, with 65536 standing for 1.0, from XYZ to linear sRGB. The factor
            // 4095 below makes a pixel's dot product with tones of 0..1 land directly on an index
            // of `encoding`.
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += kXYZToSRGB[row][k] * (profile.colorants[column][k] / 65536.0);
            transform->matrix[row][column] = static_cast<float>(sum * 4095.0);
        }
    for (int i = 0; i < kEncodingSize; ++i) {
        // No clamp is needed: the power segment starts above its limit, and index 4095 encodes to
        // 255.
        const int value = i < kLinearEnd12 ? static_cast<int>(std::floor(i * kLinearSlope12 + 0.5))
                                           : EncodePower(i / 4095.0);
        transform->encoding[i] = static_cast<unsigned char>(value);
    }
    if (width > SIZE_MAX / sizeof(float)) return -1;
    for (int c = 0; c < 3; ++c) {
        transform->work[c] = new (std::nothrow) float[width == 0 ? 1 : width];
        if (transform->work[c] == nullptr) {
            ReleaseMatrixTransform(transform);
            return -1;
        }
        transform->maxIndex[c] = kTableSize - 1;
    }
    // Set last, because ProcessMatrixTosRGB accepts rows of up to this many pixels.
    transform->width = width;
    return 0;
}

void ReleaseMatrixTransform(ICC_Matrix_Transform_S* transform) {
    for (auto& row : transform->work) {
        // Nulling each row lets a release be repeated, and lets a half-finished prepare call this.
        delete[] row;
        row = nullptr;
    }
    transform->width = 0;
}

long ProcessMonochromeTosRGB(const ICC_Mono_Transform_S& transform, const ICC_Channel_Desc_S& in,
                             ICC_Channel_Desc_S* out, uint64_t count) {
    if (out->bytesPerSample != 1 || in.maxValue != transform.maxIndex) return -1;
    for (uint64_t i = 0; i < count; ++i)
        *OutputSample(*out, i) = transform.table[ClampedSample(in, i, transform.maxIndex)];
    out->maxValue = 255;
    return 0;
}

long ProcessMatrixTosRGB(ICC_Matrix_Transform_S* transform, const ICC_Channel_Desc_S in[3],
                         ICC_Channel_Desc_S out[3], uint64_t count) {
    if (count > transform->width) return -1;
    for (int c = 0; c < 3; ++c)
        if (out[c].bytesPerSample != 1 || in[c].maxValue != transform->maxIndex[c]) return -1;
    // All inputs are read before any output is written, so a row may convert in place.
    for (int c = 0; c < 3; ++c)
        for (uint64_t i = 0; i < count; ++i)
            transform->work[c][i] =
                transform->tone[c][ClampedSample(in[c], i, transform->maxIndex[c])];
    for (uint64_t i = 0; i < count; ++i) {
        const float r = transform->work[0][i];
        const float g = transform->work[1][i];
        const float b = transform->work[2][i];
        for (int c = 0; c < 3; ++c) {
            const float* m = transform->matrix[c];
            long v = static_cast<long>(std::floor(m[0] * r + m[1] * g + m[2] * b + 0.5f));
            // Colours outside sRGB go to the nearest end of the table: -20 becomes 0 and 4200
            // becomes 4095.
            v = v < 0 ? 0 : (v > kEncodingSize - 1 ? kEncodingSize - 1 : v);
            *OutputSample(out[c], i) = transform->encoding[v];
        }
    }
    for (int c = 0; c < 3; ++c) {
        out[c].maxValue = 255;
        out[c].isSigned = false;
    }
    return 0;
}

}  // namespace mrc::icc
