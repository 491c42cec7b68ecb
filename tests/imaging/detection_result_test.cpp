// Geometry value types: segments to lines, intersections, the quadrilateral
// area, and the detection result's mapping and distance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/DetectionResult.h"
#include "imaging/Geometry.h"
#include "test_support.h"

namespace detection_result_test {

// Another file of the batch may bring Kelvane::Mobile::detail into view.
namespace detail = Kelvane::Mobile::Imaging::detail;

using namespace Kelvane::Mobile::Imaging;

namespace {

// Lists the corners from (x, y) along the top edge and round, clockwise with y pointing down. The
// image size is left unset; tests that map points set it themselves.
DetectionResult square(float x, float y, float side) {
    return DetectionResult({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
}

}  // namespace

TEST(LineFromSegment, NormalAndOffsetFollowTheSegment) {
    // The normal is the segment's direction turned a quarter and scaled to length 1: (-dy, dx) /
    // length, so (3, 4) gives (-0.8, 0.6). The offset d is x2 * y1 - x1 * y2 and is not divided by
    // the length: the last row expects 2, while its unit normal times the point (1, 2) gives 0.4,
    // which is 2 / 5.
    struct Row {
        cv::Vec4i segment;
        float nx, ny, d;
    } rows[] = {
        {{0, 0, 10, 0}, 0.0f, 1.0f, 0.0f},
        {{0, 0, 0, 10}, -1.0f, 0.0f, 0.0f},
        {{0, 0, 3, 4}, -0.8f, 0.6f, 0.0f},
        {{1, 2, 4, 6}, -0.8f, 0.6f, 4 * 2 - 1 * 6},
    };
    for (auto const& row : rows) {
        auto lines = detail::convert({row.segment}, {7ul});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NEAR(lines[0].nx, row.nx, 1e-6f) << row.segment;
        EXPECT_NEAR(lines[0].ny, row.ny, 1e-6f) << row.segment;
        EXPECT_FLOAT_EQ(lines[0].d, row.d) << row.segment;
        EXPECT_EQ(lines[0].weight, 7u);
    }
}

TEST(LineFromSegment, MissingWeightsCountAsZero) {
    // Two segments share a list of one weight. Weights pair with segments by index, and the
    // shorter list neither drops the second line nor reuses the first weight.
    auto lines = detail::convert({cv::Vec4i(0, 0, 5, 5), cv::Vec4i(1, 1, 9, 1)}, {3ul});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].weight, 3u);
    EXPECT_EQ(lines[1].weight, 0u);
}

TEST(LineIntersection, CrossingAndParallelLines) {
    auto horizontal = Line_T<float>::fromSegment(0, 5, 10, 5);
    auto vertical = Line_T<float>::fromSegment(3, 0, 3, 10);
    auto p = horizontal.intersection(vertical);
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.y, 5.0f);
    // Segments need not reach each other: the infinite lines cross.
    auto slanted = Line_T<float>::fromSegment(20, 20, 21, 22);
    // The slanted line climbs 2 in y for each 1 in x. From (20, 20) back to y = 5 is 15 down, so x
    // is 20 - 7.5 = 12.5, well outside both segments.
    auto q = horizontal.intersection(slanted);
    EXPECT_FLOAT_EQ(q.x, 12.5f);
    EXPECT_FLOAT_EQ(q.y, 5.0f);
    auto parallel = Line_T<float>::fromSegment(0, 9, 10, 9);
    auto none = horizontal.intersection(parallel);
    // Parallel lines raise no error; the result has at least one coordinate that is infinite or
    // NaN. Callers must test both coordinates before using the point.
    EXPECT_FALSE(std::isfinite(none.x) && std::isfinite(none.y));
}

TEST(QuadrilateralArea, HeronTrianglesAlongTheDiagonal) {
    EXPECT_FLOAT_EQ(detail::quadrilateralArea({0, 0}, {10, 0}, {10, 10}, {0, 10}), 100.0f);
    // Parallel sides of 10 and 6 at a distance of 5 give (10 + 6) / 2 * 5 = 40. The square roots
    // in Heron's formula round, hence the tolerance.
    EXPECT_NEAR(detail::quadrilateralArea({0, 0}, {10, 0}, {8, 5}, {2, 5}), 40.0f, 1e-3f);
    // Degenerate: all points on one line; rounding must not produce NaN.
    float flat = detail::quadrilateralArea({0, 0}, {1, 0}, {3, 0}, {7, 0});
    // The first three points form a triangle with sides 1, 2 and 3. Its half perimeter is 3, so
    // one factor under the root is 3 - 3 = 0, and rounding could push such a factor below zero.
    EXPECT_FALSE(std::isnan(flat));
    EXPECT_NEAR(flat, 0.0f, 1e-3f);
}

