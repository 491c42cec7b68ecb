// The settings behind the compression parameter's quality indexes 0..10
// (the parameter's setters clamp to that range). A higher index gives a
// higher engine quality (0..100) and a smaller reduction factor, that is a
// larger layer.
#pragma once

#include <cstdint>

namespace Kelvane::Mobile::detail {

inline constexpr int64_t JP2_FG_QUALITY[11] = {1, 2, 3, 4, 7, 12, 20, 30, 40, 50, 60};
inline constexpr int64_t JP2_BG_QUALITY[11] = {1, 5, 10, 16, 23, 31, 40, 50, 61, 73, 84};
inline constexpr int64_t JPEG_FG_QUALITY[11] = {6, 7, 9, 12, 15, 20, 29, 40, 50, 53, 60};
inline constexpr int64_t JPEG_BG_QUALITY[11] = {14, 17, 20, 25, 35, 48, 66, 85, 90, 93, 97};
// Reduction factors of the foreground and background layers.
inline constexpr int64_t SEGMENTATION_FG_SAMPLE[11] = {6, 5, 4, 4, 4, 4, 4, 4, 3, 2, 1};
inline constexpr int64_t SEGMENTATION_BG_SAMPLE[11] = {5, 4, 3, 3, 3, 3, 3, 3, 2, 1, 1};

}  // namespace Kelvane::Mobile::detail
