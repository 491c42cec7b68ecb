// Keeps an image processor's input picture and its last preview, and makes
// the picture a preview is computed on: the whole input, or in low-resolution
// mode the input scaled to the device screen's size in pixels.
//
// Threads: any thread; the pictures are exchanged under a lock (the main
// thread sets the input while the worker reads it).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "app/Device.h"
#include "common/Image.h"
#include "common/NativeImage.h"

namespace Kelvane::Mobile::App {

class ImageProvider {
  public:
    // REQUIRES: device outlives the provider (may be null only when
    // low-resolution mode is never used).
    explicit ImageProvider(Device* device) : device_(device) {}
    ImageProvider(const ImageProvider&) = delete;
    ImageProvider& operator=(const ImageProvider&) = delete;

    void setUseLowRes(bool useLowRes) { useLowRes_.store(useLowRes); }
    bool useLowRes() const { return useLowRes_.load(); }

    // Replaces the input; the current image stays.
    void setInputImage(std::shared_ptr<NativeImage> image);
    std::shared_ptr<NativeImage> inputImage() const;
    void setCurrentImage(std::shared_ptr<NativeImage> image);
    std::shared_ptr<NativeImage> currentImage() const;

    // An input image is present.
    explicit operator bool() const;

    // The picture converted to a new Image (NativeImage::image). A picture
    // whose record names no colour space is labelled by its channels (1 Gray,
    // 3 RGB, 4 RGBA), so the colour steps know what they hold.
    static std::shared_ptr<Image> imageFrom(NativeImage const& picture);
    // The input converted with imageFrom, in low-resolution mode then passed
    // through scaleForDevice. Throws InvalidArgumentException without an
    // input image.
    std::shared_ptr<Image> imageForPreview() const;
    // Scales the image in place, aspect kept, to the device's physical
    // resolution (w, h): to width w when it is at least as wide as high, else
    // to height h (also upwards). Returns the same object.
    std::shared_ptr<Image> scaleForDevice(std::shared_ptr<Image> image) const;
    // The input in low-resolution mode, otherwise the current image.
    std::shared_ptr<NativeImage> imageForResult() const;

  private:
    Device* device_;
    mutable std::mutex mutex_;
    std::shared_ptr<NativeImage> inputImage_;
    std::atomic<bool> useLowRes_{false};
    std::shared_ptr<NativeImage> currentImage_;
};

}  // namespace Kelvane::Mobile::App
