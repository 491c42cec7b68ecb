/*
 * Decides whether an ICC profile can be used, how many channels its colour space has, and whether
 * it has the restricted form. JP2_ICC_Check first has JP2_ICC_Read_Header decode the fixed
 * 128-byte header and test it rule by rule. Only input profiles with one or three channels and an
 * XYZ connection space go on to scanTags, which looks for the tags of a grey curve or of a matrix
 * with three curves. No state is kept between calls, and a refusal can hand back a fixed text
 * naming the broken rule.
 */
#include "boxes/icc_check.h"

#include <cstring>

#include "jp2/jp2.h"

namespace {

constexpr uint64_t kHeaderBytes = 128;
// The 128-byte header is followed by a 4-byte tag count, so the entries start at 132. Each entry
// opens with its 4-byte signature.
constexpr uint64_t kTagTableStart = 132;
constexpr uint64_t kTagEntryBytes = 12;

uint32_t be32(const unsigned char* p) {
    // Widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit a signed
    // int.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Channels of a colour space signature, 0 for one ICC.1 does not define.
// Only the 1- and 3-channel spaces may be restricted.
long channelsOf(uint32_t sig) {
    switch (sig) {
        case JP2_ICC_Signature("GRAY"):
            return 1;
        case JP2_ICC_Signature("RGB "):
        case JP2_ICC_Signature("CMY "):
        case JP2_ICC_Signature("HLS "):
        case JP2_ICC_Signature("HSV "):
        case JP2_ICC_Signature("Lab "):
        case JP2_ICC_Signature("Luv "):
        case JP2_ICC_Signature("XYZ "):
        case JP2_ICC_Signature("YCbr"):
        case JP2_ICC_Signature("Yxy "):
        case JP2_ICC_Signature("3CLR"):
            return 3;
        case JP2_ICC_Signature("2CLR"):
            return 2;
        case JP2_ICC_Signature("CMYK"):
        case JP2_ICC_Signature("4CLR"):
            return 4;
        default:
            break;
    }
    // 'nCLR' for n = 5..9 and A..F (10..15 channels).
    if ((sig & 0x00FFFFFF) == (JP2_ICC_Signature("0CLR") & 0x00FFFFFF)) {
        unsigned char n = static_cast<unsigned char>(sig >> 24);
        if (n >= '5' && n <= '9') return n - '0';
        if (n >= 'A' && n <= 'F') return n - 'A' + 10;
    }
    return 0;
}

// Reads at fixed offsets without checking a length, so the caller must have made sure of 128
// bytes.
void readHeader(JP2_ICC_Header_S* h, const unsigned char* p) {
    h->size = be32(p);
    h->cmm = be32(p + 4);
    h->version = be32(p + 8);
    h->device_class = be32(p + 12);
    h->colour_space = be32(p + 16);
    h->connection_space = be32(p + 20);
    for (int i = 0; i < 6; ++i) h->date_time[i] = be16(p + 24 + 2 * i);
    h->signature = be32(p + 36);
    h->platform = be32(p + 40);
    h->flags = be32(p + 44);
    h->manufacturer = be32(p + 48);
    h->model = be32(p + 52);
    // The attributes are one big-endian 64-bit field at offset 56. Index 0 takes its low half and
    // index 1 its high half, hence the crossed offsets.
    h->attributes[0] = be32(p + 60);
    h->attributes[1] = be32(p + 56);
    h->rendering_intent = be32(p + 64);
    for (int i = 0; i < 3; ++i) h->illuminant[i] = be32(p + 68 + 4 * i);
    h->creator = be32(p + 80);
    std::memcpy(h->reserved, p + 84, sizeof h->reserved);
}

// Scans the tag table of a restricted-form candidate; -56 when it does not fit.
long scanTags(const unsigned char* p, uint64_t length, long channels, bool* restricted,
              const char** why) {
    *restricted = false;
    const uint64_t count = length < kTagTableStart ? 0 : be32(p + kHeaderBytes);
    // The first test keeps the subtraction from wrapping. A profile of 156 bytes has room for (156
    // - 132) / 12 = 2 entries, so a count of 3 is refused.
    if (length < kTagTableStart || (length - kTagTableStart) / kTagEntryBytes < count) {
        if (why) *why = "its tag table runs past its end";
        return JP2_ERR_ICC;
    }
    static const uint32_t kMatrixTags[6] = {JP2_ICC_Signature("rXYZ"), JP2_ICC_Signature("gXYZ"),
                                            JP2_ICC_Signature("bXYZ"), JP2_ICC_Signature("rTRC"),
                                            JP2_ICC_Signature("gTRC"), JP2_ICC_Signature("bTRC")};
    // One bit for each matrix tag, so order does not matter and a repeated tag counts once. 0x3F
    // means all six were found.
    unsigned seen = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t tag = be32(p + kTagTableStart + i * kTagEntryBytes);
        if (channels == 1 && tag == JP2_ICC_Signature("kTRC")) {
            *restricted = true;
            return JP2_OK;
        }
        if (channels == 3)
            for (unsigned k = 0; k < 6; ++k)
                if (tag == kMatrixTags[k]) seen |= 1U << k;
        if (channels == 3 && seen == 0x3F) {
            *restricted = true;
            return JP2_OK;
        }
    }
    // Missing tags are no error: the profile stays usable and is just not restricted.
    return JP2_OK;
}

}  // namespace

