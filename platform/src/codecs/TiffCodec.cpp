// TIFF files through libtiff, read from and written to memory.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "codecs/ImageCodecs.h"

namespace paperon::platform::codecs {
namespace {

// No single buffer libtiff allocates for a strip or tile may exceed this.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{256} << 20;

// A file in memory, growing when written.
struct Memory {
    const unsigned char* data = nullptr;
    std::vector<unsigned char>* out = nullptr;
    uint64_t size = 0;
    uint64_t at = 0;
    std::string error;
};

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t length) {
    auto* m = static_cast<Memory*>(handle);
    if (length < 0 || m->at >= m->size) return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(length), m->size - m->at);
    const unsigned char* from = m->out ? m->out->data() : m->data;
    std::memcpy(buffer, from + m->at, n);
    m->at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t writeMemory(thandle_t handle, void* buffer, tmsize_t length) {
    auto* m = static_cast<Memory*>(handle);
    if (!m->out || length < 0) return -1;
    const uint64_t end = m->at + static_cast<uint64_t>(length);
    if (end > m->out->size()) m->out->resize(end);
    std::memcpy(m->out->data() + m->at, buffer, static_cast<size_t>(length));
    m->at = end;
    m->size = std::max(m->size, end);
    return length;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(handle);
    uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
    const uint64_t target = base + offset;
    if (!m->out && target > m->size) return static_cast<toff_t>(-1);
    m->at = target;
    return target;
}

int closeMemory(thandle_t) { return 0; }
toff_t sizeOfMemory(thandle_t handle) { return static_cast<Memory*>(handle)->size; }
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// libtiff's complaints are kept for the answer instead of reaching standard error.
int keepError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* m = static_cast<Memory*>(user);
    if (!m->error.empty()) return 1;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    m->error = module && *module ? std::string(module) + ": " + text : text;
    return 1;
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

TiffHandle open(Memory* memory, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, memory);
    TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, memory);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
    TIFF* tiff = TIFFClientOpenExt("memory", mode, memory, readMemory, writeMemory, seekMemory,
                                   closeMemory, sizeOfMemory, mapNothing, unmapNothing, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(tiff);
}

// Strips of 1-bit, 8-bit or 16-bit grey, RGB or RGBA samples read as they are; every other
// layout (palettes, YCbCr, CMYK, tiles, separate planes) through libtiff's RGBA reader.
bool readsDirectly(TIFF* tiff, uint16_t bits, uint16_t samples, uint16_t photometric) {
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (TIFFIsTiled(tiff) || (planar != PLANARCONFIG_CONTIG && samples > 1)) return false;
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
        return (samples == 1 && (bits == 1 || bits == 8 || bits == 16)) ||
               (samples == 2 && (bits == 8 || bits == 16));
    return photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4) &&
           (bits == 8 || bits == 16);
}

// Colour samples multiplied by their alpha (associated alpha) divided by it again, so that
// every decoded picture with alpha holds straight colours, as PNG stores them. Where alpha is
// 0 the colour is lost: it becomes 0.
template <typename Sample>
void divideOutAlpha(cv::Mat& pixels) {
    constexpr double full = std::numeric_limits<Sample>::max();
    const int channels = pixels.channels();
    for (int y = 0; y < pixels.rows; ++y) {
        auto* pixel = pixels.ptr<Sample>(y);
        for (int x = 0; x < pixels.cols; ++x, pixel += channels) {
            const Sample alpha = pixel[channels - 1];
            for (int c = 0; c < channels - 1; ++c)
                pixel[c] =
                    alpha == 0 ? Sample{0} : cv::saturate_cast<Sample>(pixel[c] * full / alpha);
        }
    }
}

void straightenAlpha(cv::Mat& pixels) {
    if (pixels.depth() == CV_16U)
        divideOutAlpha<uint16_t>(pixels);
    else
        divideOutAlpha<uint8_t>(pixels);
}

