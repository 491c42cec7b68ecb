// Colour conversions of interleaved pixel lines. Every function reads a whole
// pixel before writing it, so source and destination may be the same line.
#include <cmath>
#include <cstdint>

#include "mrc/mrc.h"

namespace {

constexpr unsigned char ClampByte(long value) {
    return static_cast<unsigned char>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

unsigned char RoundClamp(double value) {
    value += 0.5;
    if (value < 0) return 0;
    if (value > 255) return 255;
    return static_cast<unsigned char>(value);
}

// RGB to YUV by table: Y = (306 R + 601 G + 117 B) >> 10, U from B - Y and V
// from R - Y (V's quotient truncates toward zero, then clamps), with no
// branch or division per pixel.
struct YuvTables {
    int32_t red[256] = {}, green[256] = {}, blue[256] = {};
    unsigned char u[511] = {}, v[511] = {};  // by difference + 255
    constexpr YuvTables() {
        for (int32_t c = 0; c < 256; ++c) {
            red[c] = 306 * c;
            green[c] = 601 * c;
            blue[c] = 117 * c;
        }
        for (long d = -255; d <= 255; ++d) {
            u[d + 255] = static_cast<unsigned char>((d * 504 + 130048) >> 10);  // 1..252
            v[d + 255] = ClampByte(d * 898 / 1024 + 127);
        }
    }
};
constexpr YuvTables kYuvTables;

// YUV to RGB by table. A channel is the clamped quotient of 1024 Y + k over
// 1024, truncated; every negative sum gives 0 either way, so the floor works
// as well, and the floor of 1024 Y + k is Y plus the floor of k / 1024.
struct RgbTables {
    static constexpr int kZero = 384;  // clamp[kZero + x] is x clamped to 0..255
    int16_t red_v[256] = {}, blue_u[256] = {};
    int32_t green_u[256] = {}, green_v[256] = {};
    unsigned char clamp[1024] = {};
    constexpr RgbTables() {
        for (long c = 0; c < 256; ++c) {
            red_v[c] = static_cast<int16_t>((1163 * (c - 127)) >> 10);
            blue_u[c] = static_cast<int16_t>((2090 * (c - 127)) >> 10);
            green_u[c] = static_cast<int32_t>(-406 * (c - 127));
            green_v[c] = static_cast<int32_t>(-592 * (c - 127));
        }
        for (long x = 0; x < 1024; ++x) clamp[x] = ClampByte(x - kZero);
    }
};
constexpr RgbTables kRgbTables;

}  // namespace

long JPM_Misc_RGB_to_YUV(const unsigned char* src, unsigned char* dst, uint64_t n) {
    const YuvTables& t = kYuvTables;
    for (uint64_t i = 0; i < 3 * n; i += 3) {
        const int r = src[i], g = src[i + 1], b = src[i + 2];
        const int y = (t.red[r] + t.green[g] + t.blue[b]) >> 10;
        dst[i] = static_cast<unsigned char>(y);
        dst[i + 1] = t.u[b - y + 255];
        dst[i + 2] = t.v[r - y + 255];
    }
    return 0;
}

long JPM_Misc_YUV_to_RGB(const unsigned char* src, unsigned char* dst, uint64_t n) {
    const RgbTables& t = kRgbTables;
    for (uint64_t i = 0; i < 3 * n; i += 3) {
        const int y = src[i] + RgbTables::kZero, u = src[i + 1], v = src[i + 2];
        dst[i] = t.clamp[y + t.red_v[v]];
        dst[i + 1] = t.clamp[y + ((t.green_u[u] + t.green_v[v]) >> 10)];
        dst[i + 2] = t.clamp[y + t.blue_u[u]];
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
