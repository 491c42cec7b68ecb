#include "screens_capture.h"

#include <cstdlib>
#include <future>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <thread>

#include "platform/CameraDevice.h"
#include "platform/Defaults.h"
#include "platform/MainThread.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "platform_loop.h"
#include "queue_core.h"
#include "scratch_home.h"
#include "screen_picture.h"
#include "ui/capture/KVCanmeraViewControllerNew.h"

namespace paperon::tools {

namespace ui = paperon::platform::ui;
using Kelvane::Mobile::UI::KVCanmeraViewControllerNew;

namespace {

// How long the still and its page may take for a large photo.
constexpr int64_t kResultWaitMs = 60000;
// The camera focuses before it takes the still.
constexpr int64_t kFocusPassMs = 300;
// The moment of the flight drawn.
constexpr double kMidFlightSeconds = 0.4;

void advance(platform::ManualClock& clock, platform::MainQueue& queue, int64_t ms) {
    clock.advance(ms);
    queue.drain();
}

bool drawFlight(ui::Application& app, platform::ManualClock& clock, QueueCore& core,
                const cv::Mat& photo, ScreenSink& sink, std::string& error) {
    platform::MainQueue& queue = app.mainQueue();
    cv::Mat bgr;
    cv::cvtColor(photo, bgr, cv::COLOR_RGB2BGR);
    auto device =
        std::make_shared<platform::CaptureDevice>(platform::CaptureDeviceConfig{}, &queue);
    device->setFrameSource(platform::FrameSource::fromList({bgr}));
    platform::CameraEnvironment::setVideoDevices({device});
    platform::CameraEnvironment::setCameraSourceAvailable(true);

    auto camera = std::make_shared<KVCanmeraViewControllerNew>(
        KVCanmeraViewControllerNew::Services{&core, {}, &clock});
    app.keyWindow().setRootViewController(camera);
    camera->layoutView();
    queue.drain();
    advance(clock, queue, 33);
    camera->camera()->session()->deliverNextFrame();
    queue.drain();
    camera->captureService()->cameraQueue()->waitIdle();
    queue.drain();

    camera->shootBtn()->tap();
    advance(clock, queue, kFocusPassMs);
    if (!queue.runUntil([&] { return !camera->cameraTriggered(); }, kResultWaitMs))
        return error = "the camera screen's shot did not become a page", false;
    auto flying = camera->animationImageView();
    if (!flying) return error = "no thumbnail flew", false;
    // The flight begins when its delay is over, on the clock as it moves.
    advance(clock, queue,
            static_cast<int64_t>(KVCanmeraViewControllerNew::kFlightDelaySeconds * 1000));
    advance(clock, queue, static_cast<int64_t>(kMidFlightSeconds * 1000));
    const ui::Animation* group =
        flying->layer().animation(KVCanmeraViewControllerNew::kFlightAnimationKey);
    if (!group || group->animations.size() != 3 || !flying->superview())
        return error = "the thumbnail's flight is not under way", false;

    // The kit keeps what was set, not what an animation shows: the drawing
    // shows the flight's values at this moment.
    const double elapsed = flying->layer()
                               .animationElapsed(KVCanmeraViewControllerNew::kFlightAnimationKey)
                               .value_or(0);
    const double scale = group->animations[0].valueAt(elapsed);
    flying->setTransform(ui::Transform::scale(scale, scale));
    flying->setCenter(group->animations[1].pointAt(elapsed));
    flying->setAlpha(group->animations[2].valueAt(elapsed));

    return sink.take(camera->view(), "camera-thumbnail-flight.png", error);
}

}  // namespace

bool writeCaptureScreens(ui::Application& app, platform::ManualClock& clock, const cv::Mat& photo,
                         ScreenSink& sink, std::string& error) {
    ScratchHome home("paperon-capture");
    if (!home.ready()) return error = "cannot make a scratch home for the camera screen", false;
    // The processor's picture conversions wait for the platform's main loop;
    // it runs beside the command's queue while the screen is drawn.
    PlatformLoop loop;
    bool ok = false;
    {
        QueueCore core(app.mainQueue());
        ok = drawFlight(app, clock, core, photo, sink, error);
        // The screen's processor and session finish on the core before it goes.
        app.keyWindow().setRootViewController(nullptr);
        clock.advance(1000);
        app.mainQueue().drain();
        core.taskQueue()->waitUntilStopped();
        app.mainQueue().drain();
    }
    platform::CameraEnvironment::reset();
    return ok;
}

}  // namespace paperon::tools
