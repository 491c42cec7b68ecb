// PNG files through libpng.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <opencv2/imgcodecs.hpp>

#include "codecs/ImageCodecs.h"

namespace paperon::platform::codecs {
namespace {

// Ancillary chunks (text, profiles) above this are refused before they are allocated.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{16} << 20;
// Deflate expands at most about 1032 times: a picture larger than that of its file lies.
constexpr uint64_t kMaxInflation = 1100;

struct Source {
    const unsigned char* data;
    size_t size;
    size_t at = 0;
};

struct Failure {
    std::string text;
};

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    static_cast<Failure*>(png_get_error_ptr(png))->text = message;
    png_longjmp(png, 1);
}

// Warnings concern chunks that are skipped; the picture is still whole.
void onWarning(png_structp, png_const_charp) {}

void readFrom(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->size - source->at < length) png_error(png, "the file ends early");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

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

struct Layout {
    png_uint_32 width = 0, height = 0;
    int channels = 0, bits = 0;
};

// The parts that longjmp may leave hold no object with a destructor.
bool readLayout(png_structp png, png_infop info, Source* source, ChannelOrder order,
                Layout* layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, readFrom);
    png_read_info(png, info);
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &layout->width, &layout->height, &depth, &type, nullptr, nullptr,
                 nullptr);
    // The rows as stored, before low bit depths are widened to bytes: what the data inflates to.
    const uint64_t storedBytes = (uint64_t{png_get_rowbytes(png, info)} + 1) * layout->height;
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    if (!(type & PNG_COLOR_MASK_COLOR) && alpha) png_set_gray_to_rgb(png);
    if (order == ChannelOrder::Bgr) png_set_bgr(png);
    if (depth == 16 && littleEndian()) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    layout->channels = png_get_channels(png, info);
    layout->bits = png_get_bit_depth(png, info);
    if (uint64_t{layout->width} * layout->height > kMaxDecodedPixels ||
        storedBytes > kMaxInflation * source->size + 65536)
        png_error(png, "the picture is larger than its data can hold");
    if (layout->channels < 1 || layout->channels > 4 || (layout->bits != 8 && layout->bits != 16))
        png_error(png, "unsupported sample layout");
    return true;
}

bool readRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

bool readPixels(png_structp png, png_infop info, Source* source, ChannelOrder order,
                cv::Mat* pixels) {
    Layout layout;
    if (!readLayout(png, info, source, order, &layout)) return false;
    cv::Mat decoded(static_cast<int>(layout.height), static_cast<int>(layout.width),
                    CV_MAKETYPE(layout.bits == 16 ? CV_16U : CV_8U, layout.channels));
    std::vector<png_bytep> rows(layout.height);
    for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = decoded.ptr(static_cast<int>(y));
    if (!readRows(png, rows.data())) return false;
    *pixels = decoded;
    return true;
}

// bilevel: one 8-bit channel written one bit a sample, a sample other than 0 being white.
bool writePixels(png_structp png, png_infop info, const cv::Mat& pixels, int level, bool bilevel,
                 std::vector<unsigned char>* bytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, bytes, appendTo, flushNothing);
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
    if (bilevel) png_set_packing(png);
    if (pixels.channels() >= 3) png_set_bgr(png);
    if (depth == 16 && littleEndian()) png_set_swap(png);
    for (int y = 0; y < pixels.rows; ++y) png_write_row(png, pixels.ptr(y));
    png_write_end(png, info);
    return true;
}

// Every chunk must lie within the file before libpng sees it: libpng allocates a chunk's
// declared length before reading it.
bool chunksFit(const unsigned char* data, size_t size) {
    size_t at = 8;
    while (size - at >= 12) {
        const uint64_t length =
            uint64_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
        if (length > size - at - 12) return false;
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += 12 + length;
        if (end) return true;
    }
    return true;  // a file cut between chunks ends early, as libpng says
}

}  // namespace

bool isPngData(const unsigned char* data, size_t size) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

Decoded decodePng(const unsigned char* data, size_t size, ChannelOrder order) {
    Decoded decoded;
    if (!chunksFit(data, size)) {
        decoded.error = "bad PNG data: a chunk runs past the end of the file";
        return decoded;
    }
    Failure failure;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        decoded.error = "out of memory";
        return decoded;
    }
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    Source source{data, size};
    cv::Mat pixels;
    if (readPixels(png, info, &source, order, &pixels))
        decoded.pixels = pixels;
    else
        decoded.error = "bad PNG data: " + failure.text;
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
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
    bool written = writePixels(png, info, contiguous,
                               paramOf(params, cv::IMWRITE_PNG_COMPRESSION, -1), bilevel, &bytes);
    png_destroy_write_struct(&png, &info);
    if (!written) error = "PNG encoder failed: " + failure.text;
    return written;
}

}  // namespace paperon::platform::codecs
