/*
 * Turns an Image into the platform's picture type, wrapped as a NativeImage. The pixels are first
 * packed into a matrix of their own, then the colour model, resolution and colorspace are set on
 * the new picture. Pictures read from a file skip those steps and are wrapped as they come.
 */
#include <cstring>

#include "common/NativeImage.h"
#include "platform/MainThread.h"

namespace Kelvane::Mobile {
namespace {

using paperon::platform::ColorModel;
using paperon::platform::PlatformImage;

// Packs the rows without padding into a new matrix; empty for layouts a
// platform image cannot show.
cv::Mat copyPixels(Image const& image) {
    int channels = image.channels();
    int bytesPerPixel = image.bitsPerPixel() / 8;
    // Equal counts mean one byte per channel: 24 bits give 3 bytes for 3 channels, while 48 bits
    // give 6 and are refused.
    bool eightBit = bytesPerPixel == channels;
    if (!eightBit || (channels != 1 && channels != 3 && channels != 4)) return cv::Mat();
    if (image.width() <= 0 || image.height() <= 0 || image.data() == nullptr) return cv::Mat();
    cv::Mat copy(image.height(), image.width(), CV_MAKETYPE(CV_8U, channels));
    size_t rowBytes = static_cast<size_t>(image.width()) * static_cast<size_t>(bytesPerPixel);
    for (int r = 0; r < image.height(); ++r) {
        // Source rows may be padded, so each start comes from the stride: 5 RGB pixels fill 15
        // bytes even where rows lie 16 apart.
        const unsigned char* source = image.data() + static_cast<size_t>(r) * image.rowStride();
        std::memcpy(copy.ptr<unsigned char>(r), source, rowBytes);
    }
    return copy;
}

}  // namespace

std::shared_ptr<NativeImage> NativeImageConverter::fromImage(Image const* image) {
    std::shared_ptr<NativeImage> result;
    // The lambda writes to a local by reference and the result is returned right after, so this
    // relies on runSync finishing the work first.
    paperon::platform::MainThread::runSync([&] { result = _fromImage(image); });
    return result;
}

std::shared_ptr<NativeImage> NativeImageConverter::_fromImage(Image const* image) {
    if (image == nullptr) return std::make_shared<iOSImage>(PlatformImage());
    cv::Mat pixels = copyPixels(*image);
    // An empty matrix reports one channel, so refused layouts become an empty monochrome picture.
    ColorModel model = pixels.channels() == 1 ? ColorModel::Monochrome : ColorModel::RGB;
    PlatformImage platformImage(pixels, model);
    auto [horizontal, vertical] = image->resolution();
    platformImage.setDpi(horizontal, vertical);
    int colorspace = static_cast<int>(image->colorspace());
    // Values outside 1 to 4 are stored as 0, which iOSImage reads back as Unknown.
    platformImage.setColorspace(colorspace >= 1 && colorspace <= 4 ? colorspace : 0);
    return std::make_shared<iOSImage>(std::move(platformImage));
}

std::shared_ptr<NativeImage> NativeImageConverter::fromFile(std::string const& path) {
    return std::make_shared<iOSImage>(PlatformImage::readFile(path));
}

}  // namespace Kelvane::Mobile
