// Significance (zero-coding) and sign-coding context tables of the tier-1
// coders. Neighbourhood bits: 3 and 4 horizontal, 1 and 6 vertical, 0, 2, 5
// and 7 diagonal.
#include "coding/coding_structures.h"

namespace {

struct Neighbours {
    unsigned h, v, d;
};

Neighbours count(unsigned pattern) {
    auto bit = [pattern](unsigned i) { return (pattern >> i) & 1U; };
    return {bit(3) + bit(4), bit(1) + bit(6), bit(0) + bit(2) + bit(5) + bit(7)};
}

// Context for LL and LH bands, whose horizontal neighbours dominate; HL swaps h and v.
uint8_t contextLowHigh(unsigned h, unsigned v, unsigned d) {
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : static_cast<uint8_t>(d);
}

uint8_t contextDiagonal(unsigned hv, unsigned d) {
    if (d >= 3) return 8;
    if (d == 2) return hv >= 1 ? 7 : 6;
    if (d == 1) return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
    return hv >= 2 ? 2 : static_cast<uint8_t>(hv);
}

// Contribution code: 1 positive, 2 negative, 0 or 3 none.
int contribution(unsigned code) { return code == 1 ? 1 : (code == 2 ? -1 : 0); }

}  // namespace

void JP2_Image_Build_Context_Tables(JP2_Image_S* image) {
    for (unsigned p = 0; p < 256; ++p) {
        Neighbours n = count(p);
        image->zc_table[0][p] = static_cast<uint8_t>(contextLowHigh(n.h, n.v, n.d) + 1);
        image->zc_table[1][p] = static_cast<uint8_t>(contextLowHigh(n.v, n.h, n.d) + 1);
        image->zc_table[2][p] = static_cast<uint8_t>(contextDiagonal(n.h + n.v, n.d) + 1);
    }
    for (unsigned i = 0; i < 16; ++i) {
        int h = contribution(i >> 2), v = contribution(i & 3);
        uint32_t xorBit = 0;
        if (h < 0 || (h == 0 && v < 0)) {
            h = -h;
            v = -v;
            xorBit = 1;
        }
        // After folding: h = 1 gives 11..13 by v, h = 0 gives 9 or 10.
        uint32_t context = h == 1 ? static_cast<uint32_t>(12 + v) : (v == 0 ? 9U : 10U);
        image->sign_table[i] = (context + 1) | (xorBit << 31);
    }
}
