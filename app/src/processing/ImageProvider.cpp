/*
 * Keeps the input picture and the latest computed preview, and hands out the image that a preview
 * or a result starts from. One mutex guards both pointers and is held only while a pointer is
 * copied or replaced, so converting and scaling never block a setter. A preview takes the input,
 * labels its colour space and, in low resolution, scales it to the device.
 */
#include "app/ImageProvider.h"

#include "common/Exception.h"
#include "common/OpenCVImage.h"
#include "imaging/Resize.h"

namespace Kelvane::Mobile::App {
namespace {

// A platform picture without a colour-space record comes out Unknown, which
// the balance step skips and the bitonal conversion cannot threshold (it
// would get four channels); the channel count says what the pixels are.
void labelByChannels(Image& image) {
    if (image.colorspace() != Colorspace::Unknown) return;
    switch (image.channels()) {
        case 1:
            image.setColorspace(Colorspace::Gray);
            break;
        case 3:
            image.setColorspace(Colorspace::RGB);
            break;
        case 4:
            image.setColorspace(Colorspace::RGBA);
            break;
        // Other channel counts, such as 2, stay Unknown.
        default:
            break;
    }
}

}  // namespace

void ImageProvider::setInputImage(std::shared_ptr<NativeImage> image) {
    std::lock_guard<std::mutex> lock(mutex_);
    inputImage_ = std::move(image);
}

std::shared_ptr<NativeImage> ImageProvider::inputImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputImage_;
}

void ImageProvider::setCurrentImage(std::shared_ptr<NativeImage> image) {
    std::lock_guard<std::mutex> lock(mutex_);
    currentImage_ = std::move(image);
}

std::shared_ptr<NativeImage> ImageProvider::currentImage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentImage_;
}

std::shared_ptr<Image> ImageProvider::imageFrom(NativeImage const& picture) {
    auto image = picture.image();
    labelByChannels(*image);
    return image;
}

ImageProvider::operator bool() const { return inputImage() != nullptr; }

std::shared_ptr<Image> ImageProvider::imageForPreview() const {
    // This copy of the pointer keeps the picture alive if setInputImage replaces it during the
    // conversion.
    auto input = inputImage();
    if (!input) throw InvalidArgumentException("no input image to compute a preview of");
    auto image = imageFrom(*input);
    if (useLowRes()) image = scaleForDevice(image);
    return image;
}

std::shared_ptr<Image> ImageProvider::scaleForDevice(std::shared_ptr<Image> image) const {
    if (device_ == nullptr) throw InvalidArgumentException("no device to scale for");
    auto [width, height] = device_->physicalResolution();
    return Imaging::Resize(width, height, true).transform(std::move(image));
}

std::shared_ptr<NativeImage> ImageProvider::imageForResult() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // At full resolution the last preview can serve as the result; it is null until one was
    // stored. In low resolution the preview lacks pixels, so the input comes back unprocessed and
    // the caller has to process it.
    return useLowRes() ? inputImage_ : currentImage_;
}

}  // namespace Kelvane::Mobile::App
