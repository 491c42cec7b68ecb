// White balance and brightness/contrast.
#include <gtest/gtest.h>

#include <cmath>

#include "image_helpers.h"
#include "imaging/BrightnessContrast.h"
#include "imaging/WhiteBalance.h"
#include "test_support.h"

using namespace Kelvane::Mobile;
using namespace Kelvane::Mobile::Imaging;
using namespace imaging_test;

namespace {

// A page under warm light: paper, some ink and a coloured block, all tinted.
cv::Mat tintedPage(int channels) {
    // Warm paper at 210, 190, 150 plus the two blocks gives channel means of about 186, 158 and
    // 122. The cast test starts from that spread of nearly 64 and wants less than a third of it,
    // about 21, afterwards.
    cv::Mat page(120, 160, CV_8UC3, cv::Scalar(210, 190, 150));
    cv::rectangle(page, {20, 20}, {140, 40}, cv::Scalar(60, 50, 30), -1);
    cv::rectangle(page, {20, 60}, {80, 100}, cv::Scalar(180, 90, 60), -1);
    if (channels == 3) return page;
    cv::Mat rgba;
    cv::cvtColor(page, rgba, cv::COLOR_RGB2RGBA);
    // Alpha is the column number, 0 to 159, which fits a byte. A ramp shows up changes that a
    // constant 255 could hide, such as alpha being stretched along with the colours and clipped.
    rgba.forEach<cv::Vec4b>(
        [](cv::Vec4b& p, const int* pos) { p[3] = static_cast<uchar>(pos[1]); });
    return rgba;
}

// Distance between the largest and smallest mean of the first three channels. cv::mean returns
// four values, and the fourth is left out so that alpha can't count as a colour cast.
double channelSpread(cv::Mat const& m) {
    cv::Scalar mean = cv::mean(m);
    double low = std::min({mean[0], mean[1], mean[2]}),
           high = std::max({mean[0], mean[1], mean[2]});
    return high - low;
}

// Paper of the given colour with a little grain, crossed by thin dark lines
// every `pitch` pixels: an engraving or a page of print, mostly paper.
cv::Mat linedPaper(int width, int height, cv::Scalar paper, int pitch, int channels) {
    cv::Mat page(height, width, CV_8UC3, paper);
    // Grain has a mean of 0, so about half of it is negative and needs a signed type. The page is
    // widened to 16 bits for the sum, and the conversion back to 8 bits saturates instead of
    // wrapping.
    cv::Mat grain(height, width, CV_16SC3);
    cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(3));
    page.convertTo(page, CV_16SC3);
    page += grain;
    page.convertTo(page, CV_8UC3);
    // The lines lean right by a fifth of the height, 196 pixels on a page 981 high, and cv::line
    // clips the ends that pass the right edge.
    for (int x = pitch / 2; x < width; x += pitch)
        cv::line(page, {x, 0}, {x + height / 5, height - 1}, cv::Scalar(30, 25, 20), 2);
    for (int y = pitch / 2; y < height; y += 2 * pitch)
        cv::line(page, {0, y}, {width - 1, y}, cv::Scalar(30, 25, 20), 1);
    if (channels == 3) return page;
    cv::Mat rgbx;
    cv::cvtColor(page, rgbx, cv::COLOR_RGB2RGBA);
    return rgbx;
}

}  // namespace

TEST(BrightnessContrast, GainAndOffsetSaturate) {
    cv::Mat samples = (cv::Mat_<uchar>(1, 3) << 100, 250, 5);
    auto image = wrap(samples.clone(), Colorspace::Gray);
    // Gain comes first, then the offset, then the clip to a byte: 100 * 1.2 - 10 = 110, 250 gives
    // 290 and ends as 255, 5 gives -4 and ends as 0.
    BrightnessContrast(1.2, -10).transform(image);
    cv::Mat expected = (cv::Mat_<uchar>(1, 3) << 110, 255, 0);
    EXPECT_EQ(cv::norm(mat(image), expected, cv::NORM_INF), 0.0);
}

TEST(BrightnessContrast, AlphaChannelIsAdjustedToo) {
    auto image = wrap(cv::Mat(2, 2, CV_8UC4, cv::Scalar(10, 20, 30, 200)), Colorspace::RGBA);
    BrightnessContrast adjust;
    // With a gain of 1 the offset acts alone: 10, 20 and 30 rise by 100, and alpha goes from 200
    // to 300, clipped to 255.
    adjust.setParameter(1.0, 100.0);
    adjust.transform(image);
    EXPECT_EQ(mat(image).at<cv::Vec4b>(1, 1), cv::Vec4b(110, 120, 130, 255));
}

