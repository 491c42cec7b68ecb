// A camera frame as detection takes it: the frame's pixel memory locked and
// wrapped as an Image without copying, until unlock().
#pragma once

#include <memory>

#include "common/Image.h"
#include "platform/CameraFrames.h"

namespace Kelvane::Mobile::App {

class ImageBuffer {
  public:
    virtual ~ImageBuffer() = default;
    virtual void unlock() = 0;
    virtual bool valid() const = 0;
    virtual std::shared_ptr<Image> image() const = 0;
};

class iOSImageBuffer : public ImageBuffer {
  public:
    // Retains the buffer and locks its base address; the image is a 4-channel
    // 8-bit image over that memory (row stride = the buffer's bytes per row).
    explicit iOSImageBuffer(std::shared_ptr<paperon::platform::PixelBuffer> buffer);
    ~iOSImageBuffer() override { unlock(); }
    iOSImageBuffer(const iOSImageBuffer&) = delete;
    iOSImageBuffer& operator=(const iOSImageBuffer&) = delete;

    // Unlocks and releases the buffer and drops the image; later calls do nothing.
    void unlock() override;
    bool valid() const override { return buffer_ && image_; }
    std::shared_ptr<Image> image() const override { return image_; }

  private:
    std::shared_ptr<paperon::platform::PixelBuffer> buffer_;
    std::shared_ptr<Image> image_;
};

}  // namespace Kelvane::Mobile::App
