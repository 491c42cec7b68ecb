// Affine placement: the merge table, the placement's rows and columns, the
// status codes, exact quarter turns, a 30-degree bilinear placement against
// cv::warpAffine on a real scan, area averaging, masks and an allocation
// failure sweep.
#include "mrc/place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "counting_allocator.h"
#include "test_support.h"

namespace {

using paperon::test::CountingAllocator;

// Must outlive every transform made from it, and must stay in place: the library is handed the
// address of the allocator member, so a copied or moved Memory would leave the handle pointing at
// the old one.
struct Memory {
    CountingAllocator allocator;
    JPM_Memory_S* memory = nullptr;
    Memory() {
        JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator, CountingAllocator::free,
                       &allocator);
    }
    // The destructor body runs before the members are destroyed, so the allocator still exists
    // while the handle gives its blocks back.
    ~Memory() { JPM_Memory_Delete(&memory); }
};

// Serves rows of a cv::Mat, checking they come once each and in order.
struct MatSource {
    cv::Mat mat;
    // The row expected next. It is not reset, so a source serves one placement; tests that check
    // outOfOrder build a fresh one each time.
    uint64_t next = 0;
    bool outOfOrder = false;
    static long Line(unsigned char* line, uint64_t row, void* param) {
        auto* self = static_cast<MatSource*>(param);
        // Sticky: a skipped, repeated or backward row sets the flag for good, even though the
        // counter then resumes from whatever row was asked for.
        if (row != self->next) self->outOfOrder = true;
        self->next = row + 1;
        // The caller's buffer must hold a full row: width times channels bytes, for example 320 *
        // 3 = 960 for the colour scan. Going through ptr(row) keeps this right for matrices whose
        // rows are not contiguous.
        std::memcpy(line, self->mat.ptr(static_cast<int>(row)),
                    self->mat.cols * self->mat.elemSize());
        return 0;
    }
};

cv::Mat LoadScan(int type) {
    cv::Mat page = cv::imread(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(),
                              cv::IMREAD_COLOR);
    EXPECT_FALSE(page.empty());
    // The clone detaches the 320 x 240 crop from the full page, so the page's pixels can be
    // released.
    cv::Mat crop = page(cv::Rect(150, 200, 320, 240)).clone();
    if (type == CV_8UC1) cv::cvtColor(crop, crop, cv::COLOR_BGR2GRAY);
    return crop;
}

// status is the first non-zero code met, or 0. After a failure, out may hold some placed rows with
// untouched background below them.
struct Placed {
    long status = 0;
    cv::Mat out;
};

// Places `source` (and `mask` when given) into a copy of `background`.
Placed Place(JPM_Memory_S* memory, const double matrix[6], MatSource& source, long interpolation,
             const cv::Mat& background, MatSource* mask = nullptr) {
    Placed placed;
    // Working on a copy leaves the caller's background intact for comparison, and gives Get_Line
    // rows that already hold the pixels to keep or to blend with.
    placed.out = background.clone();
    JPM_Transform_S* t = nullptr;
    placed.status = JPM_Transform_New(&t, memory, matrix);
    if (placed.status != 0) return placed;
    // The fields run x0, x1, y0, y1 with exclusive ends. Covering the whole background makes the
    // row number passed to Get_Line equal to the background row.
    JPM_Transform_Region_S region{0, background.cols, 0, background.rows};
    // From here each step runs only while status is 0, so the first failure is the one reported
    // and later calls cannot hide it.
    long status = JPM_Transform_Set_Destination_Region(t, region);
    if (status == 0) status = JPM_Transform_Set_Interpolation(t, interpolation);
    if (status == 0)
        status = JPM_Transform_Set_Input(t, memory, static_cast<uint64_t>(source.mat.cols),
                                         static_cast<uint64_t>(source.mat.rows),
                                         source.mat.channels(), MatSource::Line, &source);
    if (status == 0 && mask != nullptr)
        status =
            JPM_Transform_Set_Mask(t, memory, static_cast<uint64_t>(mask->mat.cols),
                                   static_cast<uint64_t>(mask->mat.rows), MatSource::Line, mask);
    // Rows have to be requested from 0 upwards without gaps; Get_Line answers -5 otherwise.
    for (int y = 0; status == 0 && y < background.rows; ++y)
        status = JPM_Transform_Get_Line(t, placed.out.ptr(y), y);
    // Runs after a failed step too, so that nothing leaks in the allocation sweep. Its own code is
    // reported only if everything before it succeeded.
    long deleted = JPM_Transform_Delete(&t, memory);
    placed.status = status != 0 ? status : deleted;
    return placed;
}

