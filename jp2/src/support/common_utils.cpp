/*
 * Supplies fixed version and platform answers, integer divisors by Euclid's algorithm, and the
 * sizes of the wavelet levels of a region, found by halving it while its origin is tracked. The
 * functions keep no shared state.
 */
#include "support/common_utils.h"

#include "jp2/jp2.h"

long JP2_Common_Get_Library_Version(long* major, long* build, const char** text,
                                    unsigned char* flag) {
    if (!major || !build || !text || !flag) return JP2_ERR_NULL_ARGUMENT;
    *major = 2;
    *build = 23;
    *text = "v2.1.00.23 (September 2018)";
    *flag = 0;
    return JP2_OK;
}

int JP2_Common_Get_Native_Byte_Order() { return 0; }

int JP2_Common_SIMD_Support() { return 0; }

int64_t JP2_Common_GCD(int64_t a, int64_t b) {
    while (b != 0) {
        int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

uint64_t JP2_Common_GCD_UL64(uint64_t a, uint64_t b) {
    while (b != 0) {
        uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

int64_t JP2_Common_LCM(int64_t a, int64_t b) {
    // The divisor is zero only when both inputs are zero, and that case returns 0 instead of
    // dividing by it.
    int64_t g = JP2_Common_GCD(a, b);
    return g == 0 ? 0 : a * b / g;
}

long JP2_Common_Calc_Widths_Heights(uint64_t width, uint64_t height, uint64_t x0, uint64_t y0,
                                    unsigned levels, JP2_Level_Geometry_S* entries) {
    if (!entries) return JP2_ERR_NULL_ARGUMENT;
    if (levels > 32) return JP2_ERR_INTERNAL;
    const uint64_t originY = y0;
    uint64_t w = width, h = height;
    for (unsigned l = 0; l <= levels; ++l) {
        JP2_Level_Geometry_S& e = entries[l];
        e.width = w;
        e.height = h;
        e.x0_parity = static_cast<uint8_t>(x0 & 1);
        e.x1_parity = static_cast<uint8_t>((x0 + w) & 1);
        e.y0_parity = static_cast<uint8_t>(y0 & 1);
        e.y1_parity = static_cast<uint8_t>((y0 + h) & 1);
        if (w == 0) {
            e.low = e.high = 0;
        } else if ((x0 & 1) == 0) {
            // Low-pass samples sit on even coordinates, so an even origin gives them the extra
            // column when the width is odd.
            e.low = (w + 1) / 2;
            e.high = w / 2;
        } else {
            // An odd origin starts on a high-pass column: x0 = 3 and w = 5 cover columns 3 to 7,
            // giving high = 3 and low = 2.
            e.high = (w - 1) / 2 + 1;
            e.low = w / 2;  // ceil((w - 1) / 2)
        }
        e.height_plus_origin = 0;
        uint64_t nextW = (x0 & 1) == 0 ? (w + 1) / 2 : w / 2;
        uint64_t nextH = (y0 & 1) == 0 ? (h + 1) / 2 : h / 2;
        x0 = x0 / 2 + (x0 & 1);
        y0 = y0 / 2 + (y0 & 1);
        w = nextW;
        h = nextH;
    }
    // The loop has halved y0 by now, hence the saved originY. With 2 levels, height 10 and y0 = 5,
    // the result is 10 + (5 & 3) = 11.
    const uint64_t mask = (uint64_t{1} << levels) - 1;  // levels <= 32
    entries[0].height_plus_origin = entries[0].height + (originY & mask);
    return JP2_OK;
}
