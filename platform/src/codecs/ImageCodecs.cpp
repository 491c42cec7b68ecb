// OpenCV's image-file functions, answered by the system's own codecs: the format is told by
// the data's first bytes when reading and by the extension when writing.
#include "codecs/ImageCodecs.h"

#include <algorithm>
#include <cctype>
#include <opencv2/imgproc.hpp>

#include "ExifOrientation.h"
#include "platform/Codecs.h"
#include "platform/Files.h"
#include "platform/PlatformImage.h"

namespace paperon::platform::codecs {
namespace {

// Applies to files read by imread; bytes passed straight to imdecode are not measured against it.
constexpr size_t kMaxImageFileBytes = size_t{512} << 20;

// Kept per thread, so the reason must be fetched on the thread whose call failed. A successful
// imdecode or imencode clears it.
thread_local std::string lastError;

}  // namespace

const char* const kUnknownFormat = "not a PNG, JPEG, TIFF or PNM file";

namespace {

cv::Mat failed(const std::string& reason) {
    lastError = reason;
    return cv::Mat();
}

// IMREAD_UNCHANGED is -1, with all bits set, so negative flags must be ruled out before single
// bits are tested. IMREAD_REDUCED_COLOR_4 is 33, which contains the grey flag's 32 and gives 4.
int scaleOf(int flags) {
    if (flags < 0) return 1;
    // The reduced flags are the grey ones' bit, with the colour bit beside it or not.
    if (flags & cv::IMREAD_REDUCED_GRAYSCALE_8) return 8;
    if (flags & cv::IMREAD_REDUCED_GRAYSCALE_4) return 4;
    if (flags & cv::IMREAD_REDUCED_GRAYSCALE_2) return 2;
    return 1;
}

// The decoded pixels in the form the flags ask for, as OpenCV gives them.
cv::Mat asRequested(cv::Mat pixels, int flags) {
    // This is the one case in which alpha survives: the branches below turn four channels into
    // three or one.
    if (flags == cv::IMREAD_UNCHANGED) return pixels;
    // With the offset, 511 becomes 1.497 and rounds to 1, its high byte, while 512 becomes 1.501
    // and rounds to 2.
    if (!(flags & cv::IMREAD_ANYDEPTH) && pixels.depth() != CV_8U)
        // The high byte, as libpng and libtiff give it (the offset keeps rounding from adding one).
        pixels.convertTo(pixels, CV_MAKETYPE(CV_8U, pixels.channels()), 1.0 / 256.0, -0.499);
    const int channels = pixels.channels();
    if (flags & cv::IMREAD_COLOR) {
        if (channels == 1) cv::cvtColor(pixels, pixels, cv::COLOR_GRAY2BGR);
        if (channels == 4) cv::cvtColor(pixels, pixels, cv::COLOR_BGRA2BGR);
    } else if (flags & cv::IMREAD_ANYCOLOR) {
        if (channels == 4) cv::cvtColor(pixels, pixels, cv::COLOR_BGRA2BGR);
    } else if (channels > 1) {
        cv::cvtColor(pixels, pixels, channels == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    }
    return pixels;
}

// Adds a missing dot as well, so "PNG" and ".png" both give ".png"; an empty extension stays
// empty.
std::string lowerExtension(const std::string& extension) {
    std::string lower = extension;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!lower.empty() && lower[0] != '.') lower.insert(lower.begin(), '.');
    return lower;
}

}  // namespace

// The list is flat: key, value, key, value. The first match wins, and a last key without a value
// is ignored.
int paramOf(const std::vector<int>& params, int key, int fallback) {
    for (size_t i = 0; i + 1 < params.size(); i += 2)
        if (params[i] == key) return params[i + 1];
    return fallback;
}

std::string lastImageError() { return lastError; }

namespace {

// The sample decoder calls this once it knows the layout; user is the matrix that decodeToMatrix
// put in the request. Depths other than 16 get 8-bit storage.
unsigned char* allocateMatrix(void* user, const samples::SampleLayout& layout) {
    auto* pixels = static_cast<cv::Mat*>(user);
    pixels->create(
        static_cast<int>(layout.height), static_cast<int>(layout.width),
        CV_MAKETYPE(layout.depth == 16 ? CV_16U : CV_8U, static_cast<int>(layout.channels)));
    return pixels->data;
}

}  // namespace

Decoded decodeToMatrix(samples::SampleAnswer (*decode)(const unsigned char*, size_t,
                                                       const samples::SampleRequest&),
                       const unsigned char* data, size_t size, ChannelOrder order) {
    Decoded decoded;
    samples::SampleRequest request;
    request.bgr = order == ChannelOrder::Bgr;
    request.allocate = allocateMatrix;  // the samples go straight into the caller's matrix
    request.user = &decoded.pixels;
    samples::SampleAnswer answer = decode(data, size, request);
    // An error may come after the matrix was allocated, so it is released: callers take empty
    // pixels as the sign of failure.
    if (!answer.error.empty()) {
        decoded.pixels.release();
        decoded.error = answer.error;
    }
    return decoded;
}

// For a JPEG, a result below 1 is raised to 1, so that it counts as upright.
int storedOrientation(const unsigned char* data, size_t size) {
    if (isJpegData(data, size)) return std::max(1, exifOrientation(data, size));
    if (isTiffData(data, size)) return TiffPages(data, size).orientation(0);
    return 1;
}

// Decodes at full size and in colour, and leaves any turning to the caller, who finds the stored
// orientation in the result.
Decoded decodeAny(const unsigned char* data, size_t size, ChannelOrder order) {
    if (size == 0) return Decoded{cv::Mat(), "no image data"};
    if (isJpegData(data, size)) return decodeJpeg(data, size, 1, false, order);
    if (isPngData(data, size)) return decodePng(data, size, order);
    if (isTiffData(data, size)) return decodeTiff(data, size, order);
    if (isPnmData(data, size)) return decodePnm(data, size, order);
    return Decoded{cv::Mat(), kUnknownFormat};
}

// The data's first bytes choose the decoder. The pixels are then shrunk, brought to the requested
// depth and channels, and turned upright, in that order. Failure gives an empty matrix and leaves
// the reason for lastImageError().
cv::Mat imdecode(cv::InputArray bytes, int flags) {
    const cv::Mat data = bytes.getMat();
    if (data.empty() || data.depth() != CV_8U) return failed("no image data");
    // The decoders take one pointer and a length, so a matrix with gaps between its rows is copied
    // first. begin points into this matrix, which must live until decoding ends.
    const cv::Mat contiguous = data.isContinuous() ? data : data.clone();
    const auto* begin = contiguous.ptr<unsigned char>();
    const size_t size = contiguous.total() * contiguous.elemSize();
    const int scale = scaleOf(flags);
    Decoded decoded;
    const bool jpeg = isJpegData(begin, size);
    // The JPEG decoder shrinks and drops colour itself, which spares work on pixels that would be
    // thrown away. Grey is asked for when neither colour flag is set: IMREAD_REDUCED_GRAYSCALE_2
    // is 16, giving scale 2 and grey.
    if (jpeg)
        decoded = decodeJpeg(begin, size, scale,
                             flags >= 0 && !(flags & (cv::IMREAD_COLOR | cv::IMREAD_ANYCOLOR)));
    else if (isPngData(begin, size))
        decoded = decodePng(begin, size);
    else if (isTiffData(begin, size))
        decoded = decodeTiff(begin, size);
    else if (isPnmData(begin, size))
        decoded = decodePnm(begin, size);
    else
        return failed(kUnknownFormat);
    if (decoded.pixels.empty()) return failed(decoded.error);
    cv::Mat pixels = decoded.pixels;
    // A JPEG was already shrunk by its decoder. Each side stays at least one pixel: 5 x 1 at scale
    // 4 gives 1 x 1.
    if (scale > 1 && !jpeg)
        cv::resize(pixels, pixels,
                   cv::Size(std::max(1, pixels.cols / scale), std::max(1, pixels.rows / scale)), 0,
                   0, cv::INTER_AREA);
    pixels = asRequested(pixels, flags);
    // When this is true, asRequested has left one or three channels, the two cases the colour
    // model below tells apart.
    const bool turn = flags != cv::IMREAD_UNCHANGED && !(flags & cv::IMREAD_IGNORE_ORIENTATION);
    if (turn && decoded.orientation > 1)
        pixels =
            PlatformImage(pixels, pixels.channels() == 1 ? ColorModel::Monochrome : ColorModel::RGB,
                          orientationFromExif(decoded.orientation))
                .uprightPixels();
    lastError.clear();
    return pixels;
}

cv::Mat imread(const std::string& path, int flags) {
    std::vector<unsigned char> bytes;
    std::string error;
    if (!readWholeFile(path, kMaxImageFileBytes, bytes, &error)) return failed(error);
    return codecs::imdecode(bytes, flags);
}

// Returns false with the reason in lastImageError() when the image is empty or the encoder refuses
// it, but throws for an unknown extension. The empty image is tested first, so it does not throw
// even then.
bool imencode(const std::string& extension, cv::InputArray image, std::vector<uchar>& bytes,
              const std::vector<int>& params) {
    const std::string ext = lowerExtension(extension);
    const bool eightBitOnly =
        ext == ".jpg" || ext == ".jpeg" || ext == ".pbm" || ext == ".pgm" || ext == ".ppm";
    // This header shares the caller's samples. The conversions below change the matrix type and so
    // write to new storage, leaving the caller's image alone.
    cv::Mat pixels = image.getMat();
    // As OpenCV does: samples a format cannot hold are converted, not refused.
    if (!pixels.empty() && pixels.depth() != CV_8U && (eightBitOnly || pixels.depth() != CV_16U))
        pixels.convertTo(pixels, CV_MAKETYPE(CV_8U, pixels.channels()));
    // Alpha is dropped, not blended with a background.
    if (eightBitOnly && pixels.channels() == 4) cv::cvtColor(pixels, pixels, cv::COLOR_BGRA2BGR);
    std::string error;
    bool encoded = false;
    if (pixels.empty()) {
        error = "the image has no pixels";
    } else if (ext == ".png") {
        encoded = encodePng(pixels, params, bytes, error);
    } else if (ext == ".jpg" || ext == ".jpeg") {
        encoded = encodeJpeg(pixels, params, bytes, error);
    } else if (ext == ".tif" || ext == ".tiff") {
        encoded = encodeTiff(pixels, params, bytes, error);
    } else if (ext == ".pbm" || ext == ".pgm" || ext == ".ppm") {
        encoded = encodePnm(ext, pixels, bytes, error);
    } else {
        // As OpenCV does for a format it has no writer for.
        CV_Error(cv::Error::StsError, "could not find a writer for the specified extension");
    }
    lastError = encoded ? std::string() : error;
    return encoded;
}

bool imwrite(const std::string& path, cv::InputArray image, const std::vector<int>& params) {
    // A dot counts when it comes after the last slash: "scans.d/page" has no extension, while
    // "scans.d/page.tif" gives ".tif".
    const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? ""
                                                                                : path.substr(dot);
    std::vector<unsigned char> bytes;
    // Encoding finishes in memory before the file is touched, so a refused image leaves an
    // existing file as it was. The call is qualified because the cv argument would also bring in
    // cv::imencode wherever that is declared.
    if (!codecs::imencode(extension, image, bytes, params)) return false;
    std::string error;
    if (writeFileAtomically(path, bytes.data(), bytes.size(), &error)) return true;
    // The successful imencode cleared the error, so the write's own reason has to be stored here.
    lastError = error;
    return false;
}

}  // namespace paperon::platform::codecs