bool readStrips(TIFF* tiff, uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                uint16_t photometric, ChannelOrder order, cv::Mat* pixels) {
    const int depth = bits == 16 ? CV_16U : CV_8U;
    cv::Mat read(static_cast<int>(height), static_cast<int>(width), CV_MAKETYPE(depth, samples));
    std::vector<unsigned char> line(static_cast<size_t>(TIFFScanlineSize64(tiff)));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) return false;
        unsigned char* row = read.ptr(static_cast<int>(y));
        if (bits == 1) {
            for (uint32_t x = 0; x < width; ++x)
                row[x] = (line[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        } else {
            std::memcpy(row, line.data(), read.cols * read.elemSize());
        }
    }
    const bool inverted = photometric == PHOTOMETRIC_MINISWHITE;
    uint16_t extra = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    if ((samples == 2 || samples == 4) && extra > 0 && extraTypes &&
        extraTypes[0] == EXTRASAMPLE_ASSOCALPHA)
        straightenAlpha(read);
    switch (samples) {
        case 1:
            if (inverted) cv::bitwise_not(read, read);
            *pixels = read;
            break;
        case 2: {
            std::vector<cv::Mat> planes;
            cv::split(read, planes);
            if (inverted) cv::bitwise_not(planes[0], planes[0]);
            cv::merge(std::vector<cv::Mat>{planes[0], planes[0], planes[0], planes[1]}, *pixels);
            break;
        }
        case 3:
            if (order == ChannelOrder::Rgb)
                *pixels = read;
            else
                cv::cvtColor(read, *pixels, cv::COLOR_RGB2BGR);
            break;
        default:
            if (order == ChannelOrder::Rgb)
                *pixels = read;
            else
                cv::cvtColor(read, *pixels, cv::COLOR_RGBA2BGRA);
    }
    return true;
}

// The Orientation tag of the current directory; 1 (upright) when it holds no value of 1 to 8.
int orientationOf(TIFF* tiff) {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    return orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT
               ? orientation
               : ORIENTATION_TOPLEFT;
}

bool readRgba(TIFF* tiff, uint32_t width, uint32_t height, bool alpha, ChannelOrder order,
              cv::Mat* pixels) {
    cv::Mat rgba(static_cast<int>(height), static_cast<int>(width), CV_8UC4);
    // Asked for in the orientation they are stored in, the reader neither flips nor turns:
    // its pixels come as stored, as the strip reader's do, and the caller turns them.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, rgba.ptr<uint32_t>(), orientationOf(tiff),
                                   0))
        return false;
    // The reader packs each pixel as A B G R from the high byte: R, G, B, A in memory here,
    // its colours multiplied by alpha whatever the file stored.
    if (alpha) straightenAlpha(rgba);
    if (order == ChannelOrder::Rgb && alpha)
        *pixels = rgba;
    else if (order == ChannelOrder::Rgb)
        cv::cvtColor(rgba, *pixels, cv::COLOR_RGBA2RGB);
    else
        cv::cvtColor(rgba, *pixels, alpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGBA2BGR);
    return true;
}

// The most bytes one coded byte can give, per compression: PackBits repeats a byte 128 times
// from two; an LZW code of at least 9 bits gives one table entry, at most 5119 bytes in libtiff's
// table; Deflate about 1032; JPEG's Huffman coder spends a bit at least on each 8 x 8 block,
// and a pixel has at most three samples; a Zstandard block gives at most 128 KiB and takes 4
// bytes at least, and LZMA's range coder spends some hundredths of a bit at least on each decision
// of a 273-byte match (about 7000 times), so 32768 covers both. 0: no bound of this kind (CCITT
// faxes, whose rows take a bit each at least whatever their width; JBIG and the rest, whose
// adaptive coders can give far more).
uint64_t maxExpansion(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;
        case COMPRESSION_LZW:
            return 5119 * 8 / 9 + 1;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1100;
        case COMPRESSION_JPEG:
            return 64 * 8 * 3;
        case COMPRESSION_ZSTD:
        case COMPRESSION_LZMA:
            return 32768;
        default:
            return 0;
    }
}

// The coded bytes of all strips or tiles, as far as they lie in the file.
uint64_t codedBytes(TIFF* tiff, uint64_t fileSize) {
    const uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t total = 0;
    for (uint32_t i = 0; i < count && total < fileSize; ++i)
        total += TIFFGetStrileByteCount(tiff, i);
    return std::min(total, fileSize);
}

// Whether the strips or tiles can hold the picture the header declares: checked before the
// picture is allocated.
bool pixelsFitData(TIFF* tiff, uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                   uint64_t fileSize) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
    // A fax row, even one all white, takes a code of a bit at least.
    if (fax) return height <= codedBytes(tiff, fileSize) * 8 + 64;
    const uint64_t expansion = maxExpansion(compression);
    if (expansion == 0) return true;
    // YCbCr may store its chroma subsampled: its luma alone is sure to be there.
    uint16_t photometric = 0;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    const uint64_t stored = photometric == PHOTOMETRIC_YCBCR ? 1 : samples;
    const uint64_t rowBytes = (uint64_t{width} * stored * bits + 7) / 8;
    return rowBytes * height <= codedBytes(tiff, fileSize) * expansion + 65536;
}