long JP2_ICC_Read_Header(JP2_ICC_Header_S* header, const unsigned char* profile, uint64_t length,
                         long* channels, const char** why) {
    if (!header || !channels) return JP2_ERR_NULL_ARGUMENT;
    *channels = 0;
    const char* broken = nullptr;
    // The comma operator fills the header first, because channelsOf needs its colour space. A
    // short or absent profile leaves the header untouched.
    const long count =
        profile && length >= kHeaderBytes
            ? (readHeader(header, profile), channelsOf(static_cast<uint32_t>(header->colour_space)))
            : 0;
    const uint64_t pcs = header->connection_space;
    // The first rule broken is the one reported. A header size smaller than the bytes given is
    // accepted; only a larger one is refused.
    if (!profile || length < kHeaderBytes)
        broken = "it is shorter than a profile header (128 bytes)";
    else if (header->size > length)
        broken = "its header gives a size beyond its bytes";
    else if (count == 0)
        broken = "its colour space is none this codec reads";
    else if (pcs != JP2_ICC_Signature("XYZ ") && pcs != JP2_ICC_Signature("Lab "))
        broken = "its connection space is neither XYZ nor Lab";
    else if (header->signature != JP2_ICC_Signature("acsp"))
        broken = "its header lacks the signature 'acsp'";
    if (broken) {
        if (why) *why = broken;
        return JP2_ERR_ICC;
    }
    *channels = count;
    return JP2_OK;
}

long JP2_ICC_Check(JP2_ICC_Header_S* header, const unsigned char* profile, uint64_t length,
                   long* restricted, long* channels, const char** why) {
    if (!header || !restricted || !channels) return JP2_ERR_NULL_ARGUMENT;
    *restricted = 0;
    long count = 0;
    long status = JP2_ICC_Read_Header(header, profile, length, &count, why);
    *channels = 0;
    if (status != JP2_OK) return status;
    bool isRestricted = false;
    // Other profiles skip the tag scan: a CMYK one passes with 4 channels and restricted 0. A
    // candidate whose tag table does not fit is refused altogether, not merely treated as
    // unrestricted.
    const bool candidate = header->device_class == JP2_ICC_Signature("scnr") &&
                           (count == 1 || count == 3) &&
                           header->connection_space == JP2_ICC_Signature("XYZ ");
    if (candidate) {
        status = scanTags(profile, length, count, &isRestricted, why);
        if (status != JP2_OK) return status;
    }
    *restricted = isRestricted ? 1 : 0;
    *channels = count;
    return JP2_OK;
}
