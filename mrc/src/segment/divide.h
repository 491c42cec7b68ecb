// Exact unsigned division by a multiply and shift, for the per-cell means of
// the segmentation's stages. With m = floor(2^40 / d) + 1, (n * m) >> 40 is
// n / d whenever n * d < 2^40 and n < 2^23: m overshoots 2^40 / d by at most
// 1, which adds less than 1 / d to n / d and so never carries it past the
// next integer; the product stays below 2^64.
#pragma once

#include <cstdint>

namespace mrc::segment {

constexpr uint64_t kFastNumeratorLimit = uint64_t{1} << 23;
constexpr uint64_t kFastProductLimit = uint64_t{1} << 40;

constexpr uint64_t Reciprocal(uint64_t d) { return (uint64_t{1} << 40) / d + 1; }

// A divisor fixed for a row of cells, whose numerators are sums of at most
// `d` samples (so at most 255 d, plus d / 2 when rounded): when the largest
// of them is in range, every division takes the multiply.
struct Divisor {
    uint64_t d;
    uint64_t m;
    bool fast;
    explicit Divisor(uint64_t divisor)
        : d(divisor),
          m(Reciprocal(divisor)),
          fast(256 * divisor < kFastNumeratorLimit && 256 * divisor * divisor < kFastProductLimit) {
    }
    // REQUIRES: n <= 255 d + d / 2.
    uint64_t Of(uint64_t n) const { return fast ? (n * m) >> 40 : n / d; }
};

// Reciprocals of 1 .. kReciprocalCount - 1, built at compile time.
constexpr uint64_t kReciprocalCount = 8192;

struct ReciprocalTable {
    uint64_t m[kReciprocalCount] = {};
    constexpr ReciprocalTable() {
        for (uint64_t d = 1; d < kReciprocalCount; ++d) m[d] = Reciprocal(d);
    }
};

inline constexpr ReciprocalTable kReciprocals;

// n / d for a divisor that changes from cell to cell. REQUIRES: d > 0.
inline uint64_t Divide(uint64_t n, uint64_t d) {
    if (d < kReciprocalCount && n < kFastNumeratorLimit && n * d < kFastProductLimit)
        return (n * kReciprocals.m[d]) >> 40;
    return n / d;
}

}  // namespace mrc::segment
