// The line-based inverse wavelet transform against our forward transform:
// 5/3 gives every image back exactly (any origin parity, 0 to 5 levels, rows
// and columns of one sample), 9/7 within rounding; a reduced synthesis gives
// exactly the low-pass image a shallower forward transform makes.
#include "transform/wavelet_inverse.h"

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "counting_allocator.h"
#include "test_support.h"
#include "transform/wavelet_forward.h"

namespace wavelet_inverse_test {

using paperon::test::CountingAllocator;

namespace {

using Lines = std::map<std::pair<unsigned, unsigned>, std::vector<std::vector<double>>>;

// Output callback of the forward transform. It appends each line under its level and band, so a
// line's position in the list is its row in the band, which the source below relies on. Doubles
// hold all the sample types used here exactly.
template <typename T>
long collect(void* param, unsigned level, unsigned band, const void* line, uint64_t count) {
    auto* lines = static_cast<Lines*>(param);
    const T* v = static_cast<const T*>(line);
    (*lines)[{level, band}].emplace_back(v, v + count);
    return 0;
}

// Size, origin and number of levels of a test image. The origin matters because its parity decides
// whether the first row or column is a low-pass or a high-pass one.
struct Geometry {
    uint64_t width, height, x0, y0;
    unsigned levels;
};

using Plane = std::vector<std::vector<double>>;

// Runs the whole image through the forward transform and returns its band lines. There is no flush
// call: the last image line must bring out what is still held back, before the transform is
// deleted.
template <typename T>
Lines forward(int path, const Plane& image, const Geometry& g, unsigned levels,
              JP2_Memory_S* memory) {
    Lines lines;
    // Without levels there is nothing to transform, so the image itself is filed as the LL band of
    // level 0, the key Source::get looks up in that case.
    if (levels == 0) {
        for (const auto& r : image) lines[{0, JP2_SUBBAND_LL}].push_back(r);
        return lines;
    }
    JP2_Wavelet_Comp_S* w = nullptr;
    EXPECT_STATUS_OK(JP2_Wavelet_Comp_New(&w, memory, path, g.x0, g.y0, g.width, g.height, levels,
                                          collect<T>, &lines));
    for (const auto& r : image) {
        std::vector<T> line(r.begin(), r.end());
        EXPECT_STATUS_OK(JP2_Wavelet_Comp_Next_Line(w, line.data()));
    }
    JP2_Wavelet_Comp_Delete(&w, memory);
    return lines;
}

// Hands the forward transform's lines back by resolution, holding the
// transform to asking each band's rows top to bottom, at most once each.
template <typename T>
struct Source {
    // The band lines to serve; several syntheses may share one set, because the read position is
    // kept in `next` and not in the lines.
    Lines* lines;
    unsigned levels;
    // The lowest row that may still be asked for, per level and band. Missing entries start at 0.
    std::map<std::pair<unsigned, unsigned>, size_t> next;
    uint64_t samples = 0;  // handed out
    static long get(void* param, unsigned resolution, unsigned band, uint64_t row, uint64_t first,
                    void* line, uint64_t count) {
        auto* s = static_cast<Source*>(param);
        // The forward transform numbers levels from the finest, resolutions count from the
        // coarsest. With 5 levels, resolution 0 and resolution 1 both lie at level 4, and
        // resolution 5 at level 0.
        const unsigned level =
            resolution == 0 ? (s->levels == 0 ? 0 : s->levels - 1) : s->levels - resolution;
        auto& v = (*s->lines)[{level, band}];
        size_t& i = s->next[{level, band}];
        // Rows may be skipped but not repeated or taken backwards. `first` is checked before the
        // subtraction, which would wrap on unsigned values otherwise. The odd status reaches the
        // test through the synthesis and fails its status check.
        if (row < i || row >= v.size() || first > v[row].size() || count > v[row].size() - first)
            return -1000;
        T* out = static_cast<T*>(line);
        for (uint64_t x = 0; x < count; ++x) out[x] = static_cast<T>(v[row][first + x]);
        i = row + 1;
        // Counts samples rather than calls, so a test can tell how much of the bands a window
        // reads.
        s->samples += count;
        return 0;
    }
};

// Every line the synthesis hands out, in order (at most one past the image
// height, so a synthesis that never ends still stops).
template <typename T>
void readLines(JP2_Wavelet_Decomp_S* w, const Geometry& g, Plane& out) {
    const uint64_t width = JP2_Wavelet_Decomp_Width(w);
    for (;;) {
        // Reset on each turn, so a call that fails without setting it also ends the loop. Null is
        // the normal end of the image as well.
        const void* line = nullptr;
        EXPECT_STATUS_OK(JP2_Wavelet_Decomp_Next_Line(w, &line));
        if (!line) break;
        const T* v = static_cast<const T*>(line);
        // Copied at once, so the result does not depend on how long the synthesis keeps the line.
        out.emplace_back(v, v + width);
        if (out.size() > g.height + 1) break;
    }
}

// Synthesises the image from its band lines, leaving out the `dropped` finest levels. The source
// sits on this function's stack and the synthesis keeps a pointer to it, so both must end here. If
// creation fails, an empty plane comes back and the caller's comparison fails too.
template <typename T>
Plane inverse(int path, Lines& lines, const Geometry& g, unsigned dropped, JP2_Memory_S* memory) {
    Source<T> source{&lines, g.levels, {}};
    JP2_Wavelet_Decomp_S* w = nullptr;
    EXPECT_STATUS_OK(JP2_Wavelet_Decomp_New(&w, memory, path, g.x0, g.y0, g.width, g.height,
                                            g.levels, dropped, Source<T>::get, &source));
    Plane out;
    if (!w) return out;
    readLines<T>(w, g, out);
    EXPECT_EQ(JP2_Wavelet_Decomp_Height(w), out.size());
    JP2_Wavelet_Decomp_Delete(&w, memory);
    return out;
}

// Values are whole numbers from -range to range inclusive: 2000 gives 4001 possible values. The
// same seed repeats the same image.
Plane randomImage(const Geometry& g, int range, unsigned seed) {
    std::mt19937 rng(seed);
    Plane p(g.height, std::vector<double>(g.width));
    for (auto& r : p)
        for (auto& v : r)
            v = static_cast<double>(static_cast<int>(rng() % static_cast<unsigned>(2 * range + 1)) -
                                    range);
    return p;
}

double maxDifference(const Plane& a, const Plane& b) {
    // A size mismatch returns a difference far above any tolerance used here, so it cannot pass as
    // a match.
    if (a.size() != b.size()) return 1e9;
    double m = 0;
    for (size_t y = 0; y < a.size(); ++y) {
        if (a[y].size() != b[y].size()) return 1e9;
        for (size_t x = 0; x < a[y].size(); ++x) m = std::max(m, std::fabs(a[y][x] - b[y][x]));
    }
    return m;
}

// Includes no levels, single rows and columns, a lone sample at an odd origin, and more levels
// than the size can feed. For the 2-wide image at x = 1, the low-pass columns shrink to the single
// column 1 after one level and to none after two.
const Geometry kCases[] = {
    {16, 16, 0, 0, 0}, {16, 16, 0, 0, 1}, {17, 13, 0, 0, 2}, {17, 13, 1, 1, 3}, {33, 29, 3, 6, 5},
    {1, 9, 0, 0, 2},   {9, 1, 1, 0, 2},   {1, 1, 1, 1, 1},   {2, 2, 1, 0, 3},   {40, 7, 5, 3, 4},
};

// Forward and then inverse for each geometry, with all memory taken from a counting allocator. The
// pool is deleted before the counts are read, so anything still live at that point was leaked.
template <typename T>
void roundTrip(int path, int range, double tolerance) {
    CountingAllocator counter;
    JP2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JP2_Memory_New(&memory, CountingAllocator::alloc, &counter,
                                    CountingAllocator::free, &counter));
    // Raised for each geometry, so each gets its own image.
    unsigned seed = 1;
    for (const Geometry& g : kCases) {
        const Plane image = randomImage(g, range, ++seed);
        Lines lines = forward<T>(path, image, g, g.levels, memory);
        const Plane back = inverse<T>(path, lines, g, 0, memory);
        EXPECT_LE(maxDifference(image, back), tolerance)
            << "path " << path << " " << g.width << "x" << g.height << " at " << g.x0 << "," << g.y0
            << " levels " << g.levels;
    }
    JP2_Memory_Delete(&memory);
    EXPECT_TRUE(counter.live.empty());
    EXPECT_EQ(0u, counter.foreignFrees);
}

TEST(WaveletInverse, ReversiblePathsGiveTheImageBackExactly) {
    // 2000 leaves the 16-bit path room for the growth of the coefficients; 1 << 20 exceeds 16 bits
    // and so exercises the wide one.
    roundTrip<int16_t>(JP2_WAVELET_53_SHORT, 2000, 0.0);
    roundTrip<int32_t>(JP2_WAVELET_53_LONG, 1 << 20, 0.0);
}

TEST(WaveletInverse, IrreversiblePathsGiveTheImageBackWithinRounding) {
    // The float path loses only rounding error, while the fixed-point path rounds to 16-bit values
    // along the way and needs the wider tolerance.
    roundTrip<float>(JP2_WAVELET_97_FLOAT, 1 << 12, 0.05);
    roundTrip<int16_t>(JP2_WAVELET_97_FIXED, 2000, 3.0);
}

// Leaving out d levels yields the low-pass image that d forward levels make.
TEST(WaveletInverse, ReducedSynthesisEqualsTheShallowerLowPassImage) {
    JP2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr));
    const Geometry g{37, 23, 3, 5, 4};
    const Plane image = randomImage(g, 255, 7);
    // Runs up to dropping every level, where the result is just the deepest LL band.
    for (unsigned dropped = 1; dropped <= g.levels; ++dropped) {
        Lines full = forward<int32_t>(JP2_WAVELET_53_LONG, image, g, g.levels, memory);
        Lines shallow = forward<int32_t>(JP2_WAVELET_53_LONG, image, g, dropped, memory);
        // Levels count from 0, so the LL band after `dropped` levels is filed under dropped - 1.
        // The 5/3 transform works in integers, so the planes must be equal without a tolerance.
        Plane expected = shallow[{dropped - 1, JP2_SUBBAND_LL}];
        const Plane reduced = inverse<int32_t>(JP2_WAVELET_53_LONG, full, g, dropped, memory);
        EXPECT_EQ(expected, reduced) << "dropped " << dropped;
    }
    JP2_Memory_Delete(&memory);
}

