// Morphology, blur and Canny edges with their threshold strategies.
#include <gtest/gtest.h>

#include "common/Exception.h"
#include "image_helpers.h"
#include "imaging/Canny.h"
#include "imaging/GaussianBlur.h"
#include "imaging/Morphology.h"
#include "test_support.h"

using namespace Kelvane::Mobile;
using namespace Kelvane::Mobile::Imaging;
using namespace imaging_test;

namespace {

// The rectangle is x, y, width, height and must lie inside size, or OpenCV throws. m(white) is a
// view on the same pixels, so filling it changes m itself.
cv::Mat blackWithWhite(cv::Rect white, cv::Size size = {40, 40}) {
    cv::Mat m(size, CV_8UC1, cv::Scalar(0));
    m(white).setTo(255);
    return m;
}

}  // namespace

TEST(Morphology, DilateGrowsAndErodeShrinksBack) {
    auto image = wrap(blackWithWhite({20, 20, 1, 1}), Colorspace::Gray);
    // A 9-wide kernel reaches 4 pixels to each side, so the pixel at 20 becomes a block from 16 to
    // 24. Eroding with the same kernel takes those 4 pixels off again.
    Dilate(9, 1).transform(image);
    // NORM_INF is the largest difference of any pixel, so 0.0 demands identical images.
    EXPECT_EQ(cv::norm(mat(image), blackWithWhite({16, 16, 9, 9}), cv::NORM_INF), 0.0);
    Erode(9, 1).transform(image);
    EXPECT_EQ(cv::norm(mat(image), blackWithWhite({20, 20, 1, 1}), cv::NORM_INF), 0.0);
}

TEST(Morphology, OpenRemovesSpecksAndCloseFillsHoles) {
    cv::Mat specks = blackWithWhite({5, 5, 1, 1});
    specks(cv::Rect(20, 20, 5, 5)).setTo(255);
    auto opened = wrap(specks, Colorspace::Gray);
    // Opening erodes, then dilates. The single pixel vanishes in the erosion and cannot return,
    // while the 5 by 5 block shrinks to 3 by 3 and grows back.
    Open(3, 1).transform(opened);
    EXPECT_EQ(cv::norm(mat(opened), blackWithWhite({20, 20, 5, 5}), cv::NORM_INF), 0.0);

    cv::Mat holed = blackWithWhite({10, 10, 10, 10});
    holed.at<uchar>(15, 15) = 0;
    auto closed = wrap(holed, Colorspace::Gray);
    // Closing dilates, then erodes: the hole fills while the block grows to 12 by 12, and the
    // erosion restores the 10 by 10 outline.
    Close(3, 1).transform(closed);
    EXPECT_EQ(cv::norm(mat(closed), blackWithWhite({10, 10, 10, 10}), cv::NORM_INF), 0.0);
}

TEST(Morphology, BorderNeverWins) {
    // White reaching the edge stays white under erosion; black at the edge
    // stays black under dilation.
    auto white = wrap(cv::Mat(10, 10, CV_8UC1, cv::Scalar(255)), Colorspace::Gray);
    Erode(5, 2).transform(white);
    EXPECT_EQ(cv::countNonZero(mat(white)), 100);
    auto black = wrap(cv::Mat(10, 10, CV_8UC1, cv::Scalar(0)), Colorspace::Gray);
    Dilate(5, 2).transform(black);
    EXPECT_EQ(cv::countNonZero(mat(black)), 0);
}

TEST(GaussianBlur, SmoothsWithoutShiftingTheLevel) {
    auto flat = wrap(cv::Mat(20, 20, CV_8UC3, cv::Scalar(40, 80, 120)), Colorspace::RGB);
    GaussianBlur().transform(flat);
    // The corner pixel is the strictest place to look: black padding beyond the edge, or kernel
    // weights not adding up to 1, would change its colour.
    EXPECT_EQ(mat(flat).at<cv::Vec3b>(0, 0), cv::Vec3b(40, 80, 120));
    auto step = wrap(blackWithWhite({0, 0, 20, 40}), Colorspace::Gray);
    GaussianBlur(5, 1.5).transform(step);
    // White fills columns 0 to 19, and at() takes the row first. Column 20 is the first black one
    // and must gain some light; column 19 is the last white one and must lose some.
    EXPECT_GT(mat(step).at<uchar>(10, 20), 0);
    EXPECT_LT(mat(step).at<uchar>(10, 19), 255);
    EXPECT_EQ(GaussianBlur().kernelSize(), 3);
    EXPECT_DOUBLE_EQ(GaussianBlur().sigma(), 1.4142135623730951);
    // OpenCV accepts only odd kernel sizes. The statement spans construction and transform, so the
    // test leaves open which of them throws.
    EXPECT_THROW(GaussianBlur(4, 1.0).transform(step), cv::Exception);
}

