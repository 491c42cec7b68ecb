/*
 * Computes the norms of the wavelet basis functions for both filters and hands out fixed visual
 * weight tables. The norms come from running an impulse through one inverse lifting level,
 * autocorrelating the response, and stepping that autocorrelation from level to level; its value
 * at lag 0 is the energy. The norm tables and the reversed weight tables are each built on first
 * use and kept in static storage, so later calls only return references or pointers to them.
 */
#include "transform/quant_tables.h"

#include <cmath>
#include <vector>

namespace {

// Lifting constants of the irreversible 9/7 filter.
constexpr double kAlpha = -1.586134342059924;
constexpr double kBeta = -0.052980118572961;
constexpr double kGamma = 0.882911075530934;
constexpr double kDelta = 0.443506852043971;
constexpr double kK = 1.230174104914001;

// The impulse sits mid-signal, far enough from both ends that the zeros assumed outside the signal
// do not affect the response.
constexpr int kSpan = 24;  // impulse responses are far shorter than 2 * kSpan

// One level of inverse lifting on an interleaved signal (even = low-pass).
std::vector<double> inverse97(std::vector<double> x) {
    const int n = static_cast<int>(x.size());
    // Undoes the subband scaling before any lifting: even (low-pass) samples times K, odd
    // (high-pass) ones divided by it.
    for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] *= (i % 2 == 0) ? kK : 1.0 / kK;
    // The inverse runs the lifting steps in reverse order with the sign flipped, alternating even
    // and odd samples. Each step reads only neighbours of the other parity.
    const double steps[4] = {kDelta, kGamma, kBeta, kAlpha};
    for (int s = 0; s < 4; ++s) {
        const int parity = s % 2 == 0 ? 0 : 1;
        auto at = [&](int i) { return i >= 0 && i < n ? x[static_cast<size_t>(i)] : 0.0; };
        std::vector<double> y = x;
        for (int i = parity; i < n; i += 2)
            y[static_cast<size_t>(i)] =
                x[static_cast<size_t>(i)] - steps[s] * (at(i - 1) + at(i + 1));
        x = y;
    }
    return x;
}

std::vector<double> inverse53(std::vector<double> x) {
    const int n = static_cast<int>(x.size());
    auto at = [&](int i) { return i >= 0 && i < n ? x[static_cast<size_t>(i)] : 0.0; };
    // Even samples must be restored first, as the odd step reads them. No rounding is applied,
    // because an impulse response needs a linear filter. A low-pass impulse yields 0.5, 1, 0.5.
    for (int i = 0; i < n; i += 2) x[static_cast<size_t>(i)] -= (at(i - 1) + at(i + 1)) / 4.0;
    for (int i = 1; i < n; i += 2) x[static_cast<size_t>(i)] += (at(i - 1) + at(i + 1)) / 2.0;
    return x;
}

std::vector<double> impulse(bool irreversible, bool high) {
    std::vector<double> x(2 * kSpan, 0.0);
    // Index 24 is even and so a low-pass sample; 25 is the high-pass one beside it.
    x[kSpan + (high ? 1 : 0)] = 1.0;
    return irreversible ? inverse97(x) : inverse53(x);
}

// Autocorrelation of h at lags -w..w.
std::vector<double> autocorrelation(const std::vector<double>& h, int w) {
    // Lag k is stored at index k + w, so lag 0 is at index w.
    std::vector<double> r(static_cast<size_t>(2 * w + 1), 0.0);
    const int n = static_cast<int>(h.size());
    for (int lag = -w; lag <= w; ++lag)
        for (int i = 0; i < n; ++i)
            if (i + lag >= 0 && i + lag < n)
                r[static_cast<size_t>(lag + w)] +=
                    h[static_cast<size_t>(i)] * h[static_cast<size_t>(i + lag)];
    return r;
}

// The basis of level n + 1 is g0 convolved with the upsampled basis of level
// n, so its autocorrelation near lag 0 follows from a finite window.
std::vector<double> nextLevel(const std::vector<double>& r, const std::vector<double>& a0, int w) {
    std::vector<double> next(r.size(), 0.0);
    for (int d = -w; d <= w; ++d)
        for (int m = -w; m <= w; ++m) {
            // Upsampling doubles the lag m of the previous level. For the 5/3 filter a0 is 1.5, 1
            // and 0.25 at lags 0, 1 and 2, so the second level's lag 0 is 1.5 * 1.5 + 2 * 0.25 * 1
            // = 2.75.
            int lag = d - 2 * m;
            if (lag >= -w && lag <= w)
                next[static_cast<size_t>(d + w)] +=
                    a0[static_cast<size_t>(lag + w)] * r[static_cast<size_t>(m + w)];
        }
    return next;
}

