// Overflow-checked 64-bit arithmetic for every size, offset and count the
// codec derives, so that a hostile or absurd value fails instead of wrapping.
#pragma once

#include <cstdint>
#include <optional>

namespace jp2 {

inline std::optional<uint64_t> checkedAdd(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

inline std::optional<uint64_t> checkedMul(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// REQUIRES: d > 0. Never overflows.
inline uint64_t ceilDiv(uint64_t n, uint64_t d) { return n / d + (n % d != 0 ? 1 : 0); }

// ceil(n / 2^s) and floor(n / 2^s) for shifts up to 63; larger shifts give 0 or 1.
inline uint64_t ceilShift(uint64_t n, unsigned s) {
    if (s >= 64) return n != 0 ? 1 : 0;
    uint64_t q = n >> s;
    return (q << s) != n ? q + 1 : q;
}
inline uint64_t floorShift(uint64_t n, unsigned s) { return s >= 64 ? 0 : n >> s; }

}  // namespace jp2
