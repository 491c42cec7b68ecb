// Writing an image dictionary and its data from the properties record: the
// colour space, the Decode array (written new or adjusted), masks and the
// entries that refer to other objects.
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_misc.h"

namespace {

// The result can be null, so code that needs the object tests it: WriteMask and WriteReference
// answer PDF_ERR_IMAGE_NO_OBJECT, PdfImageSetColorspace answers PDF_ERR_IMAGE_COLORSPACE.
PDF_Object_S* ObjectById(PDF_File_S* file, uint64_t id) {
    return PdfXrefTrailerGetObjectById(file->mainSection, id);
}

// N of an ICC profile stream; the only counts a profile colour space can have.
long IccComponents(PDF_File_S* file, uint64_t profileId, uint32_t* count) {
    auto* profile = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Object__Get_Data(ObjectById(file, profileId)), PDF_DATA_STREAM));
    auto* n = static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(profile, "N"), PDF_DATA_NUMBER));
    double value = PDF_Number__Get_Floating(n);
    // The count is stored after N has passed, so a refused profile, say one with N 2, leaves the 0
    // that ComponentCount set.
    if (!n || (value != 1 && value != 3 && value != 4)) return PDF_ERR_IMAGE_COLORSPACE;
    *count = static_cast<uint32_t>(value);
    return PDF_OK;
}

// The count sets how many Decode pairs are handled and the colours of DCT filters. Code 0 stands
// for no colour space given; JPX data may do without one and then gets a count of 0, which the
// Decode functions refuse as soon as they have pairs to handle.
long ComponentCount(PDF_File_S* file, const PDF_Image_Properties_S* p, bool jpx, uint32_t* count) {
    *count = 0;
    switch (p->colorSpace) {
        case 0:
            return jpx ? PDF_OK : PDF_ERR_IMAGE_NO_COMPONENTS;
        case PDF_CS_DEVICE_GRAY:
        case PDF_CS_CAL_GRAY:
            *count = 1;
            return PDF_OK;
        case PDF_CS_DEVICE_RGB:
        case PDF_CS_CAL_RGB:
            *count = 3;
            return PDF_OK;
        case PDF_CS_DEVICE_CMYK:
            *count = 4;
            return PDF_OK;
        case PDF_CS_ICC_BASED:
            return IccComponents(file, p->colorSpaceObjectId, count);
        default:
            return PDF_ERR_IMAGE_NO_COMPONENTS;
    }
}

// Looks at the ColorSpace entry now in the stream, so the answer describes the old image as long
// as WriteColour or WriteImageMask has not run.
bool IsIndexed(PDF_Stream_S* stream) {
    auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "ColorSpace"), PDF_DATA_ARRAY));
    auto* family = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Array__Get_Data(array, 0), PDF_DATA_NAME));
    return family && PDF_Name__Compare(family, "Indexed") == 0;
}

PDF_Number_S* NumberAt(PDF_Array_S* array, uint64_t index) {
    return static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Array__Get_Data(array, index), PDF_DATA_NUMBER));
}

// An Indexed image's Decode is in index units; the new image's is in colour
// units, so the first pair is scaled to 0..1 (and repeated for three components).
long RescaleIndexed(PDF_Stream_S* stream, PDF_Array_S* decode, PDF_File_S* file,
                    uint32_t components) {
    PDF_Number_S* low = NumberAt(decode, 0);
    PDF_Number_S* high = NumberAt(decode, 1);
    if (!low || !high)
        return PdfImageRefused(stream, PDF_ERR_IMAGE_ENTRY,
                               "its Decode array does not begin with two numbers");
    // [0 255] gives 0/255 = 0 and 255/255 = 1. For three components the loop below appends this
    // pair twice more, which makes [0 1 0 1 0 1].
    double a = static_cast<double>(PDF_Number__Get_Integer(low)) / 255.0;
    double b = static_cast<double>(PDF_Number__Get_Integer(high)) / 255.0;
    PDF_Number__Set_Floating(low, 3, a);
    PDF_Number__Set_Floating(high, 3, b);
    long status = PDF_OK;
    for (int i = 0; components == 3 && i < 2 && status == PDF_OK; ++i) {
        status = PDF_Array__Add_Number(decode, file, 3, a);
        if (status == PDF_OK) status = PDF_Array__Add_Number(decode, file, 3, b);
    }
    return status;
}

