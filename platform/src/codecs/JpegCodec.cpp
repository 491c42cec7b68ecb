// JPEG files through libjpeg-turbo.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "ExifOrientation.h"
#include "codecs/ImageCodecs.h"

namespace paperon::platform::codecs {
namespace {

// The decoder's working memory beyond the picture itself.
constexpr long kMaxWorkingBytes = 256L << 20;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // A warning that pixels are missing: the data ended, or a marker came before the scan did.
    bool incomplete;
};

[[noreturn]] void onError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings go nowhere but here: standard error is the command's.
void onMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
        if (!errors->incomplete) (*info->err->format_message)(info, errors->message);
        errors->incomplete = true;
    }
}

void initErrors(ErrorManager* errors) {
    jpeg_std_error(&errors->base);
    errors->base.error_exit = onError;
    errors->base.emit_message = onMessage;
    errors->message[0] = '\0';
    errors->incomplete = false;
}

// Adobe's CMYK is stored inverted: each colour is the ink's complement times the black's.
// first is the index of the ink whose complement goes first (2 for B, G, R; 0 for R, G, B).
void cmykToColour(const unsigned char* cmyk, unsigned char* out, JDIMENSION width, int first) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, out += 3) {
        const int k = cmyk[3];
        out[0] = static_cast<unsigned char>(cmyk[first] * k / 255);
        out[1] = static_cast<unsigned char>(cmyk[1] * k / 255);
        out[2] = static_cast<unsigned char>(cmyk[2 - first] * k / 255);
    }
}

// Huffman coding spends at least one bit on every 8 x 8 block of every component (its DC
// difference; a sequential scan one more for the end of the block), so scan data of n bytes
// holds at most 8n blocks. The arithmetic coder has no such floor.
bool blocksFitData(const jpeg_decompress_struct* info) {
    if (info->arith_code) return true;
    uint64_t blocks = 0;
    for (int c = 0; c < info->num_components; ++c)
        blocks +=
            uint64_t{info->comp_info[c].width_in_blocks} * info->comp_info[c].height_in_blocks;
    return blocks <= uint64_t{info->src->bytes_in_buffer} * 8;
}

// The parts that longjmp may leave hold no object with a destructor.
bool readHeader(jpeg_decompress_struct* info, ErrorManager* errors, const unsigned char* data,
                size_t size, int scaleDenominator, bool grey, ChannelOrder order) {
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(info);
    info->mem->max_memory_to_use = kMaxWorkingBytes;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    // Refused before the picture is allocated: a header may declare far more than its data holds.
    if (uint64_t{info->image_width} * info->image_height > kMaxDecodedPixels) {
        std::snprintf(errors->message, sizeof errors->message,
                      "%u x %u pixels are more than can be decoded", info->image_width,
                      info->image_height);
        return false;
    }
    if (!blocksFitData(info)) {
        std::snprintf(errors->message, sizeof errors->message,
                      "%u x %u pixels need more than the %zu bytes of scan data it holds",
                      info->image_width, info->image_height, info->src->bytes_in_buffer);
        errors->incomplete = true;
        return false;
    }
    const J_COLOR_SPACE in = info->jpeg_color_space;
    info->out_color_space = in == JCS_GRAYSCALE || grey          ? JCS_GRAYSCALE
                            : (in == JCS_CMYK || in == JCS_YCCK) ? JCS_CMYK
                            : order == ChannelOrder::Rgb         ? JCS_EXT_RGB
                                                                 : JCS_EXT_BGR;
    info->scale_num = 1;
    info->scale_denom = static_cast<unsigned>(scaleDenominator);
    jpeg_calc_output_dimensions(info);
    return true;
}

bool readRows(jpeg_decompress_struct* info, ErrorManager* errors, cv::Mat* pixels,
              unsigned char* cmykRow, int firstInk) {
    if (setjmp(errors->jump)) return false;
    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        unsigned char* row = pixels->ptr(static_cast<int>(info->output_scanline));
        JSAMPROW target = cmykRow ? cmykRow : row;
        jpeg_read_scanlines(info, &target, 1);
        if (cmykRow) cmykToColour(cmykRow, row, info->output_width, firstInk);
    }
    jpeg_finish_decompress(info);
    return true;
}

struct Destination {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    ~Destination() { std::free(buffer); }
};

bool writeRows(jpeg_compress_struct* info, ErrorManager* errors, const cv::Mat& pixels, int quality,
               Destination* out) {
    if (setjmp(errors->jump)) return false;
    jpeg_create_compress(info);
    jpeg_mem_dest(info, &out->buffer, &out->size);
    info->image_width = static_cast<JDIMENSION>(pixels.cols);
    info->image_height = static_cast<JDIMENSION>(pixels.rows);
    info->input_components = pixels.channels();
    info->in_color_space = pixels.channels() == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        JSAMPROW row =
            const_cast<unsigned char*>(pixels.ptr(static_cast<int>(info->next_scanline)));
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

}  // namespace

bool isJpegData(const unsigned char* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

Decoded decodeJpeg(const unsigned char* data, size_t size, int scaleDenominator, bool grey,
                   ChannelOrder order) {
    Decoded decoded;
    jpeg_decompress_struct info{};
    ErrorManager errors;
    initErrors(&errors);
    info.err = &errors.base;
    if (readHeader(&info, &errors, data, size, scaleDenominator, grey, order)) {
        const bool cmyk = info.out_color_space == JCS_CMYK;
        cv::Mat pixels(static_cast<int>(info.output_height), static_cast<int>(info.output_width),
                       info.out_color_space == JCS_GRAYSCALE ? CV_8UC1 : CV_8UC3);
        std::vector<unsigned char> cmykRow(cmyk ? size_t{info.output_width} * 4 : 0);
        if (readRows(&info, &errors, &pixels, cmyk ? cmykRow.data() : nullptr,
                     order == ChannelOrder::Rgb ? 0 : 2) &&
            !errors.incomplete)
            decoded.pixels = pixels;
    }
    decoded.orientation = std::max(1, exifOrientation(data, size));
    if (decoded.pixels.empty())
        decoded.error = errors.incomplete
                            ? std::string("the JPEG data ends early (") + errors.message + ")"
                            : std::string("bad JPEG data: ") + errors.message;
    jpeg_destroy_decompress(&info);
    return decoded;
}

bool encodeJpeg(const cv::Mat& pixels, const std::vector<int>& params,
                std::vector<unsigned char>& bytes, std::string& error) {
    if ((pixels.channels() != 1 && pixels.channels() != 3) || pixels.depth() != CV_8U) {
        error = "JPEG holds 8-bit grey or colour samples";
        return false;
    }
    jpeg_compress_struct info{};
    ErrorManager errors;
    initErrors(&errors);
    info.err = &errors.base;
    Destination out;
    const int quality = std::clamp(paramOf(params, cv::IMWRITE_JPEG_QUALITY, 95), 1, 100);
    const bool written = writeRows(&info, &errors, pixels, quality, &out);
    jpeg_destroy_compress(&info);
    if (!written) {
        error = std::string("JPEG encoder failed: ") + errors.message;
        return false;
    }
    bytes.assign(out.buffer, out.buffer + out.size);
    return true;
}

}  // namespace paperon::platform::codecs
