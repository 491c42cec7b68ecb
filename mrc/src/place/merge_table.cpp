// The blending table, computed by the compiler: constant data, so it is
// "made once" without any start-up code or lock.
#include "mrc/place.h"

namespace {

struct MergeRows {
    int16_t rows[256][511];
};

constexpr MergeRows MakeMergeRows() {
    MergeRows table{};
    for (int r = 0; r < 256; ++r)
        for (int v = -255; v <= 255; ++v)
            table.rows[r][v + 255] = static_cast<int16_t>(v * (255 - r) / 255);
    return table;
}

constexpr MergeRows kMergeRows = MakeMergeRows();

}  // namespace

// The page merger reads the same rows, so the table is public.
extern "C" const int16_t (*const ppsMergeTable)[511] = kMergeRows.rows;