// Position i must hold i % 2, that is 0 1 repeated, the mapping that applies without a Decode
// entry. An empty array would pass too, but UpdateDecode has found at least one pair before it
// asks.
bool IsDefaultDecode(PDF_Array_S* decode) {
    uint64_t count = PDF_Array__Number_Of_Elements(decode);
    if (count % 2 != 0) return false;
    for (uint64_t i = 0; i < count; ++i) {
        PDF_Number_S* n = NumberAt(decode, i);
        if (!n || PDF_Number__Get_Floating(n) != static_cast<double>(i % 2)) return false;
    }
    return true;
}

// An Indexed array is first brought to colour units; then each component's pair is checked and,
// for an inverted image, swapped. The pair of component i sits at 2i and 2i + 1, so component 2
// uses elements 4 and 5.
long UpdateDecode(PDF_Stream_S* stream, PDF_File_S* file, const PDF_Image_Properties_S* p,
                  uint32_t components) {
    if (components == 0) return PDF_ERR_IMAGE_DECODE_COMPONENTS;
    auto* decode = static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Stream__Get_Value(stream, "Decode"), PDF_DATA_ARRAY));
    if (!decode) return PdfImageRefused(stream, PDF_ERR_IMAGE_ENTRY, "its Decode is not an array");
    long status = IsIndexed(stream) ? RescaleIndexed(stream, decode, file, components) : PDF_OK;
    for (uint32_t i = 0; i < components && status == PDF_OK; ++i) {
        PDF_Number_S* low = NumberAt(decode, 2 * uint64_t{i});
        PDF_Number_S* high = NumberAt(decode, 2 * uint64_t{i} + 1);
        if (!low || !high)
            return PdfImageRefused(stream, PDF_ERR_IMAGE_ENTRY,
                                   "its Decode array has no pair of numbers for every component");
        if (!p->invertedDecode) continue;
        double a = PDF_Number__Get_Floating(low), b = PDF_Number__Get_Floating(high);
        // Each decimal count moves with its value, so a number is stored on its new side with the
        // decimals it had. Both sides are read before the first write, which would otherwise
        // destroy one of them.
        int da = PDF_Number__Get_Decimal(low), db = PDF_Number__Get_Decimal(high);
        PDF_Number__Set_Floating(low, db, b);
        PDF_Number__Set_Floating(high, da, a);
    }
    // An old [1 0] that is inverted ends as [0 1], which says no more than the default, so the
    // entry goes. decode must not be used after this.
    if (status == PDF_OK && IsDefaultDecode(decode))
        status = PDF_Stream__Delete_Value(stream, "Decode");
    return status;
}

// An existing array is adjusted; a missing one is written when the image is inverted or its
// maximum is not 1. Three components, inverted, with a maximum of 1 give [1 0 1 0 1 0].
long ReplaceDecode(PDF_Stream_S* stream, PDF_File_S* file, const PDF_Image_Properties_S* p,
                   uint32_t components) {
    if (PDF_Stream__Get_Value(stream, "Decode")) return UpdateDecode(stream, file, p, components);
    if (!p->invertedDecode && p->decodeMaximum == 1.0) return PDF_OK;
    if (components == 0) return PDF_ERR_IMAGE_DECODE_COMPONENTS;
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, nullptr);
    if (status != PDF_OK) return status;
    auto* array = static_cast<PDF_Array_S*>(value->data);
    double first = p->invertedDecode ? p->decodeMaximum : 0.0;
    double second = p->invertedDecode ? 0.0 : p->decodeMaximum;
    for (uint32_t i = 0; i < components && status == PDF_OK; ++i) {
        status = PDF_Array__Add_Number(array, file, 2, first);
        if (status == PDF_OK) status = PDF_Array__Add_Number(array, file, 2, second);
    }
    if (status == PDF_OK) status = PDF_Stream__Set_Value(stream, "Decode", value);
    // The array belongs to this function until Set_Value succeeds and the stream holds it, so it
    // is released on failure alone.
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

