#include "app/PageThumbnail.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/Image.h"
#include "platform/Codecs.h"

namespace Kelvane::Mobile::App {
namespace {

using paperon::platform::ColorModel;
using paperon::platform::PlatformImage;

// A thumbnail is seen small: 80 keeps print legible at its size.
constexpr int kJpegQuality = 80;

// The pixels the codecs can take back as they were: one channel, or R, G, B
// (the codecs read three channels as B, G, R and give them back in that
// order), an opaque alpha channel dropped. Empty for any other picture.
cv::Mat codablePixels(PlatformImage const& picture) {
    cv::Mat const& pixels = picture.pixels();
    if (pixels.depth() != CV_8U) return {};
    if (picture.colorModel() == ColorModel::Monochrome)
        return pixels.channels() == 1 ? pixels : cv::Mat();
    if (picture.colorModel() != ColorModel::RGB) return {};
    if (pixels.channels() == 3) return pixels;
    if (pixels.channels() != 4) return {};
    cv::Mat alpha, rgb;
    cv::extractChannel(pixels, alpha, 3);
    double lowest = 0;
    cv::minMaxLoc(alpha, &lowest);
    if (lowest < 255) return {};
    cv::cvtColor(pixels, rgb, cv::COLOR_RGBA2RGB);
    return rgb;
}

}  // namespace

PageThumbnail::PageThumbnail(std::shared_ptr<NativeImage> const& picture) {
    if (!picture) return;
    longerSide_ = std::max(picture->width(), picture->height());
    auto platform = std::dynamic_pointer_cast<iOSImage>(picture);
    cv::Mat pixels;
    if (platform && platform->native().orientation() == paperon::platform::ImageOrientation::Up)
        pixels = codablePixels(platform->native());
    if (pixels.empty()) {
        kept_ = picture;
        return;
    }
    PlatformImage const& native = platform->native();
    const bool bitonal = native.metaData().colorspace == static_cast<int>(Colorspace::Bitonal);
    std::vector<unsigned char> coded;
    const bool made = bitonal
                          ? paperon::platform::codecs::imencode(".png", pixels, coded)
                          : paperon::platform::codecs::imencode(
                                ".jpg", pixels, coded, {cv::IMWRITE_JPEG_QUALITY, kJpegQuality});
    if (!made || coded.empty()) {
        kept_ = picture;
        return;
    }
    coded_ = std::move(coded);
    coded_.shrink_to_fit();  // the coder's buffer grew by doubling
    model_ = native.colorModel();
    hasMetaData_ = native.hasMetaData();
    metaData_ = native.metaData();
}

std::shared_ptr<NativeImage> PageThumbnail::image() const {
    if (kept_ || coded_.empty()) return kept_;
    const int flags = model_ == ColorModel::Monochrome ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR;
    cv::Mat pixels = paperon::platform::codecs::imdecode(coded_, flags);
    if (pixels.empty()) return nullptr;
    PlatformImage picture(pixels, model_);
    if (hasMetaData_) picture.setMetaData(metaData_);
    return std::make_shared<iOSImage>(std::move(picture));
}

}  // namespace Kelvane::Mobile::App
