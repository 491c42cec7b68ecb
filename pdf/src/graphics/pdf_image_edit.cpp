// Changing single entries of an existing image: masks, an ICC profile as its
// colour space, the colour space as an object, optional content, inversion.
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_misc.h"

namespace {

// Changes single entries in the dictionary of an existing image: its mask, colour space, optional
// content and Decode values. The public functions refuse null arguments, obtain the stream through
// PdfImageStream and then edit its dictionary. Where a new value is built for the dictionary, the
// stream takes it over once it is set; until then the helper that built it must delete it on
// failure. Where a change depends on other data, such as the mask image or the component count,
// that data is read first, so a refusal leaves the dictionary alone.
bool IsStencil(PDF_Stream_S* stream) {
    auto* boolean = static_cast<PDF_Boolean_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "ImageMask"), PDF_DATA_BOOLEAN));
    return boolean && PDF_Boolean__Get(boolean) == 1;
}

// Gives the target a value of its own, so source and target do not share one data object. The copy
// is released here if setting it fails; the null test covers a failure before a copy existed.
long SetCopy(PDF_Stream_S* stream, PDF_File_S* file, const char* key, PDF_Data_Object_S* value) {
    PDF_Data_Object_S* copy = nullptr;
    long status = PDF_Data_Object__New_Copy(&copy, file, value, false, PDF_COPY_SHALLOW);
    if (status == PDF_OK) status = PDF_Stream__Set_Value(stream, key, copy);
    if (status != PDF_OK && copy) PDF_Data_Object__Delete(&copy, file, PDF_DELETE_RELEASE);
    return status;
}

// Null tells the caller that the element is not a number, which lets InvertDecode test the whole
// array first.
PDF_Number_S* NumberAt(PDF_Array_S* array, uint64_t index) {
    return static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Array__Get_Data(array, index), PDF_DATA_NUMBER));
}

// Checked whole before any value changes, so a bad array is left as it was.
long InvertDecode(PDF_Array_S* decode, uint32_t components) {
    // Decode holds a minimum and a maximum per component, so three components need exactly 6
    // values and four need 8.
    uint64_t count = 2 * uint64_t{components};
    if (PDF_Array__Number_Of_Elements(decode) != count) return PDF_ERR_IMAGE_DECODE_LENGTH;
    for (uint64_t i = 0; i < count; ++i)
        if (!NumberAt(decode, i)) return PDF_ERR_IMAGE_DECODE_LENGTH;
    // Turns each v into 1 - v: [0 1] becomes [1 0] and [0.2 0.8] becomes [0.8 0.2]. The loop above
    // has shown that NumberAt is not null here.
    for (uint64_t i = 0; i < count; ++i) PDF_Number__Inc_Inverted(NumberAt(decode, i));
    return PDF_OK;
}

// Without Decode a component runs from 0 to 1, so the inverted array holds 1 then 0 for each:
// three components give [1 0 1 0 1 0].
long NewInvertedDecode(PDF_Stream_S* stream, PDF_File_S* file, uint32_t components) {
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, file, PDF_DATA_ARRAY, nullptr);
    if (status != PDF_OK) return status;
    auto* array = static_cast<PDF_Array_S*>(value->data);
    for (uint32_t i = 0; i < components && status == PDF_OK; ++i) {
        status = PDF_Array__Add_Number(array, file, 0, 1);
        if (status == PDF_OK) status = PDF_Array__Add_Number(array, file, 0, 0);
    }
    if (status == PDF_OK) status = PDF_Stream__Set_Value(stream, "Decode", value);
    // The array has not reached the dictionary on this path, so it must be deleted here.
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

long PDF_Image__Set_Mask(PDF_Object_S* image, PDF_File_S* file, PDF_Object_S* mask) {
    if (!image || !file || !mask) return PDF_ERR_ARGUMENT;
    PDF_Stream_S* stream = nullptr;
    long status = PdfImageStream(image, &stream);
    if (status != PDF_OK) return status;
    // A stencil mask cannot carry a mask of its own.
    if (IsStencil(stream)) return PDF_ERR_IMAGE_MASK;
    PDF_Image_Properties_S properties{};
    PDF_Stream_Properties_S streamProperties{};
    // Reading the mask's whole record refuses an object that is no readable image before the
    // target is touched, and tells which of the two keys applies.
    status = PDF_Image__Properties(mask, &properties, &streamProperties);
    if (status != PDF_OK) return status;
    const char* key = properties.imageMask ? "Mask" : "SMask";
    // The other key has to go, because reading prefers SMask: one left behind would hide a newly
    // set Mask.
    status = PDF_Stream__Delete_Value(stream, properties.imageMask ? "SMask" : "Mask");
    return status != PDF_OK ? status : PDF_Stream__Set_Reference(stream, key, mask);
}

