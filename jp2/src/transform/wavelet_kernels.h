// Lifting steps of the forward 5/3 and 9/7 filters in their four sample
// paths, and the horizontal split of one row. The same steps serve the
// vertical pipeline, applied to whole rows.
#pragma once

#include <cstdint>

namespace jp2 {

// 5/3 on 16- or 32-bit integers: high -= (l + r) >> 1, then low += (l + r + 2) >> 2.
template <typename T>
struct Filter53 {
    static constexpr int steps = 2;
    static T lift(int step, T centre, T left, T right) {
        const int64_t l = left, r = right, c = centre;
        return static_cast<T>(step == 1 ? c - ((l + r) >> 1) : c + ((l + r + 2) >> 2));
    }
    static T twice(T v) { return static_cast<T>(static_cast<int64_t>(v) * 2); }
};

// 9/7 on floats, without the final scaling by K (the band's compensation factor removes it).
struct Filter97Float {
    static constexpr int steps = 4;
    static constexpr float kSteps[4] = {-1.5861343f, -0.052980117f, 0.8829111f, 0.44350687f};
    static float lift(int step, float centre, float left, float right) {
        return centre + kSteps[step - 1] * (left + right);
    }
    static float twice(float v) { return v * 2.0f; }
};

// 9/7 on 16-bit fixed point: each step adds (c * (l + r) + 32768) >> 16 and keeps 16 bits.
struct Filter97Fixed {
    static constexpr int steps = 4;
    static constexpr int64_t kSteps[4] = {-103949, -3472, 57862, 29066};
    static int16_t lift(int step, int16_t centre, int16_t left, int16_t right) {
        const int64_t sum = kSteps[step - 1] * (int64_t{left} + right) + 32768;
        return static_cast<int16_t>(centre + (sum >> 16));  // arithmetic shift: floor
    }
    static int16_t twice(int16_t v) { return static_cast<int16_t>(v * 2); }
};

// Step `step` applies to samples of this parity relative to the absolute grid:
// odd steps lift the high-pass (odd) samples, even steps the low-pass ones.
inline unsigned stepParity(int step) { return step % 2 == 1 ? 1u : 0u; }

// Lifts an interleaved row x[0..n) whose first sample has absolute position
// `origin`; the missing neighbour at either end is the nearest sample of the
// other parity (whole-sample symmetric extension). REQUIRES: n >= 2.
template <typename F, typename T>
void liftRow(T* x, uint64_t n, uint64_t origin) {
    for (int step = 1; step <= F::steps; ++step) {
        const unsigned parity = stepParity(step);
        uint64_t j = ((origin & 1) == parity) ? 0 : 1;
        for (; j < n; j += 2) {
            const T left = j > 0 ? x[j - 1] : x[j + 1];
            const T right = j + 1 < n ? x[j + 1] : x[j - 1];
            x[j] = F::lift(step, x[j], left, right);
        }
    }
}

// Splits one row of n samples starting at absolute column `origin` into low
// and high outputs (sizes: positions of even and odd parity). `work` holds n samples.
template <typename F, typename T>
void splitRow(const T* in, uint64_t n, uint64_t origin, T* work, T* low, T* high) {
    if (n == 0) return;
    if (n == 1) {
        if ((origin & 1) == 0)
            low[0] = in[0];
        else
            high[0] = F::twice(in[0]);
        return;
    }
    for (uint64_t j = 0; j < n; ++j) work[j] = in[j];
    liftRow<F>(work, n, origin);
    uint64_t li = 0, hi = 0;
    for (uint64_t j = 0; j < n; ++j) {
        if (((origin + j) & 1) == 0)
            low[li++] = work[j];
        else
            high[hi++] = work[j];
    }
}

}  // namespace jp2