// A windowed synthesis from the same band lines: the window's samples of
// every row from its top, with the band samples handed out counted.
template <typename T>
Plane windowed(int path, Lines& lines, const Geometry& g, unsigned dropped,
               const JP2_Wavelet_Window_S& window, JP2_Memory_S* memory, uint64_t* samples) {
    Source<T> source{&lines, g.levels, {}};
    JP2_Wavelet_Decomp_S* w = nullptr;
    EXPECT_STATUS_OK(JP2_Wavelet_Decomp_New_Window(&w, memory, path, g.x0, g.y0, g.width, g.height,
                                                   g.levels, dropped, &window, Source<T>::get,
                                                   &source));
    Plane out;
    if (!w) return out;
    // The synthesis must report the window's top as its first line; the lines read next are
    // compared from that row on.
    EXPECT_EQ(window.y0, JP2_Wavelet_Decomp_First_Line(w));
    readLines<T>(w, g, out);
    JP2_Wavelet_Decomp_Delete(&w, memory);
    *samples = source.samples;
    return out;
}

// The part of a whole plane a window should give: columns x0 up to but not including x1, and the
// rows from y0 to the bottom, since a window has no lower edge.
Plane crop(const Plane& p, const JP2_Wavelet_Window_S& w) {
    Plane out;
    for (uint64_t y = w.y0; y < p.size(); ++y)
        out.emplace_back(p[y].begin() + static_cast<ptrdiff_t>(w.x0),
                         p[y].begin() + static_cast<ptrdiff_t>(w.x1));
    return out;
}

