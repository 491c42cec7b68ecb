// The page processing chain and the page format: the order and arithmetic
// of the clean-up steps against OpenCV computing each step on its own, the
// straightening against the flat page a synthetic scene was made from, and
// the format's aspect and dpi fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/ImageProvider.h"
#include "app/PageFormat.h"
#include "app/ProcessContext.h"
#include "app/ProcessParameter.h"
#include "common/Exception.h"
#include "common/NativeImage.h"
#include "common/OpenCVImage.h"
#include "imaging/WhiteBalance.h"
#include "scene/scene.h"
#include "test_support.h"

namespace {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::Image;
using Kelvane::Mobile::PageFormat;
using Kelvane::Mobile::App::ImageProvider;
using Kelvane::Mobile::App::ProcessContext;
using Kelvane::Mobile::App::ProcessParameter;
using Kelvane::Mobile::detail::OpenCVImage;
using Kelvane::Mobile::Imaging::DetectionResult;
using Kelvane::Mobile::Imaging::RotationAngle;

// A colour picture whose every pixel differs from its neighbours, so a
// turned, flipped or shifted result cannot pass for the original.
cv::Mat patternRgb(int width, int height) {
    // OpenCV takes rows before columns, so height comes first. A step right adds 7, 13 and 1 to
    // the channels and a step down adds 3, 29 and 11, each modulo 256, so a shift by one pixel is
    // seen.
    cv::Mat rgb(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>((x * 7 + y * 3) % 256),
                                                static_cast<uchar>((x * 13 + y * 29) % 256),
                                                static_cast<uchar>((x + y * 11) % 256));
    return rgb;
}

// The pixels are cloned because the processing steps write into the image they are given; without
// the copy a test's reference matrix would change along with the result.
std::shared_ptr<OpenCVImage> imageOf(cv::Mat const& rgb) {
    return std::make_shared<OpenCVImage>(rgb.clone(), Colorspace::RGB);
}

cv::Mat const& matOf(std::shared_ptr<Image> const& image) {
    // The reference cast throws std::bad_cast for another kind of image, so a wrong result type
    // fails the test. The returned matrix belongs to the image, which the caller must keep alive
    // while using it.
    return dynamic_cast<OpenCVImage&>(*image).mat();
}

bool samePixels(cv::Mat const& a, cv::Mat const& b) {
    // Size and type are compared first because cv::norm raises an error on matrices that differ in
    // either. The infinity norm is the largest single difference, so 0 means identical pixels.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// The default parameters with white balance switched off. Balancing is the one default step that
// alters an RGB picture, so a test starting from here sees just the steps it turns on.
ProcessParameter plain() {
    ProcessParameter p;
    p.whiteBalance = false;
    return p;
}

// The corners are in pixels of a picture of the given size. That size travels with them so that
// corners found on a reduced copy can still be placed on the full picture.
DetectionResult detectionOf(paperon::scene::Corners const& corners, int width, int height) {
    DetectionResult::Points points;
    for (auto const& c : corners) points.push_back({c.x, c.y});
    DetectionResult result(points);
    result.setImageWidth(static_cast<size_t>(width));
    result.setImageHeight(static_cast<size_t>(height));
    return result;
}

TEST(PageFormat, AspectIsWidthOverHeightAndZeroForReceiptsAndEmptySizes) {
    struct Row {
        PageFormat format;
        float aspect;
        bool valid;
    } rows[] = {
        {PageFormat(210, 297), 210.0f / 297.0f, true},
        {PageFormat(297, 210), 297.0f / 210.0f, true},  // landscape is not turned upright
        {PageFormat(80, 200, true), 0.0f, true},
        {PageFormat(80, 0, true), 0.0f, false},
        {PageFormat(), 0.0f, false},
        {PageFormat(210, 0), 0.0f, false},
        {PageFormat(-210, -297), 0.0f, false},
    };
    // The aspects are compared exactly, which works because the expected values come from the same
    // float division.
    for (auto const& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format.width() << " x " << row.format.height());
        EXPECT_EQ(row.aspect, row.format.aspect());
        EXPECT_EQ(row.valid, row.format.valid());
        EXPECT_EQ(1, row.format.adjustmentMode());
    }
}

TEST(PageFormat, DpiFitsTheFormatInEitherOrientationWithinOneHundredth) {
    // Expected values worked out by hand: trunc(pixels x 25.4 / mm).
    struct Row {
        PageFormat format;
        // The side used depends on which way the picture fits: 2480 x 25.4 / 210 is 299.96, cut to
        // 299, while the turned picture gives 3508 x 25.4 / 297, or 300.01, cut to 300. A shape
        // more than 0.01 away from both ratios falls back to 300.
        int w, h, dpi;
    } rows[] = {
        {PageFormat(210, 297), 2480, 3508, 299},  // A4 portrait at 300 dpi, by its width
        {PageFormat(210, 297), 3508, 2480, 300},  // turned: by the format's height
        {PageFormat(210, 297), 3000, 3000, 300},  // neither: the fallback
        {PageFormat(210, 297), 1000, 1400, 120},  // r 0.71429, 0.0072 off
        {PageFormat(210, 297), 1000, 1390, 300},  // r 0.71942, 0.0124 off
        {PageFormat(210, 297), 1410, 1000, 120},  // 1 / f 1.41429, 0.0043 off
        {PageFormat(210, 297), 1400, 1000, 300},  // 0.0143 off
        {PageFormat(80, 0, true), 945, 0, 300},   // receipt by its width alone
        {PageFormat(80, 200, true), 945, 0, 300},
        {PageFormat(80, 200, true), 945, 2000, 300},  // aspect 0 never fits a real page
        {PageFormat(80, 200, true), 5, 1000, 1},      // except a sliver under 1 : 100
        {PageFormat(0, 0, true), 945, 0, 300},        // no width: nothing to divide by
        {PageFormat(), 1, 1000, 300},                 // r under 0.01 meets a 0 width
        {PageFormat(0, 297), 1, 1000, 300},
        {PageFormat(1, 1), INT_MAX, 0, INT_MAX},  // clamped, not wrapped
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.format.width() << " x " << row.format.height()
                     << (row.format.receipt() ? " receipt, " : ", ") << row.w << " x " << row.h);
        // A height of 0 asks for a fit by width alone, as in the receipt rows: 945 x 25.4 / 80 is
        // 300.04. The pair form must give the same number for both directions.
        EXPECT_EQ(row.dpi, row.format.computeDpiToFit(row.w, row.h));
        EXPECT_EQ(std::make_pair(row.dpi, row.dpi), row.format.dpiToFitFormat(row.w, row.h));
    }
}

