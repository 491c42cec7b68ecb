#include "app/ProcessContext.h"

#include <opencv2/imgproc.hpp>

#include "app/ImageProvider.h"
#include "common/Exception.h"

namespace Kelvane::Mobile::App {
namespace {

double gainForContrast(int contrastLevel) { return (contrastLevel * 2.0 + 10.0) / 10.0; }
double offsetForBrightness(int brightnessLevel) { return brightnessLevel / 10.0 * 192.0; }

// A black-and-white page (a scanner's 1-bit page) stays bitonal in every
// mode, so that it is coded as a mask alone. Straightening greys only the
// edges of its strokes: a fixed threshold takes them back, where the adaptive
// binarisation of a bitonal conversion would move whole black areas.
void keepBlackAndWhite(Image& image) {
    if (image.channels() != 1 || image.bitsPerPixel() != 8 || image.width() <= 0) return;
    cv::Mat pixels(image.height(), image.width(), CV_8UC1, image.data(), image.rowStride());
    cv::threshold(pixels, pixels, 127, 255, cv::THRESH_BINARY);
    image.detectBitonal();
}

}  // namespace

Colorspace pageColorspace(Colorspace wanted, Colorspace current) {
    const bool colourWanted = wanted == Colorspace::RGB || wanted == Colorspace::RGBA;
    const bool oneChannel = current == Colorspace::Gray || current == Colorspace::Bitonal;
    return colourWanted && oneChannel ? Colorspace::Gray : wanted;
}

std::shared_ptr<Image> ProcessContext::apply(std::shared_ptr<Image> image,
                                             ProcessParameter const& p) {
    if (p.detection.valid()) {
        perspective_.setDetectionResult(p.detection);
        perspective_.setTargetAspectRatio(p.targetAspectRatio);
        perspective_.setTargetAspectRationMatchThreshold(p.matchThreshold);
        image = perspective_.transform(image);
    }
    if (p.whiteBalance) image = whiteBalance_.transform(image);
    if (p.brightnessLevel != 0 || p.contrastLevel != 0) {
        brightnessContrast_.setParameter(gainForContrast(p.contrastLevel),
                                         offsetForBrightness(p.brightnessLevel));
        image = brightnessContrast_.transform(image);
    }
    const bool bitonal = image->colorspace() == Colorspace::Bitonal;
    image->setColorspace(pageColorspace(p.colorspace, image->colorspace()));
    if (bitonal && image->colorspace() == Colorspace::Gray) keepBlackAndWhite(*image);
    if (p.rotation != Imaging::RotationNone) {
        rotation_.setRotationAngle(p.rotation);
        image = rotation_.transform(image);
    }
    lastParameter_ = p;
    return image;
}

std::shared_ptr<Image> ProcessContext::apply(ImageProvider* provider, ProcessParameter const& p) {
    if (provider == nullptr) throw InvalidArgumentException("no image provider");
    return apply(provider->imageForPreview(), p);
}

}  // namespace Kelvane::Mobile::App
