#include "photo_input.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "commands.h"
#include "common/Exception.h"
#include "common/ImageFileFacts.h"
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

// A stated dpi as a person writes it: at most two decimals, no trailing zeros.
std::string dpiText(double dpi) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", dpi);
    std::string written = text;
    written.erase(written.find_last_not_of('0') + 1);
    if (written.back() == '.') written.pop_back();
    return written;
}

// Once per picture: the resolution its file states that is not taken, and the one used.
void warnOfResolution(const std::string& label, const Kelvane::Mobile::ImageFileFacts& facts,
                      std::pair<int, int> used) {
    if (!facts.resolutionOutOfRange) return;
    const auto [horizontal, vertical] = *facts.resolutionOutOfRange;
    warn(label + " states " + dpiText(horizontal) + " x " + dpiText(vertical) +
         " dpi, outside the " + std::to_string(Kelvane::Mobile::kMinStatedDpi) + " to " +
         std::to_string(Kelvane::Mobile::kMaxStatedDpi) + " dpi taken; " +
         std::to_string(used.first) + " x " + std::to_string(used.second) + " dpi is used instead");
}

// Straight alpha over white paper: what a viewer shows of a picture with transparent parts.
cv::Mat laidOnWhite(cv::Mat const& rgba) {
    cv::Mat rgb(rgba.size(), CV_8UC3);
    for (int y = 0; y < rgba.rows; ++y) {
        const auto* from = rgba.ptr<cv::Vec4b>(y);
        auto* to = rgb.ptr<cv::Vec3b>(y);
        for (int x = 0; x < rgba.cols; ++x) {
            const int alpha = from[x][3];
            for (int c = 0; c < 3; ++c)
                to[x][c] = static_cast<unsigned char>(
                    (from[x][c] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
    return rgb;
}

}  // namespace

int PhotoPageCount(const std::string& path, std::string* error) {
    if (std::string problem = InputProblem(path); !problem.empty()) {
        *error = problem;
        return 0;
    }
    const uint32_t pages = platform::pageCountOfFile(path, error);
    return static_cast<int>(std::min<uint32_t>(pages, INT32_MAX));
}

std::string PhotoPageName(const std::string& path, int page, int pages) {
    if (pages <= 1) return path;
    return path + ", page " + std::to_string(page + 1) + " of " + std::to_string(pages);
}

ScanPhoto::ScanPhoto(std::string path) : path_(std::move(path)) {}

ScanPhoto::~ScanPhoto() = default;

int ScanPhoto::pages(std::string* error) {
    if (std::string problem = InputProblem(path_); !problem.empty()) {
        *error = problem;
        return 0;
    }
    file_ = std::make_unique<platform::ImageFilePages>(path_);
    const uint32_t pages = file_->count(error);
    pages_ = static_cast<int>(std::min<uint32_t>(pages, INT32_MAX));
    if (pages_ == 0) file_.reset();
    return pages_;
}

platform::PlatformImage ScanPhoto::read(int page, std::string* error) {
    if (!file_ || page < 0 || page >= pages_) {
        *error = "it holds no page " + std::to_string(page + 1);
        return platform::PlatformImage();
    }
    const std::vector<unsigned char>& bytes = file_->bytes();
    // A photo whose data ends early would become a smeared page: it is refused.
    Kelvane::Mobile::ImageFileFacts facts =
        Kelvane::Mobile::imageFileFacts(bytes.data(), bytes.size(), page, &walk_);
    if (facts.truncated) {
        *error = "the JPEG data ends early (a truncated or damaged file)";
        return platform::PlatformImage();
    }
    platform::PlatformImage photo = file_->read(static_cast<uint32_t>(page), error);
    // The file's bytes are not held while its last page is processed.
    if (page + 1 == pages_) file_.reset();
    if (photo.empty()) {
        if (error->empty()) *error = "not a readable image file";
        return photo;
    }
    if (photo.colorModel() == platform::ColorModel::RGB && photo.pixels().channels() == 4)
        photo = platform::PlatformImage(laidOnWhite(photo.pixels()), platform::ColorModel::RGB,
                                        photo.orientation());
    // A black-and-white scan (a 1-bit TIFF) stays bitonal, as the image
    // model reads it: its page is then coded as a mask alone.
    cv::Mat const& pixels = photo.pixels();
    if (pixels.type() == CV_8UC1 && cv::countNonZero((pixels != 0) & (pixels != 255)) == 0)
        photo.setColorspace(static_cast<int32_t>(Kelvane::Mobile::Colorspace::Bitonal));
    // A resolution the file states gives the page its physical size; it is
    // stated for the stored rows and columns, which a quarter turn swaps.
    if (facts.resolution) {
        auto [horizontal, vertical] = *facts.resolution;
        if (sideways(photo.orientation())) std::swap(horizontal, vertical);
        photo.setDpi(horizontal, vertical);
    }
    warnOfResolution(PhotoPageName(path_, page, pages_), facts,
                     {photo.metaData().horizontalDpi, photo.metaData().verticalDpi});
    return photo;
}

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
    if (image) {
        warnOfResolution(path, Kelvane::Mobile::imageFileFactsOf(path), image->resolution());
        return upright(std::move(image), path);
    }
    const std::string reason = platform::codecs::lastImageError();
    const bool unknown = reason.empty() || reason.rfind("not a ", 0) == 0;
    *error = path +
             (unknown ? " is not a PNG, JPEG, TIFF or PNM image that can be read" : ": " + reason);
    return nullptr;
}

}  // namespace paperon::tools
