// Inverse reversible and irreversible component transforms.
#include "transform/output_stage.h"

namespace {

// floor(v / 2^s) for any sign: >> on a signed value is an arithmetic shift.
int64_t floorShift(int64_t v, unsigned s) { return v >> s; }

}  // namespace

void JP2_Format_Inverse_RCT(int32_t* c0, int32_t* c1, int32_t* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t y0 = c0[i], y1 = c1[i], y2 = c2[i];
        const int64_t g = y0 - floorShift(y1 + y2, 2);
        c0[i] = static_cast<int32_t>(y2 + g);
        c1[i] = static_cast<int32_t>(g);
        c2[i] = static_cast<int32_t>(y1 + g);
    }
}

void JP2_Format_Inverse_RCT_Short(int16_t* c0, int16_t* c1, int16_t* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const int32_t y0 = c0[i], y1 = c1[i], y2 = c2[i];
        const int32_t g = y0 - ((y1 + y2) >> 2);
        c0[i] = static_cast<int16_t>(y2 + g);
        c1[i] = static_cast<int16_t>(g);
        c2[i] = static_cast<int16_t>(y1 + g);
    }
}

void JP2_Format_Inverse_ICT_Float(float* c0, float* c1, float* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const float y = c0[i], cb = c1[i], cr = c2[i];
        c0[i] = y + 1.402f * cr;
        c1[i] = y - 0.34413f * cb - 0.71414f * cr;
        c2[i] = y + 1.772f * cb;
    }
}

void JP2_Format_Inverse_ICT_Fixed(int16_t* c0, int16_t* c1, int16_t* c2, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t y = c0[i], cb = c1[i], cr = c2[i];
        c0[i] = static_cast<int16_t>(y + floorShift(91881 * cr + 32768, 16));
        c1[i] = static_cast<int16_t>(y + floorShift(32768 - 22553 * cb - 46802 * cr, 16));
        c2[i] = static_cast<int16_t>(y + floorShift(116130 * cb + 32768, 16));
    }
}
