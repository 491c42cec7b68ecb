#include "photo_input.h"

#include <cstring>
#include <fstream>
#include <opencv2/imgproc.hpp>

#include "common/Exception.h"
#include "common/OpenCVImage.h"
#include "file_checks.h"
#include "platform/Codecs.h"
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
    if (image) return image;
    const std::string reason = platform::codecs::lastImageError();
    const bool unknown = reason.empty() || reason.rfind("not a ", 0) == 0;
    *error = path +
             (unknown ? " is not a PNG, JPEG, TIFF or PNM image that can be read" : ": " + reason);
    return nullptr;
}

}  // namespace paperon::tools
