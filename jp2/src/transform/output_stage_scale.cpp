// Reduction by averaging or subsampling and enlargement by interpolation.
#include "transform/output_stage.h"

void JP2_Scale_Downwards(const int32_t* const* lines, int32_t* out, uint64_t in_width,
                         unsigned lines_used, uint64_t out_width, bool subsample) {
    // Bins are contiguous, so each starts where the last one ended. Five columns reduced to two
    // give bins 0-2 and 3-4.
    uint64_t start = 0;
    for (uint64_t o = 0; o < out_width; ++o) {
        // Columns j with j * out_width / in_width == o.
        uint64_t end = start;
        while (end < in_width && (end * out_width) / in_width == o) ++end;
        // An empty bin arises only when out_width exceeds in_width; it repeats the previous
        // output, or gives 0 at the start.
        if (end == start) {
            out[o] = o > 0 ? out[o - 1] : 0;
            continue;
        }
        if (subsample) {
            out[o] = lines[0][end - 1];
        } else {
            int64_t mean = 0;
            for (unsigned i = 0; i < lines_used; ++i) {
                int64_t sum = 0;
                for (uint64_t j = start; j < end; ++j) sum += lines[i][j];
                const int64_t rowMean = sum / static_cast<int64_t>(end - start);
                // Division truncates at each row, so row order can matter: row means 10, 13, 13
                // give 10, 11, then 35 / 3 = 11.
                mean = (static_cast<int64_t>(i) * mean + rowMean) / (static_cast<int64_t>(i) + 1);
            }
            out[o] = static_cast<int32_t>(mean);
        }
        start = end;
    }
}

void JP2_Scale_Upwards(const int32_t* prev, const int32_t* cur, int32_t* out, uint64_t in_width,
                       unsigned i, unsigned factor) {
    const int64_t g = factor;
    auto vertical = [&](uint64_t j) { return prev[j] + ((int64_t{cur[j]} - prev[j]) * i) / g; };
    for (uint64_t j = 0; j < in_width; ++j) {
        const int64_t v = vertical(j);
        const int64_t next = j + 1 < in_width ? vertical(j + 1) : v;
        for (int64_t k = 0; k < g; ++k)
            out[j * factor + static_cast<uint64_t>(k)] =
                static_cast<int32_t>(v + (k * (next - v)) / g);
    }
}
