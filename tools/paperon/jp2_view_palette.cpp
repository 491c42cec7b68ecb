// Palette lookup: the index plane becomes one plane per palette column.
#include <algorithm>

#include "jp2_view.h"

namespace paperon::tools::jp2view {
namespace {

// A palette value as a sample of at most 16 bits.
int32_t paletteSample(int64_t value, const PaletteColumn& column) {
    // The limit keeps the shifts below within 64 bits.
    const unsigned depth = std::min(column.depth, 38u);
    // In a signed 8-bit column a stored 200 has its top bit set, so it becomes 200 - 256 = -56;
    // values already negative are left alone.
    if (column.isSigned && value >= 0 && (value >> (depth - 1)) == 1)
        value -= int64_t{1} << depth;  // stored without its sign extended
    return static_cast<int32_t>(depth > 16 ? value >> (depth - 16) : value);
}

}  // namespace

void applyPalette(const std::vector<PaletteColumn>& palette, std::vector<Plane>* planes) {
    // Plane 0 is moved out first, so the loop that keeps the remaining planes starts at 1.
    const Plane indexes = std::move(planes->front());
    std::vector<Plane> out;
    out.reserve(palette.size() + planes->size() - 1);
    for (const PaletteColumn& column : palette) {
        Plane p;
        p.width = indexes.width, p.height = indexes.height;
        p.left = indexes.left, p.top = indexes.top;
        p.dx = indexes.dx, p.dy = indexes.dy;
        p.depth = std::min(column.depth, 16u);
        p.isSigned = column.isSigned;
        // Each entry is converted once per column, and the samples then only index the result.
        std::vector<int32_t> lookup(column.values.size());
        for (size_t i = 0; i < lookup.size(); ++i)
            lookup[i] = paletteSample(column.values[i], column);
        // With 256 entries, index 300 takes entry 255 and a negative index takes entry 0. An empty
        // column would put the upper bound below the lower one, hence the requirement of one
        // entry.
        const int64_t last = static_cast<int64_t>(lookup.size()) - 1;
        p.samples.resize(indexes.samples.size());
        for (size_t i = 0; i < p.samples.size(); ++i)
            p.samples[i] =
                lookup[static_cast<size_t>(std::clamp<int64_t>(indexes.samples[i], 0, last))];
        out.push_back(std::move(p));
    }
    for (size_t i = 1; i < planes->size(); ++i) out.push_back(std::move((*planes)[i]));
    *planes = std::move(out);
}

}  // namespace paperon::tools::jp2view
