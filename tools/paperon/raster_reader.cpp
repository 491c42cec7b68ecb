#include "raster_reader.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/PnmText.h"
#include "whole_file.h"

namespace paperon::tools {
namespace {

// Larger pictures are refused before their samples are allocated.
constexpr uint64_t kMaxSampleBytes = uint64_t{1} << 30;

// ---- PNM ----------------------------------------------------------------

using platform::PnmCursor;

void store(Raster* r, size_t index, uint64_t value) {
    if (r->depth == 8) {
        r->bytes[index] = static_cast<unsigned char>(value);
    } else {
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(&r->bytes[index * 2], &v, 2);
    }
}

uint64_t scaled(uint64_t value, uint64_t maxval, uint64_t full) {
    return maxval == full ? value : std::min(value, maxval) * full / maxval;
}

std::string readPnm(const std::string& path, std::vector<unsigned char>&& data, Raster* r) {
    const char kind = static_cast<char>(data[1]);
    const bool bits = kind == '1' || kind == '4', plain = kind <= '3';
    PnmCursor c{data.data(), data.size()};
    uint64_t width = 0, height = 0, maxval = 1;
    if (!c.number(1u << 30, &width) || !c.number(1u << 30, &height) || width == 0 || height == 0 ||
        (!bits && (!c.number(65535, &maxval) || maxval == 0)))
        return path + " has a bad PNM header";
    r->width = static_cast<uint32_t>(width);
    r->height = static_cast<uint32_t>(height);
    r->channels = kind == '3' || kind == '6' ? 3 : 1;
    r->depth = maxval > 255 ? 16 : 8;
    const uint64_t samples = width * height * r->channels;
    if (samples * (r->depth / 8) > kMaxSampleBytes) return path + " is too large";
    if (!plain) ++c.at;  // the single blank before the samples
    const size_t left = c.at < data.size() ? data.size() - c.at : 0;
    const uint64_t stored = bits ? (width + 7) / 8 * height : samples * (r->depth / 8);
    if (!plain && left < stored) return path + " ends before its last row";
    if (plain && left < samples) return path + " ends before its last row";
    const uint64_t full = r->depth == 8 ? 255 : 65535;
    if (kind == '5' || kind == '6') {
        // Binary samples are used where they lie: big-endian ones turned round, others scaled.
        r->offset = c.at;
        r->bytes = std::move(data);
        unsigned char* p = r->bytes.data() + r->offset;
        for (uint64_t i = 0; i < samples && r->depth == 8 && maxval != full; ++i)
            p[i] = static_cast<unsigned char>(scaled(p[i], maxval, full));
        for (uint64_t i = 0; i < samples && r->depth == 16; ++i) {
            const auto v =
                static_cast<uint16_t>(scaled(uint64_t{p[2 * i]} << 8 | p[2 * i + 1], maxval, full));
            std::memcpy(p + 2 * i, &v, 2);
        }
        return "";
    }
    r->bytes.assign(samples * (r->depth / 8), 0);
    for (uint64_t i = 0; i < samples; ++i) {
        uint64_t v = 0;
        if (kind == '4') {
            const uint64_t y = i / width, x = i % width;
            v = data[c.at + y * ((width + 7) / 8) + x / 8] >> (7 - x % 8) & 1;
        } else if ((kind == '1' && !c.bit(&v)) || (kind != '1' && !c.number(65535, &v))) {
            return path + " ends before its last row";
        }
        store(r, i, bits ? (v ? 0 : 255) : scaled(v, maxval, full));
    }
    return "";
}

// ---- PNG ----------------------------------------------------------------

struct PngSource {
    const std::vector<unsigned char>& data;
    size_t at = 0;
    std::string error;
};

void pngRead(png_structp png, png_bytep out, size_t length) {
    auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (s->data.size() - s->at < length) png_error(png, "the file ends early");
    std::memcpy(out, s->data.data() + s->at, length);
    s->at += length;
}

void pngError(png_structp png, png_const_charp message) {
    auto* s = static_cast<PngSource*>(png_get_error_ptr(png));
    if (s->error.empty()) s->error = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump: nothing here has a destructor to skip.
bool pngDecode(png_structp png, png_infop info, PngSource* source, Raster* r,
               std::vector<png_bytep>* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, pngRead);
    png_read_info(png, info);
    png_charp name = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    int compression = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) == PNG_INFO_iCCP &&
        profile && length > 0)
        r->iccProfile.assign(profile, profile + length);
    const int type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_alpha(png);
    if (std::endian::native == std::endian::little) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    r->width = png_get_image_width(png, info);
    r->height = png_get_image_height(png, info);
    r->channels = png_get_channels(png, info);
    r->depth = png_get_bit_depth(png, info);
    if (uint64_t{r->height} * png_get_rowbytes(png, info) > kMaxSampleBytes ||
        png_get_rowbytes(png, info) != r->rowBytes()) {
        source->error = "too large";
        return false;
    }
    r->bytes.resize(r->rowBytes() * r->height);
    rows->resize(r->height);
    for (uint32_t y = 0; y < r->height; ++y) (*rows)[y] = r->bytes.data() + y * r->rowBytes();
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    return true;
}

std::string readPng(const std::string& path, const std::vector<unsigned char>& data, Raster* r) {
    PngSource source{data, 0, ""};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows;
    const bool read = info && pngDecode(png, info, &source, r, &rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) return "cannot read " + path + " as PNG: " + source.error;
    return "";
}

}  // namespace

std::string ReadRaster(const std::string& path, Raster* raster) {
    std::vector<unsigned char> data;
    if (std::string error = ReadWholeFile(path, &data); !error.empty()) return error;
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() >= 8 && std::equal(kPng, kPng + 8, data.begin()))
        return readPng(path, data, raster);
    if (data.size() >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6')
        return readPnm(path, std::move(data), raster);
    return path + " is not a PNG or PNM file";
}

}  // namespace paperon::tools
