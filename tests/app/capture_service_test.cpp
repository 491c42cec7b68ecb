// The capture service on a stand-in camera filming synthetic scenes at 30 fps
// on a manual clock: the automatic shot after the stable frames, the still's
// re-detection, darkness, movement, cancellation, outline proposals, and the
// still detected behind the frame in detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "capture_test_support.h"
#include "common/NativeImage.h"

namespace {

using Kelvane::Mobile::App::KVCaptureService;
using Kelvane::Mobile::App::KVCaptureServiceDelegate;
using Kelvane::Mobile::App::KVDetectionResult;
using Kelvane::Mobile::Imaging::DetectionResult;
using paperon::test::app::CaptureRig;
using paperon::test::app::cornersOf;
using paperon::test::app::portraitPage;

// Every message of the service, in order, as short texts; the still's comes
// on another thread, hence the lock.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::pair<int, int>> evaluations;
    std::vector<std::shared_ptr<KVDetectionResult>> detected;
    std::vector<std::shared_ptr<KVDetectionResult>> proposals;
    std::shared_ptr<KVDetectionResult> still;
    cv::Size stillSize;
    std::atomic<int> stills{0};

    std::shared_ptr<KVCaptureServiceDelegate> delegate() {
        auto d = std::make_shared<KVCaptureServiceDelegate>();
        d->didCaptureImage = [this](KVCaptureService&, auto const& photo, auto detection) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back("still");
            still = detection;
            stillSize = {photo.width(), photo.height()};
            ++stills;
        };
        d->detected = [this](KVCaptureService&, auto r) {
            std::lock_guard<std::mutex> lock(mutex);
            detected.push_back(r);
        };
        d->didEvaluateResult = [this](KVCaptureService&, int stable, int required) {
            std::lock_guard<std::mutex> lock(mutex);
            evaluations.emplace_back(stable, required);
        };
        d->didAutoTrigger = [this](KVCaptureService&) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back("trigger");
        };
        d->autoTriggerCanceled = [this](KVCaptureService&) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back("cancel");
        };
        d->proposesGUIUpdate = [this](KVCaptureService&, auto r) {
            std::lock_guard<std::mutex> lock(mutex);
            proposals.push_back(r);
        };
        return d;
    }
    int count(std::string const& event) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
};

std::vector<cv::Mat> repeated(cv::Mat const& scene, int n) {
    return std::vector<cv::Mat>(n, scene);
}

double jaccardOf(DetectionResult const& r, cv::Size picture, paperon::scene::Corners const& truth) {
    auto points =
        r.mappedPoints(static_cast<size_t>(picture.width), static_cast<size_t>(picture.height));
    return paperon::scene::jaccardIndex(cornersOf(points), truth);
}

TEST(CaptureService, ShootsOnceAfterTheStableFramesAndRedetectsTheStill) {
    auto scene = portraitPage(11);
    CaptureRig rig(repeated(scene.image, 80));
    Recorder recorder;
    auto delegate = recorder.delegate();
    rig.service->setDelegate(delegate);
    rig.startAt(30);
    rig.runTo(2000);

    ASSERT_EQ(1, recorder.count("trigger"));
    ASSERT_EQ(1, recorder.stills.load());
    EXPECT_EQ(0, recorder.count("cancel"));
    // Frames 1..9 count up to the trigger; later frames before the still
    // reach the count again without a second shot.
    ASSERT_GE(recorder.evaluations.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(std::make_pair(i + 1, 9), recorder.evaluations[i]) << i;
    EXPECT_EQ(std::vector<std::string>({"trigger", "still"}), recorder.events);
    EXPECT_EQ(1, rig.device->focusPassesStarted());  // the shot waited for a focus pass

    // The trigger's quadrilateral, turned into the portrait still's frame,
    // covers the page; the still's own detection does too, at 640.
    EXPECT_EQ(cv::Size(720, 960), recorder.stillSize);
    DetectionResult trigger = recorder.detected[8]->storedResult();
    DetectionResult turned = KVCaptureService::rotateResult(&trigger);
    EXPECT_GE(jaccardOf(turned, recorder.stillSize, scene.corners), 0.95);
    ASSERT_TRUE(recorder.still->valid());
    EXPECT_EQ(640, recorder.still->imageHeight());
    EXPECT_EQ(480, recorder.still->imageWidth());
    EXPECT_GE(jaccardOf(recorder.still->storedResult(), recorder.stillSize, scene.corners), 0.95);
    DetectionResult kept = rig.service->autoTriggeringResult();
    ASSERT_EQ(4u, kept.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recorder.still->storedResult()[i].x, kept[i].x);
        EXPECT_EQ(recorder.still->storedResult()[i].y, kept[i].y);
    }
    EXPECT_TRUE(rig.service->didAutoTrigger());  // until the next start
    EXPECT_FALSE(rig.service->isProcessing());

    // Live frames are detected at 512 before the first still and at 320
    // after it (the still restores the reported live resolution).
    EXPECT_EQ(512u, trigger.imageWidth());
    size_t before = recorder.detected.size();
    rig.service->start();
    EXPECT_FALSE(rig.service->didAutoTrigger());
    rig.runTo(2100);
    ASSERT_GT(recorder.detected.size(), before);
    EXPECT_EQ(320, recorder.detected.back()->imageWidth());
}

