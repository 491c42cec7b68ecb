// The detection service on synthetic scenes with known corners (tools/scene)
// and on a scripted detector: flags, the glare check's timing, margins, the
// large-enough rule and the still re-detection's choice.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "app/DetectionService.h"
#include "app_test_support.h"
#include "common/OpenCVImage.h"
#include "scene/scene.h"

namespace {

using Kelvane::Mobile::Colorspace;
using Kelvane::Mobile::Image;
using Kelvane::Mobile::App::DetectionService;
using Kelvane::Mobile::Imaging::DetectionResult;
using Kelvane::Mobile::Imaging::HoughLineDetector;
using Points = DetectionResult::Points;

std::shared_ptr<Image const> frameOf(cv::Mat const& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return std::make_shared<Kelvane::Mobile::detail::OpenCVImage>(rgb, Colorspace::RGB);
}

paperon::scene::Scene sceneOf(unsigned seed, bool glare) {
    paperon::scene::SceneOptions options;
    options.width = 960;
    options.height = 1280;
    options.seed = seed;
    options.background = paperon::scene::Background::Textured;
    options.glare = glare;
    return paperon::scene::renderScene(options);
}

paperon::scene::Corners mapped(DetectionResult const& r, cv::Size picture) {
    auto points =
        r.mappedPoints(static_cast<size_t>(picture.width), static_cast<size_t>(picture.height));
    paperon::scene::Corners corners;
    for (size_t i = 0; i < 4; ++i) corners[i] = {points[i].x, points[i].y};
    return corners;
}

TEST(DetectionService, FindsTheScenesCorners) {
    DetectionService service(nullptr);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        auto scene = sceneOf(seed, false);
        DetectionResult r = service.detect(frameOf(scene.image));
        ASSERT_TRUE(r.valid());
        EXPECT_GE(paperon::scene::jaccardIndex(mapped(r, scene.image.size()), scene.corners), 0.95);
        EXPECT_FALSE(r.isTooDark());
        EXPECT_FALSE(service.glareCheckPending());  // not processing: never checks
    }
}

TEST(DetectionService, GlareFlagArrivesOnALaterFrame) {
    DetectionService service(nullptr);
    auto frame = frameOf(sceneOf(4, true).image);
    service.startProcessing();
    DetectionResult first = service.detect(frame);
    ASSERT_TRUE(first.valid());
    EXPECT_FALSE(first.hasGlare());
    ASSERT_TRUE(service.glareCheckPending());
    service.waitForGlareCheck();
    DetectionResult second = service.detect(frame);  // collects, starts none
    EXPECT_TRUE(second.hasGlare());
    EXPECT_FALSE(second.isTooDark());
    EXPECT_FALSE(service.glareCheckPending());
    DetectionResult third = service.detect(frame);  // keeps the flag, starts the next
    EXPECT_TRUE(third.hasGlare());
    EXPECT_TRUE(service.glareCheckPending());
    service.startProcessing();  // clears the flags; the pending check stays
    EXPECT_TRUE(service.glareCheckPending());
}

TEST(DetectionService, ScenesWithoutGlareStayUnflagged) {
    DetectionService service(nullptr);
    auto frame = frameOf(sceneOf(4, false).image);
    service.startProcessing();
    ASSERT_TRUE(service.detect(frame).valid());
    ASSERT_TRUE(service.glareCheckPending());
    service.waitForGlareCheck();
    EXPECT_FALSE(service.detect(frame).hasGlare());
}

// Answers each detect() with the next scripted result list.
class ScriptedDetector : public HoughLineDetector {
  public:
    explicit ScriptedDetector(std::vector<std::vector<DetectionResult>> script)
        : script_(std::move(script)) {}
    std::vector<DetectionResult> detect(std::shared_ptr<const Image>, int) const override {
        if (next_ >= script_.size()) return {};
        return script_[next_++];
    }

  private:
    std::vector<std::vector<DetectionResult>> script_;
    mutable size_t next_ = 0;
};