TEST(DetectionResult, DefaultIsEmptyAndInvalid) {
    DetectionResult empty;
    EXPECT_FALSE(empty.valid());
    EXPECT_EQ(empty.size(), 0u);
    // Mapping a result without corners gives an empty list, so callers can loop over it without
    // checking valid() first.
    EXPECT_TRUE(empty.mappedPoints(100, 100).empty());
    EXPECT_FALSE(empty.hasGlare() || empty.isTooDark() || empty.isLargeEnough());
}

TEST(DetectionResult, ThreePointsAreNotAResult) {
    DetectionResult three({{0, 0}, {1, 0}, {1, 1}});
    EXPECT_FALSE(three.valid());
    EXPECT_EQ(three.area(), 0.0f);
    // An invalid side makes the distance the largest float, whichever object is asked; the literal
    // in the next check is that same value. A search for the nearest result therefore ranks an
    // incomplete one last.
    EXPECT_EQ(three.distance(square(0, 0, 10)), std::numeric_limits<float>::max());
    EXPECT_EQ(square(0, 0, 10).distance(three), 3.4028235e38f);
}

TEST(DetectionResult, MapsCornersToAnotherImageSize) {
    auto result = square(0, 0, 10);
    result.setImageWidth(100);
    result.setImageHeight(100);
    // Each axis scales on its own: x by 1000 / 100 = 10 and y by 500 / 100 = 5, so the corner (10,
    // 10) lands on (100, 50).
    auto mapped = result.mappedPoints(1000, 500);
    ASSERT_EQ(mapped.size(), 4u);
    float expected[4][2] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(mapped[i].x, expected[i][0]);
        EXPECT_FLOAT_EQ(mapped[i].y, expected[i][1]);
    }
    // map() into a shorter list grows it instead of writing past its end.
    DetectionResult::Points shortList(1);
    result.map(shortList, 1000.0f, 500.0f);
    ASSERT_EQ(shortList.size(), 4u);
    EXPECT_FLOAT_EQ(shortList[2].y, 50.0f);
}

TEST(DetectionResult, DistanceAndArea) {
    // The distance is the sum over the four corners, not their mean: each moves by (3, 4), which
    // is 5, and 4 * 5 = 20.
    EXPECT_FLOAT_EQ(square(0, 0, 10).distance(square(3, 4, 10)), 20.0f);
    EXPECT_FLOAT_EQ(square(0, 0, 10).area(), 100.0f);
    DetectionResult trapezoid({{0, 0}, {10, 0}, {8, 5}, {2, 5}});
    EXPECT_NEAR(trapezoid.area(), 40.0f, 1e-3f);
}

TEST(DetectionResult, CopiesAndMovesKeepSizeAndFlags) {
    auto result = square(1, 2, 3);
    result.setImageWidth(640);
    result.setImageHeight(480);
    result.setHasGlare(true);
    result.setLargeEnough(true);
    DetectionResult copy(result);
    // Moving from the copy sends every value through both constructors, so a field forgotten in
    // either one shows up below.
    DetectionResult moved(std::move(copy));
    EXPECT_EQ(moved.imageWidth(), 640u);
    EXPECT_EQ(moved.imageHeight(), 480u);
    EXPECT_TRUE(moved.hasGlare());
    // This flag was never set; it would turn true if the constructors mixed up the flags.
    EXPECT_FALSE(moved.isTooDark());
    EXPECT_TRUE(moved.isLargeEnough());
    EXPECT_FLOAT_EQ(moved[2].x, 4.0f);
}

TEST(DebugOverlay, DrawsLinesAndPointsAndSkipsUnplaceablePoints) {
    cv::Mat canvas(50, 50, CV_8UC1, cv::Scalar(0));
    detail::draw(canvas, std::vector<cv::Vec<int, 4>>{{0, 10, 49, 10}}, cv::Scalar(255));
    // Both end points are drawn: x from 0 to 49 makes 50 pixels.
    EXPECT_EQ(cv::countNonZero(canvas.row(10)), 50);
    canvas.setTo(0);
    detail::draw(
        canvas,
        {Line_T<float>::fromSegment(5.7f, 0, 5.7f, 49), Line_T<float>::fromSegment(0, 0, NAN, 3)},
        cv::Scalar(255));
    // x = 5.7 is cut down to column 5, not rounded to 6. The count over the whole canvas in the
    // next check shows that the line built from NAN drew nothing.
    EXPECT_EQ(cv::countNonZero(canvas.col(5)), 50);
    EXPECT_EQ(cv::countNonZero(canvas), 50);
    canvas.setTo(0);
    // The infinite point has no pixel position and must be passed over without stopping the
    // drawing of the other one.
    detail::draw(canvas, std::vector<Vec2_T<float>>{{25, 25}, {INFINITY, 3}}, cv::Scalar(255));
    EXPECT_GT(cv::countNonZero(canvas), 0);
    EXPECT_EQ(canvas.at<uchar>(25, 25), 0) << "a circle, not a dot";
}

}  // namespace detection_result_test
