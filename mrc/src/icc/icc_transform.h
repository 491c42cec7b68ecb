// Grey and matrix transforms of restricted profiles to sRGB-encoded 8-bit
// samples, and the channel descriptors that say how a row's samples lie.
#pragma once

#include <cstdint>

#include "icc/icc_parse.h"

namespace mrc::icc {

constexpr int kTableSize = 256;
constexpr int kEncodingSize = 4096;

// One channel of a row: samples of 1 or 2 bytes (host order), `sampleStep`
// bytes apart. `maxValue` must equal the transform's table maximum (255).
struct ICC_Channel_Desc_S {
    const void* in = nullptr;  // first sample of an input channel
    void* out = nullptr;       // first sample of an output channel
    uint64_t sampleStep = 1;
    uint64_t rowStep = 0;
    int bytesPerSample = 1;
    uint32_t maxValue = 255;
    bool isSigned = false;
};

struct ICC_Mono_Transform_S {
    unsigned char table[kTableSize];
    uint32_t maxIndex = kTableSize - 1;
};

struct ICC_Matrix_Transform_S {
    float tone[3][kTableSize];
    float matrix[3][3];  // rows R, G, B by columns red, green, blue; scaled by 4095
    unsigned char encoding[kEncodingSize];
    float* work[3] = {};  // linear red, green, blue of one row
    uint64_t width = 0;
    uint32_t maxIndex[3] = {kTableSize - 1, kTableSize - 1, kTableSize - 1};
};

// `size` values of the curve over 0..1, in single precision.
void CreateLUTFP(const CurveView& curve, int size, float* table);

// Tables of a grey transform from the grey (or red) curve.
void PrepareMonochromeTosRGB(const ICC_Restricted_Profile_S& profile,
                             ICC_Mono_Transform_S* transform);

// Tables of a matrix transform and work rows of `width` pixels; -1 when the
// rows cannot be allocated. Release with ReleaseMatrixTransform.
long PrepareMatrixTosRGB(const ICC_Restricted_Profile_S& profile, uint64_t width,
                         ICC_Matrix_Transform_S* transform);
void ReleaseMatrixTransform(ICC_Matrix_Transform_S* transform);

// `count` samples of one row; -1 when the descriptors do not fit the transform.
long ProcessMonochromeTosRGB(const ICC_Mono_Transform_S& transform, const ICC_Channel_Desc_S& in,
                             ICC_Channel_Desc_S* out, uint64_t count);

// `count` pixels of one row; -1 when the count exceeds the prepared width or
// the descriptors do not fit the transform.
long ProcessMatrixTosRGB(ICC_Matrix_Transform_S* transform, const ICC_Channel_Desc_S in[3],
                         ICC_Channel_Desc_S out[3], uint64_t count);

}  // namespace mrc::icc
