// Runs the line scaler over a whole region and collects its rows, and models
// what the scaler computes in double precision, for the scaler's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "counting_allocator.h"
#include "mrc/scale.h"
#include "scale/scale_record.h"

namespace scaletest {

struct Image {
    int64_t width = 0;
    int64_t height = 0;
    long space = JPM_COLOURSPACE_GREY;  // 20, 30 or 40
    std::vector<unsigned char> bytes;   // packed rows for 20

    int comps() const { return space == JPM_COLOURSPACE_SRGB ? 3 : 1; }
    uint64_t rowSize() const {
        return space == JPM_COLOURSPACE_BITONAL ? static_cast<uint64_t>((width + 7) / 8)
                                                : static_cast<uint64_t>(width * comps());
    }
    // Sample as the scaler reads it (bitonal: set bit = 255).
    int at(int64_t row, int64_t col, int comp) const {
        if (space == JPM_COLOURSPACE_BITONAL) {
            unsigned char byte =
                bytes[static_cast<size_t>(row) * rowSize() + static_cast<size_t>(col / 8)];
            return ((byte >> (7 - col % 8)) & 1) ? 255 : 0;
        }
        return bytes[static_cast<size_t>(row) * rowSize() +
                     static_cast<size_t>(col * comps() + comp)];
    }
};

inline Image RandomImage(int64_t width, int64_t height, long space, unsigned seed) {
    Image image{width, height, space, {}};
    image.bytes.resize(image.rowSize() * static_cast<size_t>(height));
    uint32_t state = seed * 2654435761u + 1;
    for (auto& b : image.bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(state >> 24);
    }
    return image;
}

// A smooth image: gradients plus a slow wave, so that interpolation matters.
inline Image SmoothImage(int64_t width, int64_t height, long space) {
    Image image{width, height, space, {}};
    image.bytes.resize(image.rowSize() * static_cast<size_t>(height));
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            for (int c = 0; c < image.comps(); ++c) {
                double v =
                    128 + 60 * std::sin(0.11 * x + 0.07 * y + c) + 0.5 * (x - y) * (c + 1) / 3.0;
                image.bytes[static_cast<size_t>(y) * image.rowSize() +
                            static_cast<size_t>(x * image.comps() + c)] =
                    static_cast<unsigned char>(std::lround(std::fmin(255, std::fmax(0, v))));
            }
    return image;
}

struct ScaleRun {
    long status = 0;  // first failing status
    int64_t rows = 0, cols = 0;
    int comps = 1;
    std::vector<unsigned char> out;  // rows x cols x comps
    int value(int64_t y, int64_t x, int c) const {
        return out[static_cast<size_t>((y * cols + x) * comps + c)];
    }
};

// New, properties, every row of the region, delete; through `memory`.
inline ScaleRun RunScaler(JPM_Memory_S* memory, const Image& image, long orientation, uint64_t d,
                          uint64_t e, JPM_Scale_Region_S region, JPM_Scale_Fetch fetch = nullptr) {
    ScaleRun run;
    run.comps = image.comps();
    run.rows = region.y1 - region.y0;
    run.cols = region.x1 - region.x0;
    JPM_Scale_S* scaler = nullptr;
    run.status = JPM_Scale_New(&scaler, memory);
    if (run.status == 0)
        run.status = JPM_Scale_Set_Properties(
            scaler, memory, image.bytes.data(), static_cast<uint64_t>(image.width),
            static_cast<uint64_t>(image.height), orientation, image.space, d, e, region);
    if (run.status == 0 && fetch != nullptr) JPM_Scale_Set_Get_Function(scaler, fetch);
    bool oneToOne = d * 1 == e;
    for (int64_t y = 0; run.status == 0 && y < run.rows; ++y) {
        const unsigned char* line = nullptr;
        run.status = JPM_Scale_Line(scaler, oneToOne ? y : (y == 0 ? 0 : 1), &line);
        if (run.status == 0) run.out.insert(run.out.end(), line, line + run.cols * run.comps);
    }
    long deleted = JPM_Scale_Delete(&scaler, memory);
    if (run.status == 0) run.status = deleted;
    return run;
}

struct Memory {
    paperon::test::CountingAllocator allocator;
    JPM_Memory_S* memory = nullptr;
    Memory() {
        JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                       paperon::test::CountingAllocator::free, &allocator);
    }
    ~Memory() { JPM_Memory_Delete(&memory); }
};

