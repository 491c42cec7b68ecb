/*
 * Wraps a platform picture as a NativeImage and converts it to and from the matrix-based Image.
 * Going out, monochrome pictures keep their single channel and others become four-channel pixels,
 * with label and resolution taken from the picture's metadata. Coming in, setImage() replaces the
 * whole picture, so metadata has to be set after it. Width and height are cached beside the
 * picture and must change with it.
 */
#include <opencv2/imgproc.hpp>

#include "common/NativeImage.h"
#include "common/OpenCVImage.h"
#include "platform/MainThread.h"

namespace Kelvane::Mobile {
namespace {

using paperon::platform::ColorModel;
using paperon::platform::PlatformImage;

// The range stored in picture metadata; the setters write 0 for anything else, and it reads back
// as Unknown.
bool isStoredColorspace(int value) { return value >= 1 && value <= 4; }

// Four channels R, G, B, 255: the layout of a colour image drawn without alpha. An upright
// R, G, B picture is read where it is stored, as the conversion makes the new matrix anyway.
cv::Mat toRgbx(const PlatformImage& image) {
    cv::Mat rgbx;
    const cv::Mat& stored = image.pixels();
    const bool storedRgb = image.colorModel() == ColorModel::RGB && stored.channels() == 3;
    // Other orientations go through uprightRgb(), since the stored rows would come out turned or
    // mirrored.
    if (storedRgb && image.orientation() == paperon::platform::ImageOrientation::Up)
        cv::cvtColor(stored, rgbx, cv::COLOR_RGB2RGBA);
    else
        cv::cvtColor(image.uprightRgb(), rgbx, cv::COLOR_RGB2RGBA);
    return rgbx;
}

}  // namespace

// Members are initialised in declaration order, so image_ must stay declared before width_ and
// height_, which read it.
iOSImage::iOSImage(PlatformImage image)
    : image_(std::move(image)), width_(image_.width()), height_(image_.height()) {}

std::shared_ptr<Image> iOSImage::image() const {
    bool convert = image_.colorModel() == ColorModel::Other;
    cv::Mat pixels;
    if (!image_.empty()) {
        pixels =
            image_.colorModel() == ColorModel::Monochrome ? image_.uprightPixels() : toRgbx(image_);
    }
    int stored = image_.metaData().colorspace;
    // A picture of model Other is labelled RGBA whatever its metadata says, because toRgbx() has
    // converted its pixels.
    Colorspace colorspace = convert ? Colorspace::RGBA
                                    : (isStoredColorspace(stored) ? static_cast<Colorspace>(stored)
                                                                  : Colorspace::Unknown);
    std::shared_ptr<detail::OpenCVImage> result;
    if (colorspace == Colorspace::Unknown) {
        // The matrix constructor would guess a label from the channels; keep Unknown.
        result = std::make_shared<detail::OpenCVImage>();
        *result = pixels;
    } else {
        // A stored RGB label meets four-channel pixels here, and the constructor then changes it
        // to RGBA.
        result = std::make_shared<detail::OpenCVImage>(pixels, colorspace);
    }
    // Neither branch above carries the resolution over, so it is set here for both.
    result->setResolution(image_.metaData().horizontalDpi, image_.metaData().verticalDpi);
    return result;
}

Colorspace iOSImage::colorspace() const {
    int stored = image_.metaData().colorspace;
    return isStoredColorspace(stored) ? static_cast<Colorspace>(stored) : Colorspace::Unknown;
}

void iOSImage::setColorspace(Colorspace colorspace) {
    int value = static_cast<int>(colorspace);
    image_.setColorspace(isStoredColorspace(value) ? value : 0);
}

std::pair<int, int> iOSImage::resolution() const {
    return {image_.metaData().horizontalDpi, image_.metaData().verticalDpi};
}

void iOSImage::setResolution(int horizontal, int vertical) { image_.setDpi(horizontal, vertical); }

void iOSImage::save(std::string const& path) const {
    paperon::platform::MainThread::runSync([&] { image_.writeJpeg(path, 100); });
}

void iOSImage::setImage(std::shared_ptr<Image> image) {
    // A null image or another kind of Image gives a null source and so ends as an empty picture.
    auto* source = dynamic_cast<detail::OpenCVImage*>(image.get());
    cv::Mat pixels = source ? source->mat() : cv::Mat();
    // An empty matrix passes as 8-bit with one channel. Deeper pixels, such as 16-bit ones, are
    // swapped for an empty matrix.
    bool showable = pixels.depth() == CV_8U &&
                    (pixels.channels() == 1 || pixels.channels() == 3 || pixels.channels() == 4);
    if (!showable) pixels = cv::Mat();
    ColorModel model = pixels.channels() == 1 ? ColorModel::Monochrome : ColorModel::RGB;
    // Only pixels and model are passed on; the source's resolution and colorspace are not.
    image_ = PlatformImage(pixels, model);
    width_ = image_.width();
    height_ = image_.height();
}

}  // namespace Kelvane::Mobile
