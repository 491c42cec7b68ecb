// The segmentation's stages on small drawn inputs: when the quantiser writes
// its first classes and what a uniform page gives, runs joined at a corner,
// text nested in text, the thinning marks, and the block reducer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "counting_allocator.h"
#include "segment/divide.h"
#include "segment/mask.h"
#include "segment/quantiser.h"
#include "segment/reducer.h"
#include "segment/segmentation_object.h"
#include "segment_harness.h"

using mrc::segment::RegionForwardBeginRow;
using mrc::segment::RegionForwardNow;
using mrc::segment::RegionForwardRecord;
using mrc::segment::RegionForwardReserve;
using mrc::segment::RegionForwardResolve;
using mrc::segment::RegionForwardSetEnclosing;
using mrc::segment::RegionForwardSettle;

namespace {

using paperon::test::CountingAllocator;
using paperon::test::RunSegmentation;
using paperon::test::SegmentPage;

// A memory context whose blocks are all checked back in at the end.
struct Memory {
    CountingAllocator allocator;
    JPM_Memory_S* memory = nullptr;
    Memory() {
        EXPECT_EQ(0, JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                    CountingAllocator::free, &allocator));
    }
    ~Memory() {
        EXPECT_EQ(0, JPM_Memory_Delete(&memory));
        EXPECT_TRUE(allocator.live.empty());
    }
};

// The fields the stages read from the segmentation record.
JPM_Segmentation_S Geometry(uint64_t width, uint64_t height, uint64_t dpi, uint64_t mode) {
    JPM_Segmentation_S seg{};
    seg.width = width;
    seg.height = height;
    seg.resolution = dpi;
    seg.mode = mode;
    seg.samples = 1;
    seg.sensitivity = 50;
    seg.threshold = 256;
    return seg;
}

// Quantiser rings as the segmentation lays them out for modes 1 and 2 (every
// ring longer than the quantiser's delay), filled with a sentinel.
struct QuantiserRun {
    static constexpr unsigned char kUnwritten = 0x77;
    uint64_t width, lines;
    std::vector<unsigned char> image, classes, contrasts;
    QuantiserRun(uint64_t w, uint64_t ring_lines)
        : width(w),
          lines(ring_lines),
          image(w * ring_lines),
          classes(w * ring_lines, kUnwritten),
          contrasts(w * ring_lines, kUnwritten) {}
    long Feed(JPM_Quantise_S* q, const JPM_Segmentation_S& seg, uint64_t n) {
        return JPM_Quantise_Image(q, &seg, n, image.data(), lines, classes.data(), lines,
                                  contrasts.data(), lines);
    }
    const unsigned char* Classes(uint64_t row) const { return classes.data() + row * width; }
};

TEST(SegmentationQuantiser, FirstClassRowsLeaveWithLineThirtyOneAt300Dpi) {
    Memory m;
    JPM_Segmentation_S seg = Geometry(40, 64, 300, 2);
    JPM_Quantise_S* q = nullptr;
    ASSERT_EQ(0, JPM_Quantise_New(&q, m.memory, &seg));
    ASSERT_EQ(31u, JPM_Quantise_Get_Delay(q));
    ASSERT_EQ(4u, JPM_Quantise_Get_D(q));
    QuantiserRun run(seg.width, 64);
    for (uint64_t x = 0; x < seg.width; ++x)
        for (uint64_t y = 0; y < 64; ++y) run.image[y * seg.width + x] = x < 20 ? 40 : 220;
    for (uint64_t n = 0; n < 31; ++n) ASSERT_EQ(0, run.Feed(q, seg, n));
    for (uint64_t row = 0; row < 4; ++row)
        EXPECT_EQ(QuantiserRun::kUnwritten, run.Classes(row)[0]) << "row " << row;
    ASSERT_EQ(0, run.Feed(q, seg, 31));
    for (uint64_t row = 0; row < 4; ++row) {
        EXPECT_EQ(0, run.Classes(row)[0]) << "dark side, row " << row;
        EXPECT_EQ(252, run.Classes(row)[seg.width - 1]) << "light side, row " << row;
    }
    EXPECT_EQ(QuantiserRun::kUnwritten, run.Classes(4)[0]);
    EXPECT_EQ(0, JPM_Quantise_Delete(&q, m.memory));
}

