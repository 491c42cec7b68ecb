// The forward transform's hot loops: the horizontal split of a row and one
// vertical lifting step over whole rows. Same values as jp2::splitRow and
// F::lift (the reference in wavelet_kernels.h), written as straight loops
// over separate low and high arrays so that the compiler can vectorise them.
#pragma once

#include <algorithm>
#include <cstdint>

#include "transform/wavelet_kernels.h"

namespace jp2 {

// A lifting step with its constant chosen once: lift(centre, left, right).
template <typename F, typename T>
struct Step;

template <>
struct Step<Filter97Float, float> {
    float coefficient;
    explicit Step(int step) : coefficient(Filter97Float::kSteps[step - 1]) {}
    float operator()(float centre, float left, float right) const {
        return centre + coefficient * (left + right);
    }
};

template <>
struct Step<Filter97Fixed, int16_t> {
    int64_t coefficient;
    explicit Step(int step) : coefficient(Filter97Fixed::kSteps[step - 1]) {}
    int16_t operator()(int16_t centre, int16_t left, int16_t right) const {
        return static_cast<int16_t>(centre +
                                    ((coefficient * (int64_t{left} + right) + 32768) >> 16));
    }
};

template <typename T>
struct Step<Filter53<T>, T> {
    int step;
    explicit Step(int s) : step(s) {}
    T operator()(T centre, T left, T right) const {
        const int64_t l = left, r = right, c = centre;
        return static_cast<T>(step == 1 ? c - ((l + r) >> 1) : c + ((l + r + 2) >> 2));
    }
};

// Lifts t[0..nt) from its two neighbours in s[0..ns): target i sits between
// s[i - 1] and s[i] when `behind`, else between s[i] and s[i + 1]; a
// neighbour beyond either end of s is replaced by the other one (whole-sample
// symmetric extension). REQUIRES: ns >= 1 and nt <= ns + 1.
template <typename T, typename Lift>
void liftArray(T* t, uint64_t nt, const T* s, uint64_t ns, bool behind, Lift lift) {
    uint64_t i = 0;
    if (behind && nt > 0) {  // t[0] has only s[0]
        t[0] = lift(t[0], s[0], s[0]);
        i = 1;
    }
    const uint64_t shift = behind ? 1 : 0;
    // Both neighbours exist while i - shift + 1 < ns.
    const uint64_t end = std::min<uint64_t>(nt, ns + shift - 1);
    for (; i < end; ++i) t[i] = lift(t[i], s[i - shift], s[i + 1 - shift]);
    for (; i < nt; ++i) {  // at most one: the right neighbour is missing
        const T& only = s[i - shift];
        t[i] = lift(t[i], only, only);
    }
}

// Splits a row of n >= 2 samples whose first sample has absolute column
// `origin` into its low (even columns) and high (odd columns) halves.
template <typename F, typename T>
void splitRowFast(const T* in, uint64_t n, uint64_t origin, T* low, T* high) {
    const bool odd = (origin & 1) != 0;
    const uint64_t nLow = odd ? n / 2 : (n + 1) / 2, nHigh = n - nLow;
    const T* evens = in + (odd ? 1 : 0);
    const T* odds = in + (odd ? 0 : 1);
    for (uint64_t i = 0; i < nLow; ++i) low[i] = evens[2 * i];
    for (uint64_t i = 0; i < nHigh; ++i) high[i] = odds[2 * i];
    // With an even origin high[i] lies between low[i] and low[i + 1], and
    // low[i] between high[i - 1] and high[i]; an odd origin shifts both by one.
    for (int step = 1; step <= F::steps; ++step) {
        const Step<F, T> lift(step);
        if (stepParity(step) == 1)
            liftArray(high, nHigh, low, nLow, odd, lift);
        else
            liftArray(low, nLow, high, nHigh, !odd, lift);
    }
}

// One vertical lifting step: row c between rows a (above) and b (below).
template <typename F, typename T>
void liftRows(int step, T* c, const T* a, const T* b, uint64_t n) {
    const Step<F, T> lift(step);
    for (uint64_t x = 0; x < n; ++x) c[x] = lift(c[x], a[x], b[x]);
}

}  // namespace jp2
