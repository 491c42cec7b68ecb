// Random code-block samples for the tier-1 coder tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace jp2test {

// `n` signed samples of 1 to `maxBits` magnitude bits; about `zeroShare`
// percent of them are zero.
inline std::vector<int64_t> randomBlock(std::mt19937& rng, size_t n, int maxBits, int zeroShare) {
    std::vector<int64_t> v(n);
    for (auto& x : v) {
        if (static_cast<int>(rng() % 100) < zeroShare) continue;
        const int bits = static_cast<int>(rng() % static_cast<unsigned>(maxBits)) + 1;
        x = static_cast<int64_t>(rng() & ((1u << bits) - 1));
        if (rng() & 1) x = -x;
    }
    return v;
}

}  // namespace jp2test