DetectionResult quad(float x0, float y0, float x1, float y1, size_t w = 400, size_t h = 400) {
    DetectionResult r(Points{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    r.setImageWidth(w);
    r.setImageHeight(h);
    return r;
}

std::shared_ptr<Image const> blank() {
    return std::make_shared<Kelvane::Mobile::detail::OpenCVImage>(
        cv::Mat(400, 400, CV_8UC3, cv::Scalar::all(128)), Colorspace::RGB);
}

TEST(DetectionService, OnlySingleResultsStartAGlareCheck) {
    DetectionService service(nullptr);
    service.setDetector(
        std::make_unique<ScriptedDetector>(std::vector<std::vector<DetectionResult>>{
            {}, {quad(0, 0, 100, 100), quad(0, 0, 90, 90)}, {quad(0, 0, 100, 100)}}));
    service.startProcessing();
    service.performDetection(blank(), 1);
    EXPECT_FALSE(service.glareCheckPending());
    service.performDetection(blank(), 3);
    EXPECT_FALSE(service.glareCheckPending());
    service.performDetection(blank(), 1);
    EXPECT_TRUE(service.glareCheckPending());
}

// A result whose corners enclose nothing makes the glare check's perspective
// step throw: the next frame that collects the check receives the exception,
// and the frame after it detects and checks again.
TEST(DetectionService, AFailingGlareCheckReachesTheFrameThatCollectsIt) {
    DetectionService service(nullptr);
    service.setDetector(
        std::make_unique<ScriptedDetector>(std::vector<std::vector<DetectionResult>>{
            {quad(50, 50, 50, 50)}, {quad(0, 0, 300, 300)}, {quad(0, 0, 300, 300)}}));
    service.startProcessing();
    service.performDetection(blank(), 1);
    ASSERT_TRUE(service.glareCheckPending());
    service.waitForGlareCheck();
    EXPECT_ANY_THROW(service.performDetection(blank(), 1));
    EXPECT_FALSE(service.glareCheckPending());
    auto results = service.performDetection(blank(), 1);
    ASSERT_EQ(1u, results.size());
    EXPECT_FALSE(results.front().hasGlare());
    EXPECT_TRUE(service.glareCheckPending());
}

// The destructor waits for a running check: no check thread outlives the
// service. The first round lets the image library start its thread pool.
TEST(DetectionService, DestroyingTheServiceWaitsForItsGlareCheck) {
    auto frame = frameOf(sceneOf(5, true).image);
    size_t threads = 0;
    for (int round = 0; round < 6; ++round) {
        {
            DetectionService service(nullptr);
            service.startProcessing();
            ASSERT_TRUE(service.detect(frame).valid());
            ASSERT_TRUE(service.glareCheckPending());
        }
        if (round == 0) threads = paperon::test::app::threadCount();
        EXPECT_EQ(threads, paperon::test::app::threadCount()) << round;
    }
}

TEST(DetectionService, LargeEnoughIsStrictlyAboveThreeQuarters) {
    DetectionService service(nullptr);
    struct Row {
        DetectionResult r;
        bool large;
    } rows[] = {
        {quad(0, 0, 300, 299), false},  // exactly 0.75 of the width, 0.7475 of the height
        {quad(0, 0, 301, 10), true},
        {quad(0, 0, 10, 301), true},
        {DetectionResult(Points{{0, 0}, {400, 0}, {400, 400}}), false},
    };
    for (auto const& row : rows) EXPECT_EQ(row.large, service.areaRequirementFulfilled(row.r));
}

TEST(DetectionService, MarginMovesCornersOnlyAwayFromTheLiveResolution) {
    DetectionService service(nullptr);
    std::vector<DetectionResult> results{quad(10, 20, 110, 220)};
    service.reduceMargin(results);
    EXPECT_EQ(10.0f, results[0][0].x);
    service.setResizeDimension(640);
    service.reduceMargin(results);
    EXPECT_EQ(12.0f, results[0][0].x);
    EXPECT_EQ(22.0f, results[0][0].y);
    EXPECT_EQ(108.0f, results[0][2].x);
    EXPECT_EQ(218.0f, results[0][2].y);
    // A coordinate on the centre stays.
    std::vector<DetectionResult> centred{
        DetectionResult(Points{{0, 0}, {50, 0}, {100, 100}, {50, 100}})};
    service.reduceMargin(centred);
    EXPECT_EQ(50.0f, centred[0][1].x);
    EXPECT_EQ(2.0f, centred[0][1].y);
}

TEST(DetectionService, StillRedetectionPicksTheCandidate) {
    DetectionResult reference = quad(100, 100, 300, 300);  // area 40000
    auto run = [&](std::vector<DetectionResult> candidates) {
        DetectionService service(nullptr);
        service.setDetector(std::make_unique<ScriptedDetector>(
            std::vector<std::vector<DetectionResult>>{std::move(candidates)}));
        return service.detect(blank(), reference);
    };
    // One candidate: returned as it is.
    EXPECT_EQ(50.0f, run({quad(50, 50, 60, 60)})[0].x);
    // First area 41000 = 1.025 x reference: not above, the first wins.
    EXPECT_EQ(0.0f, run({quad(0, 0, 205, 200), quad(100, 100, 300, 300)})[0].x);
    // First area larger: the nearest wins.
    EXPECT_EQ(101.0f,
              run({quad(0, 0, 400, 400), quad(101, 101, 301, 301), quad(90, 90, 310, 310)})[0].x);
    // Equally near candidates: the lower index.
    auto tie = run({quad(0, 0, 400, 400), quad(99, 100, 299, 300), quad(101, 100, 301, 300)});
    EXPECT_EQ(99.0f, tie[0].x);
    EXPECT_FALSE(run({}).valid());
}

}  // namespace
