// The page the JPEG 2000 benches code and decode: one A4 page at 300 dpi
// (2480 x 3508 samples, one component), drawn the same on every run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace jp2bench {

constexpr uint64_t kWidth = 2480, kHeight = 3508;

// A page-like image: white paper, dark text strokes, a soft gradient, noise.
// Samples are level-shifted (centred on zero).
inline std::vector<int32_t> pageImage() {
    std::vector<int32_t> img(kWidth * kHeight);
    std::mt19937 rng(42);
    for (uint64_t y = 0; y < kHeight; ++y)
        for (uint64_t x = 0; x < kWidth; ++x) {
            int v = 230 - static_cast<int>(y * 20 / kHeight);
            if ((y / 40) % 2 == 0 && (x / 12) % 5 != 0 && ((x * 7 + y * 3) % 23) < 6) v = 30;
            v += static_cast<int>(rng() % 5) - 2;
            img[y * kWidth + x] = std::clamp(v, 0, 255) - 128;
        }
    return img;
}

inline const std::vector<int32_t>& page() {
    static const std::vector<int32_t> image = pageImage();
    return image;
}

}  // namespace jp2bench
