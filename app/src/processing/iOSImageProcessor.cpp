#include "app/iOSImageProcessor.h"

#include "app/KVImageProcessor.h"

namespace Kelvane::Mobile::App {
namespace {

using paperon::platform::PlatformImage;

// A copy taken on the worker: it shares the pixels, and later writes of the
// worker to the processor's image record cannot race the main thread.
PlatformImage platformCopy(std::shared_ptr<NativeImage> const& image) {
    auto* platform = dynamic_cast<iOSImage const*>(image.get());
    return platform ? platform->native() : PlatformImage();
}

}  // namespace

iOSImageProcessor::iOSImageProcessor(std::weak_ptr<KVImageProcessor> bridge, AppCore* core)
    : ImageProcessor(core), core_(core), bridge_(std::move(bridge)) {}

void iOSImageProcessor::notifyStartedProcessing() {
    core_->callInMainThread([bridge = bridge_] {
        if (auto strong = bridge.lock()) strong->notifyStartedProcessing();
    });
}

void iOSImageProcessor::notifyFinishedProcessing(std::shared_ptr<NativeImage> image) {
    core_->callInMainThread([bridge = bridge_, picture = platformCopy(image)] {
        if (auto strong = bridge.lock()) strong->notifyFinishedProcessing(picture);
    });
}

void iOSImageProcessor::notifyFinishedResult(std::shared_ptr<NativeImage> image) {
    core_->callInMainThread([bridge = bridge_, picture = platformCopy(image)] {
        if (auto strong = bridge.lock()) strong->notifyFinishedResult(picture);
    });
}

}  // namespace Kelvane::Mobile::App