long PDF_Image__Set_ICC_Profile(PDF_Object_S* image, PDF_File_S* file, PDF_Object_S* profile) {
    // A null profile is an argument error here, not the -28 that PdfImageSetColorspace gives for a
    // missing object.
    if (!image || !file || !profile) return PDF_ERR_ARGUMENT;
    PDF_Stream_S* stream = nullptr;
    long status = PdfImageStream(image, &stream);
    return status != PDF_OK ? status
                            : PdfImageSetColorspace(stream, file, PDF_CS_ICC_BASED, profile);
}

long PDF_Image__ColorspaceToObject(PDF_Object_S* image, PDF_File_S* file, uint64_t* objectId) {
    if (!image || !file || !objectId) return PDF_ERR_ARGUMENT;
    *objectId = 0;
    PDF_Stream_S* stream = nullptr;
    long status = PdfImageStream(image, &stream);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = PDF_Stream__Get_Value(stream, "ColorSpace");
    if (!value) return PdfImageRefused(stream, PDF_ERR_IMAGE_ENTRY, "it has no ColorSpace");
    // A reference already names an object, so nothing is created and repeated calls give the same
    // ID. An ID of 0 means there is no such object.
    if (value->kind == PDF_DATA_REFERENCE) {
        *objectId = PDF_Object__ID(PDF_Data_Object__Get_Referenced_Object(value));
        return *objectId ? PDF_OK
                         : PdfImageRefused(stream, PDF_ERR_IMAGE_ENTRY,
                                           "its ColorSpace refers to an object that is not there");
    }
    PDF_Data_Object_S* copy = nullptr;
    // The image keeps its own direct value, so the new object needs a separate copy to hold.
    status = PDF_Data_Object__New_Copy(&copy, file, value, false, PDF_COPY_SHALLOW);
    if (status != PDF_OK) return status;
    PDF_Object_S* object = nullptr;
    status = PdfXrefTrailerRegisterValue(file, &copy, PDF_OBJECT_NONE, &object);
    if (status != PDF_OK) return status;
    *objectId = PDF_Object__ID(object);
    return PDF_OK;
}

long PDF_Image__Copy_Optional_Content_Setting(PDF_Object_S* source, PDF_Object_S* target,
                                              PDF_File_S* file) {
    if (!source || !target || !file) return PDF_ERR_ARGUMENT;
    if (PDF_Object__Type(source) != PDF_OBJECT_IMAGE ||
        PDF_Object__Type(target) != PDF_OBJECT_IMAGE)
        return PDF_ERR_IMAGE_KIND;
    PDF_Stream_S *from = nullptr, *to = nullptr;
    long status = PdfImageStream(source, &from);
    // Both streams are resolved before the target changes.
    if (status == PDF_OK) status = PdfImageStream(target, &to);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* oc = PDF_Stream__Get_Value(from, "OC");
    // A source without OC leaves the target's existing OC in place; it is not removed.
    return oc ? SetCopy(to, file, "OC", oc) : PDF_OK;
}

long PDF_Image__Invert(PDF_Object_S* image, PDF_File_S* file) {
    if (!image || !file) return PDF_ERR_ARGUMENT;
    PDF_Stream_S* stream = nullptr;
    long status = PdfImageStream(image, &stream);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* colorSpace =
        PDF_Data_Object__Follow_References(PDF_Stream__Get_Value(stream, "ColorSpace"));
    // The component count is derived from a name alone, so array spaces such as [/ICCBased
    // profile] are refused with a status of their own.
    if (PDF_Data_Object__Type(colorSpace) == PDF_DATA_ARRAY) return PDF_ERR_IMAGE_NO_COMPONENTS;
    if (PDF_Data_Object__Type(colorSpace) != PDF_DATA_NAME)
        return PdfImageRefused(stream, PDF_ERR_IMAGE_ENTRY,
                               "its ColorSpace is no name, so it cannot be inverted");
    uint32_t components = 0;
    status = PDF_Misc__Number_of_Components(
        PDF_Misc__Name_To_Colorspace(static_cast<PDF_Name_S*>(colorSpace->data)), &components);
    if (status != PDF_OK) return PDF_ERR_IMAGE_NO_COMPONENTS;
    auto* decode = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "Decode"), PDF_DATA_ARRAY));
    // Inverting twice restores the meaning: a missing Decode first becomes [1 0] pairs, and the
    // next call finds that array and turns it into [0 1].
    return decode ? InvertDecode(decode, components) : NewInvertedDecode(stream, file, components);
}