TEST(PageFormat, FittedPixelsPrintAtTheFormatsSizeWithinHalfAPoint) {
    // Dpi is a whole number, so pixels taken as they are can print too large: 1000 pixels at 120
    // dpi make 600 pt where 210 mm is 595.3 pt. The fitted pixel counts have to make up for that
    // truncation.
    struct Row {
        PageFormat format;
        int w, h;
    } rows[] = {
        {PageFormat(210, 297), 1000, 1415},  // 600 x 849 pt at the truncated 120 dpi
        {PageFormat(210, 297), 1000, 1420},  // the height off the format's too
        {PageFormat(210, 297), 1415, 1000},  // turned against the format
        {PageFormat(210, 297), 2480, 3508},  // 299 dpi, not 300
        {PageFormat(210, 297), 420, 594},    // 50 dpi
        {PageFormat(216, 279), 1275, 1650},  // Letter
        {PageFormat(216, 279), 3024, 3900}, {PageFormat(148, 210), 1748, 2480},  // A5
        {PageFormat(220, 110), 2600, 1300},  // Envelope, stored landscape
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(testing::Message() << row.format.width() << " x " << row.format.height()
                                        << " mm, " << row.w << " x " << row.h);
        auto [w, h] = row.format.pixelsToFit(row.w, row.h);
        int dpi = row.format.computeDpiToFit(w, h);
        // True when picture and format are both wider than tall or both not. Otherwise the
        // format's sides are swapped before comparing, so 1415 x 1000 is measured against 297 x
        // 210.
        bool upright = (w > h) == (row.format.width() > row.format.height());
        double across = upright ? row.format.width() : row.format.height();
        double down = upright ? row.format.height() : row.format.width();
        // 72 / 25.4 turns millimetres into points, and pixels x 72 / dpi gives the printed length
        // in points, so both sides are in the same unit.
        EXPECT_NEAR(across * 72 / 25.4, w * 72.0 / dpi, 0.5);
        EXPECT_NEAR(down * 72 / 25.4, h * 72.0 / dpi, 0.5);
        // The one-twentieth limit is written in whole numbers to avoid rounding: a picture that
        // started at 120 dpi must keep at least 114.
        EXPECT_GE(dpi * 20, row.format.computeDpiToFit(row.w, row.h) * 19)
            << "at most a twentieth less dpi";
        // Fitting must be stable: pixels that already fit come back unchanged, so a page that
        // passes through twice does not shrink or grow again.
        EXPECT_EQ(std::make_pair(w, h), row.format.pixelsToFit(w, h)) << "fitted twice";
    }
    // At 36 dpi a pixel is two points: within one pixel is what there is.
    auto [low, lowHeight] = PageFormat(210, 297).pixelsToFit(300, 424);
    // 300 x 25.4 / 210 is 36.3, cut to 36. One pixel is then 2 pt, so the width may be 2 pt off
    // and the height, allowed half a pixel, 1 pt.
    int lowDpi = PageFormat(210, 297).computeDpiToFit(low, lowHeight);
    EXPECT_EQ(36, lowDpi);
    EXPECT_NEAR(210 * 72 / 25.4, low * 72.0 / lowDpi, 72.0 / lowDpi);
    EXPECT_NEAR(297 * 72 / 25.4, lowHeight * 72.0 / lowDpi, 36.0 / lowDpi);
    // A picture the format does not fit, and no format, keep their pixels; a
    // receipt keeps its shape, fitted by its width.
    EXPECT_EQ(std::make_pair(3000, 3000), PageFormat(210, 297).pixelsToFit(3000, 3000));
    EXPECT_EQ(std::make_pair(300, 200), PageFormat().pixelsToFit(300, 200));
    PageFormat receipt(80, 0, true);
    auto [w, h] = receipt.pixelsToFit(472, 3000);
    // The height is passed as 0 on purpose. With the real height the ratio of about 0.16 is too
    // far from a receipt's aspect of 0, and the answer would be the 300 dpi fallback instead of
    // the fit by width.
    EXPECT_NEAR(80 * 72 / 25.4, w * 72.0 / receipt.computeDpiToFit(w, 0), 0.5);
    EXPECT_NEAR(3000.0 / 472, double(h) / w, 0.01);
}

