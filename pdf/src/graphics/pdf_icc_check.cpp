// The profile header check and the properties read from it.
#include <cstring>

#include "graphics/pdf_icc.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_misc.h"

namespace {

// Checks an ICC profile stream and reads its colour space kind and component count from the
// header. The public check finds the stream, loads and decompresses it, refuses fewer than 128
// bytes and hands the rest to CheckHeader. That function looks the data space up in one table and
// walks the tag table just for a scanner profile that may count as a restricted input profile. The
// properties call adds the ID of the Metadata reference and takes everything else from the same
// check.
constexpr uint64_t kHeaderLength = 128;
constexpr uint64_t kTagTableOffset = 132;  // after the header and the tag count
constexpr uint64_t kTagEntryLength = 12;   // signature, offset, size

// Packs the characters in the byte order ReadBE32 yields, so signatures compare as integers:
// "GRAY" becomes 0x47524159. The array type includes the terminator, so a literal that is not four
// characters long does not compile, and short names need their padding blank, as in "RGB ".
constexpr uint32_t Signature(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

// Assembles the value byte by byte, so neither alignment nor the machine's byte order matters: 00
// 00 02 0C gives 524. Four bytes must be readable at `p`.
uint32_t ReadBE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

struct DataSpace {
    uint32_t signature;
    int32_t colourKind;
    uint32_t components;
    // True just for rows with one or three components, the two cases HasRestrictedTags tells
    // apart. A row with another count must keep it false, or it would be tested as a matrix
    // profile.
    bool mayBeRestricted;
};

// In the nCLR rows the first character is the component count as a hexadecimal digit: ACLR has 10
// and FCLR 15. 4CLR is reported as DeviceCMYK, like CMYK itself.
constexpr DataSpace kDataSpaces[] = {
    {Signature("GRAY"), PDF_CS_DEVICE_GRAY, 1, true},
    {Signature("RGB "), PDF_CS_DEVICE_RGB, 3, true},
    {Signature("Lab "), PDF_CS_LAB, 3, true},
    {Signature("CMYK"), PDF_CS_DEVICE_CMYK, 4, false},
    {Signature("4CLR"), PDF_CS_DEVICE_CMYK, 4, false},
    {Signature("XYZ "), PDF_CS_OTHER, 3, true},
    {Signature("Luv "), PDF_CS_OTHER, 3, true},
    {Signature("YCbr"), PDF_CS_OTHER, 3, true},
    {Signature("Yxy "), PDF_CS_OTHER, 3, true},
    {Signature("HSV "), PDF_CS_OTHER, 3, true},
    {Signature("HLS "), PDF_CS_OTHER, 3, true},
    {Signature("CMY "), PDF_CS_OTHER, 3, true},
    {Signature("3CLR"), PDF_CS_OTHER, 3, true},
    {Signature("2CLR"), PDF_CS_OTHER, 2, false},
    {Signature("5CLR"), PDF_CS_OTHER, 5, false},
    {Signature("6CLR"), PDF_CS_OTHER, 6, false},
    {Signature("7CLR"), PDF_CS_OTHER, 7, false},
    {Signature("8CLR"), PDF_CS_OTHER, 8, false},
    {Signature("9CLR"), PDF_CS_OTHER, 9, false},
    {Signature("ACLR"), PDF_CS_OTHER, 10, false},
    {Signature("BCLR"), PDF_CS_OTHER, 11, false},
    {Signature("CCLR"), PDF_CS_OTHER, 12, false},
    {Signature("DCLR"), PDF_CS_OTHER, 13, false},
    {Signature("ECLR"), PDF_CS_OTHER, 14, false},
    {Signature("FCLR"), PDF_CS_OTHER, 15, false},
};

// Null means the signature has no row, which CheckHeader turns into a refusal.
const DataSpace* FindDataSpace(uint32_t sig) {
    for (const DataSpace& space : kDataSpaces)
        if (space.signature == sig) return &space;
    return nullptr;
}

// Whether the tag table lists what an input profile needs to be used as a
// plain tone curve (one component) or matrix and curves (three).
// REQUIRES: the whole table lies inside `length` bytes.
bool HasRestrictedTags(const unsigned char* data, uint32_t count, uint32_t components) {
    static constexpr uint32_t kMatrixTags[] = {Signature("rXYZ"), Signature("gXYZ"),
                                               Signature("bXYZ"), Signature("rTRC"),
                                               Signature("gTRC"), Signature("bTRC")};
    // Bit k stands for kMatrixTags[k]. A tag listed twice sets the same bit again, so a duplicate
    // cannot stand in for a missing tag.
    unsigned found = 0;
    bool grayCurve = false;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t tag = ReadBE32(data + kTagTableOffset + i * kTagEntryLength);
        if (tag == Signature("kTRC")) grayCurve = true;
        for (unsigned k = 0; k < 6; ++k)
            if (tag == kMatrixTags[k]) found |= 1u << k;
    }
    return components == 1 ? grayCurve : found == 0x3Fu;
}

// REQUIRES: `length` >= kHeaderLength.
long CheckHeader(const unsigned char* data, uint64_t length, int* restricted, int32_t* kind,
                 uint32_t* components) {
    // The first four bytes declare the profile's size. More data than declared is accepted; less
    // means the profile is cut short.
    if (ReadBE32(data) > length) return PDF_ERR_ICC_PROFILE;
    const DataSpace* space = FindDataSpace(ReadBE32(data + 16));
    if (!space) return PDF_ERR_ICC_PROFILE;
    uint32_t connection = ReadBE32(data + 20);
    if (connection != Signature("XYZ ") && connection != Signature("Lab "))
        return PDF_ERR_ICC_PROFILE;
    // ICC requires this file signature at offset 36, so other data that happens to be long enough
    // is turned away here.
    if (ReadBE32(data + 36) != Signature("acsp")) return PDF_ERR_ICC_PROFILE;
    bool candidate = ReadBE32(data + 12) == Signature("scnr") && connection == Signature("XYZ ") &&
                     space->mayBeRestricted;
    bool isRestricted = false;
    if (candidate) {
        // The caller's check covers 128 bytes, while the tag count occupies bytes 128 to 131.
        if (length < kTagTableOffset) return PDF_ERR_ICC_PROFILE;
        uint32_t count = ReadBE32(data + kHeaderLength);
        // At most 2^32 - 1 entries: 12 n + 132 stays far inside 64 bits.
        if (kTagTableOffset + uint64_t{count} * kTagEntryLength > length)
            return PDF_ERR_ICC_PROFILE;
        isRestricted = HasRestrictedTags(data, count, space->components);
    }
    // Outputs are written after the last check, so a refusal leaves the zeros set by
    // PDF_ICC__Check_Profile.
    if (restricted) *restricted = isRestricted ? 1 : 0;
    if (kind) *kind = space->colourKind;
    if (components) *components = space->components;
    return PDF_OK;
}

}  // namespace

