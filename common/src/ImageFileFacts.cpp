// Reading the resolution and the completeness of JPEG, PNG and TIFF files.
#include "common/ImageFileFacts.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/Files.h"

namespace Kelvane::Mobile {
namespace {

constexpr size_t kMaxFactsFileBytes = size_t{512} << 20;
constexpr double kCentimetresPerInch = 2.54, kMetresPerInch = 0.0254;

class Bytes {
  public:
    Bytes(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    size_t size() const { return size_; }
    bool has(size_t at, size_t count) const { return at <= size_ && count <= size_ - at; }
    unsigned char at(size_t i) const { return data_[i]; }
    uint32_t big16(size_t i) const { return uint32_t{data_[i]} << 8 | data_[i + 1]; }
    uint32_t big32(size_t i) const { return big16(i) << 16 | big16(i + 2); }
    bool startsWith(size_t i, const char* text) const {
        size_t n = std::strlen(text);
        return has(i, n) && std::memcmp(data_ + i, text, n) == 0;
    }

  private:
    const unsigned char* data_;
    size_t size_;
};

// The stated resolution in dots per inch, where it is taken or where it is told as out of range.
void stateDpi(double horizontal, double vertical, double perInch, ImageFileFacts& facts) {
    horizontal *= perInch;
    vertical *= perInch;
    const bool taken = horizontal >= kMinStatedDpi && horizontal <= kMaxStatedDpi &&
                       vertical >= kMinStatedDpi && vertical <= kMaxStatedDpi;
    if (taken)
        facts.resolution = std::make_pair(static_cast<int>(std::lround(horizontal)),
                                          static_cast<int>(std::lround(vertical)));
    else if (horizontal >= 0.0 && vertical >= 0.0)  // a negative value: a tag that is missing
        facts.resolutionOutOfRange = std::make_pair(horizontal, vertical);
}

// ---- JPEG ------------------------------------------------------------------

// JFIF: "JFIF\0", version (2), units (0 aspect only, 1 per inch, 2 per cm), X, Y.
void jfifDensity(Bytes const& b, size_t segment, size_t length, ImageFileFacts& facts) {
    if (length < 12 || !b.startsWith(segment, "JFIF") || b.at(segment + 4) != 0) return;
    const unsigned char units = b.at(segment + 7);
    const double x = b.big16(segment + 8), y = b.big16(segment + 10);
    if (units == 1) stateDpi(x, y, 1.0, facts);
    if (units == 2) stateDpi(x, y, kCentimetresPerInch, facts);
}

// From just after a start-of-scan header: the offset of the next marker, or
// the size when the data runs out first. Stuffed zeros and restart markers
// belong to the scan.
size_t endOfScan(Bytes const& b, size_t i) {
    for (; i + 1 < b.size(); ++i) {
        if (b.at(i) != 0xFF) continue;
        const unsigned char next = b.at(i + 1);
        if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) continue;
        return i;
    }
    return b.size();
}

void readJpeg(Bytes const& b, ImageFileFacts& facts) {
    size_t i = 2;
    bool jfifSeen = false;
    while (true) {
        if (!b.has(i, 2)) {
            facts.truncated = true;
            return;
        }
        if (b.at(i) != 0xFF) return;  // not a marker: the decoder judges the rest
        const unsigned char marker = b.at(i + 1);
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD9) return;  // end of image: whole
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (!b.has(i + 2, 2)) {
            facts.truncated = true;
            return;
        }
        const size_t length = b.big16(i + 2);
        if (length < 2) return;
        if (!b.has(i + 2, length)) {
            facts.truncated = true;
            return;
        }
        if (marker == 0xE0 && !jfifSeen) {
            jfifDensity(b, i + 4, length - 2, facts);
            jfifSeen = true;
        }
        i += 2 + length;
        if (marker == 0xDA) {
            i = endOfScan(b, i);
            if (i >= b.size()) {
                facts.truncated = true;
                return;
            }
        }
    }
}

// ---- PNG -------------------------------------------------------------------

void readPng(Bytes const& b, ImageFileFacts& facts) {
    size_t i = 8;
    while (b.has(i, 8)) {
        const size_t length = b.big32(i);
        if (!b.has(i + 8, length)) return;
        if (b.startsWith(i + 4, "IDAT") || b.startsWith(i + 4, "IEND")) return;
        if (b.startsWith(i + 4, "pHYs") && length == 9) {
            if (b.at(i + 16) == 1)  // per metre
                stateDpi(b.big32(i + 8), b.big32(i + 12), kMetresPerInch, facts);
            return;
        }
        if (!b.has(i + 8 + length, 4)) return;
        i += 12 + length;
    }
}

// ---- TIFF ------------------------------------------------------------------

class TiffReader {
  public:
    explicit TiffReader(Bytes const& b) : b_(b), little_(b.at(0) == 'I') {}
    uint32_t u16(size_t i) const {
        return little_ ? uint32_t{b_.at(i)} | uint32_t{b_.at(i + 1)} << 8 : b_.big16(i);
    }
    uint32_t u32(size_t i) const { return little_ ? u16(i) | u16(i + 2) << 16 : b_.big32(i); }
    // A RATIONAL tag's value, or a negative number when it cannot be had.
    double rational(size_t entry) const {
        if (u16(entry + 2) != 5 || u32(entry + 4) != 1) return -1.0;
        const size_t at = u32(entry + 8);
        if (!b_.has(at, 8)) return -1.0;
        const double denominator = u32(at + 4);
        return denominator == 0.0 ? -1.0 : u32(at) / denominator;
    }

