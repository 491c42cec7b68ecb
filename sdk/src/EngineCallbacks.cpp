/*
 * Connects the engine to the program's memory, streams and images. Stream callbacks return the
 * number of bytes moved, so 0 or a short count tells the engine of a failure or the end of the
 * data. Image callbacks handle one row per call, check it against the buffer sizes before copying,
 * and return 0 or an error code. The objects behind the user pointer are borrowed, while the
 * deleters end engine handles whose owner lets go.
 */
#include "sdk/detail/EngineCallbacks.h"

#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

#include "common/Image.h"

namespace Kelvane::Mobile::detail {

namespace {

constexpr unsigned char kEngineBlack = 0xFF;
constexpr unsigned char kEngineWhite = 0x00;
constexpr unsigned char kImageWhiteFrom = 128;

bool fitsStreamOffset(uint64_t value) {
    // Stream offsets are signed, so a larger unsigned value would turn negative in the casts that
    // follow.
    return value <= static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max());
}

// Bytes of one row as the engine receives it; 0 for layouts it never gets.
size_t engineRowBytes(Image const& image) {
    auto width = static_cast<size_t>(image.width());
    // A fourth channel is dropped: a row of 100 pixels takes 300 bytes with three or four
    // channels.
    if (image.channels() >= 3) return width * 3;
    if (image.channels() == 1) return width;
    return 0;
}

// The engine's buffer holds `count` pixels of the components first..last.
bool bufferHolds(uint64_t firstComponent, uint64_t lastComponent, uint64_t count, size_t needed) {
    if (lastComponent < firstComponent) return needed == 0;
    uint64_t components = lastComponent - firstComponent + 1;
    // A product too large for 64 bits exceeds any row size, so the buffer is big enough. Testing
    // count first avoids dividing by zero.
    if (count != 0 && components > std::numeric_limits<uint64_t>::max() / count) return true;
    return components * count >= needed;
}

// The PDF writer may place data beyond the current end before it fills the
// gap. A file stream seeks there by itself; a string stream cannot, so the
// gap is filled with zero bytes, as a file would read back.
bool seekForWrite(std::ostream& stream, uint64_t position) {
    auto target = static_cast<std::streamoff>(position);
    stream.seekp(target, std::ios::beg);
    if (stream) return true;
    // Seeking does nothing on a failed stream, so the flags must go first. With the end at 10 and
    // a target of 14, four zero bytes are written and the next write lands at 14.
    stream.clear();
    stream.seekp(0, std::ios::end);
    std::streamoff end = stream.tellp();
    if (!stream || end < 0 || end >= target) return false;
    for (std::streamoff gap = target - end; gap > 0 && stream; --gap) stream.put('\0');
    return static_cast<bool>(stream);
}

}  // namespace

void CompressHandleDeleter::operator()(JPM_Handle_Compress_S* handle) const {
    if (handle) JPM_Compress_End(&handle);
}

void DocumentHandleDeleter::operator()(JPM_Handle_PDF_Document_S* handle) const {
    if (handle) JPM_PDF_Document_End(&handle);
}

// Pairs with Mobile_FreeCallback: memory from malloc must go back through free, so change both
// together.
void* Mobile_AllocCallback(size_t size, void* /*user*/) { return std::malloc(size); }

long Mobile_FreeCallback(void* pointer, void* /*user*/) {
    std::free(pointer);
    return 0;
}

uint64_t Mobile_WriteCallback(const unsigned char* buffer, uint64_t position, uint64_t count,
                              const char* /*location*/, void* user) {
    auto* stream = static_cast<std::ostream*>(user);
    // A stream that has already failed is refused, so a failed write also stops the pieces after
    // it.
    if (!stream || !stream->good() || !fitsStreamOffset(position) || !fitsStreamOffset(count))
        return 0;
    if (!seekForWrite(*stream, position)) return 0;
    stream->write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(count));
    // An ostream takes all or reports failure; what failed is not counted.
    return *stream ? count : 0;
}

uint64_t Mobile_StreamInputCallback(unsigned char* buffer, uint64_t position, uint64_t count,
                                    const char* /*location*/, void* user) {
    auto* stream = static_cast<std::istream*>(user);
    if (!stream || !fitsStreamOffset(position) || !fitsStreamOffset(count)) return 0;
    // An earlier read may have left failure flags that would block the seek. Reading 4 bytes at
    // position 8 of a 10-byte stream returns 2, and the flags are cleared again afterwards.
    stream->clear();
    stream->seekg(static_cast<std::streamoff>(position), std::ios::beg);
    if (!*stream) {
        stream->clear();
        return 0;
    }
    stream->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    auto got = stream->gcount();
    if (!*stream) stream->clear();
    return static_cast<uint64_t>(got);
}

long Mobile_ImageInputCallback(unsigned char* line, uint64_t firstComponent, uint64_t lastComponent,
                               uint64_t row, uint64_t /*firstPixel*/, uint64_t count, void* user) {
    auto* image = static_cast<Image*>(user);
    if (!image || !line || row >= static_cast<uint64_t>(image->height()))
        return JPM_ERROR_INVALID_ARGUMENT;
    size_t rowBytes = engineRowBytes(*image);
    // The whole image row is copied whatever pixel range was asked for, so the buffer must hold
    // all of it.
    if (!bufferHolds(firstComponent, lastComponent, count, rowBytes))
        return JPM_ERROR_INVALID_ARGUMENT;

    const unsigned char* source = image->data() + row * image->rowStride();
    auto width = static_cast<size_t>(image->width());
    auto channels = static_cast<size_t>(image->channels());
    if (channels >= 3) {
        for (size_t x = 0; x < width; ++x) std::memcpy(line + x * 3, source + x * channels, 3);
    } else if (channels == 1) {
        std::memcpy(line, source, width);
    }
    // The engine's polarity is the reverse of the image's: 0 to 127 becomes 0xFF, 128 to 255
    // becomes 0x00. The change is made in the engine's buffer, leaving the image untouched.
    if (image->colorspace() == Colorspace::Bitonal) {
        for (size_t x = 0; x < rowBytes; ++x)
            line[x] = line[x] < kImageWhiteFrom ? kEngineBlack : kEngineWhite;
    }
    return 0;
}

long Mobile_ImageOutputCallback(const unsigned char* line, uint64_t firstComponent,
                                uint64_t lastComponent, uint64_t row, uint64_t /*firstPixel*/,
                                uint64_t count, void* user) {
    auto* image = static_cast<Image*>(user);
    if (!image || !line || row >= static_cast<uint64_t>(image->height()) ||
        lastComponent < firstComponent)
        return JPM_ERROR_INVALID_ARGUMENT;
    uint64_t components = lastComponent - firstComponent + 1;
    auto rowCapacity =
        static_cast<uint64_t>(image->width()) * static_cast<uint64_t>(image->channels());
    // Dividing avoids an overflowing product. For 100 pixels of 3 channels the capacity is 300: 3
    // components of 100 pixels fit, 4 are refused.
    if (count != 0 && components > rowCapacity / count) return JPM_ERROR_INVALID_ARGUMENT;
    // Samples are stored as received, without the black and white swap of the input side.
    std::memcpy(image->data() + row * image->rowStride(), line,
                static_cast<size_t>(components * count));
    return 0;
}

}  // namespace Kelvane::Mobile::detail
