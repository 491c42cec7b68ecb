#include "screens_processing.h"

#include <future>
#include <memory>
#include <thread>

#include "platform/MainThread.h"
#include "platform/PlatformImage.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"
#include "platform_loop.h"
#include "queue_core.h"
#include "screen_picture.h"
#include "ui/processing/KVImageProcessViewControllerNew.h"

namespace paperon::tools {

namespace ui = paperon::platform::ui;
using Kelvane::Mobile::UI::KVImageProcessViewControllerNew;

namespace {

// How long the processor may take for the preview of a large photo.
constexpr int64_t kPreviewWaitMs = 60000;

bool drawScreens(ui::Application& app, platform::ManualClock& clock, QueueCore& core,
                 const cv::Mat& page, ScreenSink& sink, std::string& error) {
    platform::MainQueue& queue = app.mainQueue();
    auto screen = KVImageProcessViewControllerNew::initWithImage(
        ui::Image(platform::PlatformImage(page, platform::ColorModel::RGB)), true, &core);
    auto root = std::make_shared<ui::ViewController>();
    app.keyWindow().setRootViewController(root);
    root->present(screen, false);
    queue.drain();
    if (!sink.take(screen->view(), "processing.png", error)) return false;

    screen->modelBtn()->tap();
    screen->changeColorItem()->tap();
    if (!sink.take(screen->view(), "processing-colors.png", error)) return false;

    screen->changeBrightnessItem()->tap();
    const auto before = screen->contentView()->editImage();
    screen->brightnessSliderBar().slider().slideTo(2.7);
    const bool previewed = queue.runUntil(
        [&] {
            return !(screen->contentView()->editImage() == before) &&
                   !screen->imageProcessor()->isComputing();
        },
        kPreviewWaitMs);
    if (!previewed) return error = "the brightened preview did not arrive", false;
    clock.advance(1000);  // the item's selection and the bubble settle
    queue.drain();
    return sink.take(screen->view(), "processing-bright.png", error);
}

}  // namespace

bool writeProcessingScreens(ui::Application& app, platform::ManualClock& clock, const cv::Mat& page,
                            ScreenSink& sink, std::string& error) {
    // The processor's picture conversions wait for the platform's main loop;
    // it runs beside the command's queue while the screen is drawn.
    PlatformLoop loop;
    bool ok;
    {
        QueueCore core(app.mainQueue());
        ok = drawScreens(app, clock, core, page, sink, error);
        // The screen's processor finishes on the core before the core goes.
        app.keyWindow().setRootViewController(nullptr);
        app.mainQueue().drain();
    }
    return ok;
}

}  // namespace paperon::tools
