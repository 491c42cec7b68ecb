// Bounds on buffers whose sizes come from the data being decoded: a file can
// claim any size in a few bytes, so every such size is checked here first.
#pragma once

#include <cstdint>

#include "jbig2/jbig2.h"

// Largest page, region, symbol or pattern bitmap in bytes, counted as its rows
// are held: 2^32 pixels packed eight to a byte (a 1200 dpi A0 page fits well
// inside). A row of one pixel still costs a whole byte.
inline constexpr uint64_t kJB2MaxBitmapBytes = JB2_MAX_PAGE_BYTES;
// Widest line a decoder keeps context lines for.
inline constexpr uint64_t kJB2MaxLineWidth = JB2_MAX_PAGE_WIDTH;

// The bytes one row of `width` pixels takes, `rowPadding` spare bytes included.
inline uint64_t JB2_Bitmap_Row_Bytes(uint64_t width, uint64_t rowPadding = 0) {
    return (width + 7) / 8 + rowPadding;
}

// True when width x height is a non-empty bitmap no wider than
// kJB2MaxLineWidth whose rows, each of JB2_Bitmap_Row_Bytes(width,
// rowPadding), take at most kJB2MaxBitmapBytes together.
inline bool JB2_Bitmap_Size_Acceptable(uint64_t width, uint64_t height, uint64_t rowPadding = 0) {
    if (width == 0 || height == 0 || width > kJB2MaxLineWidth) return false;
    return height <= kJB2MaxBitmapBytes / JB2_Bitmap_Row_Bytes(width, rowPadding);
}
