// A capture rig for the camera and capture tests: a stand-in camera filming
// a list of scenes, a core over a manual main queue, and a step that plays
// the paced frames up to a time and lets every queue settle.
#pragma once

#include <memory>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

#include "app/KVCamera.h"
#include "app/KVCaptureService.h"
#include "app_test_support.h"
#include "platform/CameraDevice.h"
#include "platform/Motion.h"
#include "scene/scene.h"
#include "test_support.h"

namespace paperon::test::app {

// A portrait photo of a page with known corners.
inline scene::Scene portraitPage(unsigned seed, double pageFill = 0.85) {
    scene::SceneOptions options;
    options.width = 720;
    options.height = 960;
    options.seed = seed;
    options.pageFill = pageFill;
    options.background = scene::Background::Textured;
    options.jpegQuality = 0;  // noise and blur stay; no codec round trip
    return scene::renderScene(options);
}

inline scene::Corners cornersOf(std::vector<Kelvane::Mobile::Imaging::Vec2_T<float>> const& p) {
    scene::Corners corners;
    for (size_t i = 0; i < 4 && i < p.size(); ++i) corners[i] = {p[i].x, p[i].y};
    return corners;
}

class CaptureRig {
  public:
    explicit CaptureRig(std::vector<cv::Mat> scenes, platform::MotionScript motion = {},
                        platform::CaptureDeviceConfig config = {})
        : main(clock), core(std::make_unique<Kelvane::Mobile::App::iOSDevice>(), main) {
        platform::CameraEnvironment::reset();
        platform::CameraEnvironment::setCameraSourceAvailable(true);
        device = std::make_shared<platform::CaptureDevice>(config, &main);
        device->setFrameSource(platform::FrameSource::fromList(std::move(scenes)));
        platform::CameraEnvironment::setVideoDevices({device});
        camera = Kelvane::Mobile::App::KVCamera::initWithDevicePosition(1, &core);
        service = Kelvane::Mobile::App::KVCaptureService::initWithCamera(
            camera, &core, std::make_unique<platform::MotionManager>(std::move(motion), main),
            clock);
    }
    ~CaptureRig() {
        service.reset();
        camera.reset();
        platform::CameraEnvironment::reset();
    }

    // Starts the service and paces frames at fps from now.
    void startAt(double fps) {
        service->start();
        camera->session()->startPacing(main, fps);
    }
    // Moves the clock to each due time up to ms, settling every queue there.
    void runTo(int64_t ms) {
        while (clock.nowMs() < ms) {
            clock.advance(1);
            settle();
        }
    }
    void settle() {
        for (int round = 0; round < 4; ++round) {
            main.drain();
            service->cameraQueue()->waitIdle();
            while (camera->stillImageOutput()->isCapturingStillImage()) std::this_thread::yield();
        }
        main.drain();
    }

    ScopedPaperonHome home;
    platform::ManualClock clock;
    platform::MainQueue main;
    TestCore core;
    std::shared_ptr<platform::CaptureDevice> device;
    std::shared_ptr<Kelvane::Mobile::App::KVCamera> camera;
    std::shared_ptr<Kelvane::Mobile::App::KVCaptureService> service;
};

}  // namespace paperon::test::app