JP2_Norm_Tables_S buildNorms(bool irreversible) {
    // Wide enough for the recursion to lose nothing: the longer low-pass response has 7 taps, so
    // a0 ends at lag 6, and lag 16 of a new level needs only lags 5 to 11 of the last.
    constexpr int w = 16;
    std::vector<double> g0 = impulse(irreversible, false);
    std::vector<double> g1 = impulse(irreversible, true);
    // The irreversible path keeps its high-pass bands at unit analysis gain.
    if (irreversible)
        for (double& v : g1) v *= 2.0;
    const std::vector<double> a0 = autocorrelation(g0, w);
    std::vector<double> low = a0, high = autocorrelation(g1, w);
    JP2_Norm_Tables_S t{};
    // Level 0 means no decomposition, hence a norm of 1. The ll table is indexed by level, the
    // other three by level - 1.
    t.ll[0] = 1.0f;
    for (int level = 1; level <= 32; ++level) {
        // These are one-dimensional energies. A two-dimensional norm is the root of the product of
        // the row and column energies, so ll is l itself, hh is h, and only the mixed bands need a
        // square root. For 5/3 at level 1, l = 1.5 and h = 0.71875.
        const double l = low[w], h = high[w];
        t.ll[level] = static_cast<float>(l);
        t.hl[level - 1] = t.lh[level - 1] = static_cast<float>(std::sqrt(l * h));
        t.hh[level - 1] = static_cast<float>(h);
        low = nextLevel(low, a0, w);
        // The high-pass basis also advances with a0, since above its own level it passes only
        // through low-pass synthesis.
        high = nextLevel(high, a0, w);
    }
    return t;
}

// Visual weights; each i table holds its partner's rows in reverse column order.
constexpr JP2_Visual_Table pfJP2_Visual_Grey_1000 = {
    1, 1, 1, 1, 0.560805f, 1, 1, 1, 1, 0.560805f, 1, 1, 1, 0.727172f, 0.284173f, 0};
// Each table holds three rows of five weights and a closing zero; the first two rows are equal.
constexpr JP2_Visual_Table pfJP2_Visual_Grey_16000 = {
    0.593279f, 0.188818f, 0.015531f, 0.000034f, 0,         0.593279f, 0.188818f, 0.015531f,
    0.000034f, 0,         0.30063f,  0.046154f, 0.000602f, 0,         0,         0};
constexpr JP2_Visual_Table pfJP2_Visual_Y_1000 = {
    1, 1, 1, 0.998276f, 0.756353f, 1, 1, 1, 0.998276f, 0.756353f, 1, 1, 1, 0.996555f, 0.573057f, 0};
constexpr JP2_Visual_Table pfJP2_Visual_Cb_1000 = {
    0.883196f, 0.793487f, 0.650482f, 0.450739f, 0.230503f, 0.883196f, 0.793487f, 0.650482f,
    0.450739f, 0.230503f, 0.833582f, 0.712295f, 0.5317f,   0.309177f, 0.113786f, 0};
constexpr JP2_Visual_Table pfJP2_Visual_Cr_1000 = {
    0.910877f, 0.841032f, 0.725657f, 0.552901f, 0.336166f, 0.910877f, 0.841032f, 0.725657f,
    0.552901f, 0.336166f, 0.872378f, 0.77618f,  0.625103f, 0.418938f, 0.200507f, 0};

struct Reversed {
    float grey[16], y[16], cb[16], cr[16];
};

void reverseRows(const float* from, float* to) {
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) to[row * 5 + col] = from[row * 5 + (4 - col)];
    to[15] = 0;
}

const Reversed& reversed1000() {
    // A function-local static is initialised once, even with concurrent first calls, and pointers
    // into it stay valid until the program ends.
    static const Reversed r = [] {
        Reversed v{};
        reverseRows(pfJP2_Visual_Grey_1000, v.grey);
        reverseRows(pfJP2_Visual_Y_1000, v.y);
        reverseRows(pfJP2_Visual_Cb_1000, v.cb);
        reverseRows(pfJP2_Visual_Cr_1000, v.cr);
        return v;
    }();
    return r;
}

}  // namespace

const float pfJP2_5_3_Relative_Gain[4] = {1.7321f, 0.8292f, 0.8292f, 0};
const float pfJP2_9_7_Relative_Gain[4] = {1.7321f, 1.8051f, 1.5734f, 0};

const JP2_Norm_Tables_S& JP2_Quant_Norms_5_3() {
    static const JP2_Norm_Tables_S tables = buildNorms(false);
    return tables;
}

const JP2_Norm_Tables_S& JP2_Quant_Norms_9_7() {
    static const JP2_Norm_Tables_S tables = buildNorms(true);
    return tables;
}

// The returned pointers refer to static tables and must not be freed. Choice 5 supplies only the
// grey table and unlisted choices supply none, so callers must allow for null entries.
JP2_Visual_Set_S JP2_Quant_Visual_Set(unsigned choice) {
    switch (choice) {
        case 1:
            return {pfJP2_Visual_Grey_1000, pfJP2_Visual_Y_1000, pfJP2_Visual_Cb_1000,
                    pfJP2_Visual_Cr_1000};
        case 5:
            return {pfJP2_Visual_Grey_16000, nullptr, nullptr, nullptr};
        case 8: {
            const Reversed& r = reversed1000();
            return {r.grey, r.y, r.cb, r.cr};
        }
        default:
            return {nullptr, nullptr, nullptr, nullptr};
    }
}