// The same placement as OpenCV sees it: pixel centres at integers.
cv::Mat OpenCvMatrix(const double m[6], int width, int height) {
    // The matrix maps the unit square, so dividing by the image size gives the step per source
    // pixel. OpenCV puts pixel centres at integers, hence the half-pixel shifts below. For width
    // 4, m[0] = 100, m[4] = 10 and no rotation, a is 25 and source column 0 is centred at 10 +
    // 12.5 - 0.5 = 22, the middle of columns 10 to 34.
    double a = m[0] / width, b = m[1] / width, c = m[2] / height, d = m[3] / height;
    cv::Mat forward = (cv::Mat_<double>(2, 3) << a, c, m[4] + 0.5 * (a + c) - 0.5, b, d,
                       m[5] + 0.5 * (b + d) - 0.5);
    return forward;
}

// Whether destination pixel (x, y)'s centre maps at least `margin` source
// pixels inside the source.
bool Inside(const double m[6], int width, int height, int x, int y, double margin) {
    // Inverts the 2 x 2 part by Cramer's rule, so the axes must not be parallel. With {100, 0, 0,
    // 50, 10, 20} and width 4, destination column 10 gives X = 0.5 and u = 0.5 / 100 * 4 = 0.02
    // source pixels.
    double det = m[0] * m[3] - m[1] * m[2];
    double X = x + 0.5 - m[4], Y = y + 0.5 - m[5];
    double u = (m[3] * X - m[2] * Y) / det * width, v = (-m[1] * X + m[0] * Y) / det * height;
    // The margin is in source pixels. A negative one widens the image, so the negated result picks
    // pixels clearly outside.
    return u > margin && v > margin && u < width - margin && v < height - margin;
}

// PSNR over the pixels `where` marks.
double Psnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& where) {
    double squares = 0;
    int64_t count = 0;
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) {
            if (where.at<unsigned char>(y, x) == 0) continue;
            // Each channel counts as its own sample, so a colour pixel adds three to the count.
            for (int c = 0; c < a.channels(); ++c, ++count) {
                double d =
                    double(a.ptr(y)[x * a.channels() + c]) - double(b.ptr(y)[x * a.channels() + c]);
                squares += d * d;
            }
        }
    // The divisor of 1 avoids dividing by zero when nothing is marked; the result is then 99, the
    // same finite value used for identical images.
    double mse = squares / double(count > 0 ? count : 1);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(MrcPlace, MergeTableFollowsItsRule) {
    // Each row has 511 entries, with v shifted by 255 to make the index non-negative. Division
    // truncates towards zero, so the table is symmetric: r = 128 and v = 100 give 12700 / 255 =
    // 49, and v = -100 gives -49, not -50.
    for (int r = 0; r < 256; ++r)
        for (int v = -255; v <= 255; ++v)
            ASSERT_EQ(v * (255 - r) / 255, ppsMergeTable[r][v + 255]) << r << " " << v;
    EXPECT_EQ(-254, ppsMergeTable[1][0]);  // trunc(-255 * 254 / 255)
    EXPECT_EQ(0, ppsMergeTable[255][0]);
}

TEST(MrcPlace, AxisAlignedPlacementCoversItsBox) {
    Memory m;
    const double matrix[6] = {100, 0, 0, 50, 10, 20};
    JPM_Transform_S* t = nullptr;
    ASSERT_STATUS_OK(JPM_Transform_New(&t, m.memory, matrix));
    int64_t top = 0, left = 0, rows = 0, columns = 0;
    JPM_Transform_Region_S region{};
    ASSERT_STATUS_OK(
        JPM_Transform_Get_Bounding_Box_And_Region(t, &top, &left, &rows, &columns, &region));
    EXPECT_EQ(20, top);
    EXPECT_EQ(50, rows);  // rows 20 to 69
    EXPECT_EQ(10, left);
    EXPECT_EQ(100, columns);  // columns 10 to 109
    // The default region starts at column 0 rather than at the box's left edge, and ends at left +
    // columns = 110. Vertically it does start at the box's top.
    EXPECT_EQ(0, region.x0);
    EXPECT_EQ(110, region.x1);
    EXPECT_EQ(20, region.y0);
    EXPECT_EQ(70, region.y1);
    // Every row of a grey 4 x 2 source lands on columns 10..109 only.
    MatSource source{cv::Mat(2, 4, CV_8UC1, cv::Scalar(9))};
    ASSERT_STATUS_OK(JPM_Transform_Set_Input(t, m.memory, 4, 2, 1, MatSource::Line, &source));
    std::vector<unsigned char> line(110);
    // Row numbers count from the region's y0, so y = 0 here is destination row 20.
    for (int64_t y = 0; y < 50; ++y) {
        // Refilled for each row so that a write left of column 10 would show up as something other
        // than 200.
        std::fill(line.begin(), line.end(), 200);
        ASSERT_STATUS_OK(JPM_Transform_Get_Line(t, line.data(), y));
        for (int x = 0; x < 110; ++x)
            ASSERT_EQ(x < 10 ? 200 : 9, line[static_cast<size_t>(x)]) << x << "," << y;
    }
    EXPECT_EQ(-5, JPM_Transform_Get_Line(t, line.data(), 50));  // beyond the region
    EXPECT_STATUS_OK(JPM_Transform_Delete(&t, m.memory));
    EXPECT_EQ(nullptr, t);
}

