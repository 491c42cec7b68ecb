// Resize, rotation and perspective: sizes, pixel placement, the skip rule and
// the ratio snapping.
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "image_helpers.h"
#include "imaging/Perspective.h"
#include "imaging/Resize.h"
#include "imaging/Rotation.h"
#include "test_support.h"

using namespace Kelvane::Mobile;
using namespace Kelvane::Mobile::Imaging;
using namespace imaging_test;

TEST(ImageTransformation, NullImageIsRefused) {
    Rotation rotation(RotationQuarter);
    try {
        rotation.transform(nullptr);
        // FAIL() returns from the test instead of throwing, so the catch below cannot swallow it.
        FAIL() << "no exception";
    } catch (InvalidArgumentException const& e) {
        EXPECT_STREQ(e.what(), "image is nullptr");
    }
    EXPECT_THROW(rotation(nullptr), InvalidArgumentException);
    try {
        // A null result is reported with its own message, as an internal error, which tells it
        // apart from a null image passed in by the caller.
        rotation.validateResult(nullptr);
        FAIL() << "no exception";
    } catch (Exception const& e) {
        EXPECT_STREQ(e.what(), "Internal error. Image transformation returned nullptr.");
    }
}

// With keep aspect set, the smaller of the two scale factors applies to both sides. 1280 by 720 in
// a 512 box gives 512 / 1280 = 0.4, so 720 becomes 288; 1000 by 512 gives 0.512, so 512 becomes
// 262.1 and then 262. For 3000 by 1 the factor 0.064 would leave no row at all, and the height is
// held at 1.
TEST(Resize, AbsoluteAndRelativeSizes) {
    struct Row {
        const char* name;
        Resize resize;
        cv::Size input, expected;
    } rows[] = {
        {"keep aspect, landscape", Resize(512, 512, true), {1280, 720}, {512, 288}},
        {"keep aspect, portrait", Resize(512, 512, true), {720, 1280}, {288, 512}},
        // Only the height matches: the picture still needs scaling.
        {"keep aspect, height matches", Resize(512, 512, true), {1000, 512}, {512, 262}},
        {"keep aspect, already fitting", Resize(512, 512, true), {512, 300}, {512, 300}},
        // A thin picture keeps one row or column rather than none.
        {"keep aspect, one row", Resize(192, 192, true), {3000, 1}, {192, 1}},
        {"keep aspect, one column", Resize(192, 192, true), {2, 3000}, {1, 192}},
        {"exact size", Resize(200, 100, false), {400, 400}, {200, 100}},
        {"exact size, width matches", Resize(200, 100, false), {200, 50}, {200, 100}},
        {"exact size, already there", Resize(200, 100, false), {200, 100}, {200, 100}},
        {"relative", Resize(0.5, 0.25), {400, 400}, {200, 100}},
    };
    for (auto& row : rows) {
        auto image = wrap(cv::Mat(row.input, CV_8UC3, cv::Scalar(10, 20, 30)), Colorspace::RGB);
        auto result = row.resize.transform(image);
        // The image is changed in place and the same pointer comes back.
        EXPECT_EQ(result.get(), image.get()) << row.name;
        EXPECT_EQ(mat(image).size(), row.expected) << row.name;
        // A flat colour survives any interpolation unchanged, so the exact comparison holds for
        // enlarging and shrinking alike.
        EXPECT_EQ(mat(image).at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30)) << row.name;
    }
}

TEST(Resize, SetSizeAndSetScaleSwitchModes) {
    Resize resize(2.0, 2.0);
    resize.setSize(100, 100);  // keep-aspect flag of the relative constructor stays set
    // The matrix takes rows first: this picture is 200 wide and 50 high. Fitting it into 100 by
    // 100 halves both sides, giving 100 by 25; a cleared aspect flag would have given 100 by 100.
    auto image = wrap(cv::Mat(50, 200, CV_8UC1, cv::Scalar(7)));
    resize.transform(image);
    EXPECT_EQ(mat(image).size(), cv::Size(100, 25));
    // The scale applies to the current 100 by 25 picture, not to the original one, so tripling the
    // width gives 300.
    resize.setScale(3.0, 1.0);
    resize.transform(image);
    EXPECT_EQ(mat(image).size(), cv::Size(300, 25));
}

