// Colour data of an image: its Decode values and the palette of an Indexed image.
#include <cstring>

#include "file/pdf_file.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// An Indexed colour space names at most 256 colours.
constexpr int64_t kMaxHighestIndex = 255;

// Accepts a base given as a name or as an array that begins with a family name. `iccId` is written
// for ICCBased alone, so the caller must clear it beforehand.
long ReadBase(PDF_Data_Object_S* base, int32_t* code, uint64_t* iccId) {
    PDF_Data_Object_S* value = PDF_Data_Object__Follow_References(base);
    if (PDF_Data_Object__Type(value) == PDF_DATA_NAME) {
        *code = PDF_Misc__Name_To_Colorspace(static_cast<PDF_Name_S*>(value->data));
        return PDF_OK;
    }
    if (PDF_Data_Object__Type(value) != PDF_DATA_ARRAY) return PDF_ERR_IMAGE_COLORSPACE;
    auto* array = static_cast<PDF_Array_S*>(value->data);
    auto* family = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Array__Get_Data(array, 0), PDF_DATA_NAME));
    if (!family) return PDF_ERR_IMAGE_COLORSPACE;
    *code = PDF_Misc__Name_To_Colorspace(family);
    // In [/ICCBased profile] the ID belongs to the reference in element 1, so that element is
    // passed on without being followed.
    if (*code == PDF_CS_ICC_BASED)
        *iccId =
            PDF_Object__ID(PDF_Data_Object__Get_Referenced_Object(PDF_Array__Get_Data(array, 1)));
    return PDF_OK;
}

// Decodes a lookup string in a scratch copy (the decoders work in place).
long CopyLookupString(PDF_File_S* file, PDF_String_S* string, unsigned char* buffer,
                      uint64_t bufferSize) {
    uint64_t length = PDF_String__Length_Plain(string);
    // Adding 1 for the terminator would wrap at SIZE_MAX, giving an allocation far too small for
    // the copy.
    if (length >= SIZE_MAX) return PDF_ERR_OUT_OF_MEMORY;
    auto* scratch = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, length + 1));
    if (!scratch) return PDF_ERR_OUT_OF_MEMORY;
    if (length) std::memcpy(scratch, PDF_String__Get(string), length);
    scratch[length] = 0;
    size_t decoded = 0;
    // Hex and literal strings need different decoders, and both report the final size in
    // `decoded`. The hex digits FF0000 take six characters but give three bytes, so the buffer is
    // compared with the decoded size, not with `length`.
    long status = PDF_String__Get_Type(string) == PDF_STRING_HEX
                      ? PDF_Misc__Hex_String_To_Literal_String(scratch, length, &decoded, false)
                      : PDF_Misc__Unescape_String(scratch, length, &decoded, false);
    if (status == PDF_OK && decoded > bufferSize) status = PDF_ERR_IMAGE_BUFFER;
    // Skipped when nothing was decoded, because `buffer` may be null if its size is 0 and memcpy
    // must not be given a null pointer.
    if (status == PDF_OK && decoded) std::memcpy(buffer, scratch, decoded);
    // Reached after success and failure alike, so the scratch copy does not outlive the call.
    PDF_Memory_Free(file->memory, &scratch);
    return status;
}

// The length is taken after decompression, since the palette bytes rather than the stored ones
// must fit the buffer. When they do not fit, nothing is copied.
long CopyLookupStream(PDF_Stream_S* stream, unsigned char* buffer, uint64_t bufferSize) {
    long status = PdfStreamLoad(stream);
    if (status == PDF_OK) status = PDF_Stream__Decompress(stream, true);
    if (status != PDF_OK) return status;
    uint64_t length = PDF_Stream__Stream_Length(stream);
    if (length > bufferSize) return PDF_ERR_IMAGE_BUFFER;
    return PDF_Stream__Get_Stream(stream, buffer);
}

}  // namespace