TEST(BrightnessContrast, NeutralSettingsLeaveThePixelsAlone) {
    cv::Mat pixels = randomMatrix(8, 8, CV_8UC3, 3);
    auto image = wrap(pixels, Colorspace::RGB);
    BrightnessContrast().transform(image);
    // Equal data pointers mean that wrap shares the caller's buffer and that neutral settings
    // don't move the pixels to a new one.
    EXPECT_EQ(mat(image).data, pixels.data);
    EXPECT_EQ(cv::norm(mat(image), pixels.clone(), cv::NORM_INF), 0.0);
}

TEST(WhiteBalance, RemovesAColourCastFromRgbAndRgba) {
    for (int channels : {3, 4}) {
        cv::Mat page = tintedPage(channels);
        auto image = wrap(page.clone(), channels == 3 ? Colorspace::RGB : Colorspace::RGBA);
        WhiteBalance().transform(image);
        cv::Mat const& out = mat(image);
        ASSERT_EQ(out.channels(), channels) << "channel count must match the label";
        EXPECT_LT(channelSpread(out), channelSpread(page) / 3) << channels << " channels";
        if (channels == 4) {
            cv::Mat alphaIn, alphaOut;
            cv::extractChannel(page, alphaIn, 3);
            cv::extractChannel(out, alphaOut, 3);
            EXPECT_EQ(cv::norm(alphaIn, alphaOut, cv::NORM_INF), 0.0) << "alpha kept";
            image->setColorspace(Colorspace::RGB);  // must not throw on a mislabelled matrix
            EXPECT_EQ(mat(image).channels(), 3);
        }
    }
}

TEST(WhiteBalance, BitonalAndUnknownImagesAreUntouched) {
    struct Row {
        Colorspace space;
        cv::Mat pixels;
    } rows[] = {
        {Colorspace::Bitonal, (randomMatrix(40, 40, CV_8UC1, 2) > 128)},
        {Colorspace::Unknown, randomMatrix(40, 40, CV_8UC3, 3)},
    };
    for (auto const& row : rows) {
        // The copy is taken before wrapping, since wrap can share the pixels and a change made in
        // place would otherwise alter the expected values too.
        cv::Mat before = row.pixels.clone();
        auto image = wrap(row.pixels, row.space);
        // Labels without converting: 0/255 pixels are detected as bitonal, and
        // relabelling to unknown never converts.
        if (row.space == Colorspace::Bitonal) image->detectBitonal();
        if (row.space == Colorspace::Unknown) image->setColorspace(Colorspace::Unknown);
        ASSERT_EQ(image->colorspace(), row.space);
        WhiteBalance().transform(image);
        EXPECT_EQ(mat(image).channels(), before.channels());
        EXPECT_EQ(cv::norm(mat(image), before, cv::NORM_INF), 0.0);
        EXPECT_EQ(image->colorspace(), row.space);
    }
    // A gray page stays convertible afterwards.
    auto gray = wrap(cv::Mat(60, 60, CV_8UC1, cv::Scalar(180)), Colorspace::Gray);
    WhiteBalance().transform(gray);
    EXPECT_NO_THROW(gray->setColorspace(Colorspace::RGB));
    EXPECT_EQ(mat(gray).channels(), 3);
}

// A gray photo of a page is balanced as the same page in colour is: the
// paper comes out white, the lines stay dark, and the page keeps its one
// channel and its label. A dark gray picture is left as it was.
TEST(WhiteBalance, GrayPaperBecomesWhiteAsTheSamePageInColourDoes) {
    cv::Mat colour = linedPaper(800, 981, cv::Scalar::all(185), 16, 3);
    cv::Mat gray;
    cv::cvtColor(colour, gray, cv::COLOR_RGB2GRAY);
    cv::Mat asColour;
    // The gray values are spread back over three equal channels, because the grain in colour
    // differs from channel to channel. Both images then start from the same numbers and can be
    // compared exactly.
    cv::cvtColor(gray, asColour, cv::COLOR_GRAY2RGB);
    auto grayImage = wrap(gray.clone(), Colorspace::Gray);
    auto colourImage = wrap(asColour, Colorspace::RGB);
    WhiteBalance().transform(grayImage);
    WhiteBalance().transform(colourImage);
    cv::Mat const& out = mat(grayImage);
    ASSERT_EQ(1, out.channels());
    EXPECT_EQ(Colorspace::Gray, grayImage->colorspace());
    // Paper near 185 and lines near 26 lie far on either side of the two limits. The masks come
    // from the input, so they pick the same pixels whatever the transform did to the output.
    EXPECT_GE(cv::mean(out, gray > 120)[0], 235.0);
    EXPECT_LE(cv::mean(out, gray < 80)[0], 80.0);
    cv::Mat colourAsGray;
    cv::extractChannel(mat(colourImage), colourAsGray, 1);
    EXPECT_EQ(cv::norm(out, colourAsGray, cv::NORM_INF), 0.0);
    EXPECT_NO_THROW(grayImage->setColorspace(Colorspace::RGB));

    cv::Mat dark(50, 50, CV_8UC1, cv::Scalar(20));
    auto darkImage = wrap(dark.clone(), Colorspace::Gray);
    WhiteBalance().transform(darkImage);
    EXPECT_EQ(cv::norm(mat(darkImage), dark, cv::NORM_INF), 0.0);
}