// Any window of any synthesis gives exactly the whole synthesis's samples
// there (floats to the bit), from random band values rather than a real
// image's, so that no margin too small can hide behind smooth data.
template <typename T>
void windowsMatchTheWhole(int path) {
    CountingAllocator counter;
    JP2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JP2_Memory_New(&memory, CountingAllocator::alloc, &counter,
                                    CountingAllocator::free, &counter));
    std::mt19937 rng(11);
    const Geometry shapes[] = {{97, 83, 0, 0, 3},  {131, 77, 5, 3, 5}, {64, 64, 1, 1, 2},
                               {200, 45, 7, 2, 4}, {33, 29, 3, 6, 5},  {57, 1, 1, 0, 2},
                               {1, 40, 0, 1, 3},   {150, 150, 2, 9, 0}};
    for (const Geometry& g : shapes) {
        Lines lines = forward<T>(path, randomImage(g, 200, rng()), g, g.levels, memory);
        // Up to two levels are dropped, or fewer where the shape has fewer, as asking for more
        // levels than exist is an error.
        for (unsigned dropped = 0; dropped <= std::min(g.levels, 2u); ++dropped) {
            const Plane whole = inverse<T>(path, lines, g, dropped, memory);
            // An empty plane has no first row to measure, and its height of 0 would make the
            // modulo below divide by zero.
            if (whole.empty()) continue;
            const uint64_t width = whole[0].size(), height = whole.size();
            for (int k = 0; k < 12; ++k) {
                // The members are x0, x1 and y0. x1 is set afterwards to between x0 + 1 and the
                // width, so the range is not empty; an empty one would mean the full width, which
                // crop() does not model.
                JP2_Wavelet_Window_S w{rng() % width, 0, rng() % height};
                w.x1 = w.x0 + 1 + rng() % (width - w.x0);
                uint64_t samples = 0;
                const Plane part = windowed<T>(path, lines, g, dropped, w, memory, &samples);
                EXPECT_TRUE(crop(whole, w) == part)
                    << "path " << path << " " << g.width << "x" << g.height << " at " << g.x0 << ","
                    << g.y0 << " levels " << g.levels << " dropped " << dropped << " window "
                    << w.x0 << ".." << w.x1 << " from " << w.y0;
            }
        }
    }
    // Deleted before the check, so the pool's own blocks do not count as live.
    JP2_Memory_Delete(&memory);
    EXPECT_TRUE(counter.live.empty());
}

