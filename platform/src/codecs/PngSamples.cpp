// PNG files decoded through libpng to plain samples.
#include <png.h>

#include <bit>
#include <cstring>
#include <optional>

#include "platform/ImageSamples.h"

namespace paperon::platform::samples {
namespace {

// Ancillary chunks (text, profiles) above this are refused before they are allocated.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{16} << 20;
// Deflate expands at most about 1032 times: a picture larger than that of its image data lies.
constexpr uint64_t kMaxInflation = 1100;
// What the zlib header and a last short block may add beyond that.
constexpr uint64_t kInflationSlack = 65536;

struct Source {
    const unsigned char* data;
    size_t size;
    size_t at = 0;
};

struct Failure {
    std::string text;
    std::string headerWarning;  // what libpng found wrong in the header before refusing it
};

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    failure->text = message;
    // libpng tells which header value is wrong in a warning, then refuses with a bare phrase.
    if (failure->text == "Invalid IHDR data" && !failure->headerWarning.empty())
        failure->text += " (" + failure->headerWarning + ")";
    png_longjmp(png, 1);
}

// Other warnings concern chunks that are skipped; the picture is still whole.
void onWarning(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    if (std::strstr(message, "IHDR") && failure->headerWarning.empty())
        failure->headerWarning = message;
}

void readFrom(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->size - source->at < length) png_error(png, "the file ends early");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

// The bytes the image data must inflate to: every row, before its filter byte. An interlaced
// picture takes a little more; this is the least any picture of the header needs.
uint64_t leastInflatedBytes(png_structp png, png_infop info) {
    const uint64_t bitsPerPixel =
        uint64_t{png_get_channels(png, info)} * png_get_bit_depth(png, info);
    const uint64_t rowBytes = (uint64_t{png_get_image_width(png, info)} * bitsPerPixel + 7) / 8;
    return rowBytes * png_get_image_height(png, info);
}

void keepProfile(png_structp png, png_infop info, std::vector<unsigned char>* profile) {
    png_charp name = nullptr;
    png_bytep bytes = nullptr;
    png_uint_32 length = 0;
    int compression = 0;
    if (profile && png_get_iCCP(png, info, &name, &compression, &bytes, &length) == PNG_INFO_iCCP &&
        bytes && length > 0)
        profile->assign(bytes, bytes + length);
}

void requestTransforms(png_structp png, png_infop info, const SampleRequest& request) {
    const int type = png_get_color_type(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png);
    if (!request.keepAlpha)
        png_set_strip_alpha(png);
    else if (!(type & PNG_COLOR_MASK_COLOR) && alpha)
        png_set_gray_to_rgb(png);
    if (request.bgr) png_set_bgr(png);
    if (png_get_bit_depth(png, info) == 16 && std::endian::native == std::endian::little)
        png_set_swap(png);
    png_set_interlace_handling(png);
}

// The parts that longjmp may leave hold no object with a destructor.
bool readLayout(png_structp png, png_infop info, Source* source, uint64_t imageDataBytes,
                const SampleRequest& request, SampleLayout* layout) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, readFrom);
    png_read_info(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    // Checked before png_read_update_info, which allocates the rows the header declares.
    if (uint64_t{layout->width} * layout->height > kMaxSamplePixels)
        png_error(png, "the picture has more pixels than can be decoded");
    if (leastInflatedBytes(png, info) > kMaxInflation * imageDataBytes + kInflationSlack)
        png_error(png, "the picture is larger than its image data can hold");
    keepProfile(png, info, request.iccProfile);
    requestTransforms(png, info, request);
    png_read_update_info(png, info);
    layout->channels = png_get_channels(png, info);
    layout->depth = png_get_bit_depth(png, info);
    if (layout->channels < 1 || layout->channels > 4 ||
        (layout->depth != 8 && layout->depth != 16) ||
        png_get_rowbytes(png, info) != layout->rowBytes())
        png_error(png, "unsupported sample layout");
    return true;
}

bool readRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

bool readSamples(png_structp png, png_infop info, Source* source, uint64_t imageDataBytes,
                 const SampleRequest& request, SampleAnswer* answer, Failure* failure) {
    if (!readLayout(png, info, source, imageDataBytes, request, &answer->layout)) return false;
    const SampleLayout& layout = answer->layout;
    unsigned char* samples = request.allocate(request.user, layout);
    if (!samples) {
        failure->text = "out of memory";
        return false;
    }
    std::vector<png_bytep> rows(layout.height);
    for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = samples + y * layout.rowBytes();
    return readRows(png, rows.data());
}

// Every chunk must lie within the file before libpng sees it: libpng allocates a chunk's
// declared length before reading it. Answers the bytes of image data (IDAT) in all, or
// nothing when a chunk runs past the end.
std::optional<uint64_t> imageDataBytes(const unsigned char* data, size_t size) {
    uint64_t total = 0;
    size_t at = 8;
    // A chunk's length and type are all libpng reads before allocating: a header whose CRC is
    // cut off is checked as well.
    while (size - at >= 8) {
        const uint64_t length =
            uint64_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
        if (size - at < 12 || length > size - at - 12) return std::nullopt;
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) total += length;
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += 12 + length;
        if (end) break;
    }
    return total;  // a file cut between chunks ends early, as libpng says
}

}  // namespace

bool isPngSamples(const unsigned char* data, size_t size) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

SampleAnswer decodePngSamples(const unsigned char* data, size_t size,
                              const SampleRequest& request) {
    SampleAnswer answer;
    const std::optional<uint64_t> compressed =
        isPngSamples(data, size) ? imageDataBytes(data, size) : std::nullopt;
    if (!compressed) {
        answer.error = isPngSamples(data, size)
                           ? "bad PNG data: a chunk runs past the end of the file"
                           : "bad PNG data: no PNG signature";
        return answer;
    }
    Failure failure;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        answer.error = "out of memory";
        return answer;
    }
    // libpng's own limits on width and height (a million each) stay as they are.
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    Source source{data, size};
    if (!readSamples(png, info, &source, *compressed, request, &answer, &failure))
        answer.error =
            failure.text == "out of memory" ? failure.text : "bad PNG data: " + failure.text;
    png_destroy_read_struct(&png, &info, nullptr);
    return answer;
}

}  // namespace paperon::platform::samples