// A stencil mask has one bit per pixel and no colour space, so the record must describe one-bit
// gray without a mask of its own. ColorSpace and BitsPerComponent are removed because the stream
// may still carry them from an earlier write.
long WriteImageMask(PDF_Stream_S* stream, const PDF_Image_Properties_S* p) {
    if (p->maskObjectId || p->colorSpace != PDF_CS_DEVICE_GRAY || p->bitsPerComponent != 1 ||
        p->decodeMaximum != 1.0)
        return PDF_ERR_IMAGE_MASK;
    long status = PDF_Stream__Set_Boolean(stream, "ImageMask", true);
    if (status == PDF_OK) status = PDF_Stream__Delete_Value(stream, "ColorSpace");
    if (status == PDF_OK) status = PDF_Stream__Delete_Value(stream, "BitsPerComponent");
    return status;
}

long WriteColour(PDF_Stream_S* stream, PDF_File_S* file, const PDF_Image_Properties_S* p,
                 bool jpx) {
    // The stream may have been a mask before, and a left-over ImageMask would contradict the
    // colour entries set below.
    long status = PDF_Stream__Delete_Value(stream, "ImageMask");
    if (status != PDF_OK) return status;
    // With JPX data a colour space of 0 leaves the ColorSpace entry alone, as such data can carry
    // its own; a bit depth of 0 is treated the same way below. Other data needs both.
    if (p->colorSpace != 0)
        status = PdfImageSetColorspace(stream, file, p->colorSpace,
                                       ObjectById(file, p->colorSpaceObjectId));
    else if (!jpx)
        return PDF_ERR_IMAGE_COLORSPACE;
    if (status != PDF_OK) return status;
    if (p->bitsPerComponent != 0)
        return PDF_Stream__Set_Number(stream, "BitsPerComponent", 0,
                                      static_cast<double>(p->bitsPerComponent));
    return jpx ? PDF_OK : PDF_ERR_IMAGE_BITS;
}

// The mask's own properties pick the key: a stencil mask goes under Mask, another image under
// SMask. An image that is itself a mask may not have one.
long WriteMask(PDF_Stream_S* stream, PDF_File_S* file, const PDF_Image_Properties_S* p) {
    if (p->imageMask) return PDF_ERR_IMAGE_MASK;
    PDF_Object_S* mask = ObjectById(file, p->maskObjectId);
    if (!mask) return PDF_ERR_IMAGE_NO_OBJECT;
    PDF_Image_Properties_S maskProperties{};
    PDF_Stream_Properties_S maskStream{};
    long status = PDF_Image__Properties(mask, &maskProperties, &maskStream);
    if (status != PDF_OK) return status;
    return PDF_Stream__Set_Reference(stream, maskProperties.imageMask ? "Mask" : "SMask", mask);
}

// An id of 0 names no object, and an entry already in the stream then stays as it is. An id that
// finds nothing is an error, so no reference to a missing object is written.
long WriteReference(PDF_Stream_S* stream, PDF_File_S* file, const char* key, uint64_t id) {
    if (id == 0) return PDF_OK;
    PDF_Object_S* object = ObjectById(file, id);
    return object ? PDF_Stream__Set_Reference(stream, key, object) : PDF_ERR_IMAGE_NO_OBJECT;
}

bool AnyJpx(const PDF_Filter_S* filters, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i)
        if (filters[i].filter == PDF_FILTER_JPX) return true;
    return false;
}

}  // namespace