TEST(WaveletInverse, WindowsGiveTheWholeSynthesisSamplesExactly) {
    windowsMatchTheWhole<int16_t>(JP2_WAVELET_53_SHORT);
    windowsMatchTheWhole<int32_t>(JP2_WAVELET_53_LONG);
    windowsMatchTheWhole<float>(JP2_WAVELET_97_FLOAT);
    windowsMatchTheWhole<int16_t>(JP2_WAVELET_97_FIXED);
}

// A small window of a large plane reads a small part of its bands, and an
// empty column range means the whole width.
TEST(WaveletInverse, AWindowReadsOnlyTheBandSamplesItNeeds) {
    JP2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr));
    const Geometry g{600, 400, 0, 0, 5};
    Lines lines = forward<float>(JP2_WAVELET_97_FLOAT, randomImage(g, 100, 3), g, 5, memory);
    uint64_t all = 0, part = 0, empty = 0;
    // `small` covers 64 columns and the last 200 rows, 12800 of 240000 samples. `none` has equal
    // column bounds, which select the full width.
    const JP2_Wavelet_Window_S whole{0, 600, 0}, small{300, 364, 200}, none{5, 5, 0};
    const Plane full = windowed<float>(JP2_WAVELET_97_FLOAT, lines, g, 0, whole, memory, &all);
    const Plane cut = windowed<float>(JP2_WAVELET_97_FLOAT, lines, g, 0, small, memory, &part);
    EXPECT_EQ(crop(full, small), cut);
    // The bands together hold as many samples as the image, so a full synthesis that reads each
    // one once asks for exactly 240000.
    EXPECT_EQ(600u * 400u, all);
    // The limit is a fifth of the plane, which leaves room for the filter margins added around the
    // window at each level.
    EXPECT_LT(part * 5, all);  // the window is 5 % of the plane
    EXPECT_EQ(full, windowed<float>(JP2_WAVELET_97_FLOAT, lines, g, 0, none, memory, &empty));
    JP2_Memory_Delete(&memory);
}

// Succeeds for the coarsest band without writing anything and fails at resolution 1, so the error
// arises partway through building a line.
long failingSource(void*, unsigned resolution, unsigned, uint64_t, uint64_t, void*, uint64_t) {
    return resolution == 1 ? -77 : 0;
}

TEST(WaveletInverse, SourceFailureStopsTheLineAndIsReturned) {
    JP2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr));
    JP2_Wavelet_Decomp_S* w = nullptr;
    ASSERT_STATUS_OK(JP2_Wavelet_Decomp_New(&w, memory, JP2_WAVELET_53_LONG, 0, 0, 8, 8, 2, 0,
                                            failingSource, nullptr));
    const void* line = nullptr;
    // Even the first line needs resolution 1, so the failure shows at once. The source's own
    // status must come back unchanged, with no line handed out.
    EXPECT_EQ(-77, JP2_Wavelet_Decomp_Next_Line(w, &line));
    EXPECT_EQ(nullptr, line);
    // Deleting must also work after a failed line.
    JP2_Wavelet_Decomp_Delete(&w, memory);
    // Dropping 3 of 2 levels is refused on creation, before the source is asked for anything.
    EXPECT_STATUS(JP2_ERR_INTERNAL, JP2_Wavelet_Decomp_New(&w, memory, JP2_WAVELET_53_LONG, 0, 0, 8,
                                                           8, 2, 3, failingSource, nullptr));
    JP2_Memory_Delete(&memory);
}

}  // namespace

}  // namespace wavelet_inverse_test