TEST(ProcessParameter, DefaultsAndRotationModuloFour) {
    ProcessParameter p;
    EXPECT_FALSE(p.detection.valid());
    // Zero is also what PageFormat::aspect() gives for a receipt or an empty format.
    EXPECT_EQ(0.0f, p.targetAspectRatio);
    EXPECT_EQ(0.1f, p.matchThreshold);
    EXPECT_EQ(Colorspace::RGB, p.colorspace);
    EXPECT_TRUE(p.whiteBalance);
    struct Row {
        int start, add, expected;
    } rows[] = {{0, 1, 1}, {3, 1, 0}, {2, 3, 1}, {1, 0, 1}, {3, 3, 2}};
    for (auto const& row : rows) {
        // Rotations count quarter turns and add up modulo four, so 3 + 3 is 6 and ends as 2. The
        // start value is set afresh for each row because updateRotation changes the parameter
        // itself.
        p.rotation = static_cast<RotationAngle>(row.start);
        p.updateRotation(static_cast<RotationAngle>(row.add));
        EXPECT_EQ(row.expected, p.rotation) << row.start << " + " << row.add;
    }
}

TEST(ProcessContext, NeutralParametersLeaveTheImageAndReturnTheSameObject) {
    cv::Mat source = patternRgb(40, 30);
    auto image = imageOf(source);
    ProcessContext context;
    auto result = context.apply(image, plain());
    // Comparing the addresses shows that the image is processed in place and handed back, not
    // copied.
    EXPECT_EQ(image.get(), result.get());
    EXPECT_TRUE(samePixels(source, matOf(result)));
    EXPECT_EQ(Colorspace::RGB, result->colorspace());
}