TEST(CaptureService, MovementDuringTheFocusPassCancelsTheShot) {
    // The ninth frame (300 ms) shoots; the focus pass ends at 600 ms. The
    // device moves at 450 ms and is still again at 520 ms.
    auto scene = portraitPage(12);
    auto script = paperon::platform::MotionScript::parse(
        "0.45 0.3 0.1 0.0 0 -1 0\n0.52 0.01 0.01 0.01 0 -1 0\n", nullptr);
    ASSERT_TRUE(script);
    CaptureRig rig(repeated(scene.image, 40), *script);
    Recorder recorder;
    auto delegate = recorder.delegate();
    rig.service->setDelegate(delegate);
    rig.startAt(30);
    rig.runTo(440);
    ASSERT_EQ(1, recorder.count("trigger"));
    EXPECT_TRUE(rig.camera->triggeredTakePhoto());  // waiting for the focus pass
    rig.runTo(460);
    EXPECT_TRUE(rig.service->deviceIsMoving());
    EXPECT_TRUE(rig.camera->shouldCancelTakingPhoto());
    size_t evaluated = recorder.evaluations.size();
    rig.runTo(610);
    EXPECT_EQ(1, recorder.count("cancel"));
    EXPECT_EQ(0, recorder.stills.load());
    EXPECT_EQ(0, rig.camera->stillImageOutput()->stillsTaken());
    EXPECT_FALSE(rig.service->didAutoTrigger());
    // Frames while moving (467, 500 ms) were not evaluated; counting starts
    // again from one after the movement.
    ASSERT_GT(recorder.evaluations.size(), evaluated);
    EXPECT_EQ(1, recorder.evaluations[evaluated].first);
    // With didAutoTrigger cleared, the page held still shoots again.
    rig.runTo(1400);
    EXPECT_EQ(2, recorder.count("trigger"));
    EXPECT_EQ(1, recorder.stills.load());
}

