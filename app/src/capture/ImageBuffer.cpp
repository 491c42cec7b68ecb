/*
 * Wraps a pixel buffer's memory in a cv::Mat header, which copies no pixels, and so keeps the
 * buffer locked from construction until unlock(); a null buffer or a second unlock() does nothing.
 */
#include "app/ImageBuffer.h"

#include "common/OpenCVImage.h"

namespace Kelvane::Mobile::App {

iOSImageBuffer::iOSImageBuffer(std::shared_ptr<paperon::platform::PixelBuffer> buffer)
    : buffer_(std::move(buffer)) {
    if (!buffer_) return;
    buffer_->lockBaseAddress();
    cv::Mat over(buffer_->height(), buffer_->width(), CV_8UC4, buffer_->baseAddress(),
                 buffer_->bytesPerRow());
    image_ = std::make_shared<detail::OpenCVImage>(over, Colorspace::RGBA);
}

void iOSImageBuffer::unlock() {
    if (!buffer_) return;
    buffer_->unlockBaseAddress();
    buffer_.reset();
    image_.reset();
}

}  // namespace Kelvane::Mobile::App