TEST(ProcessContext, DefaultsOnlyBalanceTheColours) {
    cv::Mat tinted(30, 40, CV_8UC3, cv::Scalar(200, 150, 90));
    // The left half gets a darker shade with a similar warm cast, so the picture has two tones to
    // balance instead of one flat colour.
    tinted(cv::Rect(0, 0, 20, 30)).setTo(cv::Scalar(120, 80, 40));
    auto expected = imageOf(tinted);
    Kelvane::Mobile::Imaging::WhiteBalance().transform(expected);
    // If balancing left this picture alone, the comparison below would pass even when the context
    // skipped the step.
    ASSERT_FALSE(samePixels(tinted, matOf(expected))) << "the fixture must need balancing";

    auto image = imageOf(tinted);
    ProcessContext context;
    auto result = context.apply(image, ProcessParameter());
    EXPECT_EQ(image.get(), result.get());
    EXPECT_TRUE(samePixels(matOf(expected), matOf(result)));
    EXPECT_EQ(Colorspace::RGB, result->colorspace());
}

TEST(ProcessContext, BrightnessAndContrastGainAndOffset) {
    cv::Mat ramp(16, 16, CV_8UC3);
    // A 16 x 16 picture that holds each sample value from 0 to 255 once, with all three channels
    // equal, so one run covers the whole input range.
    for (int i = 0; i < 256; ++i) ramp.at<cv::Vec3b>(i / 16, i % 16) = cv::Vec3b::all(uchar(i));
    struct Row {
        int brightness, contrast;
        // One brightness level adds 19.2 and one contrast level changes the gain by 0.2.
        // Brightness 3 with contrast -2 gives gain 0.6 and offset 57.6: the offset is not scaled
        // by the gain, and sample 10 becomes 63.6, stored as 64.
        double alpha, beta;  // computed by hand from the steps
    } rows[] = {
        {5, 0, 1.0, 96.0}, {-5, 0, 1.0, -96.0}, {0, -5, 0.0, 0.0},
        {0, 5, 2.0, 0.0},  {-1, 2, 1.4, -19.2}, {3, -2, 0.6, 57.6},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "brightness " << row.brightness << ", contrast " << row.contrast);
        ProcessParameter p = plain();
        p.brightnessLevel = row.brightness;
        p.contrastLevel = row.contrast;
        ProcessContext context;
        auto result = context.apply(imageOf(ramp), p);
        cv::Mat const& out = matOf(result);
        for (int i = 0; i < 256; ++i) {
            double exact = i * row.alpha + row.beta;
            // Clamping comes before rounding, so 255 x 1.4 - 19.2 = 337.8 ends at 255. No row
            // produces an exact half, so it does not matter that lround and OpenCV round halves
            // differently.
            int expected = static_cast<int>(std::lround(std::clamp(exact, 0.0, 255.0)));
            // Checking one channel is enough to follow the curve, since the ramp's channels are
            // equal. The assertion ends the test at the first wrong sample instead of reporting
            // hundreds.
            ASSERT_EQ(expected, out.at<cv::Vec3b>(i / 16, i % 16)[1]) << "sample " << i;
        }
    }
}

TEST(ProcessContext, ColourSpaces) {
    cv::Mat source = patternRgb(64, 48);
    cv::Mat gray;
    cv::cvtColor(source, gray, cv::COLOR_RGB2GRAY);
    for (Colorspace target : {Colorspace::RGB, Colorspace::Gray, Colorspace::Bitonal}) {
        SCOPED_TRACE(static_cast<int>(target));
        ProcessParameter p = plain();
        p.colorspace = target;
        ProcessContext context;
        auto result = context.apply(imageOf(source), p);
        EXPECT_EQ(target, result->colorspace());
        cv::Mat const& out = matOf(result);
        if (target == Colorspace::RGB) {
            EXPECT_TRUE(samePixels(source, out));
        }
        if (target == Colorspace::Gray) {
            EXPECT_TRUE(samePixels(gray, out));
        }
        if (target == Colorspace::Bitonal) {
            // This has to stop the test when it fails, because cv::countNonZero accepts a single
            // channel and would throw on more.
            ASSERT_EQ(1, out.channels());
            int black = cv::countNonZero(out == 0), white = cv::countNonZero(out == 255);
            // Black and white adding up to the whole picture rules out any value in between; the
            // two checks after it rule out a threshold that sends everything to one side.
            EXPECT_EQ(out.total(), size_t(black + white));
            EXPECT_GT(black, 0);
            EXPECT_GT(white, 0);
        }
    }
}

