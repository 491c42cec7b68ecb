// Step sizes of the bands and the reconstruction of decoded code-blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "coding/tier1_decoder.h"
#include "decompress/decoder_tile.h"

namespace {

// Decoded words are sign and magnitude, not two's complement: the top bit is the sign and the low
// 31 bits the magnitude, so a word must be converted before any signed arithmetic.
constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kMagnitude = 0x7FFFFFFFu;

// Gain of a band's orientation as a power of two: LL 0, HL and LH 1, HH 2.
int gainBits(uint8_t orientation) {
    return orientation == JP2_BAND_LL ? 0 : (orientation == JP2_BAND_HH ? 2 : 1);
}

// The band's index into the exponent and mantissa tables is 0 at resolution 0, then three per
// resolution: r = 2 with orientation 1 gives 3 * 1 + 1 = 4. An index past the tables reads as
// exponent 0 and mantissa 0.
void bandStep(JP2_Tile_Component_S& tc, unsigned r, JP2_Band_S& band) {
    const unsigned index = r == 0 ? 0 : 3 * (r - 1) + band.orientation;
    // In this style only entry 0 is given and the others are derived from it, one exponent less
    // per resolution: with exponent[0] = 10, r = 1 gets 10 and r = 3 gets 8. Entry 0 is never
    // rewritten, so repeating this for each precinct gives the same values.
    if (tc.quant_style == 1 && r > 0 && index < JP2_MAX_BANDS) {
        tc.exponent[index] = tc.exponent[0] + 1 - static_cast<int32_t>(r);
        tc.mantissa[index] = tc.mantissa[0];
    }
    const int32_t e = index < JP2_MAX_BANDS ? tc.exponent[index] : 0;
    const int32_t m = index < JP2_MAX_BANDS ? tc.mantissa[index] : 0;
    const int g = tc.guard_bits;
    // The number of magnitude bit-planes, set for both kinds of quantisation: 2 guard bits and
    // exponent 10 give 11.
    band.mb = g + e - 1;
    if (tc.quant_style == 0) {
        band.step = 1.0f;
        return;
    }
    // For example m = 1024, e = 10, g = 2 in an LL band give 1.5 * 2^-12.
    const double step = (1.0 + m / 2048.0) * std::ldexp(1.0, gainBits(band.orientation) - e - g);
    band.step = static_cast<float>(step);
}

// Undoes the region-of-interest upshift. The threshold is 2^(shift + 1), not 2^shift, because the
// magnitude carries one extra low bit. With shift 3 a magnitude of 40 becomes 5, while 15 is below
// 16 and stays. Shifts above 30 return early, since 1 << (shift + 1) would then leave 32 bits.
uint32_t roiUnshift(uint32_t word, unsigned shift) {
    if (shift == 0 || shift > 30) return word;
    const uint32_t magnitude = word & kMagnitude;
    if (magnitude < (uint32_t{1} << (shift + 1))) return word;
    return (word & kSign) | (magnitude >> shift);
}

}  // namespace

// Needs the tile's components, resolutions and precincts built, and must run before blocks are
// dequantised, which read band.step. Success returns the component count, not JP2_OK.
long JP2_Dequant_Calculate_Step_Sizes(JP2_Image_S* image, uint64_t tile) {
    JP2_Tile_S& t = image->tiles->tiles[tile];
    if (!t.components) return JP2_ERR_INTERNAL;
    for (uint16_t c = 0; c < image->components; ++c) {
        JP2_Tile_Component_S& tc = t.components[c];
        if (!tc.resolutions) return JP2_ERR_INTERNAL;
        for (unsigned r = 0; r <= tc.levels; ++r) {
            JP2_Resolution_S& res = tc.resolutions[r];
            for (uint64_t p = 0; p < res.precincts_across * res.precincts_down; ++p)
                for (unsigned b = 0; b < res.precincts[p].band_count; ++b)
                    bandStep(tc, r, res.precincts[p].bands[b]);
        }
    }
    return image->components;
}

