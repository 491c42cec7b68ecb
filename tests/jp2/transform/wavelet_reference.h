// A whole-image forward wavelet reference written from the lifting
// equations (double precision; integer floors for the 5/3), the oracle of the
// line-based transform and of the band buffers.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "transform/wavelet_forward.h"

namespace jp2test {

using Plane = std::vector<std::vector<double>>;  // rows of samples

// --- whole-image reference (double precision, or integer floors for 5/3) ---

struct Ref {
    int filter;  // 53 or 97
    double lift(int step, double c, double l, double r) const {
        if (filter == 53)
            return step == 1 ? c - std::floor((l + r) / 2) : c + std::floor((l + r + 2) / 4);
        static const double k[4] = {-1.5861343, -0.052980117, 0.8829111, 0.44350687};
        return c + k[step - 1] * (l + r);
    }
    int steps() const { return filter == 53 ? 2 : 4; }
    // Lifts a 1-D sequence whose first element has absolute position origin.
    void lift1d(std::vector<double>& x, uint64_t origin) const {
        const size_t n = x.size();
        if (n == 1) {
            if (origin & 1) x[0] *= 2;
            return;
        }
        for (int s = 1; s <= steps(); ++s) {
            const unsigned parity = s % 2 == 1 ? 1 : 0;
            for (size_t j = 0; j < n; ++j) {
                if (((origin + j) & 1) != parity) continue;
                double l = j > 0 ? x[j - 1] : x[j + 1];
                double r = j + 1 < n ? x[j + 1] : x[j - 1];
                x[j] = lift(s, x[j], l, r);
            }
        }
    }
};

struct Bands {
    std::map<std::pair<unsigned, unsigned>, Plane> lines;  // (level, band) -> rows
};

inline Bands referenceForward(Plane image, uint64_t x0, uint64_t y0, unsigned levels,
                              const Ref& ref) {
    Bands out;
    for (unsigned level = 0; level < levels; ++level) {
        const size_t h = image.size(), w = h ? image[0].size() : 0;
        for (size_t x = 0; x < w; ++x) {
            std::vector<double> col(h);
            for (size_t y = 0; y < h; ++y) col[y] = image[y][x];
            if (!col.empty()) ref.lift1d(col, y0);
            for (size_t y = 0; y < h; ++y) image[y][x] = col[y];
        }
        Plane ll;
        for (size_t y = 0; y < h; ++y) {
            std::vector<double>& r = image[y];
            if (!r.empty()) ref.lift1d(r, x0);
            std::vector<double> lo, hi;
            for (size_t x = 0; x < w; ++x) (((x0 + x) & 1) ? hi : lo).push_back(r[x]);
            const bool lowRow = ((y0 + y) & 1) == 0;
            if (lowRow) {
                out.lines[{level, JP2_SUBBAND_HL}].push_back(hi);
                ll.push_back(lo);
            } else {
                out.lines[{level, JP2_SUBBAND_LH}].push_back(lo);
                out.lines[{level, JP2_SUBBAND_HH}].push_back(hi);
            }
        }
        image = ll;
        x0 = (x0 + 1) / 2;
        y0 = (y0 + 1) / 2;
        if (level + 1 == levels && !ll.empty()) out.lines[{level, JP2_SUBBAND_LL}] = ll;
    }
    return out;
}

}  // namespace jp2test