// A grey or bitonal picture has no colour for a colour mode to keep: it stays
// one channel, with its pixels (balanced colour brings its paper to white),
// instead of becoming three equal channels
// (a newspaper page is hundreds of megabytes in each later step). A colour
// picture keeps what every mode asked of it.
TEST(ProcessContext, OneChannelPicturesStayOneChannelInColourModes) {
    cv::Mat scan =
        cv::imread(paperon::test::testdata("scans/dev03_kant_aufklaerung_1784_0017.tif").string(),
                   cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(scan.empty());
    // The comparison yields a mask of 0 and 255, which is the form a bitonal image has here.
    cv::Mat bitonal = scan >= 128;
    const struct {
        const char* name;
        Colorspace input;
        Colorspace wanted;
        bool balance;
        // What pageColorspace answers for the wanted and the input colour space. It differs from
        // the result's label in the bitonal rows: there it says Gray, while the processed page is
        // still labelled Bitonal.
        Colorspace kept;
        Colorspace result;  // a black-and-white page stays one, with its pixels
    } rows[] = {
        {"grey, balanced colour", Colorspace::Gray, Colorspace::RGB, true, Colorspace::Gray,
         Colorspace::Gray},
        {"grey, colour", Colorspace::Gray, Colorspace::RGB, false, Colorspace::Gray,
         Colorspace::Gray},
        {"grey, RGBA", Colorspace::Gray, Colorspace::RGBA, false, Colorspace::Gray,
         Colorspace::Gray},
        {"grey, grey", Colorspace::Gray, Colorspace::Gray, false, Colorspace::Gray,
         Colorspace::Gray},
        {"bitonal, balanced colour", Colorspace::Bitonal, Colorspace::RGB, true, Colorspace::Gray,
         Colorspace::Bitonal},
        {"bitonal, grey", Colorspace::Bitonal, Colorspace::Gray, false, Colorspace::Gray,
         Colorspace::Bitonal},
        {"colour, balanced colour", Colorspace::RGB, Colorspace::RGB, true, Colorspace::RGB,
         Colorspace::RGB},
        {"colour, grey", Colorspace::RGB, Colorspace::Gray, false, Colorspace::Gray,
         Colorspace::Gray},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.kept, Kelvane::Mobile::App::pageColorspace(row.wanted, row.input));
        // This shares its data with scan or bitonal instead of copying. The conversion to RGB
        // below needs another type, so OpenCV gives it new memory and scan keeps its grey pixels
        // for later rows.
        cv::Mat pixels = row.input == Colorspace::Bitonal ? bitonal : scan;
        if (row.input == Colorspace::RGB) cv::cvtColor(scan, pixels, cv::COLOR_GRAY2RGB);
        ProcessParameter p = plain();
        p.colorspace = row.wanted;
        p.whiteBalance = row.balance;
        ProcessContext context;
        // Processing works in place, so the clone keeps one row's balancing out of the next row's
        // input.
        auto result = context.apply(std::make_shared<OpenCVImage>(pixels.clone(), row.input), p);
        EXPECT_EQ(row.result, result->colorspace());
        cv::Mat const& out = matOf(result);
        EXPECT_EQ(row.kept == Colorspace::RGB ? 3 : 1, out.channels());
        // Balanced colour brings a grey page's paper to white, as it does a
        // colour page's; every other one-channel row keeps its own pixels.
        if (row.input == Colorspace::Gray && row.balance) {
            // The expected pixels come from running the balancing step alone on a second copy of
            // the same input.
            auto balanced = std::make_shared<OpenCVImage>(pixels.clone(), row.input);
            Kelvane::Mobile::Imaging::WhiteBalance().transform(balanced);
            EXPECT_TRUE(samePixels(matOf(balanced), out)) << "the balanced grey pixels";
        } else if (row.input != Colorspace::RGB) {
            // This covers the bitonal row with balancing on as well: its black and white pixels
            // must come through unchanged. The colour rows are checked by label and channel count.
            EXPECT_TRUE(samePixels(pixels, out)) << "the picture's own pixels";
        }
    }
}

