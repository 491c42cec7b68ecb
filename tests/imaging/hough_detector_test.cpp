// The Hough line page detector: its kernels (entropy, edge threshold,
// gradient and thinning) and detection on generated photos with known corners.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "common/Exception.h"
#include "image_helpers.h"
#include "imaging/EdgeGradient.h"
#include "imaging/HoughLineDetector.h"
#include "scene/scene.h"
#include "test_support.h"

using namespace Kelvane::Mobile;
using namespace Kelvane::Mobile::Imaging;
using namespace imaging_test;

namespace {

// The scene generator draws in BGR, while these tests hand the detector pictures labelled RGB.
cv::Mat toRgb(cv::Mat const& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// A light page on a dark desk, straight, filling most of the frame.
cv::Mat simplePage(cv::Size size) {
    cv::Mat m(size, CV_8UC3, cv::Scalar(60, 50, 40));
    // The page runs from 1/5 to 4/5 of the width and from 1/8 to 7/8 of the height, in whole
    // pixels. For 320 x 180 that is x 64 to 256 and y 22 to 157.
    cv::Rect page(size.width / 5, size.height / 8, size.width * 3 / 5, size.height * 3 / 4);
    m(page).setTo(cv::Scalar(215, 210, 200));
    return m;
}

// Maps the detected corners from the detector's scaled picture to photo pixels and returns the
// largest distance to the true ones. Corners are paired by index, so both lists must start at the
// same corner and run the same way round.
double largestCornerError(DetectionResult const& result, paperon::scene::Corners const& truth,
                          cv::Size photo) {
    auto points =
        result.mappedPoints(static_cast<size_t>(photo.width), static_cast<size_t>(photo.height));
    double worst = 0;
    for (int i = 0; i < 4; ++i)
        worst = std::max(worst, cv::norm(cv::Point2f(points[i].x, points[i].y) - truth[i]));
    return worst;
}

}  // namespace

// The entropy uses the natural logarithm. One level gives ln 1 = 0, two equal halves give ln 2,
// about 0.693, and 256 equally frequent levels give ln 256, about 5.545, the most an 8-bit image
// can reach.
TEST(Entropy, OfFlatSplitAndSpreadImages) {
    EXPECT_DOUBLE_EQ(Math::calculateEntropy(cv::Mat(10, 10, CV_8UC1, cv::Scalar(77))), 0.0);
    cv::Mat halves(10, 10, CV_8UC1, cv::Scalar(0));
    halves(cv::Rect(0, 0, 5, 10)).setTo(255);
    EXPECT_NEAR(Math::calculateEntropy(halves), std::log(2.0), 1e-6);
    cv::Mat ramp(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) ramp.at<uchar>(0, i) = static_cast<uchar>(i);
    EXPECT_NEAR(Math::calculateEntropy(ramp), std::log(256.0), 1e-6);
}

TEST(EdgeThreshold, FollowsTheEntropy) {
    struct Row {
        float entropy;
        int threshold;
    } rows[] = {{0.0f, 100}, {1.5f, 100}, {2.0f, 100}, {3.0f, 85},
                {3.9f, 71},  {4.0f, 30},  {5.0f, 45},  {5.545f, 53}};
    for (auto const& row : rows)
        EXPECT_EQ(edgeThresholdForEntropy(row.entropy), row.threshold) << row.entropy;
}

// The function overwrites `image` with the edge map and fills `gradient` with the strengths.
// Columns 2 and 3 both see 200 - 0 between their left and right neighbours, and thinning keeps
// only the first of the two. Rows 0 and 5 belong to the cleared border, so the expected edge is 4
// pixels high.
TEST(EdgeGradient, VerticalStepGivesAThinnedEdgeAndTheGradient) {
    // Left half 0, right half 200, 6 x 6: the edge sits on column 2.
    cv::Mat image(6, 6, CV_8UC1, cv::Scalar(0));
    image(cv::Rect(3, 0, 3, 6)).setTo(200);
    cv::Mat gradient = image.clone();
    horizontalVerticalGradient(image, gradient, 0.69f);
    cv::Mat expected(6, 6, CV_8UC1, cv::Scalar(0));
    expected(cv::Rect(2, 1, 1, 4)).setTo(255);
    // A maximum difference of 0 means that every pixel matches the expected edge map.
    EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0) << image;
    EXPECT_EQ(gradient.at<uchar>(2, 2), 200);
    EXPECT_EQ(gradient.at<uchar>(2, 3), 200);
    EXPECT_EQ(gradient.at<uchar>(2, 4), 0);
    // Row ends see the neighbouring row: the last pixel of row 2 compares
    // row 3's first pixel (0) with its own left neighbour (200).
    EXPECT_EQ(gradient.at<uchar>(2, 5), 200);
}

