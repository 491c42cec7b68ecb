// The line scaler: reduced factors and the weight table, region rules, the
// fetch family, bitonal copies, 1:1 turns against cv::rotate, integer
// reductions against cv::resize INTER_AREA, and rational factors against a
// double-precision model of the same arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scale_harness.h"
#include "test_support.h"

namespace {

using namespace scaletest;

// Goes through Image::at, so a bitonal image comes out unpacked, one byte of 0 or 255 for each
// pixel, and can be compared with the scaler's output by the same OpenCV calls as grey. Components
// keep the order they have in the image.
cv::Mat ToMat(const Image& image) {
    cv::Mat mat(static_cast<int>(image.height), static_cast<int>(image.width),
                image.comps() == 3 ? CV_8UC3 : CV_8UC1);
    for (int64_t y = 0; y < image.height; ++y)
        for (int64_t x = 0; x < image.width; ++x)
            for (int c = 0; c < image.comps(); ++c)
                mat.ptr<unsigned char>(static_cast<int>(y))[x * image.comps() + c] =
                    static_cast<unsigned char>(image.at(y, x, c));
    return mat;
}

// The single memcpy works because a Mat allocated here has no gaps between its rows, just like
// run.out. It needs a complete run: after a failed one, out is shorter than the matrix and the
// remaining pixels stay uninitialised, so callers assert run.status first.
cv::Mat ToMat(const ScaleRun& run) {
    cv::Mat mat(static_cast<int>(run.rows), static_cast<int>(run.cols),
                run.comps == 3 ? CV_8UC3 : CV_8UC1);
    std::memcpy(mat.data, run.out.data(), run.out.size());
    return mat;
}

// Gives the reference picture for an orientation number: 1 is a quarter turn clockwise, 2 a half
// turn, 3 a quarter turn counterclockwise. For 1 and 3 the result has width and height swapped,
// which is why callers take their regions from the returned matrix and not from the source.
cv::Mat Rotate(const cv::Mat& mat, long orientation) {
    cv::Mat out;
    switch (orientation) {
        case 1:
            cv::rotate(mat, out, cv::ROTATE_90_CLOCKWISE);
            break;
        case 2:
            cv::rotate(mat, out, cv::ROTATE_180);
            break;
        case 3:
            cv::rotate(mat, out, cv::ROTATE_90_COUNTERCLOCKWISE);
            break;
        default:
            out = mat.clone();
    }
    return out;
}

// Largest absolute difference over all samples. Both matrices become single-channel, as minMaxLoc
// needs for a plain search, and int, because subtraction of unsigned bytes saturates: 3 - 5 would
// give 0 and hide the difference. The sizes must match.
double MaxDifference(const cv::Mat& a, const cv::Mat& b) {
    double peak = 0;
    cv::minMaxLoc(cv::abs(cv::Mat_<int>(a.reshape(1)) - cv::Mat_<int>(b.reshape(1))), nullptr,
                  &peak);
    return peak;
}

// Creates a scaler and sets its properties, but leaves the properties' status to the caller, so
// that refusals can be tested too. The scaler is returned in either case, and the caller has to
// delete it with the same memory context before that context goes away.
JPM_Scale_S* Configure(Memory& m, const Image& image, long orientation, uint64_t d, uint64_t e,
                       JPM_Scale_Region_S region, long* status) {
    JPM_Scale_S* scaler = nullptr;
    EXPECT_STATUS_OK(JPM_Scale_New(&scaler, m.memory));
    *status = JPM_Scale_Set_Properties(
        scaler, m.memory, image.bytes.data(), static_cast<uint64_t>(image.width),
        static_cast<uint64_t>(image.height), orientation, image.space, d, e, region);
    return scaler;
}

TEST(MrcScale, FastTableHalvesPhasesToAboutSixtyFour) {
    struct Case {
        int64_t r, e, c;
        int s;
    } cases[] = {
        {200, 3, 50, 2},    // up-scaling 200/3
        {600, 7, 75, 3},    // the halved denominator reaches 1 first
        {64, 1000, 64, 0},  // small numerators keep every phase
        {2, 4, 2, 0},       {129, 1000, 64, 1},
        {130, 1000, 32, 2},  // halving goes on while the previous c was 130 or more
        {259, 1000, 64, 2},
    };
    // The cases around 64 pin the stopping point: 129 halves to 64 and stays there, while 130
    // halves to 65, which is still too many and goes on to 32. With 600/7 the result stays at 75,
    // above 64, after three halvings.
    for (const Case& k : cases) {
        int64_t c = 0;
        int s = 0;
        mrc::scale::FastTableSize(k.r, k.e, &c, &s);
        EXPECT_EQ(k.c, c) << k.r << "/" << k.e;
        EXPECT_EQ(k.s, s) << k.r << "/" << k.e;
        // The phase count must equal r shifted once by s, since a phase between 0 and r is turned
        // into a table row by the same shift. Model::position depends on this too: phase >> s then
        // never exceeds c and the weight stays between 0 and 1.
        EXPECT_EQ(k.r >> k.s, c);
    }
    // A table for c phases has c + 1 rows, both ends included, so c = 2 needs three. Within a row
    // the entry for a difference is found at difference + 255, which maps -255..255 to 0..510.
    std::vector<int16_t> table(3 * mrc::scale::kTableRow);
    mrc::scale::FastTableFill(table.data(), 2);
    const int16_t* half = table.data() + mrc::scale::kTableRow + 255;
    EXPECT_EQ(-127, half[-255]);  // trunc(-255 / 2) rounds towards zero
    EXPECT_EQ(127, half[255]);
    EXPECT_EQ(255, table[255 + 255]);                      // phase 0: all of the difference
    EXPECT_EQ(0, table[2 * mrc::scale::kTableRow + 510]);  // phase c: none
}

// An output line between two grid lines moves each sample by its table
// weight of the difference; the lines without table lookups must give the
// table's bytes for every difference, base sample, table row and table size
// (up to 256, and the table walk beyond), at odd lengths.
TEST(MrcScale, BlendedLinesEqualTheWeightTable) {
    using mrc::scale::kTableRow;
    // These two lines pair up every possible difference with base samples from which the target
    // still fits a byte. Base 0 covers 0..255, base 255 covers -255..0 and base 128 covers
    // -128..127, which makes 768 pairs.
    std::vector<unsigned char> base, toward;
    for (int d = -255; d <= 255; ++d)
        for (const int a : {0, 255, 128}) {
            if (a + d < 0 || a + d > 255) continue;
            base.push_back(static_cast<unsigned char>(a));
            toward.push_back(static_cast<unsigned char>(a + d));
        }
    // The extra pair brings the length to 769, so a routine that handles several samples at a time
    // also has a remainder to finish.
    base.push_back(7);  // an odd length
    toward.push_back(200);
    // Each size up to 260 is tried, so both sides of 256 are covered, and 300 and 1000 lie well
    // beyond it.
    std::vector<int64_t> sizes;
    for (int64_t c = 1; c <= 260; ++c) sizes.push_back(c);
    sizes.insert(sizes.end(), {300, 1000});
    std::vector<unsigned char> out(base.size() + 1), expected(base.size());
    for (const int64_t c : sizes) {
        std::vector<int16_t> table(static_cast<size_t>(c + 1) * kTableRow);
        mrc::scale::FastTableFill(table.data(), c);
        // Row c + 1 lies past the table's last row. It must leave the base line unchanged, as row
        // c does, so the expected value there is the base sample plus 0 and no table entry is
        // read.
        for (int64_t row = 0; row <= c + 1; ++row) {
            const int64_t at = std::min(row, c) * kTableRow + 255;
            for (size_t i = 0; i < base.size(); ++i)
                expected[i] = static_cast<unsigned char>(
                    base[i] + (row > c ? 0 : table[static_cast<size_t>(at + toward[i] - base[i])]));
            // out is one byte longer than the lines. The marker in that last byte must survive
            // each call, which shows that BlendLine writes no more than the length it is given.
            out.back() = 0x5A;
            mrc::scale::BlendLine(base.data(), toward.data(), out.data(), base.size(), table.data(),
                                  c, row);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
                << "c " << c << " row " << row;
            ASSERT_EQ(0x5A, out.back());
        }
    }
}

// Checks the values derived from the factor: after reduction, the box size J is e / d rounded
// down, or 1 when enlarging, and r is d * J. For 2/7 that gives J = 3 and r = 6; 2/4 first becomes
// 1/2, hence J = 2 and r = 2. A box of 1 counts as a power of two.
TEST(MrcScale, FactorIsReducedAndBoxesChosen) {
    Memory m;
    Image image = RandomImage(10, 6, JPM_COLOURSPACE_GREY, 1);
    struct Case {
        uint64_t d, e;
        int64_t J, r;
        bool pow2;
    } cases[] = {{2, 4, 2, 2, true}, {1, 3, 3, 3, false}, {2, 7, 3, 6, false}, {3, 2, 1, 3, true}};
    for (const Case& k : cases) {
        long status = 0;
        // The one-pixel region is valid for each factor in the list. The tightest is 2/7, where
        // the 10 x 6 image scales to just 2 x 1.
        JPM_Scale_S* s = Configure(m, image, 0, k.d, k.e, {0, 1, 0, 1}, &status);
        ASSERT_STATUS_OK(status);
        EXPECT_EQ(k.J, s->boxJ) << k.d << "/" << k.e;
        EXPECT_EQ(k.r, s->r);
        EXPECT_EQ(k.pow2, s->boxIsPow2);
        JPM_Scale_Delete(&s, m.memory);
    }
}

TEST(MrcScale, PartialLastBoxAveragesWhatItHas) {
    Memory m;
    Image image = RandomImage(10, 3, JPM_COLOURSPACE_GREY, 2);
    long status = 0;
    JPM_Scale_S* s = Configure(m, image, 0, 1, 3, {0, 3, 0, 1}, &status);
    ASSERT_STATUS_OK(status);
    // Three output columns need four grid positions: column 2 falls on box 2, and its right-hand
    // neighbour for the interpolation is box 3, the partial one.
    ASSERT_EQ(0, s->spanFirst);
    ASSERT_EQ(4, s->spanEnd);  // boxes of 3, 3, 3 and 1 samples
    unsigned char line[11] = {1, 2, 4, 10, 20, 31, 100, 100, 101, 77, 0};
    // The reduction works in place, with the averages overwriting the front of the samples they
    // come from. The last box has to divide by its own count of 1; dividing by the full box size
    // would turn 77 into 25.
    s->boxReduce(s, line, 10);
    EXPECT_EQ(2, line[0]);    // 7 / 3
    EXPECT_EQ(20, line[1]);   // 61 / 3
    EXPECT_EQ(100, line[2]);  // 301 / 3
    EXPECT_EQ(77, line[3]);   // one sample
    EXPECT_EQ(77, line[4]);   // the right neighbour of the last box repeats it
    JPM_Scale_Delete(&s, m.memory);
}

// Regions are half-open and measured in the scaled, turned image. At 1/2 the 10 x 8 source gives 5
// x 4, or 4 x 5 when turned by orientation 1, so the same region can be valid for one orientation
// and refused for another. A bad region or a zero in the factor gives -19, an unknown orientation
// -500.
TEST(MrcScale, RegionRules) {
    Memory m;
    Image image = RandomImage(10, 8, JPM_COLOURSPACE_GREY, 3);
    struct Case {
        long orientation;
        uint64_t d, e;
        JPM_Scale_Region_S region;
        long status;
    } cases[] = {
        {0, 1, 2, {0, 5, 0, 4}, 0},
        {0, 1, 2, {0, 6, 0, 4}, -19},  // x1 = W' + 1
        {0, 1, 2, {3, 3, 0, 4}, -19},  // x0 = x1
        {0, 1, 2, {0, 5, 2, 2}, -19},  // y0 = y1
        {0, 1, 2, {0, 5, 0, 5}, -19},  // y1 = H' + 1
        {1, 1, 2, {0, 4, 0, 5}, 0},    // turned: W' from the height
        {1, 1, 2, {0, 5, 0, 4}, -19},
        {0, 1, 2, {-3, 2, -2, 1}, 0},  // scaling regions may start
                                       // before the source
        {2, 3, 2, {-3, 2, -2, 1}, 0},
        {0, 1, 1, {-3, 2, -2, 1}, 0},   // so may 1:1 at orientation 0
        {1, 1, 1, {-1, 2, 0, 1}, -19},  // but not where a turn reads backwards
        {2, 1, 1, {0, 2, -1, 1}, -19},
        {3, 1, 1, {0, 2, -1, 1}, -19},
        {3, 1, 1, {-2, 2, 0, 1}, 0},
        {4, 1, 1, {0, 2, 0, 1}, -500},
        {0, 0, 1, {0, 2, 0, 1}, -19},
        {0, 1, 0, {0, 2, 0, 1}, -19},
    };
    for (const Case& k : cases) {
        long status = 0;
        JPM_Scale_S* s = Configure(m, image, k.orientation, k.d, k.e, k.region, &status);
        EXPECT_EQ(k.status, status)
            << "orientation " << k.orientation << " " << k.d << "/" << k.e << " region "
            << k.region.x0 << ".." << k.region.x1 << ", " << k.region.y0 << ".." << k.region.y1;
        const unsigned char* line = nullptr;
        // A refused setup must leave the scaler unusable for lines but still deletable, which the
        // delete below relies on.
        if (status != 0) {
            EXPECT_EQ(-500, JPM_Scale_Line(s, 0, &line));
        }
        JPM_Scale_Delete(&s, m.memory);
    }
    // The one remaining block belongs to the memory context, which Memory frees in its destructor.
    // A higher count would mean that one of the setups, accepted or refused, had left something
    // behind.
    EXPECT_EQ(1u, m.allocator.liveBlocks());  // only the context
}

TEST(MrcScale, SizesThatOverflowAreRefused) {
    Memory m;
    unsigned char pixel = 0;
    JPM_Scale_S* s = nullptr;
    ASSERT_STATUS_OK(JPM_Scale_New(&s, m.memory));
    // 2^40 times 2^40 is 2^80, far beyond 64 bits, although each argument is harmless by itself.
    uint64_t huge = uint64_t(1) << 40;
    // W' = d * width / e does not fit.
    EXPECT_EQ(-72,
              JPM_Scale_Set_Properties(s, m.memory, &pixel, huge, 1, 0, 30, huge, 1, {0, 1, 0, 1}));
    // Here the product with a width of 1 is 2^63 + 1, which fits an unsigned 64-bit integer but
    // not a signed one. It has to be refused as well, because region coordinates are signed.
    EXPECT_EQ(-72, JPM_Scale_Set_Properties(s, m.memory, &pixel, 1, 1, 0, 30,
                                            (uint64_t(1) << 63) + 1, 1, {0, 1, 0, 1}));
    // A region far before the source needs per-column arrays beyond 64 bits.
    unsigned char square[2] = {0, 0};
    // The region itself obeys the rules, since scaling may start before the source and W' is 1.
    // Only its width of 2^61 + 1 columns makes the array sizes overflow, so the check has to come
    // after the region rules and before any allocation.
    EXPECT_EQ(-72, JPM_Scale_Set_Properties(s, m.memory, square, 2, 2, 0, 30, 1, 2,
                                            {INT64_MIN / 4, 1, 0, 1}));
    JPM_Scale_Delete(&s, m.memory);
    EXPECT_EQ(1u, m.allocator.liveBlocks());
}

// At 1:1 the row passed to JPM_Scale_Line counts from the top of the region. With y0 = 1 and y1 =
// 3, row 1 is source row 2, which starts at byte 8 of the 4-byte rows, and rows 2 and -1 lie
// outside.
TEST(MrcScale, LinesNeedPropertiesAndOneToOneRowsInRange) {
    Memory m;
    Image image = RandomImage(4, 4, JPM_COLOURSPACE_GREY, 4);
    JPM_Scale_S* s = nullptr;
    ASSERT_STATUS_OK(JPM_Scale_New(&s, m.memory));
    const unsigned char* line = nullptr;
    EXPECT_EQ(-500, JPM_Scale_Line(s, 0, &line));
    ASSERT_STATUS_OK(
        JPM_Scale_Set_Properties(s, m.memory, image.bytes.data(), 4, 4, 0, 30, 1, 1, {0, 4, 1, 3}));
    EXPECT_STATUS_OK(JPM_Scale_Line(s, 1, &line));
    EXPECT_EQ(0, std::memcmp(line, image.bytes.data() + 8, 4));
    EXPECT_EQ(-500, JPM_Scale_Line(s, 2, &line));
    EXPECT_EQ(-500, JPM_Scale_Line(s, -1, &line));
    // A null scaler is accepted without an error. Delete also clears the caller's pointer, so
    // deleting a second time is harmless.
    EXPECT_STATUS_OK(JPM_Scale_Line(nullptr, 0, &line));
    JPM_Scale_Delete(&s, m.memory);
    EXPECT_EQ(nullptr, s);
    EXPECT_STATUS_OK(JPM_Scale_Delete(&s, m.memory));
}

TEST(MrcScale, OneToOneEqualsRotate) {
    Memory m;
    for (long space : {JPM_COLOURSPACE_GREY, JPM_COLOURSPACE_SRGB, JPM_COLOURSPACE_BITONAL}) {
        // The width of 37 is no multiple of 8: bitonal rows take 5 bytes with 3 padding bits, so a
        // reversed read has to start inside a byte and must not return the padding.
        Image image = RandomImage(37, 23, space, 5);
        cv::Mat source = ToMat(image);
        for (long orientation = 0; orientation < 4; ++orientation) {
            cv::Mat expected = Rotate(source, orientation);
            JPM_Scale_Region_S whole{0, expected.cols, 0, expected.rows};
            // The factor 7/7 has to be reduced to 1/1 and take the same route as the crop below,
            // which passes 1/1 directly.
            ScaleRun run = RunScaler(m.memory, image, orientation, 7, 7, whole);
            ASSERT_STATUS_OK(run.status);
            EXPECT_EQ(0, MaxDifference(expected, ToMat(run)))
                << "space " << space << " orientation " << orientation;
            // A region inside the turned image is the same crop.
            JPM_Scale_Region_S part{3, expected.cols - 2, 5, expected.rows - 1};
            ScaleRun cropped = RunScaler(m.memory, image, orientation, 1, 1, part);
            ASSERT_STATUS_OK(cropped.status);
            cv::Rect rect(3, 5, static_cast<int>(part.x1 - part.x0),
                          static_cast<int>(part.y1 - part.y0));
            EXPECT_EQ(0, MaxDifference(expected(rect), ToMat(cropped)))
                << "space " << space << " orientation " << orientation;
        }
    }
}

TEST(MrcScale, OrientationOneStartsAtTheBottomLeft) {
    Memory m;
    Image image = RandomImage(5, 3, JPM_COLOURSPACE_GREY, 6);
    // The source is 5 wide and 3 high, so the turned picture is 3 wide and 5 high. Output rows
    // walk the source columns from left to right, and output columns walk the source rows from the
    // bottom up.
    ScaleRun run = RunScaler(m.memory, image, 1, 1, 1, {0, 3, 0, 5});
    ASSERT_STATUS_OK(run.status);
    EXPECT_EQ(image.at(2, 0, 0), run.value(0, 0, 0));  // column 0, row height - 1
    EXPECT_EQ(image.at(0, 4, 0), run.value(4, 2, 0));
}

// The region starts two columns and one row before the image. Output columns 0, 1 and 2 therefore
// all show source column 0, and output rows 0 and 1 both show source row 0; only after that do the
// coordinates advance.
TEST(MrcScale, OneToOneBeforeTheSourceRepeatsTheFirstRowAndColumn) {
    Memory m;
    Image image = RandomImage(6, 4, JPM_COLOURSPACE_SRGB, 7);
    ScaleRun run = RunScaler(m.memory, image, 0, 1, 1, {-2, 3, -1, 2});
    ASSERT_STATUS_OK(run.status);
    for (int64_t y = 0; y < 3; ++y)
        for (int64_t x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(image.at(std::max<int64_t>(y - 1, 0), std::max<int64_t>(x - 2, 0), c),
                          run.value(y, x, c));
}

// Reductions by 1/2 and 1/3 stay within 1 of INTER_AREA. Larger boxes
// truncate twice (each row's horizontal box, then the average of the rows),
// which can put a sample 2 below the rounded mean; such samples stay rare and
// the scaler is never above the mean by more than the rounding.
TEST(MrcScale, IntegerReductionsWithinOneOfInterArea) {
    Memory m;
    for (long space : {JPM_COLOURSPACE_GREY, JPM_COLOURSPACE_SRGB}) {
        for (int factor : {2, 3, 4, 5, 8}) {
            // Both sides are multiples of the factor, so there are no partial boxes and INTER_AREA
            // averages exactly the same samples.
            int64_t w = 40 * factor, h = 24 * factor;
            for (const Image& image : {RandomImage(w, h, space, 8), SmoothImage(w, h, space)}) {
                cv::Mat source = ToMat(image);
                for (long orientation = 0; orientation < 4; ++orientation) {
                    cv::Mat turned = Rotate(source, orientation), expected;
                    cv::resize(turned, expected, cv::Size(), 1.0 / factor, 1.0 / factor,
                               cv::INTER_AREA);
                    JPM_Scale_Region_S whole{0, expected.cols, 0, expected.rows};
                    // The factor is passed unreduced, 2/6 for a third, so the reduction of the
                    // fraction is part of what is tested.
                    ScaleRun run = RunScaler(m.memory, image, orientation, 2,
                                             2 * static_cast<uint64_t>(factor), whole);
                    ASSERT_STATUS_OK(run.status);
                    // The sign is kept: a positive difference means the scaler lies below
                    // INTER_AREA. Low and high can then have different limits, as truncation only
                    // pulls downwards.
                    cv::Mat diff =
                        cv::Mat_<int>(expected.reshape(1)) - cv::Mat_<int>(ToMat(run).reshape(1));
                    double low = 0, high = 0;
                    cv::minMaxLoc(diff, &low, &high);
                    int beyondOne = cv::countNonZero(cv::abs(diff) > 1);
                    std::string what = "1/" + std::to_string(factor) + " space " +
                                       std::to_string(space) + " orientation " +
                                       std::to_string(orientation);
                    EXPECT_GE(low, -1) << what;
                    // With boxes of 4, row means of 10.75, 11.75, 11.75 and 11.75 are cut to 10,
                    // 11, 11 and 11, whose average 10.75 is cut to 10. The true mean is 11.5 and
                    // rounds to 12, hence 2. With boxes of 3 the two cuts lose at most 4/3, which
                    // still rounds to 1.
                    EXPECT_LE(high, factor <= 3 ? 1 : 2) << what;
                    EXPECT_LE(beyondOne, static_cast<int>(diff.total()) / 100) << what;
                }
            }
        }
    }
}

// A real scan, whole page, through every orientation at 1/3.
TEST(MrcScale, ScanReducedByThreeWithinOneOfInterArea) {
    Memory m;
    cv::Mat page = cv::imread(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(),
                              cv::IMREAD_COLOR);
    ASSERT_FALSE(page.empty());
    // 798 is 3 * 266 and 981 is 3 * 327. The clone also matters for the copy below: a cropped Mat
    // keeps the row stride of the full page, while the clone's rows are adjacent and can be taken
    // as one run of bytes.
    page = page(cv::Rect(0, 0, 798, 981)).clone();  // whole boxes both ways
    // imread delivers blue first, but the image is labelled sRGB without swapping. That makes no
    // difference here, because the expected picture is made from the same page and has the same
    // component order.
    Image image{page.cols, page.rows, JPM_COLOURSPACE_SRGB,
                std::vector<unsigned char>(page.data, page.data + page.total() * 3)};
    for (long orientation = 0; orientation < 4; ++orientation) {
        cv::Mat expected;
        cv::resize(Rotate(page, orientation), expected, cv::Size(), 1.0 / 3, 1.0 / 3,
                   cv::INTER_AREA);
        JPM_Scale_Region_S whole{0, expected.cols, 0, expected.rows};
        ScaleRun run = RunScaler(m.memory, image, orientation, 1, 3, whole);
        ASSERT_STATUS_OK(run.status);
        EXPECT_LE(MaxDifference(expected, ToMat(run)), 1) << "orientation " << orientation;
    }
}

// A source size that is no multiple of the box still reduces within 1 of
// INTER_AREA where whole boxes lie, with the last box averaged over what
// it has.
TEST(MrcScale, PartialBoxesAverageTheirSamples) {
    Memory m;
    // At 1/3 a 31 x 17 source gives 10 x 5 output samples. The odd column and the two odd rows
    // form partial boxes beyond the last output sample, so the reference is made from the leading
    // 30 x 15 pixels.
    Image image = RandomImage(31, 17, JPM_COLOURSPACE_GREY, 9);
    ScaleRun run = RunScaler(m.memory, image, 0, 1, 3, {0, 10, 0, 5});
    ASSERT_STATUS_OK(run.status);
    cv::Mat expected;
    cv::resize(ToMat(image)(cv::Rect(0, 0, 30, 15)), expected, cv::Size(10, 5), 0, 0,
               cv::INTER_AREA);
    EXPECT_LE(MaxDifference(expected, ToMat(run)), 1);
}

// Compares each output sample with Model, which averages and interpolates without truncating. The
// factors mix reductions that need interpolation, such as 2/5, with enlargements, and each runs in
// all three colour spaces and four orientations.
TEST(MrcScale, RationalFactorsFollowTheModel) {
    Memory m;
    struct Case {
        uint64_t d, e;
    } factors[] = {{2, 5}, {3, 4}, {5, 7}, {2, 9},   {3, 2},
                   {5, 3}, {2, 1}, {4, 1}, {200, 3}, {7, 10}};
    int cases = 0;
    for (long space : {JPM_COLOURSPACE_GREY, JPM_COLOURSPACE_SRGB, JPM_COLOURSPACE_BITONAL})
        for (const Case& f : factors)
            for (long orientation = 0; orientation < 4; ++orientation) {
                int64_t w = 29 + orientation, h = 19 + 2 * orientation;
                // 200/3 enlarges so strongly that even 5 x 4 pixels become 333 x 266, so the
                // source is kept tiny to limit the samples compared.
                if (f.d == 200) w = 5, h = 4;
                // Bitonal needs RandomImage, because SmoothImage writes a whole byte for each
                // sample and packed rows have no room for that. For the other spaces the counter
                // alternates the two kinds: with four orientations per factor, 0 and 2 get noise
                // while 1 and 3 get the smooth picture.
                Image image = (space == JPM_COLOURSPACE_BITONAL || cases % 2 == 0)
                                  ? RandomImage(w, h, space, static_cast<unsigned>(cases))
                                  : SmoothImage(w, h, space);
                ++cases;
                Model model(image, orientation, f.d, f.e);
                // Whole image, and a window that starts before it.
                for (JPM_Scale_Region_S region :
                     {JPM_Scale_Region_S{0, model.W, 0, model.H},
                      JPM_Scale_Region_S{-3, model.W / 2 + 1, -2, model.H / 2 + 1}}) {
                    ScaleRun run = RunScaler(m.memory, image, orientation, f.d, f.e, region);
                    ASSERT_STATUS_OK(run.status);
                    for (int64_t y = 0; y < run.rows; ++y)
                        for (int64_t x = 0; x < run.cols; ++x)
                            for (int c = 0; c < run.comps; ++c) {
                                // The model works in coordinates of the whole scaled image, while
                                // the run counts from the corner of its region, so the region's
                                // origin is added.
                                double expected = model.value(region.y0 + y, region.x0 + x, c);
                                // Truncations lean towards the first sample of each
                                // interpolation and floor every average.
                                double diff = expected - run.value(y, x, c);
                                // The limits are lopsided on purpose: a positive difference means
                                // the scaler is below the model, and the losses from several
                                // truncations add up in that direction.
                                EXPECT_TRUE(diff > -2 && diff < 4.5)
                                    << f.d << "/" << f.e << " orientation " << orientation
                                    << " space " << space << " at " << x << "," << y << ": model "
                                    << expected << " scaler " << run.value(y, x, c);
                                // Stops the whole test at the first bad sample; otherwise one
                                // wrong phase could print a message for thousands of them.
                                if (::testing::Test::HasFailure()) return;
                            }
                }
            }
}

// With equal neighbours each difference is 0, so no weight can change a sample and the result must
// be exact, without tolerance. The three components hold 40, 110 and 180, so a mix-up between them
// would show.
TEST(MrcScale, EnlargementOfAConstantImageStaysConstant) {
    Memory m;
    Image image{7, 5, JPM_COLOURSPACE_SRGB, std::vector<unsigned char>(7 * 5 * 3, 0)};
    for (size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = static_cast<unsigned char>(40 + 70 * (i % 3));
    for (long orientation = 0; orientation < 4; ++orientation) {
        Model model(image, orientation, 17, 4);
        ScaleRun run = RunScaler(m.memory, image, orientation, 17, 4, {0, model.W, 0, model.H});
        ASSERT_STATUS_OK(run.status);
        // The output has three components per pixel and no padding, so i % 3 is the component here
        // just as in the source.
        for (size_t i = 0; i < run.out.size(); ++i) ASSERT_EQ(40 + 70 * (i % 3), run.out[i]);
    }
}

// A fetch routine of the caller's sees the same indices and positions as the
// scaler's own, so a synthetic source gives the same lines.
const Image* g_fetchImage = nullptr;
// Ignores the source pointer and row size it is handed and reads g_fetchImage instead, as the
// signature has no room for a context. Positions from first up to but not including end are
// written, those below 0 repeating sample 0. Only component 0 is read, so it serves
// single-component images.
void SyntheticFetch(unsigned char* line, int64_t index, int64_t first, int64_t end,
                    const unsigned char*, uint64_t) {
    for (int64_t p = first; p < end; ++p)
        *line++ = static_cast<unsigned char>(g_fetchImage->at(index, std::max<int64_t>(p, 0), 0));
}

TEST(MrcScale, CallersFetchRoutineFeedsTheScaler) {
    Memory m;
    Image image = SmoothImage(23, 17, JPM_COLOURSPACE_GREY);
    // Has to be set before the run with SyntheticFetch, which dereferences it on each call.
    g_fetchImage = &image;
    for (auto [d, e] : {std::pair<uint64_t, uint64_t>{8, 1}, {2, 5}, {3, 2}}) {
        Model model(image, 0, d, e);
        // The model serves only to work out the scaled size here. Starting at column -1 makes the
        // routine deal with positions before the source as well.
        JPM_Scale_Region_S region{-1, model.W, 0, model.H};
        ScaleRun own = RunScaler(m.memory, image, 0, d, e, region);
        ScaleRun theirs = RunScaler(m.memory, image, 0, d, e, region, SyntheticFetch);
        ASSERT_STATUS_OK(own.status);
        ASSERT_STATUS_OK(theirs.status);
        EXPECT_EQ(own.out, theirs.out) << d << "/" << e;
    }
}

TEST(MrcScale, FetchFamily) {
    // Two rows of 12 bits: 1010 0000 1111 | 0000 1111 0101 (padded).
    const unsigned char bits[] = {0xA0, 0xF0, 0x0F, 0x50};
    unsigned char line[16];
    // Positions -2 and -1 repeat the first sample, so 14 samples come out for 12 columns. In this
    // variant a set bit gives 255; the one without MIB, called next, gives the complement.
    JPM_Scale_Get_Row_Normal_Bitonal_MIB(line, 0, -2, 12, bits, 2);
    const unsigned char mib[] = {255, 255, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(line, mib, 14));
    JPM_Scale_Get_Row_Normal_Bitonal(line, -5, 1, 12, bits, 2);  // index below 0 reads row 0
    // That call starts at position 1, so its output is compared from mib[3] on, past the two
    // repeats and position 0.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(255 - mib[i + 3], line[i]) << i;
    // A reverse routine covers the same source range but walks it from end - 1 down to first.
    // Columns 8 to 11 of row 1 hold 0101, which read backwards gives 255, 0, 255, 0.
    JPM_Scale_Get_Row_Reverse_Bitonal_MIB(line, 1, 8, 12, bits, 2);
    const unsigned char reverse[] = {255, 0, 255, 0};
    EXPECT_EQ(0, std::memcmp(line, reverse, 4));
    JPM_Scale_Get_Column_Normal_Bitonal_MIB(line, 4, -1, 2, bits, 2);
    const unsigned char column[] = {0, 0, 255};
    EXPECT_EQ(0, std::memcmp(line, column, 3));
    JPM_Scale_Get_Column_Reverse_Bitonal(line, 4, 0, 2, bits, 2);
    const unsigned char columnReverse[] = {0, 255};
    EXPECT_EQ(0, std::memcmp(line, columnReverse, 2));
    // The packed variant copies whole bytes without shifting: first = 4 begins at byte 0, not at
    // bit 4. The bits are complemented, so 0x0F and 0x50 become 0xF0 and 0xAF.
    JPM_Scale_Get_Row_Normal_Bitonal_MIB_Packed(line, 1, 4, 12, bits, 2);
    EXPECT_EQ(0xF0, line[0]);
    EXPECT_EQ(0xAF, line[1]);

    const unsigned char grey[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 x 3
    JPM_Scale_Get_Row_Normal_Grey(line, 1, -2, 3, grey, 3);
    const unsigned char rowNormal[] = {4, 4, 4, 5, 6};
    EXPECT_EQ(0, std::memcmp(line, rowNormal, 5));
    JPM_Scale_Get_Column_Reverse_Grey(line, 2, 0, 3, grey, 3);
    const unsigned char colReverse[] = {9, 6, 3};
    EXPECT_EQ(0, std::memcmp(line, colReverse, 3));
    const unsigned char rgb[] = {1, 2, 3, 4, 5, 6};  // 2 x 1
    // Reversal swaps whole pixels; the three components inside each pixel keep their order.
    JPM_Scale_Get_Row_Reverse_Colour(line, 0, 0, 2, rgb, 6);
    const unsigned char rgbReverse[] = {4, 5, 6, 1, 2, 3};
    EXPECT_EQ(0, std::memcmp(line, rgbReverse, 6));
}

// A direct copy is offered only when output bytes line up with source bytes: orientation 0, a
// factor that reduces to 1:1, and a left edge at a multiple of 8 that is not negative. The cases
// break these conditions one at a time.
TEST(MrcScale, BitonalCopy) {
    Memory m;
    Image image = RandomImage(21, 4, JPM_COLOURSPACE_BITONAL, 10);
    struct Case {
        long orientation;
        uint64_t d, e;
        int64_t x0;
        int flag;
    } cases[] = {{0, 1, 1, 8, 1}, {0, 3, 3, 0, 1}, {0, 1, 1, 4, 0},
                 {2, 1, 1, 0, 0}, {0, 1, 2, 0, 0}, {0, 1, 1, -8, 0}};
    for (const Case& k : cases) {
        long status = 0;
        // At 1/2 the 21 x 4 image scales to 10 x 2, so the region ends at column 10 there. Each
        // region has two rows, which makes row 2 the first invalid one for the copy.
        JPM_Scale_Region_S region{k.x0, k.d == k.e ? 21 : 10, 0, 2};
        JPM_Scale_S* s = Configure(m, image, k.orientation, k.d, k.e, region, &status);
        ASSERT_STATUS_OK(status);
        int flag = -1;
        EXPECT_STATUS_OK(JPM_Scale_Check_For_Bitonal_Copy(s, &flag));
        EXPECT_EQ(k.flag, flag) << k.orientation << " x0 " << k.x0;
        unsigned char out[3] = {0, 0, 0};
        if (flag == 1) {
            ASSERT_STATUS_OK(JPM_Scale_Copy_Bitonal(s, 1, out));
            // Row 1 starts at byte 3, as 21 pixels take 3 bytes. With x0 = 8 the copy begins one
            // byte later, so source byte 1 lands in out[0]. Whole bytes are complemented, the
            // padding bits of the last one included.
            for (int64_t b = k.x0 / 8; b < 3; ++b)
                EXPECT_EQ(static_cast<unsigned char>(~image.bytes[3 + b]), out[b - k.x0 / 8]);
            EXPECT_EQ(-500, JPM_Scale_Copy_Bitonal(s, 2, out));
        } else {
            EXPECT_EQ(-500, JPM_Scale_Copy_Bitonal(s, 0, out));
        }
        JPM_Scale_Delete(&s, m.memory);
    }
}

// Moves a used scaler from a strong enlargement of a grey image to a reduction of a smaller colour
// one. A line is fetched in between so that there is state from the first setup, which must not
// leak into the second.
TEST(MrcScale, PropertiesCanBeSetAgain) {
    Memory m;
    Image a = RandomImage(30, 20, JPM_COLOURSPACE_GREY, 11);
    Image b = RandomImage(12, 9, JPM_COLOURSPACE_SRGB, 12);
    JPM_Scale_S* s = nullptr;
    ASSERT_STATUS_OK(JPM_Scale_New(&s, m.memory));
    ASSERT_STATUS_OK(JPM_Scale_Set_Properties(s, m.memory, a.bytes.data(), 30, 20, 1, 30, 200, 3,
                                              {0, 50, 0, 50}));
    const unsigned char* line = nullptr;
    ASSERT_STATUS_OK(JPM_Scale_Line(s, 0, &line));
    ASSERT_STATUS_OK(
        JPM_Scale_Set_Properties(s, m.memory, b.bytes.data(), 12, 9, 2, 40, 1, 3, {0, 4, 0, 3}));
    std::vector<unsigned char> again;
    for (int64_t y = 0; y < 3; ++y) {
        // Rows are requested as 0, 1, 2 here, whereas RunScaler passes 0, 1, 1 when scaling. The
        // comparison below demands the same bytes from both.
        ASSERT_STATUS_OK(JPM_Scale_Line(s, y, &line));
        again.insert(again.end(), line, line + 12);
    }
    JPM_Scale_Delete(&s, m.memory);
    EXPECT_EQ(RunScaler(m.memory, b, 2, 1, 3, {0, 4, 0, 3}).out, again);
    // Setting the properties twice must not lose the buffers of the first setup; after the delete
    // only the context is left.
    EXPECT_EQ(1u, m.allocator.liveBlocks());
}

TEST(MrcScale, FailingAllocatorGivesOutOfMemoryAndNoLeak) {
    Image grey = SmoothImage(40, 30, JPM_COLOURSPACE_GREY);
    Image colour = SmoothImage(40, 30, JPM_COLOURSPACE_SRGB);
    struct Case {
        const Image* image;
        long orientation;
        uint64_t d, e;
    } cases[] = {{&grey, 0, 1, 1}, {&colour, 1, 2, 5}, {&grey, 2, 200, 3}, {&colour, 3, 1, 4}};
    for (const Case& k : cases) {
        paperon::test::SweepAllocationFailures(
            [&](paperon::test::CountingAllocator& allocator) -> long {
                // Each attempt builds its own context on the allocator it is given, so creating
                // the context can fail too and is reported as the same -72. RunScaler deletes its
                // scaler even after an error, and the context is deleted before the status is
                // returned, so a failed attempt has no reason to leave blocks behind.
                JPM_Memory_S* memory = nullptr;
                if (JPM_Memory_New(&memory, paperon::test::CountingAllocator::alloc, &allocator,
                                   paperon::test::CountingAllocator::free, &allocator) != 0)
                    return -72;
                Model model(*k.image, k.orientation, k.d, k.e);
                ScaleRun run =
                    RunScaler(memory, *k.image, k.orientation, k.d, k.e, {0, model.W, 0, model.H});
                JPM_Memory_Delete(&memory);
                return run.status;
            },
            -72);
    }
}

}  // namespace
