// Small shared utilities: version, byte order, divisors and the geometry of
// the wavelet levels of a tile-component with any origin parity.
#pragma once

#include <cstdint>

struct JP2_Level_Geometry_S {
    uint64_t width;
    uint64_t height;
    uint64_t low;   // low-pass columns one horizontal split produces
    uint64_t high;  // high-pass columns
    uint8_t x0_parity, x1_parity, y0_parity, y1_parity;
    uint64_t height_plus_origin;  // full-size entry only: height + (y0 mod 2^L)
};

int JP2_Common_Get_Native_Byte_Order();
int JP2_Common_SIMD_Support();
int64_t JP2_Common_GCD(int64_t a, int64_t b);
uint64_t JP2_Common_GCD_UL64(uint64_t a, uint64_t b);
int64_t JP2_Common_LCM(int64_t a, int64_t b);

// Fills levels + 1 entries, from the full size (entry 0) down. REQUIRES: levels <= 32.
long JP2_Common_Calc_Widths_Heights(uint64_t width, uint64_t height, uint64_t x0, uint64_t y0,
                                    unsigned levels, JP2_Level_Geometry_S* entries);
