// Writing a resolution into encoded JPEG and PNG bytes: the encoders we use
// take no resolution of their own.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/ImageFileFacts.h"

namespace Kelvane::Mobile {
namespace {

// Stores the low 16 bits with the high byte first, as both formats expect: 300 becomes 0x01, 0x2C.
void putBig16(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

void putBig32(unsigned char* at, uint32_t value) {
    putBig16(at, value >> 16);
    putBig16(at + 2, value & 0xFFFF);
}

// The CRC that PNG chunks carry, computed bytewise. The table is built on the first call and
// reused afterwards.
uint32_t crc32(const unsigned char* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The first segment after the start-of-image marker, when it is JFIF's.
bool stampJpeg(std::vector<unsigned char>& b, int horizontal, int vertical) {
    // The size test comes first, so the fixed offsets after it stay inside the buffer. Bytes 4 and
    // 5 hold the segment length, which must cover at least the 16 bytes of a JFIF header.
    const bool jfif = b.size() >= 20 && b[2] == 0xFF && b[3] == 0xE0 && b[4] == 0 && b[5] >= 16 &&
                      std::memcmp(&b[6], "JFIF", 5) == 0;
    if (!jfif) {
        static const unsigned char segment[18] = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0,
                                                  1,    1,    0, 0,  0,   0,   0,   0,   0};
        // Inserted right after the two marker bytes, the new segment puts its unit and density
        // fields at the same offsets as an existing one, so the writes below serve both cases.
        b.insert(b.begin() + 2, segment, segment + sizeof segment);
    }
    b[13] = 1;  // dots per inch
    putBig16(&b[14], static_cast<uint32_t>(horizontal));
    putBig16(&b[16], static_cast<uint32_t>(vertical));
    return true;
}

// One pHYs chunk right after the header chunk; any other pHYs goes.
bool stampPng(std::vector<unsigned char>& b, int horizontal, int vertical) {
    // The signature takes 8 bytes, the header chunk's length, type and CRC take 12, and its data
    // 13: the next chunk starts at 33.
    constexpr size_t kAfterHeader = 8 + 12 + 13;
    if (b.size() < kAfterHeader || std::memcmp(&b[12], "IHDR", 4) != 0) return false;
    size_t i = kAfterHeader;
    while (i + 12 <= b.size()) {
        const size_t length =
            size_t{b[i]} << 24 | size_t{b[i + 1]} << 16 | size_t{b[i + 2]} << 8 | b[i + 3];
        // The loop condition guarantees i + 12 fits, so the subtraction cannot wrap, whereas
        // adding a huge length to i might.
        if (length > b.size() - i - 12) return false;
        // pHYs has to come before the image data, so the search can stop here.
        if (std::memcmp(&b[i + 4], "IDAT", 4) == 0) break;
        if (std::memcmp(&b[i + 4], "pHYs", 4) == 0) {
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(i),
                    b.begin() + static_cast<std::ptrdiff_t>(i + 12 + length));
            // Erasing moved the next chunk to i, so i must not advance.
            continue;
        }
        i += 12 + length;
    }
    unsigned char chunk[21] = {0, 0, 0, 9, 'p', 'H', 'Y', 's'};
    // PNG counts pixels per metre and an inch is 0.0254 m: 300 dpi becomes 11811.
    putBig32(chunk + 8, static_cast<uint32_t>(std::lround(horizontal / 0.0254)));
    putBig32(chunk + 12, static_cast<uint32_t>(std::lround(vertical / 0.0254)));
    chunk[16] = 1;  // per metre
    // The CRC covers the 4 type bytes and 9 data bytes, but not the length field.
    putBig32(chunk + 17, crc32(chunk + 4, 13));
    b.insert(b.begin() + kAfterHeader, chunk, chunk + sizeof chunk);
    return true;
}

}  // namespace

bool stampResolution(std::vector<unsigned char>& bytes, int horizontalDpi, int verticalDpi) {
    // The JPEG density fields are 16 bits wide, which sets the upper limit for both formats. A
    // refusal here leaves the bytes as they were.
    if (horizontalDpi < 1 || horizontalDpi > 65535 || verticalDpi < 1 || verticalDpi > 65535)
        return false;
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return stampJpeg(bytes, horizontalDpi, verticalDpi);
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), png, 8) == 0)
        return stampPng(bytes, horizontalDpi, verticalDpi);
    return false;
}

}  // namespace Kelvane::Mobile
