/*
 * Puts codec statuses into words and screens a file's first bytes. Both Jp2StatusText forms go
 * through wordsFor, which looks into the reason for a few statuses and otherwise falls back on the
 * table in words. Jp2FormatProblem compares the start of the file with two signatures and takes
 * its refusal from the same table. Jp2Reason holds the codec's last message until a caller takes
 * it, usually to pass it on as the reason.
 */
#include "jp2_status_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "jp2/jp2.h"

namespace paperon::tools {
namespace {

// Several statuses serve more than one check; the words cover each of them.
const char* words(long status) {
    // The results are string literals, so the pointers stay valid and nobody frees them.
    switch (status) {
        case JP2_ERR_MEMORY:
            return "out of memory";
        case JP2_ERR_SHORT_READ:
        case JP2_ERR_DATA_ENDED:
            return "the file ends early (it is truncated or damaged)";
        case JP2_ERR_MALFORMED:
        case JP2_ERR_COC_COMPONENT:
        case JP2_ERR_ZERO_STEP:
            return "its codestream is damaged";
        case JP2_ERR_VALUE:
            return "a value in its headers is out of range";
        case JP2_ERR_COMPONENT_COUNT:
            return "its component count is not valid";
        case JP2_ERR_ZERO_SUBSAMPLING:
            return "a component has a sampling step of zero";
        case JP2_ERR_BIT_DEPTH_ZERO:
            return "a component has a bit depth of zero";
        case JP2_ERR_BIT_DEPTH:
            return "a component has more bits than the codec decodes";
        case JP2_ERR_SUBSAMPLING_MISMATCH:
            return "its colour transform joins components of unlike sampling";
        case JP2_ERR_IMAGE_OFFSET:
            return "its image and tile offsets do not fit together";
        case JP2_ERR_TILE_INDEX:
            return "a tile index in its codestream is beyond its tiles";
        case JP2_ERR_SIGNATURE:
            return "it is neither a JPEG 2000 codestream nor a JP2 or JPX file";
        case JP2_ERR_WRAPPER:
            return "its file type is neither JP2 nor JPX";
        case JP2_ERR_BOX_SIZE:
            return "a box is longer than the file or than a box may be";
        case JP2_ERR_ICC:
            return "its ICC profile is not valid";
        case JP2_ERR_PALETTE:
            return "its palette is not valid";
        case JP2_ERR_COMPONENT_MAPPING:
        case JP2_ERR_MAPPING_WITHOUT_PALETTE:
            return "its component mapping is not valid";
        case JP2_ERR_COMPONENT_INDEX:
            return "its components do not fit together";
        case JP2_ERR_COLOURSPACE:
            return "its colour specification is not valid";
        case JP2_ERR_RESOLUTION_BOX:
            return "its resolution box is not valid";
        case JP2_ERR_CHANNEL_DEFS:
            return "its channel definitions are not valid";
        case JP2_ERR_LIMIT:
            return "it uses a feature or size beyond this codec's limits";
        case JP2_ERR_SIZE_OVERFLOW:
            return "its image is too large to decode";
        case JP2_ERR_DECODE_LIMIT:
            return "its headers ask for more than a decoder holds for any real page";
        case JP2_ERR_HEADER_MISMATCH:
            return "its image header box and its codestream disagree on the image size or "
                   "the component count";
        case JP2_ERR_HIGH_THROUGHPUT:
            return "it uses high-throughput (HT) block coding, which this decoder does not "
                   "decode";
        case JP2_ERR_LEVEL_CHANGE:
            return "it has fewer resolution levels than the reduction asks for";
        case JP2_ERR_EMPTY_REGION:
            return "the region lies outside the image";
        case JP2_ERR_INTERNAL:
            return "the codec met a fault of its own";
        default:
            return "the codec refused it";
    }
}

// A status of several checks whose reason names which: the words follow
// the reason (the codec's own texts of its SIZ checks).
const char* wordsFor(long status, const std::string& reason) {
    // These matches depend on the exact wording of the codec's messages; if that wording changes,
    // or the reason is empty, the general words for the status are used instead.
    if (status == JP2_ERR_ZERO_SUBSAMPLING) {
        if (reason.find("a tile size may not be 0") != std::string::npos)
            return "its tile size is zero";
        if (reason.find("does not hold the image origin") != std::string::npos)
            return "its first tile does not hold the image origin";
    }
    if (status == JP2_ERR_HIGH_THROUGHPUT && reason.find("file type box") != std::string::npos)
        return "it is a High-Throughput JPEG 2000 file (JPH), which this codec does not read";
    return words(status);
}

uint32_t big32(const unsigned char* b) {
    // Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// A file whose file type box names JPM ('jpm ') as its brand or among its
// compatible ones, and neither JP2 nor JPX: a compound page, not a picture.
bool jpmOnly(const unsigned char* bytes, size_t size) {
    // The file type box follows the 12-byte signature box: length at 12, type at 16, brand at 20,
    // compatible brands from 28. With 28 bytes in hand, the fixed reads below stay inside the
    // buffer.
    if (size < 28 || std::memcmp(bytes + 16, "ftyp", 4) != 0) return false;
    // The box length counts from byte 12 and may exceed the bytes at hand, hence the minimum. A
    // length of 20 gives an end of 32, room for one compatible brand; a smaller length leaves the
    // main brand alone to decide.
    const size_t end = std::min<size_t>(size, 12 + size_t{big32(bytes + 12)});
    bool jpm = false, picture = false;
    auto note = [&](const unsigned char* brand) {
        jpm = jpm || std::memcmp(brand, "jpm ", 4) == 0;
        picture =
            picture || std::memcmp(brand, "jp2 ", 4) == 0 || std::memcmp(brand, "jpx ", 4) == 0;
    };
    note(bytes + 20);
    // A brand cut off by the end is not read.
    for (size_t at = 28; at + 4 <= end; at += 4) note(bytes + at);
    // A file that lists jp2 or jpx beside jpm still counts as a picture.
    return jpm && !picture;
}

}  // namespace

std::string Jp2FormatProblem(const unsigned char* bytes, size_t size) {
    static const unsigned char kCodestream[] = {0xFF, 0x4F, 0xFF, 0x51};
    static const unsigned char kSignatureBox[] = {0x00, 0x00, 0x00, 0x0C, 'j',  'P',
                                                  ' ',  ' ',  0x0D, 0x0A, 0x87, 0x0A};
    if (size >= sizeof kCodestream && std::memcmp(bytes, kCodestream, sizeof kCodestream) == 0)
        return "";
    // This match must come before jpmOnly, whose offsets assume the signature box. A JP2-family
    // start too short to show its brands passes as readable.
    if (size >= sizeof kSignatureBox &&
        std::memcmp(bytes, kSignatureBox, sizeof kSignatureBox) == 0)
        return jpmOnly(bytes, size) ? "it is a JPM file (a compound page of JPEG 2000 and other "
                                      "images), which `paperon jpm` reads"
                                    : "";
    return Jp2StatusText(JP2_ERR_SIGNATURE);
}

std::string Jp2StatusText(long status) { return Jp2StatusText(status, ""); }

std::string Jp2StatusText(long status, const std::string& reason) {
    return std::string(wordsFor(status, reason)) + (reason.empty() ? "" : ": " + reason) +
           " (status " + std::to_string(status) + ")";
}

void Jp2Reason::heard(const char* text, long, void* param) {
    // The text is copied, and each new message replaces the one before; a null text leaves the
    // earlier message in place.
    if (text != nullptr && param != nullptr) static_cast<Jp2Reason*>(param)->text = text;
}

std::string Jp2Reason::take() {
    std::string taken;
    // The swap empties the member, so a later failure that brings no message cannot be reported
    // with an old reason.
    taken.swap(text);
    return taken;
}

}  // namespace paperon::tools