// libtiff reports a strip or tile cut short as a read error with the scanline it was at.
std::string pixelFailure(const std::string& error) {
    if (error.empty()) return "bad TIFF data: its pixels cannot be read";
    if (error.find("Read error") != std::string::npos || error.find("got ") != std::string::npos)
        return "the TIFF data ends early (" + error + ")";
    return "bad TIFF data: " + error;
}

}  // namespace

bool isTiffData(const unsigned char* data, size_t size) {
    return size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0);
}

namespace {

// Opened on its first directory, or null with the reason in *error.
TiffHandle openForReading(const unsigned char* data, size_t size, Memory* memory,
                          std::string* error) {
    memory->data = data;
    memory->size = size;
    TiffHandle tiff = open(memory, "rm");
    if (!tiff)
        *error = memory->error.find("Seek error") != std::string::npos
                     ? "the TIFF data ends early (" + memory->error + ")"
                     : "bad TIFF data: " + (memory->error.empty() ? "no directory" : memory->error);
    return tiff;
}

// Why samples of this kind are not read, or "" when they are: the readers take whole numbers
// of 1 to 16 bits.
std::string unsupportedSamples(TIFF* tiff, uint16_t bits) {
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    const std::string size = std::to_string(bits) + "-bit";
    if (format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_COMPLEXIEEEFP)
        return "unsupported TIFF: its samples are " + size +
               " floating-point numbers (1- to 16-bit whole numbers are read)";
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        return "unsupported TIFF: its samples are " + size +
               " (1-, 2-, 4-, 8- and 16-bit samples are read)";
    return "";
}

Decoded decodeDirectory(TIFF* tiff, Memory& memory, size_t size, ChannelOrder order) {
    Decoded decoded;
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE, extra = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    if (width == 0 || height == 0 || uint64_t{width} * height > kMaxDecodedPixels) {
        decoded.error = "bad TIFF data: a picture of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels";
        return decoded;
    }
    if (std::string why = unsupportedSamples(tiff, bits); !why.empty()) {
        decoded.error = why;
        return decoded;
    }
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // libtiff learns that it has no decoder only once the picture is allocated.
    if (!TIFFIsCODECConfigured(compression)) {
        decoded.error = "bad TIFF data: compression scheme " + std::to_string(compression) +
                        " is not supported";
        return decoded;
    }
    if (!pixelsFitData(tiff, width, height, bits, samples, size)) {
        decoded.error = "the TIFF data ends early (" + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels need more than its strips or tiles hold)";
        return decoded;
    }
    cv::Mat pixels;
    const bool read =
        readsDirectly(tiff, bits, samples, photometric)
            ? readStrips(tiff, width, height, bits, samples, photometric, order, &pixels)
            : readRgba(tiff, width, height, extra > 0, order, &pixels);
    if (read && memory.error.empty())
        decoded.pixels = pixels;
    else
        decoded.error = pixelFailure(memory.error);
    decoded.orientation = orientationOf(tiff);
    return decoded;
}

}  // namespace

// The handle and where it stands in the chain of directories.
struct TiffPages::State {
    Memory memory;
    TiffHandle tiff;
    std::string openError;
    size_t size = 0;
    uint32_t at = 0;    // the directory the handle holds
    bool fresh = true;  // and it has not been read from since it was reached
    bool lost = false;  // a move failed: where the handle stands is not known
    std::optional<uint32_t> count;
};

TiffPages::TiffPages(const unsigned char* data, size_t size) : state_(std::make_unique<State>()) {
    state_->size = size;
    state_->tiff = openForReading(data, size, &state_->memory, &state_->openError);
}

TiffPages::~TiffPages() = default;

uint32_t TiffPages::count(std::string* error) {
    State& s = *state_;
    if (!s.tiff) {
        *error = s.openError;
        return 0;
    }
    // libtiff stops at a directory that points back at an earlier one.
    if (!s.count) s.count = TIFFNumberOfDirectories(s.tiff.get());
    if (*s.count > kMaxTiffPages) {
        *error = "bad TIFF data: it states " + std::to_string(*s.count) + " pages, more than " +
                 std::to_string(kMaxTiffPages);
        return 0;
    }
    return *s.count == 0 ? 1 : *s.count;
}

