// The platform image processor: forwards the core processor's notifications
// to its bridge object on the main thread (AppCore::callInMainThread).
// Each posted task holds a weak reference to the bridge object, taken when it
// is posted, and does nothing when the bridge object is gone by then. The
// picture is copied as a platform image on the worker when posted (the pixels
// are shared), so the main thread never reads an image record the worker may
// still write.
#pragma once

#include <memory>

#include "app/ImageProcessor.h"

namespace Kelvane::Mobile::App {

class KVImageProcessor;

class iOSImageProcessor : public ImageProcessor {
  public:
    // REQUIRES: core outlives the processor.
    iOSImageProcessor(std::weak_ptr<KVImageProcessor> bridge, AppCore* core);

    void notifyStartedProcessing() override;
    void notifyFinishedProcessing(std::shared_ptr<NativeImage> image) override;
    void notifyFinishedResult(std::shared_ptr<NativeImage> image) override;

  private:
    AppCore* core_;
    std::weak_ptr<KVImageProcessor> bridge_;
};

}  // namespace Kelvane::Mobile::App
