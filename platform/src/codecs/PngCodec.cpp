// PNG files through libpng: written here, read through the sample decoder.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <opencv2/imgcodecs.hpp>

#include "codecs/ImageCodecs.h"

namespace paperon::platform::codecs {
namespace {

// Encodes matrices as PNG into a byte vector through libpng, and hands recognition and decoding to
// the shared sample decoder. encodePng checks the layout and owns the libpng structures, while
// writePixels makes the calls that produce output. The bytes reach the caller's vector through
// appendTo. An error jumps from onError back into writePixels, which returns false, and its text
// reaches encodePng through the Failure.
struct Failure {
    std::string text;
};

// libpng must not get control back after an error, so this jumps to the setjmp in writePixels. The
// message is copied first, because encodePng reads it after the jump.
[[noreturn]] void onError(png_structp png, png_const_charp message) {
    static_cast<Failure*>(png_get_error_ptr(png))->text = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void appendTo(png_structp png, png_bytep in, png_size_t length) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), in, in + length);
}

void flushNothing(png_structp) {}

bool littleEndian() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// bilevel: one 8-bit channel written one bit a sample, a sample other than 0 being white.
bool writePixels(png_structp png, png_infop info, const cv::Mat& pixels, int level, bool bilevel,
                 std::vector<unsigned char>* bytes) {
    // An error in the libpng calls below comes back here with a value other than 0. The matrix and
    // the vector belong to the caller, so the jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, bytes, appendTo, flushNothing);
    // Indexed by channel count: 3 channels give PNG_COLOR_TYPE_RGB. Entry 0 is a filler, as
    // encodePng admits 1 to 4 channels.
    static const int kTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                 PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    const int depth = bilevel ? 1 : pixels.depth() == CV_16U ? 16 : 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.cols),
                 static_cast<png_uint_32>(pixels.rows), depth, kTypes[pixels.channels()],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast by default, as the pages are written again and again while a document is edited.
    if (level >= 0 && level <= 9) {
        png_set_compression_level(png, level);
    } else {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_level(png, 1);
    }
    png_write_info(png, info);
    // These transforms describe the rows passed in, not the header: packing takes one byte a
    // sample, and colour arrives blue first.
    if (bilevel) png_set_packing(png);
    if (pixels.channels() >= 3) png_set_bgr(png);
    // PNG stores 16-bit samples high byte first.
    if (depth == 16 && littleEndian()) png_set_swap(png);
    for (int y = 0; y < pixels.rows; ++y) png_write_row(png, pixels.ptr(y));
    png_write_end(png, info);
    return true;
}

}  // namespace

bool isPngData(const unsigned char* data, size_t size) { return samples::isPngSamples(data, size); }

Decoded decodePng(const unsigned char* data, size_t size, ChannelOrder order) {
    return decodeToMatrix(samples::decodePngSamples, data, size, order);
}

bool encodePng(const cv::Mat& pixels, const std::vector<int>& params,
               std::vector<unsigned char>& bytes, std::string& error) {
    if (pixels.channels() < 1 || pixels.channels() > 4 ||
        (pixels.depth() != CV_8U && pixels.depth() != CV_16U)) {
        error = "PNG holds 8- or 16-bit samples of 1 to 4 channels";
        return false;
    }
    Failure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    bytes.clear();
    const cv::Mat contiguous = pixels.isContinuous() ? pixels : pixels.clone();
    const bool bilevel = paramOf(params, cv::IMWRITE_PNG_BILEVEL, 0) != 0 &&
                         pixels.channels() == 1 && pixels.depth() == CV_8U;
    // A missing compression parameter becomes -1, which selects the fast settings in writePixels.
    bool written = writePixels(png, info, contiguous,
                               paramOf(params, cv::IMWRITE_PNG_COMPRESSION, -1), bilevel, &bytes);
    // Reached after success and failure alike; the error text lives in failure, so it outlasts the
    // structures.
    png_destroy_write_struct(&png, &info);
    if (!written) error = "PNG encoder failed: " + failure.text;
    return written;
}

}  // namespace paperon::platform::codecs
