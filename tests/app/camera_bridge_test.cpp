// The camera bridge over the stand-in device: torch, the order of focus
// modes, the shot that waits for the focus pass (and its cancellation), the
// outputs a stop removes, and the test picture without a camera.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "capture_test_support.h"

namespace {

using Kelvane::Mobile::App::KVAVCaptureVideoOrientation;
using Kelvane::Mobile::App::KVCamera;
using Kelvane::Mobile::App::KVCameraDelegate;
using paperon::platform::CameraEnvironment;
using paperon::platform::CaptureDevice;
using paperon::platform::CaptureDeviceConfig;
using paperon::platform::CGPoint;

// A camera over one configured device, filming one scene, on a manual main queue.
struct Rig {
    explicit Rig(CaptureDeviceConfig config = {}, bool cameraSource = true)
        : main(clock), core(std::make_unique<Kelvane::Mobile::App::iOSDevice>(), main) {
        CameraEnvironment::reset();
        CameraEnvironment::setCameraSourceAvailable(cameraSource);
        device = std::make_shared<CaptureDevice>(config, &main);
        device->setFrameSource(
            paperon::platform::FrameSource::fromList({paperon::test::app::portraitPage(3).image}));
        camera = KVCamera::initWithCaptureDevice(device, &core);
        delegate->didCaptureImage = [this](KVCamera&, paperon::platform::PlatformImage const& p) {
            std::lock_guard<std::mutex> lock(mutex);
            photos.push_back(p);
            onMain.push_back(main.isMainThread());
        };
        delegate->canceledTakingImage = [this](KVCamera&) { ++cancels; };
        camera->setDelegate(delegate);
    }
    ~Rig() {
        camera.reset();
        CameraEnvironment::reset();
    }
    // Films one frame so the still output has a scene.
    void film() {
        camera->start();
        ASSERT_TRUE(camera->session()->deliverNextFrame());
    }
    void waitForStill() {
        while (camera->stillImageOutput()->isCapturingStillImage()) std::this_thread::yield();
        main.drain();
    }
    size_t photoCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return photos.size();
    }

    paperon::test::ScopedPaperonHome home;
    paperon::platform::ManualClock clock;
    paperon::platform::MainQueue main;
    paperon::test::app::TestCore core;
    std::shared_ptr<CaptureDevice> device;
    std::shared_ptr<KVCamera> camera;
    std::shared_ptr<KVCameraDelegate> delegate = std::make_shared<KVCameraDelegate>();
    std::mutex mutex;
    std::vector<paperon::platform::PlatformImage> photos;
    std::vector<bool> onMain;
    std::atomic<int> cancels{0};
};