// Writes ColorSpace in one of three forms: a device name, a reference to the CalGray or CalRGB
// object, or an array of the name ICCBased and a reference to the profile. The last two need the
// object; the device names ignore it.
long PdfImageSetColorspace(PDF_Stream_S* stream, PDF_File_S* file, uint64_t code,
                           PDF_Object_S* object) {
    switch (code) {
        case PDF_CS_DEVICE_GRAY:
            return PDF_Stream__Set_Name(stream, "ColorSpace", "DeviceGray");
        case PDF_CS_DEVICE_RGB:
            return PDF_Stream__Set_Name(stream, "ColorSpace", "DeviceRGB");
        case PDF_CS_CAL_GRAY:
        case PDF_CS_CAL_RGB:
            return object ? PDF_Stream__Set_Reference(stream, "ColorSpace", object)
                          : PDF_ERR_IMAGE_COLORSPACE;
        case PDF_CS_ICC_BASED:
            break;
        case PDF_CS_DEVICE_CMYK:
        case PDF_CS_DEVICE_N:
        case PDF_CS_LAB:
        case PDF_CS_INDEXED:
        case PDF_CS_PATTERN:
        case PDF_CS_SEPARATION:
            // These codes are recognised but not written here. Their own error lets a caller tell
            // them from an unknown code or a missing object.
            return PDF_ERR_IMAGE_COLORSPACE_WRITE;
        default:
            return PDF_ERR_IMAGE_COLORSPACE;
    }
    if (!object) return PDF_ERR_IMAGE_COLORSPACE;
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, nullptr);
    if (status != PDF_OK) return status;
    auto* array = static_cast<PDF_Array_S*>(value->data);
    status = PDF_Array__Add_Name(array, file, "ICCBased");
    if (status == PDF_OK) status = PDF_Array__Add_Reference(array, file, object);
    if (status == PDF_OK) status = PDF_Stream__Set_Value(stream, "ColorSpace", value);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

// The arguments, the stream and the component count are settled before the first entry is set.
// From there each step runs if the one before succeeded, and a failure leaves the entries already
// set in place.
long PDF_Image__Set_Stream(PDF_Object_S* image, PDF_File_S* file, const PDF_Image_Properties_S* p,
                           const unsigned char* data, uint64_t length, PDF_Filter_S* filters,
                           uint64_t filterCount) {
    if (!image || !file || !p || (!filters && filterCount)) return PDF_ERR_ARGUMENT;
    bool jpx = AnyJpx(filters, filterCount);
    PDF_Stream_S* stream = nullptr;
    long status = PdfImageStream(image, &stream);
    if (status != PDF_OK) return status;
    uint32_t components = 0;
    status = ComponentCount(file, p, jpx, &components);
    if (status != PDF_OK) return status;

    status = PDF_Stream__Set_Name(stream, "Subtype", "Image");
    if (status == PDF_OK)
        status = PDF_Stream__Set_Number(stream, "Width", 0, static_cast<double>(p->width));
    if (status == PDF_OK)
        status = PDF_Stream__Set_Number(stream, "Height", 0, static_cast<double>(p->height));
    // Decode must come before the colour entries: IsIndexed reads the old ColorSpace, which
    // WriteColour may replace and WriteImageMask deletes. In the other order an Indexed image's
    // Decode could keep its index units.
    if (status == PDF_OK) status = ReplaceDecode(stream, file, p, components);
    if (status == PDF_OK)
        status = p->imageMask ? WriteImageMask(stream, p) : WriteColour(stream, file, p, jpx);
    if (status == PDF_OK && p->maskObjectId) status = WriteMask(stream, file, p);
    // Interpolate is written for an image without a mask object; otherwise it is removed, so that
    // a value from an earlier write does not linger.
    if (status == PDF_OK)
        status = p->interpolate && !p->maskObjectId
                     ? PDF_Stream__Set_Boolean(stream, "Interpolate", true)
                     : PDF_Stream__Delete_Value(stream, "Interpolate");
    if (status == PDF_OK) status = WriteReference(stream, file, "OC", p->optionalContentObjectId);
    if (status == PDF_OK) status = WriteReference(stream, file, "Metadata", p->metadataObjectId);
    if (status != PDF_OK) return status;

    // The DCT parameters must agree with the image's components.
    for (uint64_t i = 0; i < filterCount; ++i)
        if (filters[i].filter == PDF_FILTER_DCT)
            filters[i].colors = static_cast<uint8_t>(components);
    status = PDF_Stream__Set_Stream(stream, data, length);
    return status != PDF_OK ? status : PdfStreamSetFilter(stream, filters, filterCount);
}