long PDF_ICC__Check_Profile(PDF_Object_S* profile, int* restrictedInput, int32_t* colourKind,
                            uint32_t* components) {
    if (!profile) return PDF_ERR_ARGUMENT;
    if (restrictedInput) *restrictedInput = 0;
    if (colourKind) *colourKind = 0;
    if (components) *components = 0;
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(profile), PDF_DATA_STREAM));
    if (!stream) return PDF_ERR_ICC_PROFILE;
    long status = PdfStreamLoad(stream);
    // Decompression needs the loaded bytes, and the length test below must see the plain profile,
    // not its compressed form.
    if (status == PDF_OK) status = PDF_Stream__Decompress(stream, true);
    if (status != PDF_OK) return status;
    if (!stream->data || stream->dataLength < kHeaderLength) return PDF_ERR_ICC_PROFILE;
    return CheckHeader(stream->data, stream->dataLength, restrictedInput, colourKind, components);
}

long PDF_ICC__Properties(PDF_Object_S* profile, uint32_t* components, int32_t* colourKind,
                         uint64_t* metadataId) {
    if (!profile || !components || !colourKind || !metadataId) return PDF_ERR_ARGUMENT;
    *components = 0;
    *colourKind = 0;
    *metadataId = 0;
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(profile), PDF_DATA_STREAM));
    if (!stream) return PDF_ERR_ICC_PROFILE;
    auto* metadata = static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Stream__Get_Value(stream, "Metadata"), PDF_DATA_REFERENCE));
    // Stored before the check, so the ID is available even when the profile is then refused. A
    // Metadata value that is not a reference leaves 0.
    if (metadata) *metadataId = PDF_Object__ID(PDF_Reference__Get_Object(metadata));
    return PDF_ICC__Check_Profile(profile, nullptr, colourKind, components);
}