TEST(Resize, TransformToOutputAlwaysFillsTheOutput) {
    struct Row {
        cv::Size input;
        cv::Size expected;
    } rows[] = {
        {{1000, 192}, {192, 37}},  // only the height matches the target 192
        {{192, 100}, {192, 100}},  // no scaling needed: the input is copied
        {{384, 384}, {192, 192}},
    };
    // One Resize serves all rows, so a call must not leave anything behind that alters the next
    // one.
    Resize resize(192, 192, true);
    for (auto const& row : rows) {
        cv::Mat source = randomMatrix(row.input.height, row.input.width, CV_8UC3, 5);
        // The clone keeps source apart from the wrapped input, so it can serve below to show that
        // the input was not written to.
        auto input = wrap(source.clone(), Colorspace::RGB);
        // The caller prepares a square output of the target size, as thumbnails do.
        auto output = wrap(cv::Mat(192, 192, CV_8UC3, cv::Scalar(1, 2, 3)), Colorspace::RGB);
        auto result = resize.transformToOutput(input, output);
        EXPECT_EQ(result.get(), output.get());
        // The output takes the computed size instead of keeping its prepared square: 1000 by 192
        // scales by 0.192, and 192 * 0.192 = 36.9 rounds to 37 rows.
        EXPECT_EQ(mat(output).size(), row.expected) << row.input;
        if (row.expected == row.input) {
            EXPECT_EQ(cv::norm(mat(output), source, cv::NORM_INF), 0.0);
        }
        EXPECT_EQ(cv::norm(mat(input), source, cv::NORM_INF), 0.0) << "input changed";
    }
    EXPECT_THROW(resize.transformToOutput(nullptr, wrap(cv::Mat(1, 1, CV_8UC1))),
                 InvalidArgumentException);
}

TEST(Resize, ImageWithoutPixelsIsRefused) {
    Resize resize(100, 100, true);
    // A default OpenCVImage is not null but holds no pixels, so the null check alone would let it
    // through.
    EXPECT_THROW(resize.transform(std::make_shared<OpenCVImage>()), InvalidArgumentException);
}

TEST(Rotation, QuarterTurnsMovePixels) {
    // A 2 x 1 image: A on the left, B on the right.
    cv::Mat pair = (cv::Mat_<uchar>(1, 2) << 'A', 'B');
    struct Row {
        // Quarter turns run counter-clockwise: after one, B from the right end stands on top;
        // after three, A does. The value 7 names none of the four angles and leaves the picture
        // unturned.
        RotationAngle angle;
        cv::Mat expected;
    } rows[] = {
        {RotationNone, pair},
        {RotationQuarter, (cv::Mat_<uchar>(2, 1) << 'B', 'A')},
        {RotationHalf, (cv::Mat_<uchar>(1, 2) << 'B', 'A')},
        {RotationThreeQuarters, (cv::Mat_<uchar>(2, 1) << 'A', 'B')},
        {static_cast<RotationAngle>(7), pair},
    };
    for (auto const& row : rows) {
        auto image = wrap(pair.clone(), Colorspace::Gray);
        // The two resolutions differ on purpose of the check below: a quarter turn swaps the
        // picture's sides but must not swap these values.
        image->setResolution(150, 200);
        Rotation(row.angle).transform(image);
        ASSERT_EQ(mat(image).size(), row.expected.size()) << row.angle;
        EXPECT_EQ(cv::norm(mat(image), row.expected, cv::NORM_INF), 0.0) << row.angle;
        EXPECT_EQ(image->resolution(), std::make_pair(150, 200));
        EXPECT_EQ(image->colorspace(), Colorspace::Gray);
    }
}

TEST(Rotation, AngleArithmetic) {
    // Three quarters plus two make five quarter turns, which wraps to one.
    EXPECT_EQ(applyRotation(RotationThreeQuarters, RotationHalf), RotationQuarter);
    // Angles count counter-clockwise, so one clockwise step from none is the same as three
    // quarters.
    EXPECT_EQ(rotateClockwise(RotationNone), RotationThreeQuarters);
    EXPECT_EQ(rotateCounterClockwise(RotationThreeQuarters), RotationNone);
    // One turn below zero must wrap to three quarters; the remainder operator of C++ alone would
    // leave -1.
    EXPECT_EQ(applyRotation(static_cast<RotationAngle>(-1), RotationNone), RotationThreeQuarters);
}

namespace {

// image is the size of the picture in which the corners were found. Perspective scales the corners
// from that size to the picture it transforms, so it must be set along with them.
DetectionResult cornersIn(cv::Size image, std::initializer_list<Vec2_T<float>> points) {
    DetectionResult result{DetectionResult::Points(points)};
    result.setImageWidth(static_cast<size_t>(image.width));
    result.setImageHeight(static_cast<size_t>(image.height));
    return result;
}

}  // namespace

