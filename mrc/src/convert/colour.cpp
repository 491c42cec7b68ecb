// Colour conversions of interleaved pixel lines. Every function reads a whole
// pixel before writing it, so source and destination may be the same line.
#include <cmath>

#include "mrc/mrc.h"

namespace {

unsigned char ClampByte(long value) {
    return static_cast<unsigned char>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// A YUV-to-RGB sum over 1024: truncates toward zero, so every sum down to
// -1023 already gives 0.
unsigned char FromFixed(long sum) { return ClampByte(sum / 1024); }

unsigned char RoundClamp(double value) {
    value += 0.5;
    if (value < 0) return 0;
    if (value > 255) return 255;
    return static_cast<unsigned char>(value);
}

}  // namespace

long JPM_Misc_RGB_to_YUV(const unsigned char* src, unsigned char* dst, uint64_t n) {
    for (uint64_t i = 0; i < 3 * n; i += 3) {
        const long r = src[i], g = src[i + 1], b = src[i + 2];
        const long y = (306 * r + 601 * g + 117 * b) >> 10;
        dst[i] = static_cast<unsigned char>(y);
        dst[i + 1] = static_cast<unsigned char>(((b - y) * 504 + 130048) >> 10);  // 1..252
        dst[i + 2] = ClampByte((r - y) * 898 / 1024 + 127);
    }
    return 0;
}

long JPM_Misc_YUV_to_RGB(const unsigned char* src, unsigned char* dst, uint64_t n) {
    for (uint64_t i = 0; i < 3 * n; i += 3) {
        const long y = 1024L * src[i], u = src[i + 1] - 127L, v = src[i + 2] - 127L;
        dst[i] = FromFixed(y + 1163 * v);
        dst[i + 1] = FromFixed(y - 406 * u - 592 * v);
        dst[i + 2] = FromFixed(y + 2090 * u);
    }
    return 0;
}

long JPM_Misc_sRGB_YCC_to_sRGB(const unsigned char* src, unsigned char* dst, uint64_t n) {
    for (uint64_t i = 0; i < 3 * n; i += 3) {
        const double y = src[i], cb = src[i + 1] - 128.0, cr = src[i + 2] - 128.0;
        dst[i] = RoundClamp(y + 1.402 * cr);
        dst[i + 1] = RoundClamp(y - 0.34413 * cb - 0.71414 * cr);
        dst[i + 2] = RoundClamp(y + 1.772 * cb);
    }
    return 0;
}

// Both expansions run from the last pixel back, so that dst may equal src.
long JPM_Misc_sGrey_to_sRGB(const unsigned char* src, unsigned char* dst, uint64_t n) {
    for (uint64_t i = n; i-- > 0;) {
        const unsigned char g = src[i];
        dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = g;
    }
    return 0;
}

long JPM_Misc_sGrey_to_LAB(const unsigned char* src, unsigned char* dst, uint64_t n) {
    for (uint64_t i = n; i-- > 0;) {
        const unsigned char g = src[i];
        dst[3 * i] = g;
        dst[3 * i + 1] = dst[3 * i + 2] = 0;
    }
    return 0;
}

long JPM_Misc_ICC_1_to_sGrey(const unsigned char* src, unsigned char* dst,
                             JPM_ICC_Restricted_S* transform, uint64_t n) {
    return JPM_ICC_Restricted_to_Grey(transform, src, dst, n) == 0 ? 0 : JPM_ERROR_INVALID_ARGUMENT;
}

long JPM_Misc_ICC_3_to_sRGB(const unsigned char* src, unsigned char* dst,
                            JPM_ICC_Restricted_S* transform, uint64_t n) {
    const long status =
        JPM_ICC_Restricted_to_RGB(transform, src, src + 1, src + 2, dst, dst + 1, dst + 2, n);
    return status == 0 ? 0 : JPM_ERROR_INVALID_ARGUMENT;
}