  private:
    Bytes const& b_;
    bool little_;
};

// The offset of the page's directory, or 0 when the chain of directories ends before it. The
// walk starts where `walk` stands when that is not past the page, and is left at the page.
size_t tiffDirectory(Bytes const& b, TiffReader const& t, int page, TiffDirectoryWalk& walk) {
    const bool resume = walk.directory != 0 && walk.page <= page;
    size_t ifd = resume ? walk.directory : t.u32(4);
    for (int k = resume ? walk.page : 0; k < page; ++k) {
        if (!b.has(ifd, 2)) return 0;
        const size_t next = ifd + 2 + t.u16(ifd) * size_t{12};
        if (!b.has(next, 4)) return 0;
        ifd = t.u32(next);
    }
    walk = TiffDirectoryWalk{page, ifd};
    return ifd;
}

void readTiff(Bytes const& b, ImageFileFacts& facts, int page, TiffDirectoryWalk& walk) {
    TiffReader t(b);
    if (t.u16(2) != 42) return;  // BigTIFF and others state nothing here
    const size_t ifd = tiffDirectory(b, t, page, walk);
    if (ifd == 0 || !b.has(ifd, 2)) return;
    const size_t count = t.u16(ifd);
    if (!b.has(ifd + 2, count * 12)) return;
    double x = -1.0, y = -1.0;
    uint32_t unit = 2;  // inches unless the file says otherwise
    for (size_t k = 0; k < count; ++k) {
        const size_t entry = ifd + 2 + k * 12;
        const uint32_t tag = t.u16(entry);
        if (tag == 282) x = t.rational(entry);
        if (tag == 283) y = t.rational(entry);
        if (tag == 296 && t.u16(entry + 2) == 3) unit = t.u16(entry + 8);
    }
    if (unit == 2) stateDpi(x, y, 1.0, facts);
    if (unit == 3) stateDpi(x, y, kCentimetresPerInch, facts);
}

}  // namespace

ImageFileFacts imageFileFacts(const unsigned char* data, size_t size, int page) {
    TiffDirectoryWalk walk;
    return imageFileFacts(data, size, page, &walk);
}

ImageFileFacts imageFileFacts(const unsigned char* data, size_t size, int page,
                              TiffDirectoryWalk* walk) {
    ImageFileFacts facts;
    Bytes b(data, size);
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const bool tiff = b.has(0, 8) && (b.startsWith(0, "II") || b.startsWith(0, "MM"));
    if (page != 0 && !tiff) return facts;
    if (b.has(0, 3) && b.at(0) == 0xFF && b.at(1) == 0xD8 && b.at(2) == 0xFF)
        readJpeg(b, facts);
    else if (b.has(0, 8) && std::memcmp(data, png, 8) == 0)
        readPng(b, facts);
    else if (tiff && page >= 0)
        readTiff(b, facts, page, *walk);
    return facts;
}

ImageFileFacts imageFileFactsOf(std::string const& path, int page) {
    std::vector<unsigned char> bytes;
    std::string error;
    if (!paperon::platform::readWholeFile(path, kMaxFactsFileBytes, bytes, &error)) return {};
    return imageFileFacts(bytes.data(), bytes.size(), page);
}

}  // namespace Kelvane::Mobile