// On random content the edge map must hold nothing but 0 and 255, with the outermost rows and
// columns at 0. The last check keeps an entirely black result from passing.
TEST(EdgeGradient, SaturatesAndKeepsTheBorderClear) {
    cv::Mat image = randomMatrix(30, 40, CV_8UC1, 4);
    cv::Mat gradient = image.clone();
    horizontalVerticalGradient(image, gradient, 5.0f);
    EXPECT_EQ(cv::countNonZero((image != 0) & (image != 255)), 0);
    EXPECT_EQ(cv::countNonZero(image.row(0)) + cv::countNonZero(image.row(29)) +
                  cv::countNonZero(image.col(0)) + cv::countNonZero(image.col(39)),
              0);
    EXPECT_GT(cv::countNonZero(image), 0);
}

// The walk runs on from the end of one row into the next, so it needs single-channel matrices of
// equal size stored without gaps. The view has 10 pixels per row in a matrix 20 wide, so its rows
// do not follow each other in memory. A 1 x 2 image has no inner pixels and is accepted.
TEST(EdgeGradient, RefusesMatricesItCannotWalk) {
    cv::Mat gray(10, 10, CV_8UC1, cv::Scalar(0)), colour(10, 10, CV_8UC3), other(10, 11, CV_8UC1);
    cv::Mat big(20, 20, CV_8UC1, cv::Scalar(0));
    cv::Mat view = big(cv::Rect(0, 0, 10, 10));
    cv::Mat g = gray.clone();
    EXPECT_THROW(horizontalVerticalGradient(colour, g, 3.0f), InvalidArgumentException);
    EXPECT_THROW(horizontalVerticalGradient(gray, other, 3.0f), InvalidArgumentException);
    EXPECT_THROW(horizontalVerticalGradient(view, g, 3.0f), InvalidArgumentException);
    cv::Mat tiny(1, 2, CV_8UC1, cv::Scalar(9)), tinyGradient = tiny.clone();
    EXPECT_NO_THROW(horizontalVerticalGradient(tiny, tinyGradient, 3.0f));
}

// Finding no page gives an empty list, even when three results are asked for. Only a null image
// throws.
TEST(HoughLineDetector, UniformImageHasNoPage) {
    HoughLineDetector detector;
    auto image = wrap(cv::Mat(240, 320, CV_8UC3, cv::Scalar(128, 128, 128)), Colorspace::RGB);
    EXPECT_TRUE(detector.detect(image, 3).empty());
    EXPECT_THROW(detector.detect(nullptr, 1), InvalidArgumentException);
}

// The working size depends on how the detector was made. A default-constructed one reports 320 but
// works at 512 until `setResizeDimension` is called; one built from a `Parameter` works at 320.
// Results carry the size of the scaled picture, so callers must map them back to their own pixels.
TEST(HoughLineDetector, ResultsAreInTheScaledPicturesPixels) {
    HoughLineDetector detector;
    EXPECT_EQ(detector.getResizeDimension(), 320);
    EXPECT_EQ(HoughLineDetector::Parameter::getDefaultResizeDimension(), 320);
    // The longer side goes from 320 to 512, a factor of 1.6, so the height becomes 288. The left
    // edge moves from 64 to 102.4 and the bottom from 157 to 251.2, both within the tolerance of 4
    // pixels.
    auto image = wrap(simplePage({320, 180}), Colorspace::RGB);
    auto results = detector.detect(image, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].imageWidth(), 512u);  // the default detector scales to 512
    EXPECT_EQ(results[0].imageHeight(), 288u);
    EXPECT_NEAR(results[0][0].x, 512 / 5.0, 4.0);
    EXPECT_NEAR(results[0][2].y, 288 * 7 / 8.0, 4.0);

    detector.setResizeDimension(640);
    EXPECT_EQ(detector.getResizeDimension(), 640);
    results = detector.detect(image, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].imageWidth(), 640u);
    EXPECT_EQ(results[0].imageHeight(), 360u);

    // Here the picture is scaled down: 640 x 360 is halved to 320 x 180.
    HoughLineDetector fromRecord(std::make_unique<HoughLineDetector::Parameter>());
    results = fromRecord.detect(wrap(simplePage({640, 360}), Colorspace::RGB), 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].imageWidth(), 320u);
    EXPECT_EQ(results[0].imageHeight(), 180u);
}