namespace {

struct Steps {
    double float_step;         // float path: value = signed word * float_step
    int64_t fixed_multiplier;  // fixed path: value = (signed word * multiplier) >> 16
};

// The fixed multiplier is capped at 2^32 and a signed word stays below 2^31 in size, so their
// product fits in 63 bits. Adding 0.5 before truncation rounds a positive multiplier to nearest.
Steps stepsOf(const JP2_Band_S* band, double weight) {
    // Damaged exponents can make any step; the products stay inside 64 bits.
    const auto fixedStep = static_cast<int64_t>(
        std::trunc(std::min(static_cast<double>(band->step) * 67108864.0, 0x1p40)));
    return {static_cast<double>(band->step) * weight * 2147483648.0,
            static_cast<int64_t>(
                std::trunc(std::min(static_cast<double>(fixedStep) * weight + 0.5, 0x1p32)))};
}

enum class Kind { Reversible, Float, Fixed };

// One kind per loop, so that the reversible and float loops vectorise. The
// signed word is formed in 32 bits (the magnitude has 31): the same value
// the 64-bit form gives, in a width the vector conversions take.
template <Kind K, bool Roi, bool Clamp = true>
void dequantRows(uint32_t* words, uint64_t width, uint64_t height, uint64_t stride, Steps steps,
                 unsigned roi_shift) {
    for (uint64_t y = 0; y < height; ++y) {
        uint32_t* row = words + y * stride;
        for (uint64_t x = 0; x < width; ++x) {
            const uint32_t word = Roi ? roiUnshift(row[x], roi_shift) : row[x];
            // All ones for a negative word, otherwise zero: (v ^ negative) - negative then negates
            // v or leaves it, without a branch.
            const uint32_t negative = static_cast<uint32_t>(static_cast<int32_t>(word) >> 31);
            const uint32_t magnitude = word & kMagnitude;
            if constexpr (K == Kind::Reversible) {
                // The halving comes before the negation, so it rounds towards zero: 0x80000005 has
                // magnitude 5 and becomes -2, not -3.
                row[x] = ((magnitude >> 1) ^ negative) - negative;
            } else if constexpr (K == Kind::Float) {
                const auto signedWord = static_cast<int32_t>((magnitude ^ negative) - negative);
                const double p = static_cast<double>(signedWord) * steps.float_step;
                const double v = Clamp ? std::clamp(p, -3.0e38, 3.0e38) : p;
                const auto f = static_cast<float>(v);
                // The cell keeps its 32 bits but now holds a float's bit pattern.
                std::memcpy(&row[x], &f, sizeof f);
            } else {
                const int64_t signedWord = static_cast<int32_t>((magnitude ^ negative) - negative);
                // The shift rounds down: word -3 with multiplier 98304 (1.5) gives -5. The result
                // is cut to 16 bits and sign-extended back into the cell.
                row[x] = static_cast<uint32_t>(static_cast<int32_t>(
                    static_cast<int16_t>((signedWord * steps.fixed_multiplier) >> 16)));
            }
        }
    }
}

template <bool Roi>
void dequantKind(uint32_t* words, uint64_t width, uint64_t height, uint64_t stride, Steps steps,
                 bool reversible, int path, unsigned roi_shift) {
    // Reversible blocks ignore both the path and the steps. Otherwise any path but the float one
    // takes the fixed-point loop.
    if (reversible)
        dequantRows<Kind::Reversible, Roi>(words, width, height, stride, steps, roi_shift);
    else if (path == JP2_WAVELET_97_FLOAT && std::fabs(steps.float_step) <= 0x1p-31 * 1.0e38)
        // No product reaches the clamp's bounds: the loop without it vectorises.
        dequantRows<Kind::Float, Roi, false>(words, width, height, stride, steps, roi_shift);
    else if (path == JP2_WAVELET_97_FLOAT)
        dequantRows<Kind::Float, Roi>(words, width, height, stride, steps, roi_shift);
    else
        dequantRows<Kind::Fixed, Roi>(words, width, height, stride, steps, roi_shift);
}

}  // namespace

// Works in place, with stride counted in words. The cells change format, so a block must pass
// through only once.
void JP2_Dequant_Block(uint32_t* words, uint64_t width, uint64_t height, uint64_t stride,
                       const JP2_Band_S* band, bool reversible, int path, double weight,
                       unsigned roi_shift) {
    const Steps steps = stepsOf(band, weight);
    // roiUnshift leaves every word alone for these shifts.
    if (roi_shift == 0 || roi_shift > 30)
        dequantKind<false>(words, width, height, stride, steps, reversible, path, roi_shift);
    else
        dequantKind<true>(words, width, height, stride, steps, reversible, path, roi_shift);
}

// The scalar counterpart of JP2_Dequant_Block, chosen by plain_paths. It repeats the formulas of
// stepsOf and dequantRows, so a change to either must be made in both.
void JP2_Dequant_Block_Reference(uint32_t* words, uint64_t width, uint64_t height, uint64_t stride,
                                 const JP2_Band_S* band, bool reversible, int path, double weight,
                                 unsigned roi_shift) {
    const double floatStep = static_cast<double>(band->step) * weight * 2147483648.0;
    // Damaged exponents can make any step; the products stay inside 64 bits.
    const auto fixedStep = static_cast<int64_t>(
        std::trunc(std::min(static_cast<double>(band->step) * 67108864.0, 0x1p40)));
    const auto fixedMultiplier = static_cast<int64_t>(
        std::trunc(std::min(static_cast<double>(fixedStep) * weight + 0.5, 0x1p32)));
    for (uint64_t y = 0; y < height; ++y) {
        uint32_t* row = words + y * stride;
        for (uint64_t x = 0; x < width; ++x) {
            const uint32_t word = roiUnshift(row[x], roi_shift);
            const int64_t magnitude = word & kMagnitude;
            const int64_t signedWord = (word & kSign) ? -magnitude : magnitude;
            int32_t value;
            if (reversible) {
                value = static_cast<int32_t>((word & kSign) ? -(magnitude >> 1) : (magnitude >> 1));
            } else if (path == JP2_WAVELET_97_FLOAT) {
                const double v =
                    std::clamp(static_cast<double>(signedWord) * floatStep, -3.0e38, 3.0e38);
                const auto f = static_cast<float>(v);
                std::memcpy(&value, &f, sizeof value);
            } else {
                value = static_cast<int16_t>((signedWord * fixedMultiplier) >> 16);
            }
            row[x] = static_cast<uint32_t>(value);
        }
    }
}