TEST(MrcPlace, StatusCodes) {
    Memory m;
    struct Case {
        double matrix[6];
        long status;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, -28},
        {{2, 4, 1, 2, 5, 5}, -28},  // parallel axes
        {{NAN, 0, 0, 1, 0, 0}, -28},
        {{0.2, 0, 0, 0.2, 10.1, 10.1}, -35},  // less than half a row
        {{50, 0, 0, 0.3, 0, 10.0}, -35},
        {{10, 0, 0, 10, 0, -30}, -19},                        // above row 0
        {{10, 0, 0, 10, -30, 5}, -19},                        // left of column 0
        {{1e13, 0, 0, 10, 0, 0}, JPM_ERROR_PLACEMENT_RANGE},  // beyond 64-bit positions
        {{10, 0, 0, 10, 0, -5}, 0},                           // partly above: fine
    };
    for (const Case& k : cases) {
        JPM_Transform_S* t = nullptr;
        EXPECT_EQ(k.status, JPM_Transform_New(&t, m.memory, k.matrix))
            << k.matrix[0] << " " << k.matrix[5];
        // A handle comes back exactly when creation succeeds; on failure it stays null, and the
        // Delete below is then called with a null handle.
        EXPECT_EQ(k.status == 0, t != nullptr);
        JPM_Transform_Delete(&t, m.memory);
    }
    // Covers columns 10 to 29 and rows 10 to 29, so the first region below, columns 40 to 59,
    // misses it.
    const double matrix[6] = {20, 0, 0, 20, 10, 10};
    JPM_Transform_S* t = nullptr;
    ASSERT_STATUS_OK(JPM_Transform_New(&t, m.memory, matrix));
    EXPECT_EQ(-19, JPM_Transform_Set_Destination_Region(t, {40, 60, 10, 30}));  // beside it
    EXPECT_EQ(-19, JPM_Transform_Set_Destination_Region(t, {10, 10, 10, 30}));  // empty
    EXPECT_EQ(-19, JPM_Transform_Set_Destination_Region(t, {-5, -1, 10, 30}));
    EXPECT_EQ(-99, JPM_Transform_Set_Interpolation(t, 2));
    MatSource source{cv::Mat(3, 3, CV_8UC3, cv::Scalar(1, 2, 3))};
    // Width, height and channel count each have their own code. These refused calls leave the
    // transform without an input, which the first Get_Line below relies on.
    EXPECT_EQ(-8, JPM_Transform_Set_Input(t, m.memory, 0, 3, 3, MatSource::Line, &source));
    EXPECT_EQ(-9, JPM_Transform_Set_Input(t, m.memory, 3, 0, 3, MatSource::Line, &source));
    EXPECT_EQ(-10, JPM_Transform_Set_Input(t, m.memory, 3, 3, 2, MatSource::Line, &source));
    unsigned char line[64 * 3] = {};
    EXPECT_STATUS_OK(JPM_Transform_Get_Line(t, line, 0));  // no input yet: nothing
    ASSERT_STATUS_OK(JPM_Transform_Set_Destination_Region(t, {12, 20, 15, 25}));
    ASSERT_STATUS_OK(JPM_Transform_Set_Input(t, m.memory, 3, 3, 3, MatSource::Line, &source));
    EXPECT_EQ(-5, JPM_Transform_Get_Line(t, line, 1));  // row 1 before row 0
    // The refused request for row 1 did not advance anything, so row 0 is still the next one.
    ASSERT_STATUS_OK(JPM_Transform_Get_Line(t, line, 0));
    // The region lies wholly inside the placement, so the line's first byte is already the
    // source's first channel and byte 23 its third.
    EXPECT_EQ(1, line[0]);
    EXPECT_EQ(3, line[8 * 3 - 1]);
    // Once a line has been produced the region is fixed.
    EXPECT_EQ(-500, JPM_Transform_Set_Destination_Region(t, {10, 20, 10, 20}));
    // Row 0 was already delivered, and a row cannot be fetched twice.
    EXPECT_EQ(-5, JPM_Transform_Get_Line(t, line, 0));
    EXPECT_STATUS_OK(JPM_Transform_Set_Alpha(t, 7));  // too late: ignored
    ASSERT_STATUS_OK(JPM_Transform_Get_Line(t, line, 1));
    JPM_Transform_Delete(&t, m.memory);
    // Alpha has no line routine.
    ASSERT_STATUS_OK(JPM_Transform_New(&t, m.memory, matrix));
    ASSERT_STATUS_OK(JPM_Transform_Set_Input(t, m.memory, 3, 3, 3, MatSource::Line, &source));
    // Before the first line the alpha request is refused, unlike the late call above, which
    // returned 0.
    EXPECT_EQ(-99, JPM_Transform_Set_Alpha(t, 128));
    JPM_Transform_Delete(&t, m.memory);
    // The one block left belongs to the memory handle, which m frees later; any more would be a
    // leak from a transform.
    EXPECT_EQ(1u, m.allocator.liveBlocks());
}