TEST(ProcessContext, RotationIsCounterClockwiseAndLast) {
    cv::Mat source = patternRgb(40, 30);
    struct Row {
        int quarters;
        int code;  // cv::rotate's, or -1 for none
    } rows[] = {{0, -1},
                {1, cv::ROTATE_90_COUNTERCLOCKWISE},
                {2, cv::ROTATE_180},
                {3, cv::ROTATE_90_CLOCKWISE}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.quarters);
        // The 40 x 30 picture is not square, so a quarter turn also swaps the sides and samePixels
        // fails on size alone if the turn is missing.
        ProcessParameter p = plain();
        p.colorspace = Colorspace::Gray;  // converted before turning: same pixels either way
        p.rotation = static_cast<RotationAngle>(row.quarters);
        cv::Mat expected;
        cv::cvtColor(source, expected, cv::COLOR_RGB2GRAY);
        // The expected picture is converted first and turned afterwards. One quarter is 90 degrees
        // counter-clockwise, so three quarters equal one clockwise turn.
        if (row.code >= 0) cv::rotate(expected, expected, row.code);
        ProcessContext context;
        auto result = context.apply(imageOf(source), p);
        EXPECT_TRUE(samePixels(expected, matOf(result)));
        // The context keeps the parameters of its latest run, and the rotation must be recorded
        // there as it was requested.
        EXPECT_EQ(row.quarters, context.lastParameter().rotation);
    }
}

// The flat page a scene was made from, at the straightened page's size, gray.
cv::Mat flatPageAt(paperon::scene::Scene const& scene, cv::Size size) {
    // Scene pictures are in OpenCV's BGR order, unlike the RGB images given to the context, so the
    // conversion code differs. Area averaging keeps thin print from breaking up when the page is
    // reduced.
    cv::Mat gray, scaled;
    cv::cvtColor(scene.page, gray, cv::COLOR_BGR2GRAY);
    cv::resize(gray, scaled, size, 0, 0, cv::INTER_AREA);
    return scaled;
}

// With two matrices of equal size the template fits in one position, so the result is a single
// value. The means are subtracted and the scale is normalised, so an even change of brightness or
// contrast does not lower the score; 1 is a perfect match.
double correlation(cv::Mat const& a, cv::Mat const& b) {
    cv::Mat result;
    cv::matchTemplate(a, b, result, cv::TM_CCOEFF_NORMED);
    return result.at<float>(0, 0);
}

TEST(ProcessContext, StraightensTheDetectedPageOfASceneInAnyDetectionScale) {
    paperon::scene::SceneOptions options;
    options.width = 960;
    options.height = 1280;
    options.seed = 11;
    options.background = paperon::scene::Background::Textured;
    // The scene's page has A4 proportions, the same as the target aspect set below, so a correct
    // straightening does not distort the print and can be compared with the flat page.
    options.pageAspect = 210.0 / 297.0;
    auto scene = paperon::scene::renderScene(options);
    cv::Mat rgb;
    cv::cvtColor(scene.image, rgb, cv::COLOR_BGR2RGB);

    // Corners found at the detector's small scale must straighten the same page.
    paperon::scene::Corners small = scene.corners;
    // A quarter of 960 x 1280 is 240 x 320, the size passed with these corners. If the size were
    // ignored, the small corners would cut out the top left part of the picture.
    for (auto& c : small) c *= 0.25f;
    for (auto const& detection :
         {detectionOf(scene.corners, 960, 1280), detectionOf(small, 240, 320)}) {
        SCOPED_TRACE(detection.imageWidth());
        ProcessParameter p = plain();
        p.detection = detection;
        p.targetAspectRatio = PageFormat(210, 297).aspect();
        p.colorspace = Colorspace::Gray;
        ProcessContext context;
        auto result = context.apply(imageOf(rgb), p);
        double aspect = double(result->width()) / result->height();
        EXPECT_NEAR(210.0 / 297.0, aspect, 0.01);
        cv::Mat const& page = matOf(result);
        // The flat page is brought to the result's own size first, because the output size is
        // chosen by the straightening and is not fixed here. The limit of 0.8 leaves room for
        // resampling and the scene's rendering.
        EXPECT_GT(correlation(flatPageAt(scene, page.size()), page), 0.8);
        // The same page turned a quarter is a poor match: the test can tell.
        cv::Mat turned;
        // A half turn keeps width and height, so the turned page can be scored against the same
        // flat page.
        cv::rotate(page, turned, cv::ROTATE_180);
        EXPECT_LT(correlation(flatPageAt(scene, page.size()), turned), 0.5);
    }
}