// No cell has contrast: the forced 128 spreads over the page, and a pixel is
// light when Y > 128 or 2|Y - 128| < offset / 2 (25 at sensitivity 50).
TEST(SegmentationQuantiser, UniformPageUsesTheForcedThreshold) {
    const struct {
        unsigned char grey;
        uint64_t threshold;  // property 13
        unsigned char expected;
    } cases[] = {
        {200, 256, 252}, {129, 256, 252}, {120, 256, 252}, {116, 256, 252},
        {115, 256, 0},   {60, 256, 0},    {101, 100, 252}, {100, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "grey " << int{c.grey} << " threshold " << c.threshold);
        Memory m;
        const uint64_t width = 23, height = 50;
        JPM_Segmentation_S seg = Geometry(width, height, 300, 2);
        seg.threshold = c.threshold;
        JPM_Quantise_S* q = nullptr;
        ASSERT_EQ(0, JPM_Quantise_New(&q, m.memory, &seg));
        QuantiserRun run(width, height);
        std::memset(run.image.data(), c.grey, run.image.size());
        for (uint64_t n = 0; n < height + JPM_Quantise_Get_Delay(q); ++n)
            ASSERT_EQ(0, run.Feed(q, seg, n));
        for (uint64_t i = 0; i < run.classes.size(); ++i) {
            ASSERT_EQ(c.expected, run.classes[i]) << "pixel " << i;
            ASSERT_EQ(0, run.contrasts[i]) << "pixel " << i;
        }
        EXPECT_EQ(0, JPM_Quantise_Delete(&q, m.memory));
    }
}

// A mask generator in modes 1 and 2 fed class rows directly.
struct RegionScan {
    Memory m;
    JPM_Segmentation_S seg;
    JPM_Segmentation_Mask_S* mask = nullptr;
    std::vector<unsigned char> classes, contrasts;
    explicit RegionScan(uint64_t width, uint64_t height)
        : seg(Geometry(width, height, 300, 2)),
          classes(width * height, 252),
          contrasts(width * height, 0) {
        seg.image_ring_lines = height;
        EXPECT_EQ(0, JPM_Segmentation_Mask_New(&mask, m.memory, &seg, classes.data(), height,
                                               contrasts.data(), height));
    }
    ~RegionScan() { EXPECT_EQ(0, JPM_Segmentation_Mask_Delete(&mask, m.memory)); }
    void Row(uint64_t row, const char* pattern) {
        for (uint64_t x = 0; x < seg.width; ++x)
            classes[row * seg.width + x] = pattern[x] == '#' ? 0 : 252;
        if (row > 0) {
            std::swap(mask->previous_runs, mask->current_runs);
            std::swap(mask->previous_starts, mask->current_starts);
            mask->previous_count = mask->current_count;
        }
        ASSERT_EQ(0, JPM_Segmentation_Scan_Line_Regions(mask, &classes[row * seg.width], row));
    }
    // The region of the current row's run that starts at column x.
    JPM_Region_Info* RunAt(uint64_t x) const {
        for (uint64_t i = 0; i < mask->current_count; ++i)
            if (mask->current_starts[i] == x) return mask->current_runs[i];
        return nullptr;
    }
};

TEST(SegmentationRegions, StrokesTouchingAtACornerAreOneRegion) {
    // Two arms of a V meet only diagonally in the last row.
    RegionScan scan(9, 3);
    scan.Row(0, ".#...#...");
    scan.Row(1, "..#.#....");
    JPM_Region_Info* left = scan.RunAt(2);
    ASSERT_NE(nullptr, left);
    EXPECT_NE(left, scan.RunAt(4)) << "the arms are apart in row 1";
    scan.Row(2, "...#.....");
    JPM_Region_Info* joined = scan.RunAt(3);
    ASSERT_NE(nullptr, joined);
    EXPECT_EQ(5u, joined->area);
    EXPECT_EQ(0, joined->value);
    EXPECT_EQ(3, joined->box.height);
    EXPECT_EQ(1, joined->box.x);
    EXPECT_EQ(5, joined->box.width);
    // Light pixels join at corners as well: the light inside the V meets the outside.
    EXPECT_EQ(scan.RunAt(0), scan.RunAt(4));
}

