// Powers of ten, resolutions, byte order, divisors and buffer comparison.
#include <bit>
#include <cstring>

#include "mrc/mrc.h"

float JPM_Misc_Power_10(long n) {
    if (n == 0) return 1.0f;
    // Repeated multiplication, so that results match the engine's stored values bit for bit.
    const float step = n > 0 ? 10.0f : 0.1f;
    // Negating as unsigned keeps the most negative long from overflowing; -3 becomes 3.
    const unsigned long times =
        n > 0 ? static_cast<unsigned long>(n) : 0UL - static_cast<unsigned long>(n);
    // The product starts at one factor, so the loop adds times - 1 more: n = 3 gives 10 * 10 * 10.
    float value = step;
    for (unsigned long i = 1; i < times; ++i) value *= step;
    return value;
}

namespace {

// Pixels per metre (numerator / denominator * 10^exponent) to dots per inch.
double ToDPI(uint16_t numerator, uint16_t denominator, int8_t exponent) {
    if (denominator == 0) return 0;
    // An inch is 0.0254 m, or 254 * 10^-4, so exponent 4 needs no scaling and at most one of the
    // loops runs. For 11811 / 1 with exponent 0, 2999994 is divided by ten four times, giving
    // 299.9994.
    double value = numerator * 254.0;
    for (int i = exponent; i > 4; --i) value *= 10;
    for (int i = exponent; i < 4; ++i) value /= 10;
    return value / denominator;
}

}  // namespace

// Either output may be null and is then skipped; a null resolution gives 0, as a zero denominator
// does.
long JPM_Misc_Resolution_To_DPI(const JPM_DPM_Resolution* resolution, double* vertical_dpi,
                                double* horizontal_dpi) {
    if (vertical_dpi != nullptr)
        *vertical_dpi = resolution == nullptr ? 0
                                              : ToDPI(resolution->vertical_numerator,
                                                      resolution->vertical_denominator,
                                                      resolution->vertical_exponent);
    if (horizontal_dpi != nullptr)
        *horizontal_dpi = resolution == nullptr ? 0
                                                : ToDPI(resolution->horizontal_numerator,
                                                        resolution->horizontal_denominator,
                                                        resolution->horizontal_exponent);
    return 0;
}

long JPM_Misc_Is_Native_Big_Endian(void) { return std::endian::native == std::endian::big ? 1 : 0; }

// Euclid's algorithm: 12 and 18 go through (18, 12), (12, 6) and (6, 0) to 6. If one argument is 0
// the other is returned, so two zeros give 0.
uint64_t JPM_Misc_GCD(uint64_t a, uint64_t b) {
    while (b != 0) {
        const uint64_t remainder = a % b;
        a = b;
        b = remainder;
    }
    return a;
}

// Tells only equal (0) from different (1), not which is greater. Length 0 returns before memcmp,
// so the pointers are not used.
long JPM_Misc_Buffer_Compare(const void* a, const void* b, uint64_t n) {
    if (n == 0) return 0;
    return std::memcmp(a, b, n) == 0 ? 0 : 1;
}