TEST(MrcPlace, QuarterTurnsWithNearestSamplingEqualRotate) {
    Memory m;
    for (int type : {CV_8UC1, CV_8UC3}) {
        // The sides differ, 70 by 50, so a mix-up of width and height cannot go unnoticed.
        cv::Mat scan = LoadScan(type)(cv::Rect(0, 0, 70, 50)).clone();
        double w = scan.cols, h = scan.rows;
        struct Turn {
            // In the clockwise turn the source's x axis points down and its y axis points left
            // from x = h. With w = 70 and h = 50, the centre of source pixel (0, 0) lands on
            // (49.5, 0.5), the centre of destination pixel (49, 0).
            double matrix[6];
            cv::RotateFlags flag;
        } turns[] = {
            {{0, w, -h, 0, h, 0}, cv::ROTATE_90_CLOCKWISE},
            {{-w, 0, 0, -h, w, h}, cv::ROTATE_180},
            {{0, -w, h, 0, 0, w}, cv::ROTATE_90_COUNTERCLOCKWISE},
        };
        for (const Turn& turn : turns) {
            cv::Mat expected;
            cv::rotate(scan, expected, turn.flag);
            MatSource source{scan};
            Placed placed = Place(m.memory, turn.matrix, source, 0,
                                  cv::Mat(expected.size(), expected.type(), cv::Scalar::all(0)));
            ASSERT_STATUS_OK(placed.status);
            EXPECT_FALSE(source.outOfOrder);
            // Exact equality is fair because pixel centres fall on pixel centres, leaving nearest
            // sampling no ties to round.
            EXPECT_EQ(0, cv::norm(expected, placed.out, cv::NORM_INF)) << turn.flag;
        }
    }
}