// Merges are logged on the absorbed record's address; a reference follows the
// events after the time it was made, so a record freed and handed out again
// in the same row is told apart from its earlier occupant.
TEST(SegmentationRegions, ForwardingFollowsEachOccupantOfARecord) {
    RegionScan scan(8, 4);
    JPM_Segmentation_Mask_S* mask = scan.mask;
    JPM_Region_Info a{}, k{}, k2{}, k3{};
    RegionForwardBeginRow(mask);
    const uint64_t before = RegionForwardNow(mask);
    ASSERT_EQ(0, RegionForwardReserve(mask));
    RegionForwardRecord(mask, &a, &k);  // the region at a went into k
    const uint64_t reused = RegionForwardNow(mask);
    ASSERT_EQ(0, RegionForwardReserve(mask));
    RegionForwardRecord(mask, &k, &k3);
    ASSERT_EQ(0, RegionForwardReserve(mask));
    RegionForwardRecord(mask, &a, &k2);  // a's next occupant went into k2
    EXPECT_EQ(&k3, RegionForwardResolve(mask, &a, before));
    EXPECT_EQ(&k2, RegionForwardResolve(mask, &a, reused));
    EXPECT_EQ(&k3, RegionForwardResolve(mask, &k, before));
    EXPECT_EQ(&k3, RegionForwardResolve(mask, &a, before)) << "after path compression";
    EXPECT_EQ(&k2, RegionForwardResolve(mask, &k2, before));
    EXPECT_EQ(nullptr, RegionForwardResolve(mask, nullptr, before));
    RegionForwardBeginRow(mask);
    EXPECT_EQ(&a, RegionForwardResolve(mask, &a, RegionForwardNow(mask)))
        << "a new row starts without events";

    // Settling: a candidate held from before follows every merge, one set
    // during the row only those after it, and one that comes back to its own
    // region is dropped.
    JPM_Region_Info p{}, q{}, x{}, y{};
    mask->previous_runs[0] = &p;
    mask->previous_runs[1] = &q;
    mask->previous_count = 2;
    mask->current_count = 0;
    RegionForwardBeginRow(mask);
    q.enclosing = &x;
    ASSERT_EQ(0, RegionForwardReserve(mask));
    RegionForwardRecord(mask, &y, &k);
    ASSERT_EQ(0, RegionForwardSetEnclosing(mask, &p, &y));  // y's address, reused
    ASSERT_EQ(0, RegionForwardReserve(mask));
    RegionForwardRecord(mask, &y, &k2);
    ASSERT_EQ(0, RegionForwardReserve(mask));
    RegionForwardRecord(mask, &x, &q);
    RegionForwardSettle(mask);
    EXPECT_EQ(&k2, p.enclosing);
    EXPECT_EQ(nullptr, q.enclosing);
    mask->previous_count = 0;
}

// A dark box on light paper holding a row of light shapes, through the whole
// pipeline at 300 dpi.
std::vector<unsigned char> DarkBoxPage(int width, int height, bool rings) {
    cv::Mat page(height, width, CV_8U, cv::Scalar(230));
    const cv::Rect box(60, 120, 280, 80);
    page(box).setTo(30);
    for (int i = 0; i < 5; ++i) {
        const cv::Point centre(box.x + 40 + 48 * i, box.y + box.height / 2);
        if (rings)
            cv::circle(page, centre, 15, cv::Scalar(230), 5, cv::LINE_8);
        else
            cv::rectangle(page, cv::Rect(centre.x - 4, centre.y - 20, 8, 40), cv::Scalar(230),
                          cv::FILLED);
    }
    return std::vector<unsigned char>(page.data, page.data + page.total());
}

