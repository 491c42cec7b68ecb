// Bounds on buffers whose sizes come from the data being decoded: a file can
// claim any size in a few bytes, so every such size is checked here first.
#pragma once

#include <cstdint>

// Largest page, region, symbol or pattern bitmap in pixels (a 1200 dpi A0
// page fits well inside).
inline constexpr uint64_t kJB2MaxBitmapArea = uint64_t{1} << 32;
// Widest line a decoder keeps context lines for.
inline constexpr uint64_t kJB2MaxLineWidth = uint64_t{1} << 20;

// True when width x height is a non-empty bitmap within the bounds above.
inline bool JB2_Bitmap_Size_Acceptable(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0 || width > kJB2MaxLineWidth) return false;
    return height <= kJB2MaxBitmapArea / width;
}
