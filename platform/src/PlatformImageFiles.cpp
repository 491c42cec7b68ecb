// Reading platform images from PNG, JPEG and TIFF files, and writing them as PNG and JPEG.
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "ExifOrientation.h"
#include "codecs/ImageCodecs.h"
#include "platform/Codecs.h"
#include "platform/Files.h"
#include "platform/PlatformImage.h"

namespace paperon::platform {
namespace {

constexpr size_t kMaxImageFileBytes = size_t{512} << 20;

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Decoded pixels (R, G, B order, any depth) as 8-bit pixels.
PlatformImage fromDecoded(cv::Mat decoded) {
    if (decoded.depth() != CV_8U) {
        double scale = decoded.depth() == CV_16U ? 1.0 / 257.0 : 1.0;
        decoded.convertTo(decoded, CV_MAKETYPE(CV_8U, decoded.channels()), scale);
    }
    switch (decoded.channels()) {
        case 1:
            return PlatformImage(decoded, ColorModel::Monochrome);
        case 3:
        case 4:
            return PlatformImage(decoded, ColorModel::RGB);
        default:
            return PlatformImage();
    }
}

// Upright pixels in OpenCV's order for the encoders, alpha dropped where asked.
cv::Mat pixelsForEncoder(const PlatformImage& image, bool keepAlpha) {
    if (image.empty()) return cv::Mat();
    if (image.colorModel() == ColorModel::Monochrome) return image.uprightPixels();
    cv::Mat out;
    if (keepAlpha && image.colorModel() == ColorModel::RGB && image.pixels().channels() == 4) {
        cv::cvtColor(image.uprightPixels(), out, cv::COLOR_RGBA2BGRA);
        return out;
    }
    cv::cvtColor(image.uprightRgb(), out, cv::COLOR_RGB2BGR);
    return out;
}

bool encodeAndWrite(const std::string& path, const std::string& ext, const cv::Mat& pixels,
                    const std::vector<int>& params, std::string* error) {
    if (pixels.empty()) return setError(error, "image has no pixels"), false;
    std::vector<unsigned char> bytes;
    try {
        if (!codecs::imencode(ext, pixels, bytes, params))
            return setError(error, "image encoder failed: " + codecs::lastImageError()), false;
    } catch (const cv::Exception& e) {
        return setError(error, std::string("image encoder failed: ") + e.what()), false;
    }
    return writeFileAtomically(path, bytes.data(), bytes.size(), error);
}

}  // namespace

ImageOrientation orientationOfFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, kMaxImageFileBytes, bytes, nullptr) ||
        !codecs::isJpegData(bytes.data(), bytes.size()))
        return ImageOrientation::Up;
    return orientationFromExif(exifOrientation(bytes.data(), bytes.size()));
}

PlatformImage PlatformImage::readFile(const std::string& path, std::string* error) {
    return readFile(path, 0, error);
}

PlatformImage PlatformImage::readFile(const std::string& path, uint32_t page, std::string* error) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, kMaxImageFileBytes, bytes, error)) return PlatformImage();
    const bool tiff = codecs::isTiffData(bytes.data(), bytes.size());
    if (page > 0 && !tiff) return setError(error, "it holds one page only"), PlatformImage();
    codecs::Decoded decoded =
        tiff ? codecs::decodeTiff(bytes.data(), bytes.size(), codecs::ChannelOrder::Rgb, page)
             : codecs::decodeAny(bytes.data(), bytes.size(), codecs::ChannelOrder::Rgb);
    if (decoded.pixels.empty()) return setError(error, decoded.error), PlatformImage();
    const bool jpeg = codecs::isJpegData(bytes.data(), bytes.size());
    PlatformImage image = fromDecoded(decoded.pixels);
    if (image.empty()) return setError(error, "unsupported channel count"), PlatformImage();
    if (jpeg)
        image.setOrientation(orientationFromExif(exifOrientation(bytes.data(), bytes.size())));
    return image;
}

uint32_t pageCountOfFile(const std::string& path, std::string* error) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, kMaxImageFileBytes, bytes, error)) return 0;
    if (!codecs::isTiffData(bytes.data(), bytes.size())) return 1;
    std::string problem;
    const uint32_t pages = codecs::tiffPageCount(bytes.data(), bytes.size(), &problem);
    if (pages == 0) setError(error, problem);
    return pages;
}

bool PlatformImage::writeJpeg(const std::string& path, int quality, std::string* error) const {
    return encodeAndWrite(path, ".jpg", pixelsForEncoder(*this, false),
                          {cv::IMWRITE_JPEG_QUALITY, quality}, error);
}

bool PlatformImage::writePng(const std::string& path, std::string* error) const {
    return encodeAndWrite(path, ".png", pixelsForEncoder(*this, true), {}, error);
}

}  // namespace paperon::platform
