// sYCC and e-sYCC to sRGB, and planes put on one grid. Chroma planes
// sampled more coarsely than luma are read at the chroma sample that covers
// each luma sample on the reference grid (nearest, no filtering), as 4:2:0
// and 4:2:2 pictures are commonly shown.
#include <algorithm>

#include "jp2_view.h"

namespace paperon::tools::jp2view {
namespace {

constexpr uint64_t kUncovered = ~uint64_t{0};

// Index into `from` of the sample covering sample `i` of a grid that starts
// at `start` and steps `step`; `from` starts at `fromStart` and steps
// `fromStep`. Sample k of `from` covers the reference grid from
// (fromStart + k) * fromStep on; a sample before the first one's span is
// kUncovered.
uint64_t covering(uint64_t i, uint64_t start, unsigned step, uint64_t fromStart, unsigned fromStep,
                  uint64_t fromCount) {
    const uint64_t at = (start + i) * step / fromStep;
    return at < fromStart ? kUncovered : std::min(at - fromStart, fromCount - 1);
}

// `plane` resampled onto the grid of `grid`; a sample no sample of `plane`
// covers takes the nearest one.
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
    for (uint64_t x = 0; x < grid.width; ++x) {
        const uint64_t at = covering(x, grid.left, grid.dx, plane.left, plane.dx, plane.width);
        columns[x] = at == kUncovered ? 0 : at;
    }
    for (uint64_t y = 0; y < grid.height; ++y) {
        uint64_t row = covering(y, grid.top, grid.dy, plane.top, plane.dy, plane.height);
        row = row == kUncovered ? 0 : row;
        for (uint64_t x = 0; x < grid.width; ++x)
            out.samples[y * grid.width + x] = plane.at(columns[x], row);
    }
    return out;
}

// A chroma plane on the luma plane's grid, as the peer decoders place it at
// an odd image origin: luma above the first chroma row, or left of the
// first chroma column in the first luma row a chroma row covers, has no
// chroma (0); further luma rows of that chroma row take its first sample.
Plane chromaOnLumaGrid(const Plane& chroma, const Plane& luma) {
    Plane out = onGrid(chroma, luma);
    uint64_t previous = kUncovered;
    for (uint64_t y = 0; y < luma.height; ++y) {
        const uint64_t row = covering(y, luma.top, luma.dy, chroma.top, chroma.dy, chroma.height);
        const bool firstOfRow = row != previous;
        previous = row;
        for (uint64_t x = 0; x < luma.width; ++x) {
            const bool left =
                covering(x, luma.left, luma.dx, chroma.left, chroma.dx, chroma.width) == kUncovered;
            if (row == kUncovered || (left && firstOfRow))
                out.samples[y * luma.width + x] = 0;
            else if (!left)
                break;  // the columns right of the first chroma column are placed
        }
    }
    return out;
}

int32_t clampTo(int32_t v, int32_t top) { return std::clamp(v, 0, top); }

}  // namespace

std::string onFinestGrid(std::vector<Plane>* planes) {
    std::vector<Plane>& p = *planes;
    if (p.empty()) return "";
    unsigned dx = p[0].dx, dy = p[0].dy;
    for (const Plane& plane : p) dx = std::min(dx, plane.dx), dy = std::min(dy, plane.dy);
    size_t finest = 0;
    while (finest < p.size() && (p[finest].dx != dx || p[finest].dy != dy)) ++finest;
    if (finest == p.size())
        return "no component is sampled as finely as the others in both directions, so they "
               "cannot be written as one picture";
    const Plane grid = p[finest];
    for (Plane& plane : p) plane = onGrid(plane, grid);
    return "";
}

bool chromaSubsampled(const std::vector<Plane>& planes) {
    if (planes.size() != 3) return false;
    const Plane &y = planes[0], &cb = planes[1], &cr = planes[2];
    return cb.dx == cr.dx && cb.dy == cr.dy && cb.dx >= y.dx && cb.dy >= y.dy &&
           (cb.dx != y.dx || cb.dy != y.dy);
}

std::string syccToRgb(std::vector<Plane>* planes) {
    if (planes->size() < 3) return "an sYCC image needs three components; written as it is";
    std::vector<Plane>& p = *planes;
    if (std::all_of(p.begin(), p.end(),
                    [&](const Plane& q) { return q.dx >= p[0].dx && q.dy >= p[0].dy; }))
        for (size_t c = 1; c < 3; ++c) p[c] = chromaOnLumaGrid(p[c], p[0]);
    if (std::string error = onFinestGrid(planes); !error.empty()) return error;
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

std::string esyccToRgb(std::vector<Plane>* planes) {
    if (planes->size() < 3) return "an e-sYCC image needs three components";
    std::vector<Plane>& p = *planes;
    if (std::string error = onFinestGrid(planes); !error.empty()) return error;
    const unsigned depth = p[0].depth;
    const int32_t half = int32_t{1} << (depth - 1), top = (int32_t{1} << depth) - 1;
    // Unsigned chroma is centred on half the range; e-sYCC lets it run beyond
    // the sRGB gamut, so the matrix is the full-precision one.
    const int32_t cbOffset = p[1].isSigned ? 0 : half, crOffset = p[2].isSigned ? 0 : half;
    for (size_t i = 0; i < p[0].samples.size(); ++i) {
        const auto y = static_cast<double>(p[0].samples[i]);
        const auto cb = static_cast<double>(p[1].samples[i] - cbOffset);
        const auto cr = static_cast<double>(p[2].samples[i] - crOffset);
        auto at = [&](double v) { return clampTo(static_cast<int32_t>(v + 0.5), top); };
        p[0].samples[i] = at(y - 0.0000368 * cb + 1.40199 * cr);
        p[1].samples[i] = at(1.0003 * y - 0.344125 * cb - 0.7141128 * cr);
        p[2].samples[i] = at(0.999823 * y + 1.77204 * cb - 0.000008 * cr);
    }
    for (size_t c = 0; c < 3; ++c) p[c].depth = depth, p[c].isSigned = false;
    return "";
}

}  // namespace paperon::tools::jp2view
