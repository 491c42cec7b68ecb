#include "photo_input.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "common/Exception.h"
#include "common/OpenCVImage.h"
#include "file_checks.h"
#include "platform/Codecs.h"
#include "platform/PlatformImage.h"
#include "raster_reader.h"

namespace paperon::tools {
namespace {

using Kelvane::Mobile::Image;

// PNM by its first bytes: "P1" to "P6".
bool isPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6';
}

// As the image model reads a PNG of the same samples: 16-bit samples stay
// 16-bit, and grey holding only black and white is bitonal.
std::shared_ptr<Image> readPnm(const std::string& path, std::string* error) {
    Raster raster;
    if (std::string problem = ReadRaster(path, &raster); !problem.empty()) {
        *error = problem;
        return nullptr;
    }
    const int type =
        CV_MAKETYPE(raster.depth == 16 ? CV_16U : CV_8U, static_cast<int>(raster.channels));
    cv::Mat view(static_cast<int>(raster.height), static_cast<int>(raster.width), type,
                 const_cast<unsigned char*>(raster.row(0)), raster.rowBytes());
    cv::Mat pixels = view.clone();
    auto colorspace = Kelvane::Mobile::Colorspace::Unknown;
    if (pixels.type() == CV_8UC1 && cv::countNonZero((pixels != 0) & (pixels != 255)) == 0)
        colorspace = Kelvane::Mobile::Colorspace::Bitonal;
    return std::make_shared<Kelvane::Mobile::detail::OpenCVImage>(pixels, colorspace);
}

bool sideways(platform::ImageOrientation orientation) {
    using platform::ImageOrientation;
    return orientation == ImageOrientation::Left || orientation == ImageOrientation::Right ||
           orientation == ImageOrientation::LeftMirrored ||
           orientation == ImageOrientation::RightMirrored;
}

// The picture as a gallery shows it: the image model keeps a JPEG's stored
// pixels, the platform image (and so `scan`) turns them by the EXIF tag.
std::shared_ptr<Image> upright(std::shared_ptr<Image> image, const std::string& path) {
    const platform::ImageOrientation orientation = platform::orientationOfFile(path);
    if (orientation == platform::ImageOrientation::Up) return image;
    const int channels = image->channels();
    const int depth = image->bitsPerPixel() / 8 / std::max(channels, 1) == 2 ? CV_16U : CV_8U;
    cv::Mat stored(image->height(), image->width(), CV_MAKETYPE(depth, channels),
                   const_cast<unsigned char*>(image->data()), image->rowStride());
    const auto model = channels == 1 ? platform::ColorModel::Monochrome : platform::ColorModel::RGB;
    cv::Mat turned = platform::PlatformImage(stored, model, orientation).uprightPixels().clone();
    auto [horizontal, vertical] = image->resolution();
    auto result =
        std::make_shared<Kelvane::Mobile::detail::OpenCVImage>(turned, image->colorspace());
    if (sideways(orientation)) std::swap(horizontal, vertical);
    result->setResolution(horizontal, vertical);
    return result;
}

}  // namespace

std::shared_ptr<Image> ReadPhoto(const std::string& path, std::string* error) {
    if (std::string problem = InputProblem(path); !problem.empty()) {
        *error = problem;
        return nullptr;
    }
    if (isPnm(path)) return readPnm(path, error);
    // PNG, JPEG and TIFF keep their channels: a 1-bit page stays bitonal.
    std::shared_ptr<Image> image;
    try {
        image = Image::fromFile(path);
    } catch (const std::exception&) {
        image = nullptr;
    }
    if (image) return upright(std::move(image), path);
    const std::string reason = platform::codecs::lastImageError();
    const bool unknown = reason.empty() || reason.rfind("not a ", 0) == 0;
    *error = path +
             (unknown ? " is not a PNG, JPEG, TIFF or PNM image that can be read" : ": " + reason);
    return nullptr;
}

}  // namespace paperon::tools