TEST(Perspective, WithoutCornersOrRatioTheImageStaysAsItIs) {
    cv::Mat source = randomMatrix(60, 80, CV_8UC3, 9);
    auto image = wrap(source.clone(), Colorspace::RGB);
    Perspective().transform(image);
    ASSERT_EQ(mat(image).size(), source.size());
    // The picture may be resampled on the way, so it is compared by closeness: with a peak of 255,
    // 40 dB means a mean squared error of about 6.5. The size is asserted first because the
    // comparison goes pixel by pixel.
    EXPECT_GT(psnr(mat(image), source), 40.0);
    EXPECT_EQ(image->colorspace(), Colorspace::RGB);
}

TEST(Perspective, OutputSizeFollowsTheRatioRules) {
    const cv::Size image(400, 400);
    // An initializer_list only refers to its elements. The rows copy these two lists, so tall and
    // wide must outlive the loop.
    auto tall = {Vec2_T<float>{0, 0}, {100, 0}, {100, 200}, {0, 200}};
    auto wide = {Vec2_T<float>{0, 0}, {125, 0}, {125, 100}, {0, 100}};
    struct Row {
        const char* name;
        std::initializer_list<Vec2_T<float>> corners;
        // The ratio is width / height and the threshold limits its absolute difference from the
        // measured one. The tall page measures 0.5, so 0.5625 is 0.0625 away: inside 0.1, outside
        // 0.05. Snapping lengthens one side: 200 * 0.5625 = 112.5 gives width 112. For the wide
        // page, 1.25 lies 0.75 from both 2 and its inverse 0.5; the inverse wins and the height
        // becomes 125 / 0.5 = 250. With ratio 0.1 the height would be 100 / 0.1 = 1000, above the
        // input's 400, so both sides shrink by 0.4.
        float ratio, threshold;
        cv::Size expected;
    } rows[] = {
        {"no ratio keeps the measured size", tall, 0.0f, 0.0f, {100, 200}},
        {"snaps within the threshold", tall, 0.5625f, 0.1f, {112, 200}},
        {"outside the threshold stays", tall, 0.5625f, 0.05f, {100, 200}},
        {"inverse ratio matching exactly", tall, 2.0f, 0.1f, {100, 200}},
        {"a tie goes to the inverse", wide, 2.0f, 1.0f, {125, 250}},
        {"snapped side longer than the input scales down", tall, 0.1f, 100.0f, {40, 400}},
    };
    for (auto const& row : rows) {
        Perspective perspective;
        perspective.setDetectionResult(cornersIn(image, row.corners));
        perspective.setTargetAspectRatio(row.ratio);
        perspective.setTargetAspectRationMatchThreshold(row.threshold);
        auto picture = wrap(cv::Mat(image, CV_8UC1, cv::Scalar(90)), Colorspace::Gray);
        perspective.transform(picture);
        EXPECT_EQ(mat(picture).size(), row.expected) << row.name;
    }
}

TEST(Perspective, CornersAreMappedFromTheResultsImageSize) {
    // Corners found in a 100 x 100 picture, applied to the 400 x 400 original.
    Perspective perspective;
    perspective.setDetectionResult(cornersIn({100, 100}, {{0, 0}, {25, 0}, {25, 50}, {0, 50}}));
    auto picture = wrap(cv::Mat(400, 400, CV_8UC1, cv::Scalar(90)), Colorspace::Gray);
    perspective.transform(picture);
    // The factor is 400 / 100 = 4 on both axes, so the 25 by 50 page comes out as 100 by 200.
    // Unscaled corners would give 25 by 50.
    EXPECT_EQ(mat(picture).size(), cv::Size(100, 200));
}

TEST(Perspective, UnusableCornersAreRefused) {
    struct Row {
        const char* name;
        // Coinciding corners span no area to map from. NaN compares false with everything, so it
        // can slip past a plain range comparison and needs a row of its own beside infinity.
        std::initializer_list<Vec2_T<float>> corners;
    } rows[] = {
        {"all corners in one point", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}},
        {"not a number", {{0, 0}, {NAN, 0}, {10, 10}, {0, 10}}},
        {"infinitely far", {{0, 0}, {INFINITY, 0}, {10, 10}, {0, 10}}},
    };
    for (auto const& row : rows) {
        Perspective perspective;
        perspective.setDetectionResult(cornersIn({100, 100}, row.corners));
        auto picture = wrap(cv::Mat(100, 100, CV_8UC1, cv::Scalar(90)), Colorspace::Gray);
        EXPECT_THROW(perspective.transform(picture), InvalidArgumentException) << row.name;
        // The refusal must come before any change: the caller still holds the picture at its old
        // size.
        EXPECT_EQ(mat(picture).size(), cv::Size(100, 100)) << row.name;
    }
}
