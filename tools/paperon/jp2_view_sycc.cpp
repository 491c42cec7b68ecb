// sYCC to sRGB. Chroma planes sampled more coarsely than luma are read at
// the chroma sample that covers each luma sample (nearest, no filtering),
// as 4:2:0 and 4:2:2 pictures are commonly shown.
#include <algorithm>

#include "jp2_view.h"

namespace paperon::tools::jp2view {
namespace {

// Index into `from` of the sample covering sample `i` of a grid that starts
// at `start` and steps `step`; `from` starts at `fromStart` and steps `fromStep`.
uint64_t covering(uint64_t i, uint64_t start, unsigned step, uint64_t fromStart, unsigned fromStep,
                  uint64_t fromCount) {
    const uint64_t at = (start + i) * step / fromStep;
    return at <= fromStart ? 0 : std::min(at - fromStart, fromCount - 1);
}

// `plane` resampled onto the grid of `grid`.
Plane onGrid(const Plane& plane, const Plane& grid) {
    if (plane.width == grid.width && plane.height == grid.height && plane.dx == grid.dx &&
        plane.dy == grid.dy)
        return plane;
    Plane out = plane;
    out.width = grid.width, out.height = grid.height;
    out.left = grid.left, out.top = grid.top;
    out.dx = grid.dx, out.dy = grid.dy;
    out.samples.assign(grid.width * grid.height, 0);
    std::vector<uint64_t> columns(grid.width);
    for (uint64_t x = 0; x < grid.width; ++x)
        columns[x] = covering(x, grid.left, grid.dx, plane.left, plane.dx, plane.width);
    for (uint64_t y = 0; y < grid.height; ++y) {
        const uint64_t row = covering(y, grid.top, grid.dy, plane.top, plane.dy, plane.height);
        for (uint64_t x = 0; x < grid.width; ++x)
            out.samples[y * grid.width + x] = plane.at(columns[x], row);
    }
    return out;
}

int32_t clampTo(int32_t v, int32_t top) { return std::clamp(v, 0, top); }

}  // namespace

std::string syccToRgb(std::vector<Plane>* planes) {
    if (planes->size() < 3) return "an sYCC image needs three components; written as it is";
    std::vector<Plane>& p = *planes;
    for (size_t c = 1; c < p.size(); ++c) p[c] = onGrid(p[c], p[0]);
    const unsigned depth = p[0].depth;
    const int32_t offset = int32_t{1} << (depth - 1), top = (int32_t{1} << depth) - 1;
    for (size_t i = 0; i < p[0].samples.size(); ++i) {
        const int32_t y = p[0].samples[i];
        const auto cb = static_cast<float>(p[1].samples[i] - offset);
        const auto cr = static_cast<float>(p[2].samples[i] - offset);
        p[0].samples[i] = clampTo(y + static_cast<int32_t>(1.402 * cr), top);
        p[1].samples[i] = clampTo(y - static_cast<int32_t>(0.344 * cb + 0.714 * cr), top);
        p[2].samples[i] = clampTo(y + static_cast<int32_t>(1.772 * cb), top);
    }
    for (size_t c = 1; c < 3; ++c) p[c].depth = depth, p[c].isSigned = p[0].isSigned;
    return "";
}

}  // namespace paperon::tools::jp2view
