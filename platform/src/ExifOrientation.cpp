/*
 * Walks the segments of a JPEG header until it meets an APP1 segment with the Exif signature, then
 * reads the Orientation entry from the first directory of the TIFF structure inside. Segment
 * lengths are checked against the buffer in the outer walk, and TiffReader checks each read within
 * the TIFF part. Both levels answer 0 for whatever they cannot use.
 */
#include "ExifOrientation.h"

#include <cstdint>
#include <cstring>

namespace paperon::platform {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;

struct TiffReader {
    const unsigned char* data;
    size_t size;
    bool bigEndian;

    bool u16(size_t at, uint16_t& out) const {
        // Testing at > size first keeps size - at from wrapping; at + 2 > size could overflow for
        // a huge offset.
        if (at > size || size - at < 2) return false;
        out = bigEndian ? static_cast<uint16_t>(data[at] << 8 | data[at + 1])
                        : static_cast<uint16_t>(data[at + 1] << 8 | data[at]);
        return true;
    }
    bool u32(size_t at, uint32_t& out) const {
        uint16_t a = 0, b = 0;
        if (!u16(at, a) || !u16(at + 2, b)) return false;
        out = bigEndian ? (uint32_t{a} << 16 | b) : (uint32_t{b} << 16 | a);
        return true;
    }
};

// Orientation from a TIFF structure (the APP1 payload after "Exif\0\0").
int orientationInTiff(const unsigned char* tiff, size_t size) {
    if (size < 8) return 0;
    TiffReader r{tiff, size, false};
    if (std::memcmp(tiff, "MM", 2) == 0)
        r.bigEndian = true;
    else if (std::memcmp(tiff, "II", 2) != 0)
        return 0;
    uint16_t magic = 0;
    uint32_t ifd = 0;
    uint16_t count = 0;
    if (!r.u16(2, magic) || magic != 42 || !r.u32(4, ifd) || !r.u16(ifd, count)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A directory is a 2-byte count followed by 12-byte entries, so with ifd = 8 entry 0
        // starts at 10 and entry 1 at 22.
        size_t entry = size_t{ifd} + 2 + size_t{i} * 12;
        uint16_t tag = 0, type = 0, value = 0;
        if (!r.u16(entry, tag) || !r.u16(entry + 2, type)) return 0;
        if (tag != kOrientationTag) continue;
        // A single SHORT sits in the first two bytes of the entry's 4-byte value field in either
        // byte order, so it is read as 16 bits at offset 8.
        if (type != kTypeShort || !r.u16(entry + 8, value)) return 0;
        return value >= 1 && value <= 8 ? value : 0;
    }
    return 0;
}

}  // namespace

int exifOrientation(const unsigned char* data, size_t size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return 0;
        unsigned char marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 0;  // scan or end: no more headers
        size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
        // The length counts its own two bytes but not the marker, so 2 is the least possible. The
        // loop condition keeps size - at - 2 from wrapping, and this check keeps the payload and
        // the next position within the buffer.
        if (length < 2 || length > size - at - 2) return 0;
        const unsigned char* payload = data + at + 4;
        size_t payloadSize = length - 2;
        if (marker == 0xE1 && payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0)
            return orientationInTiff(payload + 6, payloadSize - 6);
        at += 2 + length;
    }
    return 0;
}

}  // namespace paperon::platform
