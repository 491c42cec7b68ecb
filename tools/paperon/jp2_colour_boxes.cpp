/*
 * Reads colour, channel and sampling facts straight from the bytes of a JP2 file, and checks ICC
 * profile headers. The readers walk the file's boxes with boxAt, which hands back nothing that
 * reaches outside the enclosing span, and go down into the header box for its sub-boxes.
 * Signatures and box types are compared as big-endian 32-bit numbers built by be32 and tag. The
 * functions keep no state, and damaged input gives an empty or partial result instead of an error.
 */
#include "jp2_colour_boxes.h"

#include <algorithm>
#include <array>

namespace paperon::tools {
namespace {

uint32_t be32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// One box at `at` of a span ending at `end`: its contents' start and end,
// and its type; false when its header or length does not fit.
struct Box {
    size_t contents = 0, end = 0;
    uint32_t type = 0;
};

// Needs at <= end, or the subtraction wraps; the walking loops ensure it. An accepted box is at
// least as long as its header, so box->end lies beyond `at` and a walk cannot stand still.
bool boxAt(const unsigned char* data, size_t at, size_t end, Box* box) {
    if (end - at < 8) return false;
    uint64_t length = be32(data + at);
    size_t header = 8;
    // Length 1 announces a 64-bit length after the type. Its upper half must be zero, so boxes of
    // 4 GiB or more are refused.
    if (length == 1) {
        if (end - at < 16 || be32(data + at + 8) != 0) return false;
        length = be32(data + at + 12);
        header = 16;
    } else if (length == 0) {
        // Length 0 means that the box runs to the end of its span.
        length = end - at;
    }
    if (length < header || length > end - at) return false;
    box->type = be32(data + at + 4);
    box->contents = at + header;
    box->end = at + static_cast<size_t>(length);
    return true;
}

constexpr uint32_t tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
           uint32_t(uint8_t(t[2])) << 8 | uint32_t(uint8_t(t[3]));
}

ColourBox colourBox(const unsigned char* data, const Box& b) {
    ColourBox c;
    const size_t n = b.end - b.contents;
    // Too short for METH, PREC and APPROX: the entry keeps method 0 but is still listed, so
    // positions go on matching the file's boxes.
    if (n < 3) return c;
    const unsigned char* p = data + b.contents;
    c.contents = b.contents;
    c.method = p[0];
    if (c.method == 1 && n >= 7) {
        // EnumCS follows the three leading bytes, which makes 7; seven CIELab values of 4 bytes
        // each bring it to 35.
        c.enumerated = be32(p + 3);
        c.labParameters = c.enumerated == 14 && n >= 35;
    }
    if (c.method == 2 || c.method == 3) c.profile.assign(p + 3, p + n);
    return c;
}

std::string signature(uint32_t s) {
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((s >> shift) & 0xFF);
        // A byte outside printable ASCII shows as '?', so a damaged signature cannot upset the
        // message.
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text + "'";
}

bool knownSpace(uint32_t space) {
    static const std::array<uint32_t, 13> kNamed = {
        tag("GRAY"), tag("RGB "), tag("CMY "), tag("HLS "), tag("HSV "), tag("Lab "), tag("Luv "),
        tag("XYZ "), tag("YCbr"), tag("Yxy "), tag("CMYK"), tag("2CLR"), tag("3CLR")};
    if (std::find(kNamed.begin(), kNamed.end(), space) != kNamed.end()) return true;
    const char first = static_cast<char>(space >> 24);
    // Masking off the first byte compares just "CLR"; the leading digit is then tested, so "4CLR"
    // to "9CLR" and "ACLR" to "FCLR" pass.
    return (space & 0xFFFFFF) == (tag("xCLR") & 0xFFFFFF) &&
           ((first >= '4' && first <= '9') || (first >= 'A' && first <= 'F'));
}

// False for CMYK and for the whole "nCLR" family; IccRuleBroken uses it to decide whether the tag
// table is looked at.
bool restrictable(uint32_t space) {
    return space != tag("2CLR") && space != tag("CMYK") &&
           (space & 0xFFFFFF) != (tag("xCLR") & 0xFFFFFF);
}

}  // namespace

std::vector<ColourBox> ReadColourBoxes(const unsigned char* data, size_t size) {
    std::vector<ColourBox> found;
    Box top;
    // The walk ends at the codestream, after the first header box, or at a box that does not fit;
    // colour boxes found before a damaged one are kept.
    for (size_t at = 0; at < size && boxAt(data, at, size, &top); at = top.end) {
        if (top.type == tag("jp2c")) break;
        if (top.type != tag("jp2h")) continue;
        Box sub;
        for (size_t in = top.contents; in < top.end && boxAt(data, in, top.end, &sub); in = sub.end)
            if (sub.type == tag("colr")) found.push_back(colourBox(data, sub));
        break;
    }
    return found;
}