TEST(HoughLineDetector, DarkAndSmallPagesAreFound) {
    struct Row {
        const char* name;
        cv::Scalar desk, paper;
        cv::Rect page;  // in a 512 x 384 picture
    } rows[] = {
        // Low-entropy channels are equalised first, so a faint page still has edges.
        {"dark page on a dark desk", {24, 24, 24}, {44, 44, 44}, {100, 60, 300, 260}},
        // Sides shorter than the first pass's minimum length: the second pass finds them.
        {"small page", {60, 50, 40}, {215, 210, 200}, {200, 140, 90, 100}},
    };
    HoughLineDetector detector;
    for (auto const& row : rows) {
        // The longer side is already 512, so nothing is scaled and the results compare directly
        // with `row.page`.
        cv::Mat picture(384, 512, CV_8UC3, row.desk);
        picture(row.page).setTo(row.paper);
        auto results = detector.detect(wrap(picture, Colorspace::RGB), 1);
        ASSERT_EQ(results.size(), 1u) << row.name;
        EXPECT_NEAR(results[0][0].x, row.page.x, 3.0) << row.name;
        EXPECT_NEAR(results[0][0].y, row.page.y, 3.0) << row.name;
        // `br()` lies one past the last page pixel, for example (290, 240) for the small page; the
        // 3 pixel tolerance covers that.
        EXPECT_NEAR(results[0][2].x, row.page.br().x, 3.0) << row.name;
        EXPECT_NEAR(results[0][2].y, row.page.br().y, 3.0) << row.name;
    }
}

// RGBA has the same colour values as RGB, so its corners must agree almost exactly. The gray
// picture carries one mixed channel whose edges may fall slightly elsewhere, hence the wider limit
// of 8.
TEST(HoughLineDetector, ChannelCountsFindTheSamePage) {
    cv::Mat rgb = simplePage({400, 300});
    cv::Mat rgba, gray;
    cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    HoughLineDetector detector;
    auto fromRgb = detector.detect(wrap(rgb, Colorspace::RGB), 1);
    auto fromRgba = detector.detect(wrap(rgba, Colorspace::RGBA), 1);
    auto fromGray = detector.detect(wrap(gray, Colorspace::Gray), 1);
    ASSERT_EQ(fromRgb.size(), 1u);
    ASSERT_EQ(fromRgba.size(), 1u);
    ASSERT_EQ(fromGray.size(), 1u);
    EXPECT_LT(fromRgb[0].distance(fromRgba[0]), 1e-3f);  // alpha is ignored
    EXPECT_LT(fromRgb[0].distance(fromGray[0]), 8.0f);
}

TEST(HoughLineDetector, NeverChangesTheCallersPixels) {
    // One picture the detector must scale and one it takes at its own size.
    for (cv::Size size : {cv::Size(800, 600), cv::Size(512, 384)}) {
        paperon::scene::SceneOptions options;
        options.width = size.width, options.height = size.height, options.seed = 3;
        cv::Mat rgb = toRgb(paperon::scene::renderScene(options).image);
        // The wrapped image shares its pixels with `rgb`, so only a deep copy can show whether the
        // detector wrote into them.
        cv::Mat before = rgb.clone();
        auto image = wrap(rgb, Colorspace::RGB);
        HoughLineDetector().detect(image, 3);
        // The image must still point at the caller's buffer, not at a scaled or converted one put
        // in its place.
        EXPECT_EQ(mat(image).data, rgb.data);
        EXPECT_EQ(cv::norm(rgb, before, cv::NORM_INF), 0.0) << size;
        EXPECT_EQ(image->colorspace(), Colorspace::RGB);
    }
}

// Fixed scenes of every kind but the tiled floor. The ranking favours the
// largest near-rectangle, so dense clutter aligned with the page can still
// win now and then; detection_bench measures that share over many scenes.
TEST(HoughLineDetector, FindsGeneratedPagesWithinTwoPercentOfTheirDiagonal) {
    using paperon::scene::Background;
    struct Row {
        Background background;
        unsigned seed;
        bool glare;
    } rows[] = {
        {Background::Plain, 21, false},   {Background::Textured, 22, false},
        {Background::Textured, 23, true}, {Background::Clutter, 24, false},
        {Background::Clutter, 25, false}, {Background::Plain, 26, true},
    };
    HoughLineDetector detector;
    detector.setResizeDimension(640);  // as for a still photograph
    for (auto const& row : rows) {
        paperon::scene::SceneOptions options;
        options.width = 960, options.height = 720;
        options.background = row.background, options.seed = row.seed, options.glare = row.glare;
        auto scene = paperon::scene::renderScene(options);
        // Three candidates are requested but only the first is measured, so the page must also
        // rank first, not merely be found.
        auto results = detector.detect(wrap(toRgb(scene.image), Colorspace::RGB), 3);
        ASSERT_FALSE(results.empty()) << "seed " << row.seed;
        // The limit grows with the page: a diagonal of 700 pixels allows 14. Both lengths are in
        // pixels of the 960 x 720 photo, while detection runs at 640 x 480.
        double diagonal = cv::norm(scene.corners[2] - scene.corners[0]);
        EXPECT_LT(largestCornerError(results[0], scene.corners, {960, 720}), 0.02 * diagonal)
            << "seed " << row.seed;
    }
}