TEST(SegmentationRegions, TextNestedInTextFlipsByAlignment) {
    const int width = 400, height = 320;
    const struct {
        bool rings;
        unsigned char box_mask, shape_mask;
        const char* why;
    } cases[] = {
        // Light bars have no children (box depth 1): the bars become background.
        {false, 0x00, 0xFF, "bars in a dark box"},
        // Light rings enclose dark holes (box depth 2) and line up: the box
        // becomes background and the rings stay text.
        {true, 0xFF, 0x00, "rings in a dark box"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<unsigned char> pixels = DarkBoxPage(width, height, c.rings);
        SegmentPage page;
        page.width = width;
        page.height = height;
        page.line = [&](uint64_t row) { return pixels.data() + row * width; };
        const auto run = RunSegmentation(page, false);
        ASSERT_EQ(0, run.status);
        ASSERT_EQ(pixels.size(), run.mask.pixels.size());
        auto mask_at = [&](int x, int y) { return run.mask.pixels[y * width + x]; };
        // Box pixels between the shapes, and a pixel on the shapes' light part.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.box_mask, mask_at(60 + 64 + 48 * i, 130));
        for (int i = 0; i < 5; ++i) {
            const int cx = 60 + 40 + 48 * i;
            EXPECT_EQ(c.shape_mask, c.rings ? mask_at(cx + 15, 160) : mask_at(cx, 160));
        }
        EXPECT_EQ(0xFF, mask_at(10, 10)) << "paper";
        if (c.rings) {
            EXPECT_EQ(0xFF, mask_at(100, 160)) << "a ring's hole follows the box";
        }
    }
}

// The class lines a mode 3 mask generator hands out, marks included.
std::vector<unsigned char> ThinnedClasses(const std::vector<const char*>& rows) {
    const uint64_t width = std::strlen(rows[0]), height = rows.size();
    Memory m;
    JPM_Segmentation_S seg = Geometry(width, height, 300, 3);
    std::vector<unsigned char> input(width * height), contrasts(width * height);
    for (uint64_t y = 0; y < height; ++y)
        for (uint64_t x = 0; x < width; ++x) input[y * width + x] = rows[y][x] == '#' ? 0 : 252;
    JPM_Segmentation_Mask_S* mask = nullptr;
    EXPECT_EQ(0, JPM_Segmentation_Mask_New(&mask, m.memory, &seg, input.data(), height,
                                           contrasts.data(), height));
    const uint64_t delay = JPM_Segmentation_Mask_Get_Delay(mask);
    EXPECT_EQ(8u, delay);
    std::vector<unsigned char> out(width * height), line(width);
    for (uint64_t b = 0; b < height + delay; ++b) {
        EXPECT_EQ(0, JPM_Segmentation_Mask_Generate(mask, b, nullptr, 0, line.data()));
        if (b >= delay) std::memcpy(&out[(b - delay) * width], line.data(), width);
    }
    EXPECT_EQ(0, JPM_Segmentation_Mask_Delete(&mask, m.memory));
    return out;
}

TEST(SegmentationThinning, MarksEdgesWithoutChangingTheMask) {
    const std::vector<const char*> rows = {
        "..........", "..........", "..######..", "..######..", "..######..", "..######..",
        "..........", "..........", "......#...", "..........", "..........",
    };
    const std::vector<unsigned char> out = ThinnedClasses(rows);
    const uint64_t width = 10;
    auto at = [&](uint64_t x, uint64_t y) { return out[y * width + x]; };
    for (uint64_t y = 0; y < rows.size(); ++y)
        for (uint64_t x = 0; x < width; ++x)
            ASSERT_EQ(rows[y][x] == '#', (at(x, y) & 0x80) != 0) << x << "," << y;
    // Pass 1: the block's top row (window 63 inverted) and the paper right
    // below its bottom row (window 448) are marked, not the inside corners.
    for (uint64_t x = 3; x <= 6; ++x) {
        EXPECT_NE(0, at(x, 2) & 0x40) << "top row, column " << x;
        EXPECT_NE(0, at(x, 6) & 0x40) << "below the block, column " << x;
    }
    EXPECT_EQ(0, at(4, 4) & 0x40) << "inside the block";
    EXPECT_EQ(0, at(6, 8) & 0x40) << "an isolated pixel";
    for (uint64_t x = 0; x < width; ++x) EXPECT_EQ(0, at(x, 10) & 0x40) << "last row";
    EXPECT_EQ(0, at(0, 2) & 0x40) << "column 0";

    const std::vector<unsigned char> narrow = ThinnedClasses({"..", "##", "##", "..", "#."});
    for (unsigned char v : narrow) EXPECT_EQ(0, v & 0x40) << "two pixels wide";
}

struct Rows {
    std::vector<uint64_t> rows;
    std::vector<std::vector<unsigned char>> lines;
    uint64_t fed = 0;
    std::vector<uint64_t> at_input;  // the input row being fed when each row left
    static long Take(const unsigned char* line, uint64_t, uint64_t last, uint64_t row, uint64_t,
                     uint64_t count, void* param) {
        auto* self = static_cast<Rows*>(param);
        self->rows.push_back(row);
        self->at_input.push_back(self->fed);
        self->lines.emplace_back(line, line + count * (last + 1));
        return 0;
    }
};

TEST(SegmentationReducer, TenByTenAtFactorThree) {
    Memory m;
    Rows out;
    JPM_Segmentation_Down_S* reducer = nullptr;
    ASSERT_EQ(0, JPM_Segmentation_Down_New(&reducer, m.memory, Rows::Take, &out, 3, 0, 1, 10, 10));
    std::vector<unsigned char> page(100);
    for (uint64_t i = 0; i < 100; ++i) page[i] = static_cast<unsigned char>((i * 37) % 256);
    for (uint64_t b = 0; b < 10; ++b) {
        out.fed = b;
        ASSERT_EQ(0, JPM_Segmentation_Down_Generate(reducer, b, &page[b * 10]));
    }
    ASSERT_EQ(4u, out.rows.size());
    const uint64_t emitted_at[4] = {2, 5, 8, 9};
    for (uint64_t o = 0; o < 4; ++o) {
        EXPECT_EQ(o, out.rows[o]);
        EXPECT_EQ(emitted_at[o], out.at_input[o]) << "row " << o;
        ASSERT_EQ(4u, out.lines[o].size());
        for (uint64_t k = 0; k < 4; ++k) {
            uint64_t sum = 0, count = 0;
            for (uint64_t y = 3 * o; y < std::min<uint64_t>(3 * o + 3, 10); ++y)
                for (uint64_t x = 3 * k; x < std::min<uint64_t>(3 * k + 3, 10); ++x)
                    sum += page[y * 10 + x], ++count;
            EXPECT_EQ((sum + count / 2) / count, out.lines[o][k]) << "block " << o << "," << k;
        }
    }
    EXPECT_EQ(0, JPM_Segmentation_Down_Delete(&reducer, m.memory));
}

// The per-cell means divide by a multiply and shift: exact against plain
// division at every divisor of the table, at the edges of its range (largest
// numerator below 2^23 with n * d below 2^40, multiples and their
// neighbours) and beyond it, where it falls back to dividing; a row's fixed
// divisor likewise for every mean it can be asked for, up to 255 d + d / 2.
TEST(SegmentationDivide, MultiplyShiftMatchesDivision) {
    using mrc::segment::Divide;
    using mrc::segment::Divisor;
    std::mt19937_64 random(20261216);
    for (uint64_t d = 1; d < mrc::segment::kReciprocalCount; ++d) {
        const uint64_t top =
            std::min<uint64_t>((uint64_t{1} << 23) - 1, ((uint64_t{1} << 40) - 1) / d);
        std::vector<uint64_t> numerators = {0,
                                            1,
                                            d - 1,
                                            d,
                                            d + 1,
                                            top,
                                            top - 1,
                                            top / d * d,
                                            top / d * d - 1,
                                            top + 1,
                                            uint64_t{1} << 40};
        for (int i = 0; i < 8; ++i) numerators.push_back(random() % (top + 1));
        for (uint64_t n : numerators) ASSERT_EQ(n / d, Divide(n, d)) << n << " / " << d;
    }
    EXPECT_EQ(uint64_t{1} << 30, Divide(uint64_t{1} << 50, uint64_t{1} << 20))
        << "beyond the table";
    for (uint64_t d :
         {uint64_t{1}, uint64_t{2}, uint64_t{9}, uint64_t{64}, uint64_t{255}, uint64_t{4096},
          uint64_t{32767}, uint64_t{32768}, uint64_t{65536}, uint64_t{1} << 20}) {
        const Divisor divisor(d);
        const uint64_t top = 255 * d + d / 2;
        for (uint64_t n : {uint64_t{0}, d - 1, d, 128 * d + d / 2, top - 1, top})
            ASSERT_EQ(n / d, divisor.Of(n)) << n << " / " << d;
        for (int i = 0; i < 1000; ++i) {
            const uint64_t n = random() % (top + 1);
            ASSERT_EQ(n / d, divisor.Of(n)) << n << " / " << d;
        }
    }
}

}  // namespace