TEST(CannyThreshold, StrategiesComputeTheirPairs) {
    auto mean100 = wrap(cv::Mat(10, 10, CV_8UC1, cv::Scalar(100)), Colorspace::Gray);
    EXPECT_EQ(CannyFixedThreshold(90, 45).compute(mean100), std::make_pair(90.0, 45.0));
    // Pairs come back as high, then low, yet the factors here go in as low, then high: 100 * 0.66
    // = 66 and 100 * 1.33 = 133.
    auto [high, low] = CannyMeanThreshold(0.66, 1.33).compute(mean100);
    EXPECT_DOUBLE_EQ(high, 133.0);
    EXPECT_DOUBLE_EQ(low, 66.0);

    // Two populations, 40 and 200: Otsu splits between them.
    cv::Mat bimodal(10, 20, CV_8UC1, cv::Scalar(40));
    bimodal(cv::Rect(10, 0, 10, 10)).setTo(200);
    auto [t, half] = CannyOtsuThreshold(7.0).compute(wrap(bimodal, Colorspace::Gray));
    // Every threshold from 40 to just under 200 separates the two levels equally well, so the test
    // accepts the whole range.
    EXPECT_GE(t, 40.0);
    EXPECT_LT(t, 200.0);
    EXPECT_DOUBLE_EQ(half, t * 0.5);

    // Equalised, two equal halves average to about 255 / 2 whatever their levels.
    cv::Mat dim(10, 20, CV_8UC1, cv::Scalar(10));
    dim(cv::Rect(10, 0, 10, 10)).setTo(20);
    auto [eqHigh, eqLow] = CannyHistEqMeanThreshold(1.0, 2.0).compute(wrap(dim, Colorspace::Gray));
    // Equalising sends level 10 to 0 and level 20 to 255, which average 127.5. Without that step
    // the mean would be 15.
    EXPECT_NEAR(eqLow, 127.5, 1.0);
    EXPECT_DOUBLE_EQ(eqHigh, 2.0 * eqLow);
}

TEST(Canny, EdgesAreBinaryAndLabelledGray) {
    auto image = wrap(randomMatrix(50, 50, CV_8UC1, 11), Colorspace::Unknown);
    Canny().transform(image);
    cv::Mat const& edges = mat(image);
    // Zero and nonzero pixels add up to 2500 only if the result still measures 50 by 50; the next
    // check is the one that limits the values to 0 and 255.
    EXPECT_EQ(cv::countNonZero(edges) + cv::countNonZero(edges == 0), 2500);
    EXPECT_EQ(cv::countNonZero((edges != 0) & (edges != 255)), 0);
    EXPECT_EQ(image->colorspace(), Colorspace::Gray);

    auto square = wrap(blackWithWhite({10, 10, 20, 20}), Colorspace::Gray);
    Canny(new CannyFixedThreshold(50, 100)).transform(square);
    // The outline of a 20 by 20 square is roughly 80 pixels long, so the bound asks for about half
    // of it and does not depend on exact edge placement.
    EXPECT_GT(cv::countNonZero(mat(square)), 40);
}

TEST(Canny, NullStrategyIsRefused) {
    EXPECT_THROW(Canny(nullptr), InvalidArgumentException);
    Canny canny;
    EXPECT_THROW(canny.setThreshold(nullptr), InvalidArgumentException);
    // After refusing null, the same object still accepts a new strategy and works with it.
    canny.setThreshold(new CannyOtsuThreshold());
    EXPECT_NO_THROW(canny.transform(wrap(blackWithWhite({5, 5, 10, 10}), Colorspace::Gray)));
}