// The 30-degree placement of a real scan, enlarged a little, against
// cv::warpAffine with bilinear sampling; pixels outside keep the background.
TEST(MrcPlace, ThirtyDegreesMatchesWarpAffine) {
    Memory m;
    for (int type : {CV_8UC1, CV_8UC3}) {
        for (long interpolation : {1L, 0L}) {
            cv::Mat scan = LoadScan(type);
            double angle = 30 * CV_PI / 180, scale = 1.25;
            double w = scan.cols * scale, h = scan.rows * scale;
            // The scaled image is 400 x 300. Its left corner is at x = 160.3 - 150 = 10.3, while
            // its lowest corner reaches y = 7.6 + 200 + 259.8 = 467.4, past the 420 background
            // rows, so clipping is exercised too.
            const double matrix[6] = {w * std::cos(angle),
                                      w * std::sin(angle),
                                      -h * std::sin(angle),
                                      h * std::cos(angle),
                                      160.3,
                                      7.6};
            cv::Mat background(420, 520, type);
            // Noise makes a stray write visible, which a flat background could hide.
            cv::randu(background, 0, 256);
            MatSource source{scan};
            Placed placed = Place(m.memory, matrix, source, interpolation, background);
            ASSERT_STATUS_OK(placed.status);
            EXPECT_FALSE(source.outOfOrder);
            cv::Mat expected;
            // warpAffine takes the forward matrix and inverts it itself. Its border pixels do not
            // matter, since only those at least a source pixel inside are compared.
            cv::warpAffine(
                scan, expected, OpenCvMatrix(matrix, scan.cols, scan.rows), background.size(),
                interpolation == 1 ? cv::INTER_LINEAR : cv::INTER_NEAREST, cv::BORDER_REPLICATE);
            cv::Mat inside(background.size(), CV_8UC1, cv::Scalar(0));
            int changedOutside = 0;
            for (int y = 0; y < background.rows; ++y)
                for (int x = 0; x < background.cols; ++x) {
                    bool same =
                        std::memcmp(placed.out.ptr(y) + x * scan.channels(),
                                    background.ptr(y) + x * scan.channels(), scan.channels()) == 0;
                    // Three bands: pixels more than 1 source pixel inside are scored, those more
                    // than 1.25 outside must equal the background, and the edge between them is
                    // left unchecked because the two implementations may treat it differently.
                    if (Inside(matrix, scan.cols, scan.rows, x, y, 1.0))
                        inside.at<unsigned char>(y, x) = 255;
                    // Centres more than a pixel outside the image are never written.
                    else if (!Inside(matrix, scan.cols, scan.rows, x, y, -1.0 * scale) && !same)
                        ++changedOutside;
                }
            EXPECT_EQ(0, changedOutside);
            double psnr = Psnr(expected, placed.out, inside);
            // 40 dB allows a mean squared error of about 6.5, since 10 * log10(65025 / 6.5) is 40.
            EXPECT_GE(psnr, 40.0) << "type " << type << " interpolation " << interpolation;
        }
    }
}

TEST(MrcPlace, TwoByTwoShrunkToOnePixelIsAveraged) {
    Memory m;
    MatSource source{(cv::Mat_<unsigned char>(2, 2) << 10, 20, 30, 200)};
    // The square spans 0.25 to 0.75, centred in the only pixel. Its height of 0.5 is the smallest
    // that is not under the half-row limit.
    const double matrix[6] = {0.5, 0, 0, 0.5, 0.25, 0.25};  // 4 source pixels per destination pixel
    for (long interpolation : {1L}) {
        Placed placed =
            Place(m.memory, matrix, source, interpolation, cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)));
        ASSERT_STATUS_OK(placed.status);
        // The mean is (10 + 20 + 30 + 200) / 4 = 65, far from each of the four samples, so picking
        // one would fail.
        EXPECT_NEAR(65, placed.out.at<unsigned char>(0, 0), 1);
    }
}

// A strong reduction averages instead of picking samples: a fine
// checkerboard comes out as its mean grey.
TEST(MrcPlace, ShrinkingAveragesTheFootprint) {
    Memory m;
    cv::Mat board(64, 64, CV_8UC1);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) board.at<unsigned char>(y, x) = ((x + y) % 2) ? 240 : 16;
    MatSource source{board};
    // 64 source pixels shrink to 12, about 5.3 each way or 28 per destination pixel. Both greys
    // then weigh nearly the same and the mean is (16 + 240) / 2 = 128.
    const double matrix[6] = {
        12 * std::cos(0.3), 12 * std::sin(0.3), -12 * std::sin(0.3), 12 * std::cos(0.3), 6, 2};
    Placed placed = Place(m.memory, matrix, source, 1, cv::Mat(20, 20, CV_8UC1, cv::Scalar(0)));
    ASSERT_STATUS_OK(placed.status);
    int inside = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (Inside(matrix, 64, 64, x, y, 8)) {
                ++inside;
                EXPECT_NEAR(128, placed.out.at<unsigned char>(y, x), 12) << x << "," << y;
            }
    // Keeps the loop from passing without having checked enough pixels.
    EXPECT_GT(inside, 20);
}