namespace {

// The next directory is read from the current one; any other is looked up from the first (or
// from the offsets libtiff noted on its way). A directory already read from is read again, so
// that its strips start afresh.
bool moveTo(TIFF* tiff, uint32_t page, uint32_t& at, bool& fresh, bool& lost) {
    if (!lost && fresh && page == at) return true;
    const bool moved = !lost && page == at + 1
                           ? TIFFReadDirectory(tiff) != 0
                           : TIFFSetDirectory(tiff, static_cast<tdir_t>(page)) != 0;
    lost = !moved;
    at = page;
    fresh = moved;
    return moved;
}

}  // namespace

Decoded TiffPages::decode(uint32_t page, ChannelOrder order) {
    State& s = *state_;
    Decoded decoded;
    if (!s.tiff) {
        decoded.error = s.openError;
        return decoded;
    }
    // Each page's complaints are its own.
    s.memory.error.clear();
    if (!moveTo(s.tiff.get(), page, s.at, s.fresh, s.lost)) {
        decoded.error = "bad TIFF data: page " + std::to_string(page + 1) + " cannot be found" +
                        (s.memory.error.empty() ? "" : " (" + s.memory.error + ")");
        return decoded;
    }
    s.fresh = false;
    return decodeDirectory(s.tiff.get(), s.memory, s.size, order);
}

int TiffPages::orientation(uint32_t page) {
    State& s = *state_;
    if (!s.tiff) return ORIENTATION_TOPLEFT;
    s.memory.error.clear();
    if (!moveTo(s.tiff.get(), page, s.at, s.fresh, s.lost)) return ORIENTATION_TOPLEFT;
    return orientationOf(s.tiff.get());
}

Decoded decodeTiff(const unsigned char* data, size_t size, ChannelOrder order, uint32_t page) {
    return TiffPages(data, size).decode(page, order);
}

uint32_t tiffPageCount(const unsigned char* data, size_t size, std::string* error) {
    return TiffPages(data, size).count(error);
}

bool encodeTiff(const cv::Mat& pixels, const std::vector<int>& params,
                std::vector<unsigned char>& bytes, std::string& error) {
    const int channels = pixels.channels();
    if ((channels != 1 && channels != 3 && channels != 4) ||
        (pixels.depth() != CV_8U && pixels.depth() != CV_16U)) {
        error = "TIFF holds 8- or 16-bit samples of 1, 3 or 4 channels";
        return false;
    }
    cv::Mat samples;
    if (channels == 3)
        cv::cvtColor(pixels, samples, cv::COLOR_BGR2RGB);
    else if (channels == 4)
        cv::cvtColor(pixels, samples, cv::COLOR_BGRA2RGBA);
    else
        samples = pixels;
    bytes.clear();
    Memory memory;
    memory.out = &bytes;
    {
        TiffHandle tiff = open(&memory, "w");
        if (!tiff) {
            error = "TIFF encoder failed: " + memory.error;
            return false;
        }
        TIFF* t = tiff.get();
        const uint16_t bits = pixels.depth() == CV_16U ? 16 : 8;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(pixels.cols));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(pixels.rows));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        if (channels == 4) {
            const uint16_t associated[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, associated);
        }
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        const int unit = paramOf(params, cv::IMWRITE_TIFF_RESUNIT, 0);
        const int xdpi = paramOf(params, cv::IMWRITE_TIFF_XDPI, 0);
        const int ydpi = paramOf(params, cv::IMWRITE_TIFF_YDPI, 0);
        if (unit > 0 && xdpi > 0 && ydpi > 0) {
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(unit));
            TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(xdpi));
            TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(ydpi));
        }
        // The predictor works in the row it is given: each row goes through a copy.
        std::vector<unsigned char> row(samples.cols * samples.elemSize());
        for (int y = 0; y < samples.rows; ++y)
            if (std::memcpy(row.data(), samples.ptr(y), row.size()),
                TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) {
                error = "TIFF encoder failed: " + memory.error;
                return false;
            }
    }  // closing writes the directory
    if (!memory.error.empty()) {
        error = "TIFF encoder failed: " + memory.error;
        return false;
    }
    bytes.resize(memory.size);
    return true;
}

}  // namespace paperon::platform::codecs