// The scaler's arithmetic in double precision: boxes averaged exactly, then
// interpolated with the same quantised phases. Truncations in the scaler put
// it at most a few levels below this.
struct Model {
    const Image& image;
    long orientation;
    int64_t d, e, J, r, c;
    int s;
    int64_t extRow, extCol, W, H, gridRow, gridCol;

    Model(const Image& im, long o, uint64_t num, uint64_t den) : image(im), orientation(o) {
        uint64_t g = std::gcd(num, den);
        d = static_cast<int64_t>(num / g);
        e = static_cast<int64_t>(den / g);
        J = d < e ? e / d : 1;
        r = d * J;
        mrc::scale::FastTableSize(r, e, &c, &s);
        bool turned = o == 1 || o == 3;
        extRow = turned ? im.height : im.width;
        extCol = turned ? im.width : im.height;
        W = d * extRow / e;
        H = d * extCol / e;
        gridRow = (extRow + J - 1) / J;
        gridCol = (extCol + J - 1) / J;
    }
    // Source sample at position `along` of source line `index` (clamped at 0).
    int sample(int64_t index, int64_t along, int comp) const {
        index = std::max<int64_t>(index, 0);
        along = std::max<int64_t>(along, 0);
        bool turned = orientation == 1 || orientation == 3;
        return turned ? image.at(along, index, comp) : image.at(index, along, comp);
    }
    double grid(int64_t gi, int64_t gr, int comp) const {
        gi = std::min(gi, gridCol - 1);
        gr = std::min(gr, gridRow - 1);
        double sum = 0;
        int count = 0;
        for (int64_t i = gi * J; i < std::min(gi * J + J, extCol); ++i)
            for (int64_t a = gr * J; a < std::min(gr * J + J, extRow); ++a, ++count)
                sum += sample(i, a, comp);
        return sum / count;
    }
    static int64_t floorDiv(int64_t a, int64_t b) { return mrc::scale::FloorDiv(a, b); }
    // Grid position and weight of the following sample, for a destination
    // coordinate walked in source order (`mirror`: counted from the end).
    void position(int64_t dest, int64_t size, bool mirror, bool bottomUp, int64_t* g,
                  double* w) const {
        int64_t p = mirror ? size - 1 - dest : dest;
        int64_t u = e * p + floorDiv(e - r, 2);
        *g = floorDiv(u, r);
        int64_t rem = u - *g * r;
        // Top-down phases run r .. 1 (r = all on g); bottom-up 0 .. r-1 (0 = all on g).
        int64_t phase = bottomUp ? rem : r - rem;
        double toward = double(c - (phase >> s)) / double(c);  // weight of the other sample
        *w = bottomUp ? 1.0 - toward : toward;
    }
    double value(int64_t y, int64_t x, int comp) const {
        bool mirrorX = orientation == 1 || orientation == 2;
        bool bottomUp = orientation == 2 || orientation == 3;
        int64_t gx, gy;
        double wx, wy;
        position(x, W, mirrorX, false, &gx, &wx);
        position(y, H, bottomUp, bottomUp, &gy, &wy);
        auto across = [&](int64_t gi) {
            double a = grid(gi, gx, comp), b = grid(gi, gx + 1, comp);
            return a + (b - a) * wx;
        };
        double top = across(gy), bottom = across(gy + 1);
        return top + (bottom - top) * wy;
    }
};

}  // namespace scaletest