TEST(MrcPlace, MaskZeroShowsTheInputAndFullKeepsTheDestination) {
    Memory m;
    cv::Mat scan = LoadScan(CV_8UC3);
    const double matrix[6] = {
        300 * std::cos(0.4), 300 * std::sin(0.4), -200 * std::sin(0.4), 200 * std::cos(0.4), 90, 3};
    cv::Mat background(330, 380, CV_8UC3);
    cv::randu(background, 0, 256);
    MatSource plain{scan};
    Placed unmasked = Place(m.memory, matrix, plain, 1, background);
    ASSERT_STATUS_OK(unmasked.status);
    for (int maskSize : {40, 900}) {  // enlarged, and shrunk (area-averaged) masks
        // The mask is stretched over the same placement as the input, whatever its own size.
        MatSource input{scan}, clear{cv::Mat(maskSize, maskSize, CV_8UC1, cv::Scalar(0))};
        Placed shown = Place(m.memory, matrix, input, 1, background, &clear);
        ASSERT_STATUS_OK(shown.status);
        EXPECT_EQ(0, cv::norm(unmasked.out, shown.out, cv::NORM_INF)) << maskSize;
        // A new source is needed because the previous placement has used up the first one's rows.
        MatSource input2{scan}, full{cv::Mat(maskSize, maskSize, CV_8UC1, cv::Scalar(255))};
        Placed kept = Place(m.memory, matrix, input2, 1, background, &full);
        ASSERT_STATUS_OK(kept.status);
        EXPECT_EQ(0, cv::norm(background, kept.out, cv::NORM_INF)) << maskSize;
    }
    // A half mask blends halfway.
    MatSource input{scan}, half{cv::Mat(30, 30, CV_8UC1, cv::Scalar(128))};
    Placed blended = Place(m.memory, matrix, input, 0, background, &half);
    ASSERT_STATUS_OK(blended.status);
    MatSource nearest{scan};
    Placed plainNearest = Place(m.memory, matrix, nearest, 0, background);
    cv::Mat mean;
    cv::addWeighted(plainNearest.out, 0.5, background, 0.5, 0, mean);
    // 128 / 255 is 0.502 rather than one half, which shifts a sample by up to 0.5, and both sides
    // round; hence the tolerance of 2.
    EXPECT_LE(cv::norm(mean, blended.out, cv::NORM_INF), 2);
}

// Fails partway through the ten source rows, so the error arises during a Get_Line call after
// earlier ones succeeded. The code -77 differs from the statuses expected elsewhere here, so it
// can only have come from this callback.
long FailingLine(unsigned char*, uint64_t row, void*) { return row == 5 ? -77 : 0; }

TEST(MrcPlace, LineCallbackFailureIsReturned) {
    Memory m;
    const double matrix[6] = {30, 0, 0, 30, 0, 0};
    JPM_Transform_S* t = nullptr;
    ASSERT_STATUS_OK(JPM_Transform_New(&t, m.memory, matrix));
    ASSERT_STATUS_OK(JPM_Transform_Set_Input(t, m.memory, 10, 10, 1, FailingLine, nullptr));
    unsigned char line[30];
    long status = 0;
    for (int64_t y = 0; status == 0 && y < 30; ++y) status = JPM_Transform_Get_Line(t, line, y);
    EXPECT_EQ(-77, status);
    JPM_Transform_Delete(&t, m.memory);
}

TEST(MrcPlace, FailingAllocatorGivesOutOfMemoryAndNoLeak) {
    cv::Mat scan = LoadScan(CV_8UC3)(cv::Rect(0, 0, 40, 30)).clone();
    // 0 means no mask; 10 is enlarged and 200 shrunk onto a placement about 40 by 29 pixels, so
    // both mask paths meet failing allocations.
    for (int maskSize : {0, 10, 200}) {
        paperon::test::SweepAllocationFailures(
            [&](CountingAllocator& allocator) -> long {
                // Everything is built anew on each call, since the sweep may run this many times
                // and both the allocator and the row counters carry state.
                JPM_Memory_S* memory = nullptr;
                if (JPM_Memory_New(&memory, CountingAllocator::alloc, &allocator,
                                   CountingAllocator::free, &allocator) != 0)
                    return -72;
                const double matrix[6] = {35, 20, -15, 25, 20, 1};
                // The mask matrix is built even when unused, so its side is kept at 1 or more.
                // OpenCV allocates these pixels itself, outside the counting allocator.
                MatSource source{scan}, mask{cv::Mat(std::max(maskSize, 1), std::max(maskSize, 1),
                                                     CV_8UC1, cv::Scalar(100))};
                Placed placed =
                    Place(memory, matrix, source, 1, cv::Mat(50, 70, CV_8UC3, cv::Scalar::all(0)),
                          maskSize > 0 ? &mask : nullptr);
                // Place has already deleted its transform, so this releases the last blocks before
                // the status is returned.
                JPM_Memory_Delete(&memory);
                return placed.status;
            },
            -72);
    }
}

}  // namespace
