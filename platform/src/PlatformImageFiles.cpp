// Reading platform images from PNG, JPEG and TIFF files, and writing them as PNG and JPEG.
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "codecs/ImageCodecs.h"
#include "platform/Codecs.h"
#include "platform/Files.h"
#include "platform/PlatformImage.h"

namespace paperon::platform {
namespace {

// Files are read whole into memory, so this limit of 512 MiB also bounds that buffer.
constexpr size_t kMaxImageFileBytes = size_t{512} << 20;

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Decoded pixels (R, G, B order, any depth) as 8-bit pixels.
PlatformImage fromDecoded(cv::Mat decoded) {
    if (decoded.depth() != CV_8U) {
        // Dividing by 257 maps the 16-bit range exactly onto 8 bits, because 65535 = 255 * 257; a
        // mid value of 32896 becomes 128.
        double scale = decoded.depth() == CV_16U ? 1.0 / 257.0 : 1.0;
        decoded.convertTo(decoded, CV_MAKETYPE(CV_8U, decoded.channels()), scale);
    }
    switch (decoded.channels()) {
        case 1:
            return PlatformImage(decoded, ColorModel::Monochrome);
        case 3:
        case 4:
            return PlatformImage(decoded, ColorModel::RGB);
        // Other channel counts give an empty image, which ImageFilePages::read reports as an
        // error.
        default:
            return PlatformImage();
    }
}

// Upright pixels in OpenCV's order for the encoders, alpha dropped where asked.
cv::Mat pixelsForEncoder(const PlatformImage& image, bool keepAlpha) {
    // The encoder receives pixels only, so the orientation has to be applied here or it would be
    // lost. An empty result is passed on for encodeAndWrite to report.
    if (image.empty()) return cv::Mat();
    if (image.colorModel() == ColorModel::Monochrome) return image.uprightPixels();
    cv::Mat out;
    // Four channels alone do not prove there is alpha, as they may be inks; the color model
    // decides, and ink images go through uprightRgb below.
    if (keepAlpha && image.colorModel() == ColorModel::RGB && image.pixels().channels() == 4) {
        cv::cvtColor(image.uprightPixels(), out, cv::COLOR_RGBA2BGRA);
        return out;
    }
    cv::cvtColor(image.uprightRgb(), out, cv::COLOR_RGB2BGR);
    return out;
}

// Encodes completely in memory before touching the disk, so a failed encode leaves an existing
// file at the path as it was.
bool encodeAndWrite(const std::string& path, const std::string& ext, const cv::Mat& pixels,
                    const std::vector<int>& params, std::string* error) {
    if (pixels.empty()) return setError(error, "image has no pixels"), false;
    std::vector<unsigned char> bytes;
    // The encoder can fail by returning false or by throwing a cv::Exception; both become an error
    // text and a false return.
    try {
        if (!codecs::imencode(ext, pixels, bytes, params))
            return setError(error, "image encoder failed: " + codecs::lastImageError()), false;
    } catch (const cv::Exception& e) {
        return setError(error, std::string("image encoder failed: ") + e.what()), false;
    }
    return writeFileAtomically(path, bytes.data(), bytes.size(), error);
}

}  // namespace

// An unreadable file gives Up, which callers cannot tell from a file that is stored upright.
ImageOrientation orientationOfFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, kMaxImageFileBytes, bytes, nullptr)) return ImageOrientation::Up;
    return orientationFromExif(codecs::storedOrientation(bytes.data(), bytes.size()));
}

// The file's content and what was learned on opening it. tiff is built over the bytes buffer and
// declared after it, so it is destroyed first.
struct ImageFilePages::State {
    std::vector<unsigned char> bytes;
    std::string readError;                    // why the file could not be read; "" when it was
    std::unique_ptr<codecs::TiffPages> tiff;  // a TIFF, open from page to page
};

// A failed read does not throw; its reason is kept and handed out by each later call to count or
// read.
ImageFilePages::ImageFilePages(const std::string& path) : state_(std::make_unique<State>()) {
    if (!readWholeFile(path, kMaxImageFileBytes, state_->bytes, &state_->readError)) {
        // A read that fails midway leaves a partly filled buffer behind, which bytes() would
        // otherwise expose.
        state_->bytes.clear();
        // A non-empty readError is what marks the failure for the other methods, so it must hold
        // some text.
        if (state_->readError.empty()) state_->readError = "it cannot be read";
        return;
    }
    // The content decides whether this is a TIFF, not the file name.
    if (codecs::isTiffData(state_->bytes.data(), state_->bytes.size()))
        state_->tiff =
            std::make_unique<codecs::TiffPages>(state_->bytes.data(), state_->bytes.size());
}

// Defined here because destroying the unique_ptr needs the complete State type.
ImageFilePages::~ImageFilePages() = default;

const std::vector<unsigned char>& ImageFilePages::bytes() const { return state_->bytes; }

// Returns 0 on failure. A file that is not a TIFF counts as one page without being decoded, so a
// count of 1 does not promise that read will succeed.
uint32_t ImageFilePages::count(std::string* error) {
    if (!state_->readError.empty()) return setError(error, state_->readError), 0;
    if (!state_->tiff) return 1;
    std::string problem;
    const uint32_t pages = state_->tiff->count(&problem);
    if (pages == 0) setError(error, problem);
    return pages;
}

PlatformImage ImageFilePages::read(uint32_t page, std::string* error) {
    if (!state_->readError.empty()) return setError(error, state_->readError), PlatformImage();
    const std::vector<unsigned char>& bytes = state_->bytes;
    // Pages count from zero; page 0 is valid for single-picture formats too.
    if (page > 0 && !state_->tiff)
        return setError(error, "it holds one page only"), PlatformImage();
    // Both paths ask for RGB order because fromDecoded takes the channels as they come and does no
    // swapping.
    codecs::Decoded decoded =
        state_->tiff ? state_->tiff->decode(page, codecs::ChannelOrder::Rgb)
                     : codecs::decodeAny(bytes.data(), bytes.size(), codecs::ChannelOrder::Rgb);
    if (decoded.pixels.empty()) return setError(error, decoded.error), PlatformImage();
    PlatformImage image = fromDecoded(decoded.pixels);
    if (image.empty()) return setError(error, "unsupported channel count"), PlatformImage();
    // A TIFF's Orientation tag holds the values of the EXIF one, and means the same.
    image.setOrientation(orientationFromExif(decoded.orientation));
    return image;
}

PlatformImage PlatformImage::readFile(const std::string& path, std::string* error) {
    return readFile(path, 0, error);
}

PlatformImage PlatformImage::readFile(const std::string& path, uint32_t page, std::string* error) {
    // Loads the file anew on each call; to go through several pages, keep one ImageFilePages and
    // call read on it.
    return ImageFilePages(path).read(page, error);
}

uint32_t pageCountOfFile(const std::string& path, std::string* error) {
    return ImageFilePages(path).count(error);
}

bool PlatformImage::writeJpeg(const std::string& path, int quality, std::string* error) const {
    // JPEG has no alpha channel, so it is dropped here, whereas writePng keeps it.
    return encodeAndWrite(path, ".jpg", pixelsForEncoder(*this, false),
                          {cv::IMWRITE_JPEG_QUALITY, quality}, error);
}

bool PlatformImage::writePng(const std::string& path, std::string* error) const {
    return encodeAndWrite(path, ".png", pixelsForEncoder(*this, true), {}, error);
}

}  // namespace paperon::platform
