// The built-in profiles, new profile stream objects and byte-wise comparison.
#include "graphics/pdf_icc.h"

#include <algorithm>
#include <cstring>

#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_icc_profiles.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_misc.h"

namespace {

// Hands out two built-in ICC profiles, builds profile stream objects and compares profiles by
// their bytes. Creation first builds a complete object, then asks the file's main section for an
// equal one: a match is returned and the new object deleted, otherwise the new one is registered.
// Both public comparisons fetch decoded bytes and end in the same buffer test, which knows only
// equal and different, so a decoding failure shows up as different and not as an error status.
constexpr uint64_t kHeaderLength = 128;
constexpr uint64_t kProfileIdOffset = 84;
constexpr uint64_t kProfileIdLength = 16;
// The ID comparison covers this many bytes from the ID on (the rest of the
// header and the start of the tag table), never more than the profile holds.
constexpr uint64_t kIdCompareLength = 128;

// Reads bytes 84 to 99 without knowing the length, so the caller must have made sure the profile
// reaches that far; CompareIccBuffers does so by refusing anything under 128 bytes. Sixteen zero
// bytes mean that no ID is set.
bool HasProfileId(const unsigned char* profile) {
    const unsigned char* id = profile + kProfileIdOffset;
    return std::any_of(id, id + kProfileIdLength, [](unsigned char b) { return b != 0; });
}

int CompareIccBuffers(const unsigned char* a, uint64_t lengthA, const unsigned char* b,
                      uint64_t lengthB) {
    // Equal lengths let one range serve both buffers below. Two missing buffers are different too,
    // not equal.
    if (!a || !b || lengthA != lengthB || lengthA < kHeaderLength) return PDF_ICC_DIFFERENT;
    // Without an ID on both sides the header is left out, so profiles that differ only in their
    // first 128 bytes compare as equal.
    uint64_t from = kHeaderLength, to = lengthA;
    if (HasProfileId(a) && HasProfileId(b)) {
        from = kProfileIdOffset;
        // The end is exclusive: a length of 3000 compares bytes 84 to 211, a length of 150 only
        // bytes 84 to 149. Since the length is at least 128, the end stays above the start and the
        // subtraction below cannot wrap.
        to = std::min(lengthA, kProfileIdOffset + kIdCompareLength);
    }
    return std::memcmp(a + from, b + from, to - from) == 0 ? PDF_ICC_EQUAL : PDF_ICC_DIFFERENT;
}

// The decoded bytes of a profile object's stream; null when it has none.
const unsigned char* DecodedProfile(PDF_Object_S* object, uint64_t* length) {
    *length = 0;
    auto* stream = static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
    if (!stream) return nullptr;
    const unsigned char* data = PDF_Stream__Get_Buffer(stream);
    // The length is read after the buffer call because that call decodes the stream in place; read
    // earlier, it could be the encoded length. Without a buffer it stays 0.
    if (data) *length = stream->dataLength;
    return data;
}

// Null stands both for the accepted codes that write no Alternate entry and for unknown codes, so
// PDF_ICC__Create_Object has to tell the two apart itself.
const char* AlternateName(int32_t code) {
    switch (code) {
        case PDF_CS_DEVICE_GRAY:
            return "DeviceGray";
        case PDF_CS_DEVICE_RGB:
            return "DeviceRGB";
        case PDF_CS_DEVICE_CMYK:
            return "DeviceCMYK";
        default:
            return nullptr;
    }
}

// Fills a new profile stream in the order N, Alternate, Metadata, then data
// and filters (which write Length, Filter and DecodeParms last).
long SetIccStream(PDF_Stream_S* stream, const unsigned char* profile, uint64_t length,
                  uint32_t components, const char* alternate, PDF_Object_S* metadata,
                  const PDF_Filter_S* filters, uint64_t filterCount) {
    // Any Length entry already there is dropped first, so that the one written with the data comes
    // after N, Alternate and Metadata. Each later step runs only while the status is good, so the
    // first failure is the one returned and the stream may be left half filled for NewIccObject to
    // delete.
    long status = PDF_Stream__Delete_Value(stream, "Length");
    if (status == PDF_OK) status = PDF_Stream__Set_Number(stream, "N", 0, components);
    if (status == PDF_OK && alternate)
        status = PDF_Stream__Set_Name(stream, "Alternate", alternate);
    if (status == PDF_OK && metadata)
        status = PDF_Stream__Set_Reference(stream, "Metadata", metadata);
    if (status == PDF_OK) status = PDF_Stream__Set_Stream(stream, profile, length);
    if (status == PDF_OK) status = PdfStreamSetFilter(stream, filters, filterCount);
    return status;
}

long NewIccObject(PDF_Object_S** out, PDF_File_S* file, const unsigned char* profile,
                  uint64_t length, uint32_t components, const char* alternate,
                  PDF_Object_S* metadata, const PDF_Filter_S* filters, uint64_t filterCount) {
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, nullptr);
    if (status != PDF_OK) return status;
    status = PDF_Object__New(out, file, value, 0, 0, PDF_OBJECT_STREAM);
    if (status != PDF_OK) {
        // No object took over the value, so it has to be released by itself here.
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = SetIccStream(static_cast<PDF_Stream_S*>(value->data), profile, length, components,
                          alternate, metadata, filters, filterCount);
    // From here on the object holds the value, so deleting the object is the whole cleanup.
    if (status != PDF_OK) PDF_Object__Delete(out, file, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

long PDF_ICC__Get_Predefined(int32_t kind, const unsigned char** profile, uint64_t* length,
                             const char** description, int32_t* colourCode, uint32_t* components) {
    // An unknown kind leaves every output unwritten; past this test only two kinds remain, so one
    // flag selects all the values.
    if (kind != PDF_ICC_SRGB && kind != PDF_ICC_GRAY) return PDF_ERR_ICC_KIND;
    bool srgb = kind == PDF_ICC_SRGB;
    if (profile) *profile = srgb ? PdfIccSrgbProfile : PdfIccGrayProfile;
    if (length) *length = srgb ? PdfIccSrgbProfileLength : PdfIccGrayProfileLength;
    if (description) *description = srgb ? "sRGB IEC61966-2.1" : "Generic Gray";
    if (colourCode) *colourCode = srgb ? PDF_CS_DEVICE_RGB : PDF_CS_DEVICE_GRAY;
    if (components) *components = srgb ? 3 : 1;
    return PDF_OK;
}

long PDF_ICC__Create_Object(PDF_Object_S** out, PDF_File_S* file, const unsigned char* profile,
                            uint64_t length, uint32_t components, int32_t alternate,
                            PDF_Object_S* metadata, const PDF_Filter_S* filters,
                            uint64_t filterCount) {
    if (!out) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    // The order of the checks decides the status: N of 2 together with a null file gives -29, not
    // -500.
    if (components != 1 && components != 3 && components != 4) return PDF_ERR_ICC_COMPONENTS;
    const char* alternateText = AlternateName(alternate);
    if (!alternateText && alternate != PDF_CS_OTHER &&
        alternate != static_cast<int32_t>(PDF_IMAGE_NO_COLORSPACE_ENTRY))
        return PDF_ERR_ICC_ALTERNATE;
    // A null profile is accepted with length 0, and null filters with a filter count of 0.
    if (!file || !file->mainSection || (!profile && length) || (!filters && filterCount))
        return PDF_ERR_ARGUMENT;
    // Built in a local, so that the caller's pointer stays null on every failure below.
    PDF_Object_S* made = nullptr;
    long status = NewIccObject(&made, file, profile, length, components, alternateText, metadata,
                               filters, filterCount);
    if (status != PDF_OK) return status;
    // The search needs the finished object, since it compares content, and has to come before
    // registration, after which the new object could match itself.
    if (PDF_Object_S* equal = PDF_Xref_Trailer__Get_Object_By_Compare(file->mainSection, made)) {
        PDF_Object__Delete(&made, file, PDF_DELETE_RELEASE);
        *out = equal;
        return PDF_OK;
    }
    // Until this succeeds the new object belongs to this function, hence the delete on failure;
    // afterwards the main section holds it.
    status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, made);
    if (status != PDF_OK) {
        PDF_Object__Delete(&made, file, PDF_DELETE_RELEASE);
        return status;
    }
    *out = made;
    return PDF_OK;
}

int PDF_ICC__Compare(PDF_Object_S* a, PDF_Object_S* b) {
    if (!a || !b) return PDF_ICC_DIFFERENT;
    uint64_t lengthA = 0, lengthB = 0;
    const unsigned char* bytesA = DecodedProfile(a, &lengthA);
    const unsigned char* bytesB = DecodedProfile(b, &lengthB);
    return CompareIccBuffers(bytesA, lengthA, bytesB, lengthB);
}

int PDF_ICC__Compare_To_Predefined(PDF_Object_S* profile, int32_t kind) {
    const unsigned char* predefined = nullptr;
    uint64_t predefinedLength = 0;
    // The kind is settled before the profile is decoded, so an unknown kind leaves the profile's
    // stream as it was.
    if (!profile || PDF_ICC__Get_Predefined(kind, &predefined, &predefinedLength, nullptr, nullptr,
                                            nullptr) != PDF_OK)
        return PDF_ICC_DIFFERENT;
    uint64_t length = 0;
    const unsigned char* bytes = DecodedProfile(profile, &length);
    return CompareIccBuffers(bytes, length, predefined, predefinedLength);
}