TEST(WhiteBalance, DarkPictureIsLeftAsItWas) {
    cv::Mat dark(50, 50, CV_8UC3, cv::Scalar(30, 20, 10));
    cv::Mat before = dark.clone();
    auto image = wrap(dark, Colorspace::RGB);
    WhiteBalance().transform(image);
    EXPECT_EQ(cv::norm(mat(image), before, cv::NORM_INF), 0.0);
}

TEST(WhiteBalance, CutOffsAreClampedAndLevelsStayZero) {
    WhiteBalance balance;
    EXPECT_EQ(balance.cutOffPercentile(), std::make_pair(0.04f, 0.95f));
    balance.setCutOffPercentile(-0.1f, 1.5f);
    EXPECT_EQ(balance.cutOffPercentile(), std::make_pair(0.0f, 1.0f));
    // NaN is unequal to everything, itself included, so the next check would fail if one were
    // stored. The pair has to stay at (0, 1).
    balance.setCutOffPercentile(NAN, NAN);
    EXPECT_EQ(balance.cutOffPercentile(), std::make_pair(0.0f, 1.0f));
    balance.setCutOffPercentile(0.0f, 0.95f);
    EXPECT_EQ(balance.cutOffPercentile(), std::make_pair(0.0f, 0.95f));
    balance.setAbsoluteThreshold({12, 240});
    EXPECT_EQ(balance.absoluteThreshold(), WhiteBalance::Levels(12, 240));
    EXPECT_EQ(balance.absoluteMinMaxFromLastRun(), WhiteBalance::Levels(0, 0));
    // Neither a set threshold nor a finished run changes the last-run levels: they read (0, 0)
    // before and after, so they say nothing about the picture.
    balance.transform(wrap(tintedPage(3), Colorspace::RGB));
    EXPECT_EQ(balance.absoluteMinMaxFromLastRun(), WhiteBalance::Levels(0, 0));
}

// Balanced colour on paper pages: the paper comes out white and neutral and the
// lines stay dark, whatever the page's size (the largest is a 25-megapixel
// plate, whose channel sums pass 2^32) and whether a fourth channel rides along.
TEST(WhiteBalance, CreamAndYellowedPaperBecomesWhite) {
    struct Row {
        const char* what;
        int width, height;
        cv::Scalar paper;
        int pitch, channels;
    } rows[] = {
        {"engraved plate", 6083, 4236, cv::Scalar(204, 195, 186), 60, 3},
        {"yellowed book page, RGBx", 1318, 2366, cv::Scalar(216, 202, 182), 24, 4},
        {"yellowed book page", 1318, 2366, cv::Scalar(216, 202, 182), 24, 3},
        {"foxed page", 800, 981, cv::Scalar(226, 214, 170), 16, 3},
    };
    for (Row const& row : rows) {
        // The plate has 6083 * 4236 = 25,767,588 pixels. At a red of 204 that comes to about 5.26
        // billion, less a little for the lines, while a 32-bit sum wraps at about 4.29 billion.
        cv::Mat page = linedPaper(row.width, row.height, row.paper, row.pitch, row.channels);
        auto image = wrap(page, row.channels == 3 ? Colorspace::RGB : Colorspace::RGBA);
        WhiteBalance().transform(image);
        cv::Mat const& out = mat(image);
        ASSERT_EQ(row.channels, out.channels()) << row.what;
        // Paper and line pixels as the input shows them.
        cv::Mat gray;
        cv::cvtColor(page, gray, row.channels == 3 ? cv::COLOR_RGB2GRAY : cv::COLOR_RGBA2GRAY);
        // Gray levels from 80 to 120 belong to neither mask. The papers lie at about 197 to 213
        // and the lines at about 26, so grain doesn't carry a pixel across.
        cv::Mat isPaper = gray > 120, isLine = gray < 80;
        cv::Scalar paperMean = cv::mean(out, isPaper), lineMean = cv::mean(out, isLine);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(paperMean[c], 235.0) << row.what << " channel " << c;
            EXPECT_LE(lineMean[c], 80.0) << row.what << " channel " << c;
        }
        // The floor of 235 alone would accept a paper of 255, 245, 235, which is still tinted. The
        // spread limit of 6 rules that out; the foxed page starts with 226 - 170 = 56.
        double spread = std::max({paperMean[0], paperMean[1], paperMean[2]}) -
                        std::min({paperMean[0], paperMean[1], paperMean[2]});
        EXPECT_LE(spread, 6.0) << row.what;
    }
}