TEST(CaptureService, MovementBeforeTheShotResetsTheCount) {
    auto scene = portraitPage(13);
    auto script = paperon::platform::MotionScript::parse(
        "0.15 0 0 0.2 0 -1 0\n0.19 0 0 0.05 0 -1 0\n", nullptr);
    ASSERT_TRUE(script);
    CaptureRig rig(repeated(scene.image, 40), *script);
    Recorder recorder;
    auto delegate = recorder.delegate();
    rig.service->setDelegate(delegate);
    rig.startAt(30);
    rig.runTo(600);
    std::vector<int> stable;
    for (auto const& e : recorder.evaluations) stable.push_back(e.first);
    // Frames at 33..133 ms count 1..4, the one at 167 ms is not evaluated
    // (moving), and from 200 ms counting starts over; the ninth shoots.
    ASSERT_GE(stable.size(), 13u);
    EXPECT_EQ(std::vector<int>({1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
              std::vector<int>(stable.begin(), stable.begin() + 13));
    EXPECT_EQ(1, recorder.count("trigger"));
}

TEST(CaptureService, DarkFramesAreMarkedAndNeverEvaluated) {
    auto scene = portraitPage(14);
    // Frames 0-2 carry no brightness, 3-5 exactly the threshold, 6-8 more.
    auto brightness = paperon::platform::BrightnessSource::parseCsv(
        "3,-1.3\n4,-1.3\n5,-1.3\n6,-1.2\n7,2.5\n8,2.5\n", nullptr);
    ASSERT_TRUE(brightness);
    CaptureRig rig({});
    auto source = paperon::platform::FrameSource::fromList(repeated(scene.image, 9));
    source->setBrightness(*brightness);
    rig.device->setFrameSource(std::move(source));
    Recorder recorder;
    auto delegate = recorder.delegate();
    rig.service->setDelegate(delegate);
    EXPECT_EQ(KVCaptureService::kNoBrightness, rig.service->cameraBrightness());
    rig.startAt(30);
    rig.runTo(320);
    ASSERT_EQ(9u, recorder.detected.size());
    std::vector<bool> dark;
    for (auto const& r : recorder.detected) dark.push_back(r->tooDark());
    EXPECT_EQ(std::vector<bool>({false, false, false, true, true, true, false, false, false}),
              dark);
    // Dark frames leave the trigger alone: six evaluations, counting on.
    ASSERT_EQ(6u, recorder.evaluations.size());
    EXPECT_EQ(6, recorder.evaluations.back().first);
    EXPECT_FLOAT_EQ(2.5f, rig.service->cameraBrightness());
}

TEST(CaptureService, WithoutAutoTriggerDetectionAndOutlineGoOn) {
    auto scene = portraitPage(15);
    CaptureRig rig(repeated(scene.image, 10));
    Recorder recorder;
    auto delegate = recorder.delegate();
    rig.service->setDelegate(delegate);
    rig.service->setUseAutoTrigger(false);
    rig.startAt(30);
    rig.runTo(400);
    EXPECT_EQ(10u, recorder.detected.size());
    EXPECT_TRUE(recorder.evaluations.empty());
    EXPECT_EQ(0, recorder.count("trigger"));
    EXPECT_FALSE(recorder.proposals.empty());
    EXPECT_EQ(0, rig.service->autoTrigger().stableFrames());
}

TEST(CaptureService, OutlineIsReplacedThenRemovedInOneFrame) {
    auto scene = portraitPage(16);
    cv::Mat blank(960, 720, CV_8UC3, cv::Scalar::all(90));
    CaptureRig rig({scene.image, blank, blank});
    Recorder recorder;
    auto delegate = recorder.delegate();
    rig.service->setDelegate(delegate);
    rig.startAt(30);
    rig.runTo(34);
    ASSERT_EQ(1u, recorder.proposals.size());
    EXPECT_TRUE(recorder.proposals[0]->valid());
    rig.runTo(67);  // the first frame without a page keeps the outline
    EXPECT_EQ(1u, recorder.proposals.size());
    rig.runTo(100);  // the second replaces it by the empty result, then removes it
    ASSERT_EQ(3u, recorder.proposals.size());
    ASSERT_NE(nullptr, recorder.proposals[1]);
    EXPECT_FALSE(recorder.proposals[1]->valid());
    EXPECT_EQ(nullptr, recorder.proposals[2]);
}

TEST(CaptureService, RotatesLiveResultsIntoThePortraitStill) {
    DetectionResult live(DetectionResult::Points{{10, 20}, {300, 25}, {290, 200}, {15, 230}});
    live.setImageWidth(512);
    live.setImageHeight(384);
    live.setHasGlare(true);
    live.setIsDark(true);
    live.setLargeEnough(true);
    DetectionResult turned = KVCaptureService::rotateResult(&live);
    EXPECT_EQ(384u, turned.imageWidth());
    EXPECT_EQ(512u, turned.imageHeight());
    ASSERT_EQ(4u, turned.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(384 - live[i].y, turned[i].x);
        EXPECT_FLOAT_EQ(live[i].x, turned[i].y);
    }
    EXPECT_FALSE(turned.hasGlare() || turned.isTooDark() || turned.isLargeEnough());

    // Fewer than four corners give none (no read past the points).
    DetectionResult partial(DetectionResult::Points{{1, 2}, {3, 4}});
    partial.setImageWidth(10);
    partial.setImageHeight(20);
    DetectionResult none = KVCaptureService::rotateResult(&partial);
    EXPECT_EQ(0u, none.size());
    EXPECT_EQ(20u, none.imageWidth());
}

TEST(CaptureService, FramesAreDroppedWhenNotProcessingAndStopIsIdempotent) {
    auto scene = portraitPage(17);
    CaptureRig rig(repeated(scene.image, 3));
    paperon::platform::SampleBuffer sample;
    sample.imageBuffer = std::make_shared<paperon::platform::PixelBuffer>(
        paperon::platform::sensorFrameOf(scene.image));
    sample.exifBrightness = -5.0f;
    rig.service->cameraQueue()->sync(
        [&] { rig.service->captureOutputDidOutputSampleBuffer(sample); });
    EXPECT_EQ(0u, rig.main.pending());
    EXPECT_EQ(KVCaptureService::kNoBrightness, rig.service->cameraBrightness());
    rig.service->stop();  // not processing: nothing to do
    EXPECT_TRUE(rig.camera->session()->outputs().empty());
    rig.service->start();
    auto outputs = rig.camera->session()->outputs();
    EXPECT_EQ(2u, outputs.size());  // the still output and the frame output
    rig.service->stop();
    EXPECT_EQ(1u, rig.camera->session()->outputs().size());
    EXPECT_TRUE(rig.camera->session()->isRunning());  // the camera runs on
}

TEST(CaptureService, StillIsDetectedBehindTheFrameInDetection) {
    // A large frame is still in detection on "cameraQueue" when the photo
    // arrives on another thread; its detection waits for the frame, which
    // has posted its result and released its buffer by then.
    auto scene = portraitPage(18);
    CaptureRig rig({});
    rig.service->start();
    rig.settle();
    cv::Mat big;
    cv::resize(scene.image, big, cv::Size(1440, 1920));
    paperon::platform::SampleBuffer sample;
    sample.imageBuffer =
        std::make_shared<paperon::platform::PixelBuffer>(paperon::platform::sensorFrameOf(big));
    std::atomic<int> locksAtStill{-1};
    std::atomic<size_t> postedAtStill{0};
    auto delegate = std::make_shared<KVCaptureServiceDelegate>();
    delegate->didCaptureImage = [&](KVCaptureService&, auto const&, auto detection) {
        locksAtStill = sample.imageBuffer->lockCount();
        postedAtStill = rig.main.pending();
        EXPECT_TRUE(detection->valid());
    };
    rig.service->setDelegate(delegate);
    rig.service->cameraQueue()->async(
        [&] { rig.service->captureOutputDidOutputSampleBuffer(sample); });
    cv::Mat rgb;
    cv::cvtColor(scene.image, rgb, cv::COLOR_BGR2RGB);
    std::thread completion([&] {
        rig.service->cameraDidCaptureImage(
            paperon::platform::PlatformImage(rgb, paperon::platform::ColorModel::RGB));
    });
    completion.join();
    EXPECT_EQ(0, locksAtStill.load());
    EXPECT_EQ(1u, postedAtStill.load());
    rig.settle();
}

}  // namespace

namespace {

// A manual shot of a given still file, on real receipt pictures (made
// elsewhere, not by our scene generator): the still reaches the detector
// decoded from the file's own bytes and is detected at 640 with one
// candidate, exactly as a detection service of its own finds it there.
TEST(CaptureService, ManualShotOfReceiptPhotosIsDetectedAt640) {
    for (int n : {0, 3, 7}) {
        std::string file = "receipt-photos/contrast_high_0" + std::to_string(n) + ".jpeg";
        SCOPED_TRACE(file);
        paperon::platform::CaptureDeviceConfig config;
        config.stillFile = paperon::test::testdata(file).string();
        CaptureRig rig({cv::Mat(64, 48, CV_8UC3, cv::Scalar::all(0))}, {}, config);
        Recorder recorder;
        auto delegate = recorder.delegate();
        rig.service->setDelegate(delegate);
        rig.service->start();
        ASSERT_TRUE(rig.camera->session()->deliverNextFrame());
        rig.settle();
        rig.camera->setAutofocusBeforeTakingPicure(false);
        rig.camera->takePicture();
        rig.settle();
        ASSERT_EQ(1, recorder.stills.load());
        EXPECT_FALSE(rig.service->didAutoTrigger());
        EXPECT_EQ(cv::Size(1024, 1024), recorder.stillSize);
        ASSERT_TRUE(recorder.still->valid());
        EXPECT_EQ(640, recorder.still->imageHeight());

        Kelvane::Mobile::App::DetectionService own(nullptr);
        own.setResizeDimension(640);
        auto picture = paperon::platform::PlatformImage::readFile(config.stillFile);
        DetectionResult expected = own.detect(Kelvane::Mobile::iOSImage(picture).image());
        DetectionResult got = recorder.still->storedResult();
        ASSERT_EQ(expected.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(expected[i].x, got[i].x) << i;
            EXPECT_EQ(expected[i].y, got[i].y) << i;
        }
    }
}

}  // namespace