long PDF_Image__Get_Image_Decode_Array(PDF_Object_S* image, double* values, uint64_t capacity) {
    if (!image || (!values && capacity)) return PDF_ERR_ARGUMENT;
    PDF_Stream_S* stream = nullptr;
    long status = PdfImageStream(image, &stream);
    if (status != PDF_OK) return status;
    auto* decode = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "Decode"), PDF_DATA_ARRAY));
    if (!decode) {
        // Testing i + 1 keeps the loop to whole pairs: a capacity of 6 gives 0 1 0 1 0 1, while 5
        // fills four values and leaves the fifth untouched. With a capacity of 0 a null `values`
        // is not touched.
        for (uint64_t i = 0; i + 1 < capacity; i += 2) {
            values[i] = 0.0;
            values[i + 1] = 1.0;
        }
        return PDF_OK;
    }
    uint64_t count = PDF_Array__Number_Of_Elements(decode);
    // Compared before the first write, so an array that is too long changes nothing. A shorter one
    // leaves the remaining values as they were.
    if (count > capacity) return PDF_ERR_IMAGE_BUFFER;
    for (uint64_t i = 0; i < count; ++i) {
        int digits = 0;
        status = PDF_Array__Get_Number(decode, i, &values[i], &digits);
        // Values read before the failing element are already in the caller's array, so its content
        // is of use only after PDF_OK.
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// Works through [/Indexed base highest lookup] in array order and fills the outputs as it goes. A
// failure at the lookup data therefore leaves the base and the highest index set, and callers must
// go by the status.
long PDF_Image__Get_Indexed_Colors(PDF_Object_S* image, PDF_File_S* file, int32_t* baseColorSpace,
                                   uint64_t* baseIccObjectId, int64_t* highestIndex,
                                   unsigned char* buffer, uint64_t bufferSize) {
    if (!image || !file || !baseColorSpace || !baseIccObjectId || !highestIndex ||
        (!buffer && bufferSize))
        return PDF_ERR_ARGUMENT;
    *baseColorSpace = 0;
    *baseIccObjectId = 0;
    *highestIndex = 0;
    PDF_Stream_S* stream = nullptr;
    long status = PdfImageStream(image, &stream);
    if (status != PDF_OK) return status;
    auto* space = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "ColorSpace"), PDF_DATA_ARRAY));
    // A ColorSpace that is missing or a plain name ends here with -78; an array of another family
    // gets -28 below.
    if (!space) return PDF_ERR_IMAGE_ENTRY;
    auto* family = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Array__Get_Data(space, 0), PDF_DATA_NAME));
    if (!family || PDF_Name__Compare(family, "Indexed") != 0) return PDF_ERR_IMAGE_COLORSPACE;
    status = ReadBase(PDF_Array__Get_Data(space, 1), baseColorSpace, baseIccObjectId);
    if (status != PDF_OK) return status;
    auto* hival = static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Array__Get_Data(space, 2), PDF_DATA_NUMBER));
    if (!hival) return PDF_ERR_IMAGE_COLORSPACE;
    // Callers size the palette from this number: keep it to what the format allows.
    int64_t highest = PDF_Number__Get_Integer(hival);
    // The index counts from zero, so 0 is valid and means one colour. At 255 a DeviceRGB base
    // needs 256 * 3 = 768 lookup bytes.
    if (highest < 0 || highest > kMaxHighestIndex) return PDF_ERR_IMAGE_COLORSPACE;
    *highestIndex = highest;
    PDF_Data_Object_S* lookup = PDF_Data_Object__Follow_References(PDF_Array__Get_Data(space, 3));
    // The palette may be a string, which needs its text form decoded, or a stream, which needs
    // loading and decompressing. Both helpers check the result against `bufferSize`.
    switch (PDF_Data_Object__Type(lookup)) {
        case PDF_DATA_STRING:
            return CopyLookupString(file, static_cast<PDF_String_S*>(lookup->data), buffer,
                                    bufferSize);
        case PDF_DATA_STREAM:
            return CopyLookupStream(static_cast<PDF_Stream_S*>(lookup->data), buffer, bufferSize);
        default:
            return PDF_ERR_IMAGE_COLORSPACE;
    }
}