TEST(KVCamera, TorchOnlyWithATorchAndALock) {
    struct Case {
        const char* name;
        bool hasTorch;
        std::set<int> modes;
        bool lockable;
        bool expectOn;
    };
    const Case cases[] = {
        {"torch", true, {0, 1}, true, true},
        {"no torch", false, {0, 1}, true, false},
        {"torch without the on mode", true, {0}, true, false},
        {"lock refused", true, {0, 1}, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureDeviceConfig config;
        config.hasTorch = c.hasTorch;
        config.torchModes = c.modes;
        config.configurationLockable = c.lockable;
        Rig rig(config);
        EXPECT_EQ(c.hasTorch && c.modes.size() == 2, rig.camera->hasTorch());
        rig.camera->setLightEnabled(true);
        EXPECT_EQ(c.expectOn, rig.camera->lightEnabled());
        EXPECT_EQ(c.expectOn ? 1 : 0, rig.device->torchMode());
    }
    // start re-applies the stored flag.
    Rig rig;
    rig.camera->setLightEnabled(true);
    rig.camera->stop();
    rig.camera->start();
    EXPECT_EQ(1, rig.device->torchMode());
}

TEST(KVCamera, FocusTakesTheFirstWayTheDeviceAllows) {
    struct Case {
        const char* name;
        bool pointOfInterest;
        std::set<int> modes;
        bool lockable;
        bool expectResult;
        int expectMode;  // after autoFocusAtPoint
        bool expectPointMoved;
    };
    const Case cases[] = {
        {"point and auto", true, {0, 1, 2}, true, true, 1, true},
        {"no point: locked", false, {0, 1, 2}, true, true, 0, false},
        {"point without auto: locked", true, {0, 2}, true, true, 0, false},
        {"only continuous", false, {2}, true, true, 2, false},
        {"no focus at all", true, {}, true, false, 0, false},
        {"lock refused", true, {0, 1, 2}, false, false, 2, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureDeviceConfig config;
        config.focusPointOfInterest = c.pointOfInterest;
        config.focusModes = c.modes;
        config.configurationLockable = c.lockable;
        Rig rig(config);
        EXPECT_EQ(!c.modes.empty(), rig.camera->hasFocus());
        EXPECT_EQ(c.expectResult, rig.camera->setAutoFocusAtPoint(CGPoint{0.25, 0.75}));
        EXPECT_EQ(c.expectMode, rig.device->focusMode());
        auto point = rig.device->focusPointOfInterest();
        EXPECT_EQ(c.expectPointMoved, point.first == 0.25 && point.second == 0.75);
        EXPECT_EQ(0.25, KVCamera::autoFocusPoint().x);  // stored whatever the device did
    }
    // A new camera puts the shared point back in the centre.
    Rig rig;
    EXPECT_EQ(0.5, KVCamera::autoFocusPoint().x);
    EXPECT_EQ(0.5, KVCamera::autoFocusPoint().y);
    EXPECT_TRUE(rig.device->subjectAreaChangeMonitoringEnabled());
    // A change of the subject area focuses continuously at the point.
    rig.camera->setAutoFocusAtPoint(CGPoint{0.1, 0.2});
    rig.device->notifySubjectAreaChange();
    EXPECT_EQ(2, rig.device->focusMode());
}

TEST(KVCamera, ShotWaitsForTheFocusPass) {
    Rig rig;
    rig.film();
    rig.camera->takePicture();
    EXPECT_TRUE(rig.camera->triggeredTakePhoto());
    EXPECT_TRUE(rig.device->isAdjustingFocus());
    rig.clock.advance(299);
    rig.main.drain();
    rig.waitForStill();
    EXPECT_EQ(0u, rig.photoCount());
    rig.clock.advance(1);  // the pass ends: the still is taken
    rig.main.drain();
    rig.waitForStill();
    ASSERT_EQ(1u, rig.photoCount());
    EXPECT_FALSE(rig.camera->triggeredTakePhoto());
    EXPECT_EQ(cv::Size(720, 960), cv::Size(rig.photos[0].width(), rig.photos[0].height()));
    EXPECT_FALSE(rig.onMain[0]);  // the completion queue's thread
    EXPECT_EQ(1, rig.camera->stillImageOutput()->videoConnection().videoOrientation());
}

TEST(KVCamera, CancelDuringTheFocusPassIsReported) {
    Rig rig;
    rig.film();
    rig.camera->takePicture();
    rig.camera->cancelTakePicture();
    EXPECT_TRUE(rig.camera->shouldCancelTakingPhoto());
    rig.clock.advance(300);
    rig.main.drain();
    rig.waitForStill();
    EXPECT_EQ(1, rig.cancels.load());
    EXPECT_EQ(0u, rig.photoCount());
    EXPECT_EQ(0, rig.camera->stillImageOutput()->stillsTaken());
    EXPECT_FALSE(rig.camera->triggeredTakePhoto());
    EXPECT_FALSE(rig.camera->shouldCancelTakingPhoto());

    // A cancel after the shot was taken changes nothing for that photo.
    rig.camera->setAutofocusBeforeTakingPicure(false);
    rig.camera->takePicture();
    rig.camera->cancelTakePicture();
    rig.waitForStill();
    EXPECT_EQ(1u, rig.photoCount());
    EXPECT_EQ(1, rig.cancels.load());
}

TEST(KVCamera, ShootsAtOnceWithoutAFocusPassToWaitFor) {
    struct Case {
        const char* name;
        bool autofocus;
        bool adjusting;
        std::set<int> modes;
    };
    const Case cases[] = {
        {"autofocus off", false, false, {0, 1, 2}},
        {"already adjusting", true, true, {0, 1, 2}},
        {"fixed focus runs no pass", true, false, {0}},
        {"no focus", true, false, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureDeviceConfig config;
        config.focusModes = c.modes;
        Rig rig(config);
        rig.film();
        rig.camera->setAutofocusBeforeTakingPicure(c.autofocus);
        if (c.adjusting) rig.device->beginFocusPass();
        rig.camera->takePicture();
        rig.waitForStill();
        EXPECT_EQ(1u, rig.photoCount());
        EXPECT_FALSE(rig.camera->triggeredTakePhoto());
    }
}

TEST(KVCamera, StopRemovesEveryOutput) {
    Rig rig;
    auto frames = std::make_shared<paperon::platform::VideoDataOutput>();
    rig.camera->start();
    EXPECT_TRUE(rig.camera->addOutput(frames));
    EXPECT_FALSE(rig.camera->addOutput(frames));  // once only
    EXPECT_EQ(2u, rig.camera->session()->outputs().size());
    rig.camera->stop();
    EXPECT_TRUE(rig.camera->session()->outputs().empty());
    EXPECT_FALSE(rig.camera->session()->isRunning());
    rig.camera->start();
    EXPECT_EQ(1u, rig.camera->session()->outputs().size());  // the still output is back
}

TEST(KVCamera, PreviewLayerShowsTheSessionFittedIntoItsFrame) {
    Rig rig;
    auto layer = rig.camera->createPreviewLayer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(rig.camera->session(), layer->session());
    EXPECT_NE(layer, rig.camera->createPreviewLayer());  // a new layer each time
    layer->setFrame({0, 0, 375, 667});
    EXPECT_TRUE(layer->contents().empty());  // nothing filmed yet
    EXPECT_EQ(paperon::platform::LayerRect{}, layer->contentsRect());
    rig.film();
    cv::Mat scene = layer->contents();
    ASSERT_FALSE(scene.empty());
    EXPECT_EQ(rig.camera->session()->lastScene().data, scene.data);
    // A portrait scene fills the width of a taller frame and is centred in it.
    paperon::platform::LayerRect shown = layer->contentsRect();
    EXPECT_DOUBLE_EQ(0, shown.x);
    EXPECT_DOUBLE_EQ(375, shown.width);
    EXPECT_NEAR(375.0 * scene.rows / scene.cols, shown.height, 1e-9);
    EXPECT_NEAR((667 - shown.height) / 2, shown.y, 1e-9);
    // In a wide frame it fills the height instead.
    layer->setFrame({10, 20, 2000, 100});
    shown = layer->contentsRect();
    EXPECT_DOUBLE_EQ(20, shown.y);
    EXPECT_DOUBLE_EQ(100, shown.height);
    EXPECT_NEAR(10 + (2000 - shown.width) / 2, shown.x, 1e-9);
    // The layer keeps its session when the camera goes.
    auto session = rig.camera->session();
    rig.camera.reset();
    EXPECT_EQ(session, layer->session());
}

TEST(KVCamera, WithoutACameraTheTestPictureComesOnMain) {
    struct Case {
        int deviceOrientation;
        int width, height;
    };
    for (Case c :
         {Case{1, 2448, 3264}, Case{2, 2448, 3264}, Case{3, 3264, 2448}, Case{5, 3264, 2448}}) {
        SCOPED_TRACE(c.deviceOrientation);
        Rig rig({}, false);
        CameraEnvironment::setDeviceOrientation(c.deviceOrientation);
        rig.camera->setAutofocusBeforeTakingPicure(false);
        rig.camera->takePicture();
        EXPECT_EQ(0u, rig.photoCount());  // posted, not sent
        rig.main.drain();
        ASSERT_EQ(1u, rig.photoCount());
        EXPECT_TRUE(rig.onMain[0]);
        auto const& photo = rig.photos[0];
        ASSERT_EQ(c.width, photo.width());
        ASSERT_EQ(c.height, photo.height());
        cv::Mat rgb = photo.uprightRgb();
        double W = c.width, H = c.height;
        auto at = [&](double x, double y) {
            auto v = rgb.at<cv::Vec3b>(static_cast<int>(y), static_cast<int>(x));
            return cv::Scalar(v[0], v[1], v[2]);
        };
        // Sample points inside each rectangle, away from the others' edges.
        EXPECT_EQ(cv::Scalar(0, 0, 0), at(W * 0.1, H * 0.1));          // black ground
        EXPECT_EQ(cv::Scalar(255, 0, 0), at(W * 0.5, H * 0.6));        // red
        EXPECT_EQ(cv::Scalar(0, 255, 0), at(W * 0.2, H * 0.85));       // green
        EXPECT_EQ(cv::Scalar(255, 0, 0), at(W * 0.6, H * 0.99));       // red down to the bottom
        EXPECT_EQ(cv::Scalar(255, 255, 255), at(W * 0.5, H * 0.4));    // white over red
        EXPECT_EQ(cv::Scalar(255, 255, 255), at(W * 0.15, H * 0.35));  // white's left part
        EXPECT_EQ(cv::Scalar(0, 0, 0), at(W * 0.05, H * 0.4));         // left of white
    }
}

TEST(KVCamera, WithoutADeviceNothingIsConfigured) {
    Rig rig;
    CameraEnvironment::setVideoDevices({rig.device});
    EXPECT_EQ(rig.device, KVCamera::deviceForPosition(1));
    EXPECT_EQ(nullptr, KVCamera::deviceForPosition(2));
    auto none = KVCamera::initWithDevicePosition(2, &rig.core);
    EXPECT_EQ(nullptr, none->captureDevice());
    EXPECT_EQ(nullptr, none->session()->input());
    EXPECT_FALSE(none->hasTorch() || none->hasFocus() || none->hasExposure());
    none->setLightEnabled(true);
    EXPECT_FALSE(none->lightEnabled());
    EXPECT_FALSE(none->focusOnCenter());
}

TEST(KVAVCaptureVideoOrientation, KeepsOneToFourOnly) {
    const int cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {-1, 0}};
    for (auto const& c : cases)
        EXPECT_EQ(c[1], KVAVCaptureVideoOrientation::fromUIInterfaceOrientation(c[0])) << c[0];
}

TEST(KVCamera, ReleasedCameraEndsAndIsNotKeptByItsObservers) {
    Rig rig;
    std::weak_ptr<KVCamera> weak = rig.camera;
    rig.camera->start();
    rig.camera.reset();
    EXPECT_TRUE(weak.expired());
    rig.device->notifySubjectAreaChange();  // observers of a gone camera do nothing
    rig.device->beginFocusPass();
    rig.device->finishFocusPass();
}

}  // namespace
