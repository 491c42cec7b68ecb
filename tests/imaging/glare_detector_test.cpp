// The glare test: crop and opening, the histogram walk, and straightened
// generated pages with and without a reflection.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "common/Exception.h"
#include "image_helpers.h"
#include "imaging/GlareDetector.h"
#include "imaging/Perspective.h"
#include "scene/scene.h"
#include "test_support.h"

using namespace Kelvane::Mobile;
using namespace Kelvane::Mobile::Imaging;
using namespace imaging_test;

namespace {

// A 100 x 100 gray page whose histogram holds `counts` pixels at each level.
cv::Mat pageWithLevels(std::vector<std::pair<int, int>> const& counts) {
    // Lays the page out as one row of 10000 pixels, so each level is a plain run of `count`
    // pixels, then views that row as 100 rows of 100. The reshape copies nothing and needs a
    // continuous matrix, which a freshly allocated one is.
    cv::Mat page(1, 10000, CV_8UC1, cv::Scalar(0));
    int at = 0;
    for (auto [level, count] : counts) {
        page(cv::Rect(at, 0, count, 1)).setTo(level);
        at += count;
    }
    // Counts that fall short would leave pixels at level 0 and add a black peak to the histogram
    // under test.
    EXPECT_EQ(at, 10000);
    return page.reshape(1, 100);
}

// Only `withGlare` differs between two calls with the same seed, so a pair of calls compares one
// scene with and without its reflection.
bool glareOnStraightenedScene(bool withGlare, unsigned seed) {
    paperon::scene::SceneOptions options;
    options.width = 800, options.height = 600, options.seed = seed, options.glare = withGlare;
    options.background = paperon::scene::Background::Textured;
    auto scene = paperon::scene::renderScene(options);
    cv::Mat rgb;
    // The detector reads the first channel only, so this conversion makes it judge red instead of
    // blue.
    cv::cvtColor(scene.image, rgb, cv::COLOR_BGR2RGB);
    DetectionResult corners;
    for (auto const& p : scene.corners) corners.points().push_back({p.x, p.y});
    // The corners are in pixels of the rendered photo, so the size recorded with them has to match
    // the options above.
    corners.setImageWidth(800);
    corners.setImageHeight(600);
    // As the detection service does: straighten, preprocess, test the same image.
    Perspective perspective;
    perspective.setDetectionResult(corners);
    auto page = perspective.transform(wrap(rgb, Colorspace::RGB));
    GlareDetector detector;
    // The return value can be dropped because preprocessing changes `page` itself: the next call
    // sees the cropped and opened pixels.
    detector.preprocessImage(page);
    return detector.containsGlare(page);
}

}  // namespace

TEST(GlareDetector, HistogramCases) {
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> levels;
        bool glare;
    } rows[] = {
        {"uniform mid-gray", {{128, 10000}}, false},
        {"uniform bright", {{250, 10000}}, true},
        {"dark page", {{40, 10000}}, false},
        {"peak at 180, small bump at 240, empty between", {{180, 9600}, {240, 400}}, false},
        {"peak at 180, small bump at 240, a few pixels between",
         {{180, 9320},
          {240, 400},
          {186, 20},
          {190, 20},
          {194, 20},
          {198, 20},
          {202, 20},
          {206, 20},
          {210, 20},
          {214, 20},
          {218, 20},
          {222, 20},
          {226, 20},
          {230, 20},
          {234, 20},
          {238, 20}},
         true},
        {"strong peak near white, just below the top sixteenth", {{236, 10000}}, false},
        {"two strong bright peaks", {{200, 5000}, {245, 5000}}, true},
    };
    // Each row adds up to 10000 pixels. The two bump rows differ in 14 x 20 = 280 pixels moved
    // from level 180 into the gap, and that alone turns the answer to glare. Level 236 lies just
    // under 240, where the top sixteenth of 256 levels starts.
    GlareDetector detector;
    for (auto const& row : rows) {
        EXPECT_EQ(detector.containsGlare(wrap(pageWithLevels(row.levels), Colorspace::Gray)),
                  row.glare)
            << row.name;
    }
}

TEST(GlareDetector, ReadsOnlyTheFirstChannel) {
    cv::Mat page(50, 50, CV_8UC3, cv::Scalar(128, 250, 250));
    EXPECT_FALSE(GlareDetector().containsGlare(wrap(page, Colorspace::RGB)));
    page.setTo(cv::Scalar(250, 128, 128));
    EXPECT_TRUE(GlareDetector().containsGlare(wrap(page, Colorspace::RGB)));
}

// A 200 x 100 page becomes 180 x 90, a tenth less each way. The black block at the corner must go
// with the border, since an opening keeps dark patches, while the white 3 x 3 speck lies well
// inside and must go by the opening. Both extremes are then the paper's 100.
TEST(GlareDetector, PreprocessingCropsAndRemovesSpecks) {
    cv::Mat page(100, 200, CV_8UC1, cv::Scalar(100));
    page(cv::Rect(50, 50, 3, 3)).setTo(255);  // a speck
    page(cv::Rect(0, 0, 10, 5)).setTo(0);     // inside the cropped border
    auto image = wrap(page, Colorspace::Gray);
    auto result = GlareDetector().preprocessImage(image);
    ASSERT_EQ(mat(image).size(), cv::Size(180, 90));
    EXPECT_EQ(mat(result).data, mat(image).data) << "the returned image shares the pixels";
    double low, high;
    cv::minMaxLoc(mat(image), &low, &high);
    EXPECT_EQ(low, 100.0);
    EXPECT_EQ(high, 100.0);
}

// An image without pixels is a normal input with the answer "no glare", and a single pixel must
// survive the crop. A null pointer is the caller's error and throws from both methods.
TEST(GlareDetector, ImagesWithoutPixels) {
    GlareDetector detector;
    auto empty = std::make_shared<OpenCVImage>();
    EXPECT_FALSE(detector.containsGlare(empty));
    auto tiny = wrap(cv::Mat(1, 1, CV_8UC1, cv::Scalar(255)), Colorspace::Gray);
    EXPECT_NO_THROW(detector.preprocessImage(tiny));
    EXPECT_THROW(detector.containsGlare(nullptr), InvalidArgumentException);
    EXPECT_THROW(detector.preprocessImage(nullptr), InvalidArgumentException);
}

TEST(GlareDetector, StraightenedGeneratedPages) {
    for (unsigned seed : {41u, 42u}) {
        EXPECT_FALSE(glareOnStraightenedScene(false, seed)) << "seed " << seed;
        EXPECT_TRUE(glareOnStraightenedScene(true, seed)) << "seed " << seed;
    }
}
