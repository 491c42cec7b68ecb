// Live detection as the capture path strings it together, on synthetic
// scenes: what the detector promises the service (its scaling before and
// after the resize dimension is set), the one-off detection for hosts, and
// the auto trigger fed with the service's results.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "app/AutoTrigger.h"
#include "app/DetectionService.h"
#include "app/KVDocumentDetection.h"
#include "common/OpenCVImage.h"
#include "imaging/HoughLineDetector.h"
#include "platform/Clock.h"
#include "scene/scene.h"
#include "test_support.h"

namespace {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::Image;
using Kelvane::Mobile::App::AutoTrigger;
using Kelvane::Mobile::App::DetectionService;
using Kelvane::Mobile::App::KVDocumentDetection;
using Kelvane::Mobile::Imaging::HoughLineDetector;

paperon::scene::Scene portraitScene(unsigned seed, double pageFill = 0.72) {
    paperon::scene::SceneOptions options;
    options.pageFill = pageFill;
    options.width = 960;
    options.height = 1280;
    options.seed = seed;
    options.background = paperon::scene::Background::Textured;
    return paperon::scene::renderScene(options);
}

cv::Mat rgbOf(cv::Mat const& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

std::shared_ptr<Image const> frameOf(cv::Mat const& bgr) {
    return std::make_shared<Kelvane::Mobile::detail::OpenCVImage>(rgbOf(bgr), Colorspace::RGB);
}

TEST(DetectorContract, ReportsTheDefaultButScalesTo512UntilSet) {
    auto frame = frameOf(portraitScene(5).image);
    HoughLineDetector detector;
    EXPECT_EQ(320, detector.getResizeDimension());
    EXPECT_EQ(320, HoughLineDetector::Parameter::getDefaultResizeDimension());
    auto before = detector.detect(frame, 1);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(384u, before[0].imageWidth());  // 960 x 1280 with its longer side at 512
    EXPECT_EQ(512u, before[0].imageHeight());
    detector.setResizeDimension(320);
    auto after = detector.detect(frame, 1);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(240u, after[0].imageWidth());
    EXPECT_EQ(320u, after[0].imageHeight());
    EXPECT_FALSE(after[0].hasGlare() || after[0].isTooDark() || after[0].isLargeEnough());
}

TEST(LiveDetection, AcceptedFramesTriggerOnTheNinth) {
    auto scene = portraitScene(6, 0.85);  // above three quarters of the height
    auto frame = frameOf(scene.image);
    paperon::platform::ManualClock clock;  // frames 33 ms apart: 30 fps keeps 9 frames
    DetectionService service(nullptr, clock);
    AutoTrigger trigger;
    service.startProcessing();
    for (int i = 1; i <= 9; ++i) {
        clock.advance(33);
        auto result = service.processFrame(frame);
        ASSERT_TRUE(result.valid()) << i;
        ASSERT_TRUE(result.isLargeEnough()) << i;
        service.waitForGlareCheck();  // the plain scene has no glare, whenever it is collected
        auto [reached, stable, required] =
            trigger.processResult(service.performanceHints().autoTriggerProperties(), result);
        EXPECT_EQ(i == 9, reached) << i;
        EXPECT_EQ(i, stable);
        EXPECT_EQ(9, required);
    }
}

TEST(KVDocumentDetection, FindsThePageInAPicture) {
    paperon::test::ScopedPaperonHome home;  // the core's caches land here
    auto scene = portraitScene(7);
    KVDocumentDetection detection;
    auto result = detection.detect(
        paperon::platform::PlatformImage(rgbOf(scene.image), paperon::platform::ColorModel::RGB));
    ASSERT_TRUE(result->valid());
    EXPECT_EQ(512, result->imageHeight());  // the detector's default scaling
    auto points = result->storedResult().mappedPoints(960, 1280);
    paperon::scene::Corners corners;
    for (size_t i = 0; i < 4; ++i) corners[i] = {points[i].x, points[i].y};
    EXPECT_GE(paperon::scene::jaccardIndex(corners, scene.corners), 0.95);
    EXPECT_FALSE(result->hasGlare());

    cv::Mat grey(400, 300, CV_8UC3, cv::Scalar::all(90));
    auto none = detection.detect(
        paperon::platform::PlatformImage(grey, paperon::platform::ColorModel::RGB));
    EXPECT_FALSE(none->valid());
    EXPECT_TRUE(none->points().empty());
}

}  // namespace
