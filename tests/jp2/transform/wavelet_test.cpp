// The line-based forward wavelet transform against a whole-image reference
// written from the lifting equations, the 5/3 inverse for identity, and the
// edge cases of the horizontal split.
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "counting_allocator.h"
#include "test_support.h"
#include "transform/wavelet_forward.h"
#include "transform/wavelet_kernels.h"
#include "transform/wavelet_reference.h"
#include "transform/wavelet_split.h"

using paperon::test::CountingAllocator;

namespace {

using jp2test::Bands;
using jp2test::Plane;
using jp2test::Ref;
using jp2test::referenceForward;

// --- the pipeline under test ---

template <typename T>
long collect(void* param, unsigned level, unsigned band, const void* line, uint64_t count) {
    // The param is the Bands object handed to JP2_Wavelet_Comp_New as its last argument. Rows are
    // appended in the order they arrive, so a band matches the reference only if its rows come
    // from top to bottom.
    auto* bands = static_cast<Bands*>(param);
    const T* v = static_cast<const T*>(line);
    bands->lines[{level, band}].emplace_back(v, v + count);
    return 0;
}

// T must be the sample type of the path, since the line buffer and the callback both pass through
// untyped pointers: int16_t for 53_SHORT and 97_FIXED, int32_t for 53_LONG, float for 97_FLOAT.
// The counter belongs to the caller, who can then look for blocks left over.
template <typename T>
Bands pipeline(int path, const Plane& image, uint64_t x0, uint64_t y0, unsigned levels,
               CountingAllocator& counter) {
    JP2_Memory_S* memory = nullptr;
    EXPECT_STATUS_OK(JP2_Memory_New(&memory, CountingAllocator::alloc, &counter,
                                    CountingAllocator::free, &counter));
    Bands bands;
    JP2_Wavelet_Comp_S* w = nullptr;
    // An image without rows has width 0; image[0] may be read only when there is a row.
    const uint64_t height = image.size(), width = height ? image[0].size() : 0;
    EXPECT_STATUS_OK(
        JP2_Wavelet_Comp_New(&w, memory, path, x0, y0, width, height, levels, collect<T>, &bands));
    for (const auto& r : image) {
        std::vector<T> line(r.begin(), r.end());
        EXPECT_STATUS_OK(JP2_Wavelet_Comp_Next_Line(w, line.data()));
    }
    // Once all rows of the image are in, a further one must be refused. The extra element keeps
    // the buffer from being empty for any width.
    std::vector<T> extra(width + 1);
    EXPECT_STATUS(JP2_ERR_INTERNAL, JP2_Wavelet_Comp_Next_Line(w, extra.data()));
    // The transform was allocated from the memory object, so it has to go first.
    JP2_Wavelet_Comp_Delete(&w, memory);
    JP2_Memory_Delete(&memory);
    return bands;
}

Plane randomImage(std::mt19937& rng, size_t w, size_t h, int range) {
    Plane p(h, std::vector<double>(w));
    for (auto& r : p)
        for (auto& v : r)
            v = static_cast<double>(static_cast<int>(rng() % static_cast<unsigned>(2 * range + 1)) -
                                    range);
    return p;
}

// Equal map sizes together with no missing key mean that both sides hold the same bands. A
// difference in shape is reported as a test failure and the comparison goes on over the common
// part, so the returned maximum says nothing about rows or samples that one side lacks.
double maxDifference(const Bands& a, const Bands& b) {
    EXPECT_EQ(a.lines.size(), b.lines.size());
    double worst = 0;
    for (const auto& [key, rows] : a.lines) {
        auto it = b.lines.find(key);
        if (it == b.lines.end()) {
            ADD_FAILURE() << "missing band " << key.first << "/" << key.second;
            continue;
        }
        EXPECT_EQ(rows.size(), it->second.size()) << key.first << "/" << key.second;
        for (size_t y = 0; y < std::min(rows.size(), it->second.size()); ++y) {
            EXPECT_EQ(rows[y].size(), it->second[y].size());
            for (size_t x = 0; x < std::min(rows[y].size(), it->second[y].size()); ++x)
                worst = std::max(worst, std::fabs(rows[y][x] - it->second[y][x]));
        }
    }
    return worst;
}

struct Shape {
    size_t w, h;
    uint64_t x0, y0;
    unsigned levels;
};

// The fields are w, h, x0, y0 and levels. 16x16 with four levels shrinks to a single sample. 1x9
// at x0 = 1 has no even column, so its second level works on rows of width 0. 1x1 at (1, 1) is
// doubled by the column pass and again by the row pass, and ends in HH as four times its value.
const Shape kShapes[] = {{37, 29, 3, 5, 3}, {16, 16, 0, 0, 4}, {1, 9, 1, 2, 2}, {9, 1, 2, 1, 2},
                         {2, 2, 0, 0, 1},   {65, 33, 7, 0, 5}, {5, 6, 1, 1, 3}, {1, 1, 1, 1, 1}};

// Zero difference can be demanded because the reference takes the same integer floors, and doubles
// hold whole numbers of this size exactly.
TEST(JP2Wavelet, Reversible53MatchesTheReferenceExactlyInBothWidths) {
    std::mt19937 rng(1);
    for (const Shape& s : kShapes) {
        Plane image = randomImage(rng, s.w, s.h, 255);
        Bands ref = referenceForward(image, s.x0, s.y0, s.levels, Ref{53});
        CountingAllocator counter;
        EXPECT_EQ(0.0, maxDifference(ref, pipeline<int16_t>(JP2_WAVELET_53_SHORT, image, s.x0, s.y0,
                                                            s.levels, counter)))
            << s.w << "x" << s.h;
        EXPECT_EQ(0.0, maxDifference(ref, pipeline<int32_t>(JP2_WAVELET_53_LONG, image, s.x0, s.y0,
                                                            s.levels, counter)))
            << s.w << "x" << s.h;
        // Both pipelines have deleted their objects by now, so a live block would be a leak.
        EXPECT_TRUE(counter.live.empty());
    }
}

// Inverse 5/3 of the bands (test side): the forward transform loses nothing.
void unlift1d(std::vector<double>& x, uint64_t origin) {
    const size_t n = x.size();
    // A single sample has no neighbour to mirror. The forward step doubled it at an odd position,
    // so halving is exact; at an even position it was left alone.
    if (n == 1) {
        if (origin & 1) x[0] /= 2;
        return;
    }
    // The steps are undone last first. Step 2 changed the even positions from the odd ones, so the
    // evens must be restored while the odds are still lifted. From 5, 8 at origin 0 the forward
    // transform makes 7, 3; here 7 - floor(8 / 4) = 5, then 3 + floor(10 / 2) = 8.
    for (int s = 2; s >= 1; --s) {
        const unsigned parity = s == 1 ? 1 : 0;
        for (size_t j = 0; j < n; ++j) {
            if (((origin + j) & 1) != parity) continue;
            // At either end the missing neighbour is replaced by the one on the other side, which
            // needs at least two samples.
            double l = j > 0 ? x[j - 1] : x[j + 1];
            double r = j + 1 < n ? x[j + 1] : x[j - 1];
            x[j] = s == 1 ? x[j] + std::floor((l + r) / 2) : x[j] - std::floor((l + r + 2) / 4);
        }
    }
}

// Rebuilds the plane that entered the given level, whose region is x0, y0, w, h. The low part
// comes from the next level by recursion, or from the stored LL band at the last level.
Plane inverse53(const Bands& b, uint64_t x0, uint64_t y0, size_t w, size_t h, unsigned level,
                unsigned levels) {
    const uint64_t lx0 = (x0 + 1) / 2, ly0 = (y0 + 1) / 2;
    // Counts the even positions in the region. For x0 = 3 and w = 37 that is 41 / 2 - 4 / 2 = 18,
    // the columns 4, 6, ... 38.
    const size_t lowW = (x0 + w + 1) / 2 - (x0 + 1) / 2, lowH = (y0 + h + 1) / 2 - (y0 + 1) / 2;
    // A band without rows may be absent from the map, for instance LL when the region has no even
    // row. An empty plane stands in for it and is not indexed, as no row of that parity comes up.
    auto band = [&](unsigned k) {
        auto it = b.lines.find({level, k});
        return it == b.lines.end() ? Plane{} : it->second;
    };
    Plane ll = level + 1 == levels ? band(JP2_SUBBAND_LL)
                                   : inverse53(b, lx0, ly0, lowW, lowH, level + 1, levels);
    Plane hl = band(JP2_SUBBAND_HL), lh = band(JP2_SUBBAND_LH), hh = band(JP2_SUBBAND_HH);
    Plane out(h, std::vector<double>(w));
    size_t lowRow = 0, highRow = 0;
    for (size_t y = 0; y < h; ++y) {
        const bool low = ((y0 + y) & 1) == 0;
        // Even rows are woven from LL and HL, odd rows from LH and HH. Each parity has its own row
        // counter because the bands store their rows without gaps.
        const std::vector<double>& lo = low ? ll[lowRow] : lh[highRow];
        const std::vector<double>& hi = low ? hl[lowRow] : hh[highRow];
        (low ? lowRow : highRow)++;
        size_t li = 0, hi2 = 0;
        for (size_t x = 0; x < w; ++x) out[y][x] = ((x0 + x) & 1) ? hi[hi2++] : lo[li++];
        unlift1d(out[y], x0);
    }
    // Columns come after rows because the forward reference lifts columns first. The floors make
    // the two passes depend on their order, so swapping them would lose the exact identity.
    for (size_t x = 0; x < w; ++x) {
        std::vector<double> col(h);
        for (size_t y = 0; y < h; ++y) col[y] = out[y][x];
        unlift1d(col, y0);
        for (size_t y = 0; y < h; ++y) out[y][x] = col[y];
    }
    return out;
}

TEST(JP2Wavelet, Reversible53FollowedByItsInverseIsTheIdentity) {
    std::mt19937 rng(2);
    for (const Shape& s : kShapes) {
        Plane image = randomImage(rng, s.w, s.h, 1000);
        CountingAllocator counter;
        Bands bands = pipeline<int32_t>(JP2_WAVELET_53_LONG, image, s.x0, s.y0, s.levels, counter);
        EXPECT_EQ(image, inverse53(bands, s.x0, s.y0, s.w, s.h, 0, s.levels)) << s.w << "x" << s.h;
    }
}

TEST(JP2Wavelet, Irreversible97PathsStayCloseToTheDoubleReference) {
    std::mt19937 rng(3);
    for (const Shape& s : kShapes) {
        Plane image = randomImage(rng, s.w, s.h, 128);
        Bands ref = referenceForward(image, s.x0, s.y0, s.levels, Ref{97});
        CountingAllocator counter;
        const double floatError = maxDifference(
            ref, pipeline<float>(JP2_WAVELET_97_FLOAT, image, s.x0, s.y0, s.levels, counter));
        // The float path rounds differently from double precision, so a small absolute bound
        // replaces equality.
        EXPECT_LT(floatError, 1e-3) << s.w << "x" << s.h;
        // Fixed point rounds each lifting step to an integer: about half a unit
        // per step, growing with the lifting gains of every level.
        const double fixedError = maxDifference(
            ref, pipeline<int16_t>(JP2_WAVELET_97_FIXED, image, s.x0, s.y0, s.levels, counter));
        // The bound grows with the depth: 3 for a single level, 15 for the shape with five.
        EXPECT_LE(fixedError, 3.0 * s.levels) << s.w << "x" << s.h;
    }
}

TEST(JP2Wavelet, HorizontalSplitEdgeCases) {
    int16_t work[8], low[8], high[8];
    const int16_t flat[8] = {100, 100, 100, 100, 100, 100, 100, 100};
    jp2::splitRow<jp2::Filter97Fixed>(flat, 8, 0, work, low, high);
    for (int i = 0; i < 4; ++i) {
        // On a constant 100 the lifting equations give -217.2 at the odd positions, then 123.02 at
        // the even ones, then about 0 at the odd ones. The last step adds almost nothing, which
        // leaves 123 and 0.
        EXPECT_EQ(123, low[i]);
        EXPECT_EQ(0, high[i]);
    }
    const int16_t one[1] = {21};
    jp2::splitRow<jp2::Filter53<int16_t>>(one, 1, 3, work, low, high);
    EXPECT_EQ(42, high[0]);  // a single odd sample is doubled into the high band
    jp2::splitRow<jp2::Filter53<int16_t>>(one, 1, 4, work, low, high);
    EXPECT_EQ(21, low[0]);
    // Both neighbours of the second sample mirror to the first: 17 - floor(20 / 2) = 7, and the
    // low sample becomes 10 + 4 = 14.
    const int32_t pair[2] = {10, 17};
    int32_t w32[2], l32[1], h32[1];
    jp2::splitRow<jp2::Filter53<int32_t>>(pair, 2, 0, w32, l32, h32);
    EXPECT_EQ(7, h32[0]);                     // x1 - x0
    EXPECT_EQ(10 + (2 * 7 + 2) / 4, l32[0]);  // x0 + ((2h + 2) >> 2)
}

// The vectorisable split and row lifting give exactly the reference's
// values for every filter, origin parity and row length.
template <typename F, typename T>
void expectSplitLikeReference(std::mt19937& rng, T amplitude, const char* name) {
    std::uniform_real_distribution<double> value(-static_cast<double>(amplitude),
                                                 static_cast<double>(amplitude));
    // Starts at 2 because a single sample follows its own rule. The origins pair even and odd
    // starts with each length.
    for (uint64_t n = 2; n <= 41; ++n)
        for (uint64_t origin : {0u, 1u, 6u, 7u}) {
            std::vector<T> in(n), work(n), low(n), high(n), fastLow(n), fastHigh(n);
            for (T& v : in) v = static_cast<T>(value(rng));
            jp2::splitRow<F>(in.data(), n, origin, work.data(), low.data(), high.data());
            jp2::splitRowFast<F>(in.data(), n, origin, fastLow.data(), fastHigh.data());
            // With n = 5 and origin 7 the positions are 7 to 11: 13 / 2 - 8 / 2 = 2 low samples
            // and 3 high ones.
            const uint64_t nLow = (origin + n + 1) / 2 - (origin + 1) / 2, nHigh = n - nLow;
            for (uint64_t i = 0; i < nLow; ++i)
                ASSERT_EQ(low[i], fastLow[i]) << name << " n=" << n << " origin=" << origin;
            for (uint64_t i = 0; i < nHigh; ++i)
                ASSERT_EQ(high[i], fastHigh[i]) << name << " n=" << n << " origin=" << origin;
        }
    for (int step = 1; step <= F::steps; ++step) {
        // A row of 37 is no multiple of 2, 4, 8 or 16, so a loop working in such groups has a
        // remainder to handle.
        std::vector<T> a(37), b(37), c(37), want(37);
        for (size_t x = 0; x < 37; ++x) {
            a[x] = static_cast<T>(value(rng));
            b[x] = static_cast<T>(value(rng));
            c[x] = static_cast<T>(value(rng));
            // The expected value is taken now because liftRows overwrites c in place.
            want[x] = F::lift(step, c[x], a[x], b[x]);
        }
        jp2::liftRows<F>(step, c.data(), a.data(), b.data(), c.size());
        EXPECT_EQ(want, c) << name << " step " << step;
    }
}

TEST(JP2Wavelet, FastSplitMatchesTheReference) {
    std::mt19937 rng(97);
    // An amplitude of 4000 leaves room in 16 bits: the largest 9/7 coefficient gives at most about
    // 4000 + 1.586 * 8000 = 16690.
    expectSplitLikeReference<jp2::Filter53<int16_t>, int16_t>(rng, 4000, "5/3 short");
    expectSplitLikeReference<jp2::Filter53<int32_t>, int32_t>(rng, 1 << 24, "5/3 long");
    expectSplitLikeReference<jp2::Filter97Fixed, int16_t>(rng, 4000, "9/7 fixed");
    expectSplitLikeReference<jp2::Filter97Float, float>(rng, 1e6f, "9/7 float");
}

TEST(JP2Wavelet, ConstructionChecksArgumentsAndReleasesEverything) {
    CountingAllocator counter;
    JP2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JP2_Memory_New(&memory, CountingAllocator::alloc, &counter,
                                    CountingAllocator::free, &counter));
    JP2_Wavelet_Comp_S* w = nullptr;
    // Zero levels and then path number 7 must be refused. The null callback parameter is harmless
    // here because no line is ever fed, so collect does not run.
    EXPECT_STATUS(JP2_ERR_INTERNAL,
                  JP2_Wavelet_Comp_New(&w, memory, 0, 0, 0, 8, 8, 0, collect<int16_t>, nullptr));
    EXPECT_STATUS(JP2_ERR_INTERNAL,
                  JP2_Wavelet_Comp_New(&w, memory, 7, 0, 0, 8, 8, 1, collect<int16_t>, nullptr));
    for (size_t failAt = 2; failAt < 20; ++failAt) {
        // The target is relative to the calls counted so far, so each round aims one allocation
        // further on, from calls + 1 to calls + 18.
        counter.failAt = counter.calls + failAt - 1;
        long status = JP2_Wavelet_Comp_New(&w, memory, JP2_WAVELET_97_FLOAT, 1, 1, 40, 30, 3,
                                           collect<float>, nullptr);
        // When the target lies beyond what the constructor allocates, construction succeeds and
        // the object must be deleted here; both outcomes then leave the same single live block.
        if (status == JP2_OK)
            JP2_Wavelet_Comp_Delete(&w, memory);
        else
            EXPECT_STATUS(JP2_ERR_MEMORY, status);
        EXPECT_EQ(1u, counter.live.size()) << failAt;  // only the memory object
    }
    counter.failAt = 0;
    JP2_Memory_Delete(&memory);
}

}  // namespace
