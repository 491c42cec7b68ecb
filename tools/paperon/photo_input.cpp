#include "photo_input.h"

#include <cstring>
#include <fstream>
#include <opencv2/imgproc.hpp>

#include "common/Exception.h"
#include "common/OpenCVImage.h"
#include "file_checks.h"
#include "platform/Codecs.h"

namespace paperon::tools {
namespace {

using Kelvane::Mobile::Image;

// TIFF by its first bytes, in either byte order; other formats stay with the
// platform's reader.
bool isTiff(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    if (!in.read(magic, 4)) return false;
    return std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0;
}

std::shared_ptr<Image> readTiff(const std::string& path) {
    cv::Mat pixels = platform::codecs::imread(path, cv::IMREAD_COLOR);
    if (pixels.empty()) return nullptr;
    cv::cvtColor(pixels, pixels, cv::COLOR_BGR2RGB);
    return std::make_shared<Kelvane::Mobile::detail::OpenCVImage>(pixels);
}

}  // namespace

std::shared_ptr<Image> ReadPhoto(const std::string& path, std::string* error) {
    if (std::string problem = InputProblem(path); !problem.empty()) {
        *error = problem;
        return nullptr;
    }
    std::shared_ptr<Image> image;
    try {
        image = isTiff(path) ? readTiff(path) : Image::fromFile(path);
    } catch (const std::exception&) {
        image = nullptr;
    }
    if (!image) *error = path + " is not a PNG, JPEG or TIFF image that can be read";
    return image;
}

}  // namespace paperon::tools