TEST(ProcessContext, AnInvalidDetectionKeepsTheWholePicture) {
    cv::Mat source = patternRgb(50, 70);
    ProcessParameter p = plain();
    // A page needs four corners. With three the detection is not valid, and straightening must be
    // skipped instead of failing.
    p.detection = DetectionResult({{1, 1}, {40, 2}, {45, 60}});  // three points
    p.detection.setImageWidth(50);
    p.detection.setImageHeight(70);
    // If the target aspect were applied without a valid detection, the 50 x 70 picture would come
    // back square; the comparison below shows that it has no effect alone.
    p.targetAspectRatio = 1.0f;
    ProcessContext context;
    auto result = context.apply(imageOf(source), p);
    EXPECT_TRUE(samePixels(source, matOf(result)));
}

TEST(ProcessContext, ProviderPreviewsAreFreshImagesOfTheInput) {
    cv::Mat source = patternRgb(30, 20);
    auto input = std::make_shared<Kelvane::Mobile::iOSImage>(
        paperon::platform::PlatformImage(source.clone(), paperon::platform::ColorModel::RGB));
    ImageProvider provider(nullptr);
    ProcessContext context;
    ProcessParameter p = plain();
    // A provider that has not been given an input image must be refused with an exception, so
    // setInputImage has to come before apply.
    EXPECT_THROW(context.apply(&provider, p), Kelvane::Mobile::InvalidArgumentException);
    provider.setInputImage(input);
    p.colorspace = Colorspace::Bitonal;  // needs one labelled channel to threshold
    auto first = context.apply(&provider, p);
    auto second = context.apply(&provider, p);
    // Unlike apply on an image, which returns the object it was given, apply on a provider must
    // work on a new image each time. Otherwise the second preview would be made from the first
    // one's output.
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(samePixels(matOf(first), matOf(second)));
    EXPECT_EQ(Colorspace::Bitonal, first->colorspace());
    EXPECT_TRUE(samePixels(source, input->native().pixels())) << "the input stays as it was";
}

// A phone whose screen is 750 x 1334 pixels.
class PhoneScreen : public Kelvane::Mobile::App::Device {
  public:
    std::string deviceType() const override { return "phone"; }
    std::pair<int, int> logicalResolution() const override { return {375, 667}; }
    // Twice the logical size in each direction. The expected previews are measured against these
    // pixels, so using the logical size would make them half as large.
    std::pair<int, int> physicalResolution() const override { return {750, 1334}; }
    int type() const override { return 0; }
    std::string localeIdentifier() const override { return "en_US"; }
    int deviceMemory() const override { return 2048; }
};

TEST(ImageProvider, LowResolutionPreviewsFitTheScreenByTheirLongerSide) {
    struct Row {
        int width, height;
        // For 1600 x 1200 the width becomes 750 and the height 562.5; for 1200 x 1600 the height
        // becomes 1334 and the width 1000.5, which is wider than the screen. The check allows one
        // pixel for rounding.
        cv::Size preview;  // aspect kept: wide pictures by width, tall ones by height
    } rows[] = {
        {1600, 1200, {750, 562}},
        {1200, 1600, {1000, 1334}},
        {100, 50, {750, 375}},  // also upwards
        {60, 1334, {60, 1334}},
    };
    // Providers get a plain pointer to the device, so it is declared outside the loop and outlives
    // them all.
    PhoneScreen device;
    for (auto const& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        auto input = std::make_shared<Kelvane::Mobile::iOSImage>(paperon::platform::PlatformImage(
            patternRgb(row.width, row.height), paperon::platform::ColorModel::RGB));
        ImageProvider provider(&device);
        provider.setInputImage(input);
        // Low resolution is off until it is asked for, and the preview then has the input's full
        // size.
        EXPECT_EQ(cv::Size(row.width, row.height), matOf(provider.imageForPreview()).size());
        EXPECT_EQ(nullptr, provider.imageForResult()) << "no preview yet";
        provider.setUseLowRes(true);
        auto preview = provider.imageForPreview();
        EXPECT_NEAR(row.preview.width, preview->width(), 1);
        EXPECT_NEAR(row.preview.height, preview->height(), 1);
        // The result must come from the original object and not from the reduced preview, so that
        // the final page keeps its full resolution.
        EXPECT_EQ(input, provider.imageForResult()) << "low resolution: the whole input";
    }
}

}  // namespace