std::vector<ChannelDefinition> ReadChannelDefinitions(const unsigned char* data, size_t size) {
    Box top;
    for (size_t at = 0; at < size && boxAt(data, at, size, &top); at = top.end) {
        if (top.type == tag("jp2c")) break;
        if (top.type != tag("jp2h")) continue;
        Box sub;
        for (size_t in = top.contents; in < top.end && boxAt(data, in, top.end, &sub);
             in = sub.end) {
            if (sub.type != tag("cdef")) continue;
            const unsigned char* p = data + sub.contents;
            const size_t n = sub.end - sub.contents;
            if (n < 2) return {};
            const size_t count = size_t{p[0]} << 8 | p[1];
            // Entries take 6 bytes after the 2-byte count, so three need 20 bytes. Dividing the
            // space keeps a false count from leading the loop past the box.
            if ((n - 2) / 6 < count) return {};
            std::vector<ChannelDefinition> found(count);
            for (size_t i = 0; i < count; ++i) {
                const unsigned char* e = p + 2 + 6 * i;
                found[i] = {static_cast<uint16_t>(e[0] << 8 | e[1]),
                            static_cast<uint16_t>(e[2] << 8 | e[3]),
                            static_cast<uint16_t>(e[4] << 8 | e[5])};
            }
            return found;
        }
        break;
    }
    return {};
}

std::vector<std::array<unsigned, 2>> ReadSampling(const unsigned char* data, size_t size) {
    size_t start = 0, end = size;
    // A codestream opens with FF 4F; other data is taken for a box file, and its first 'jp2c' box
    // supplies the span.
    if (size >= 2 && !(data[0] == 0xFF && data[1] == 0x4F)) {
        Box top;
        bool found = false;
        for (size_t at = 0; at < size && boxAt(data, at, size, &top); at = top.end)
            if (top.type == tag("jp2c")) {
                start = top.contents, end = top.end, found = true;
                break;
            }
        if (!found) return {};
    }
    // SOC, then SIZ: marker, Lsiz, Rsiz, eight 32-bit sizes, Csiz, then
    // Ssiz, XRsiz and YRsiz per component.
    const unsigned char* p = data + start;
    const size_t n = end - start;
    // The fixed part is 42 bytes: 2 for SOC, 2 each for the marker, Lsiz and Rsiz, 32 for the
    // sizes and 2 for Csiz, which therefore sits at 40.
    if (n < 42 || p[0] != 0xFF || p[1] != 0x4F || p[2] != 0xFF || p[3] != 0x51) return {};
    const size_t count = size_t{p[40]} << 8 | p[41];
    if ((n - 42) / 3 < count) return {};
    std::vector<std::array<unsigned, 2>> sampling(count);
    // Byte 42 + 3c is Ssiz, so the steps come right after it. A 4:2:0 picture gives {1,1}, {2,2},
    // {2,2}.
    for (size_t c = 0; c < count; ++c) sampling[c] = {p[43 + 3 * c], p[44 + 3 * c]};
    return sampling;
}

std::string EnumeratedSpaceName(uint32_t enumerated) {
    struct Name {
        uint32_t number;
        const char* text;
    };
    static const Name kNames[] = {
        {0, "bi-level"},     {1, "YCbCr(1)"},        {3, "YCbCr(2)"},
        {4, "YCbCr(3)"},     {9, "PhotoYCC"},        {11, "CMY"},
        {12, "CMYK"},        {13, "YCCK"},           {14, "CIELab"},
        {15, "bi-level(2)"}, {16, "sRGB"},           {17, "greyscale"},
        {18, "sYCC"},        {19, "CIEJab"},         {20, "e-sRGB"},
        {21, "ROMM-RGB"},    {22, "YPbPr(1125/60)"}, {23, "YPbPr(1250/50)"},
        {24, "e-sYCC"}};
    for (const Name& n : kNames)
        if (n.number == enumerated) return n.text;
    return "enumerated colour space " + std::to_string(enumerated);
}

bool IccSpaceNamed(uint32_t space) { return knownSpace(space); }

std::string IccRuleBroken(const std::vector<unsigned char>& profile) {
    const size_t n = profile.size();
    // Comes first because the later reads, up to byte 39, rely on these 128 bytes.
    if (n < 128)
        return "it is " + std::to_string(n) +
               " bytes long, shorter than a profile's 128-byte header";
    const unsigned char* p = profile.data();
    // Only a size larger than the box is refused; bytes left over after the profile are accepted.
    if (be32(p) > n)
        return "its header gives a size of " + std::to_string(be32(p)) +
               " bytes, but its colour box holds " + std::to_string(n);
    const uint32_t space = be32(p + 16), connection = be32(p + 20);
    if (!knownSpace(space)) return "its colour space " + signature(space) + " is not one ICC names";
    if (connection != tag("XYZ ") && connection != tag("Lab "))
        return "its connection space " + signature(connection) + " is neither 'XYZ ' nor 'Lab '";
    if (be32(p + 36) != tag("acsp")) return "it lacks the profile signature 'acsp'";
    // The tag table matters here just for input profiles ('scnr') with an XYZ connection space and
    // a restrictable colour space.
    if (be32(p + 12) != tag("scnr") || !restrictable(space) || connection != tag("XYZ ")) return "";
    if (n < 132) return "an input profile of 128 bytes has no tag count";
    // The count ends at byte 132 and entries take 12 bytes: a profile of 252 bytes has room for
    // 10, so a count of 11 is reported.
    if ((n - 132) / 12 < be32(p + 128))
        return "its tag table of " + std::to_string(be32(p + 128)) + " entries runs past its end";
    return "";
}

}  // namespace paperon::tools
