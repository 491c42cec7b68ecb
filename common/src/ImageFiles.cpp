// Loading and saving OpenCVImage files.
#include <cctype>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "common/Exception.h"
#include "common/ImageFileFacts.h"
#include "common/OpenCVImage.h"
#include "platform/Codecs.h"
#include "platform/Files.h"

namespace Kelvane::Mobile::detail {
namespace {

// Larger files are refused before decoding; the decoders also cap the pixel count.
constexpr size_t kMaxImageFileBytes = size_t{512} << 20;

std::string readFailure(std::string const& path) { return "Failed to read image \"" + path + "\""; }

std::string extensionOf(std::string const& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

bool isTiffName(std::string const& extension) {
    std::string lower = extension;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".tif" || lower == ".tiff";
}

bool isPngName(std::string const& extension) {
    std::string lower = extension;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".png";
}

bool holdsAlpha(std::string const& extension) {
    std::string lower = extension;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".png" || lower == ".tif" || lower == ".tiff";
}

}  // namespace

void OpenCVImage::tryLoad(std::string const& path) {
    std::vector<unsigned char> bytes;
    std::string error;
    if (!paperon::platform::readWholeFile(path, kMaxImageFileBytes, bytes, &error)) return;
    // PNG, JPEG and TIFF only: the formats the system writes.
    matrix_ = paperon::platform::codecs::imdecode(bytes, cv::IMREAD_UNCHANGED);
    // A file that states no resolution keeps the image's own.
    if (auto dpi = imageFileFacts(bytes.data(), bytes.size()).resolution) resolution_ = *dpi;
}

void OpenCVImage::loadImage(std::string const& path) {
    try {
        tryLoad(path);
        bool hasPixels = !matrix_.empty();
        if (hasPixels && matrix_.channels() == 4)
            cv::cvtColor(matrix_, matrix_, cv::COLOR_BGRA2RGBA);
        if (hasPixels && matrix_.channels() == 3) cv::cvtColor(matrix_, matrix_, cv::COLOR_BGR2RGB);
    } catch (std::runtime_error const& e) {
        matrix_.release();
        throw IOException(std::string("failed to read image: ") + e.what());
    }
    if (matrix_.empty()) {
        matrix_.release();
        throw IOException(readFailure(path));
    }
    colorspace_ = guessColorspace(matrix_);
    detectBitonal();
}

cv::Mat OpenCVImage::adjustChannelsForStoring() const {
    cv::Mat out;
    if (colorspace_ == Colorspace::RGB)
        cv::cvtColor(matrix_, out, cv::COLOR_RGB2BGR);
    else if (colorspace_ == Colorspace::RGBA)
        cv::cvtColor(matrix_, out, cv::COLOR_RGBA2BGRA);
    else
        out = matrix_;
    return out;
}

// A bitonal image holds only 0 and 255: as PNG it is written one bit a pixel.
// The file carries the image's resolution, so the page keeps its size when
// read back.
void OpenCVImage::save(std::string const& path) const {
    if (path.empty()) throw InvalidArgumentException("empty filename");
    const std::string extension = extensionOf(path);
    // A format without alpha would drop it after the reordering: do both in one pass.
    cv::Mat stored;
    if (colorspace_ == Colorspace::RGBA && matrix_.channels() == 4 && !holdsAlpha(extension))
        cv::cvtColor(matrix_, stored, cv::COLOR_RGBA2BGR);
    else
        stored = adjustChannelsForStoring();
    std::vector<unsigned char> bytes;
    std::vector<int> parameters;
    if (isTiffName(extension))
        parameters = {cv::IMWRITE_TIFF_RESUNIT, 2,
                      cv::IMWRITE_TIFF_XDPI,    resolution_.first,
                      cv::IMWRITE_TIFF_YDPI,    resolution_.second};
    else if (isPngName(extension) && colorspace_ == Colorspace::Bitonal)
        parameters = {cv::IMWRITE_PNG_BILEVEL, 1};
    // An extension with no writer throws cv::Exception; that passes unchanged.
    if (!paperon::platform::codecs::imencode(extension, stored, bytes, parameters))
        throw IOException("Failed to save image: " + paperon::platform::codecs::lastImageError());
    stampResolution(bytes, resolution_.first, resolution_.second);
    std::string error;
    if (!paperon::platform::writeFileAtomically(path, bytes.data(), bytes.size(), &error))
        throw IOException("Failed to save image " + path + ": " + error);
}

}  // namespace Kelvane::Mobile::detail
