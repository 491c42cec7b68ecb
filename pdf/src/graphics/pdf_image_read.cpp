// Reading an image's dictionary into the properties record, and the raw data,
// filters and JBIG2 global data of an image stream.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "file/pdf_file.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"

namespace {

// Reads an image's dictionary into the properties record and copies out its stored data, filters
// and JBIG2 global data. The public functions get the stream from PdfImageStream, which accepts
// just an image object whose value is a stream. Entries are looked up raw where the object ID of a
// reference matters, and followed where the value itself counts. PDF_Image__Properties reads
// ImageMask first, since the bits per component depend on it, and stops at the first required
// entry that fails. Malformed dictionary entries are also reported as messages through
// PdfImageRefused.
PDF_Data_Object_S* entry(PDF_Stream_S* stream, const char* key) {
    return PDF_Stream__Get_Value(stream, key);
}

// Gives the value wherever it is stored. The reference is lost on the way, so code that needs an
// object ID takes the raw entry instead.
PDF_Data_Object_S* FollowedEntry(PDF_Stream_S* stream, const char* key) {
    return PDF_Data_Object__Follow_References(PDF_Stream__Get_Value(stream, key));
}

// A missing entry or one that is no boolean counts as false, which is also the PDF default for
// ImageMask and Interpolate.
bool IsTrue(PDF_Stream_S* stream, const char* key) {
    auto* boolean = static_cast<PDF_Boolean_S*>(
        PDF_Data_Object__Get_Data_Of_Type(FollowedEntry(stream, key), PDF_DATA_BOOLEAN));
    return boolean && PDF_Boolean__Get(boolean) == 1;
}

// A Filter array gives false, even if JPXDecode is its one element.
bool IsSingleJpxName(PDF_Stream_S* stream) {
    auto* name = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type(FollowedEntry(stream, "Filter"), PDF_DATA_NAME));
    return name && PDF_Name__Compare(name, "JPXDecode") == 0;
}

// Tells why the image's dictionary cannot be read; returns `status`.
long Refuse(PDF_Stream_S* stream, long status, const char* format, const char* key,
            double value = 0) {
    char what[128];
    // The value is passed for every format; one that uses just the key ignores it. Text beyond 127
    // characters is cut off.
    std::snprintf(what, sizeof what, format, key, value);
    return PdfImageRefused(stream, status, what);
}

// A dimension from the file: a number, truncated, within 0..PDF_IMAGE_MAX_DIMENSION.
long ReadDimension(PDF_Stream_S* stream, const char* key, uint64_t* out) {
    PDF_Data_Object_S* value = FollowedEntry(stream, key);
    auto* number =
        static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_NUMBER));
    // `value` is kept apart from `number` so that the message can tell a missing entry from one of
    // the wrong type.
    if (!number)
        return Refuse(stream, PDF_ERR_IMAGE_ENTRY,
                      value ? "its %s is not a number" : "it has no %s", key);
    // Truncation comes before the range test, so 99.9 is read as 99 and -0.5 passes as 0, while -1
    // is refused.
    double v = std::trunc(PDF_Number__Get_Floating(number));
    // The negated form also refuses a NaN, for which both comparisons are false. Converting such a
    // value, or one out of range, to an integer would be undefined.
    if (!(v >= 0 && v <= PDF_IMAGE_MAX_DIMENSION))
        return Refuse(stream, PDF_ERR_IMAGE_ENTRY, "its %s %g lies outside 0 to 2147483647", key,
                      v);
    *out = static_cast<uint64_t>(v);
    return PDF_OK;
}

// Expects the raw entry; a followed value is no longer the reference whose target is wanted.
uint64_t ReferencedId(PDF_Data_Object_S* value) {
    return PDF_Object__ID(PDF_Data_Object__Get_Referenced_Object(value));
}

long ReadBitsPerComponent(PDF_Stream_S* stream, PDF_Image_Properties_S* p) {
    // A stencil mask has one bit per sample by definition, so a BitsPerComponent entry is not even
    // looked at, whatever it holds.
    if (p->imageMask) {
        p->bitsPerComponent = 1;
        return PDF_OK;
    }
    // JPEG 2000 data carries its own bit depth. The field then keeps the 0 it was cleared to,
    // which tells the caller that the dictionary gives none.
    if (!FollowedEntry(stream, "BitsPerComponent") && IsSingleJpxName(stream)) return PDF_OK;
    return ReadDimension(stream, "BitsPerComponent", &p->bitsPerComponent);
}

long ReadColorSpace(PDF_Stream_S* stream, PDF_Image_Properties_S* p) {
    PDF_Data_Object_S* raw = entry(stream, "ColorSpace");
    PDF_Data_Object_S* value = PDF_Data_Object__Follow_References(raw);
    // A missing ColorSpace is no error, since stencil masks and JPX images may do without one. The
    // code 50 keeps this case apart from the spaces that have a name.
    if (!value) {
        p->colorSpace = PDF_IMAGE_NO_COLORSPACE_ENTRY;
        return PDF_OK;
    }
    if (value->kind == PDF_DATA_NAME) {
        p->colorSpace = static_cast<uint64_t>(
            PDF_Misc__Name_To_Colorspace(static_cast<PDF_Name_S*>(value->data)));
        return PDF_OK;
    }
    if (value->kind != PDF_DATA_ARRAY)
        return Refuse(stream, PDF_ERR_IMAGE_ENTRY, "its %s is neither a name nor an array",
                      "ColorSpace");
    auto* array = static_cast<PDF_Array_S*>(value->data);
    auto* family = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Array__Get_Data(array, 0), PDF_DATA_NAME));
    if (!family)
        return Refuse(stream, PDF_ERR_IMAGE_COLORSPACE_WRITE,
                      "its %s array does not begin with a name", "ColorSpace");
    int32_t code = PDF_Misc__Name_To_Colorspace(family);
    p->colorSpace = static_cast<uint64_t>(code);
    // Only an object of its own can be handed on to a writer as the colour space.
    if ((code == PDF_CS_CAL_GRAY || code == PDF_CS_CAL_RGB) &&
        PDF_Data_Object__Type(raw) == PDF_DATA_REFERENCE)
        p->colorSpaceObjectId = ReferencedId(raw);
    // The ID stored here is that of the profile in element 1, not of the colour space array as for
    // CalGray and CalRGB.
    if (code == PDF_CS_ICC_BASED)
        p->colorSpaceObjectId = ReferencedId(PDF_Array__Get_Data(array, 1));
    return PDF_OK;
}

// SMask takes precedence, as in PDF, so Mask is not read once a referenced SMask is found. At most
// one of maskObjectId and colorKeyMask gets set.
void ReadMasks(PDF_Stream_S* stream, PDF_Image_Properties_S* p) {
    PDF_Data_Object_S* soft = entry(stream, "SMask");
    if (PDF_Data_Object__Type(soft) == PDF_DATA_REFERENCE) {
        p->maskObjectId = ReferencedId(soft);
        return;
    }
    PDF_Data_Object_S* mask = entry(stream, "Mask");
    // The array test follows references and must come first: a colour key array stored as an
    // object of its own would otherwise be taken for a mask image.
    if (PDF_Data_Object__Type_Follow(mask) == PDF_DATA_ARRAY)
        p->colorKeyMask = 1;
    else if (PDF_Data_Object__Type(mask) == PDF_DATA_REFERENCE)
        p->maskObjectId = ReferencedId(mask);
}

long CopyOut(PDF_Stream_S* stream, unsigned char* buffer, uint64_t capacity, uint64_t* length) {
    uint64_t size = PDF_Stream__Stream_Length(stream);
    // The length is stored before the size test, so a caller can ask for it with a capacity of 0:
    // for 5000 bytes it gets -15 and the length 5000, and can then call again with a large enough
    // buffer.
    if (length) *length = size;
    if (size > capacity) return PDF_ERR_IMAGE_BUFFER;
    return PDF_Stream__Get_Stream(stream, buffer);
}

// The globals stream of a DecodeParms dictionary, or null.
PDF_Stream_S* GlobalsOf(PDF_Data_Object_S* parameters) {
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(parameters, PDF_DATA_DICTIONARY));
    PDF_Data_Object_S* globals = PDF_Dictionary__Get_Value(dictionary, "JBIG2Globals");
    // PDF streams are indirect objects, so a value that is not a reference cannot lead to global
    // data.
    if (PDF_Data_Object__Type(globals) != PDF_DATA_REFERENCE) return nullptr;
    return static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(globals, PDF_DATA_STREAM));
}

}  // namespace

// Handing the status back lets callers report and fail in one return statement. A stream without a
// file has no message sink, so null is passed on.
long PdfImageRefused(PDF_Stream_S* stream, long status, const char* what) {
    char subject[48];
    PdfStreamSubject(stream, subject, sizeof subject);
    PDF_Message_Set(stream && stream->file ? stream->file->message : nullptr, status,
                    PDF_SEVERITY_ERROR, "Image %s: %s", subject, what);
    return status;
}

// The object's own value has to be the stream; a reference to one is not followed. `*stream` is
// null after every failure.
long PdfImageStream(PDF_Object_S* image, PDF_Stream_S** stream) {
    *stream = nullptr;
    if (PDF_Object__Type(image) != PDF_OBJECT_IMAGE) return PDF_ERR_IMAGE_KIND;
    PDF_Data_Object_S* value = PDF_Object__Get_Data(image);
    if (PDF_Data_Object__Type(value) != PDF_DATA_STREAM) return PDF_ERR_IMAGE_KIND;
    *stream = static_cast<PDF_Stream_S*>(value->data);
    return *stream ? PDF_OK : PDF_ERR_IMAGE_ENTRY;
}

long PDF_Image__Properties(PDF_Object_S* image, PDF_Image_Properties_S* properties,
                           PDF_Stream_Properties_S* streamProperties) {
    if (!image || !properties || !streamProperties) return PDF_ERR_ARGUMENT;
    *properties = PDF_Image_Properties_S{};
    // The cleared record would leave the maximum at 0, while an image without Decode runs from 0
    // to 1.
    properties->decodeMaximum = 1.0;
    *streamProperties = PDF_Stream_Properties_S{};
    streamProperties->referencing = PDF_Object__Num_Referencings(image);
    PDF_Stream_S* stream = nullptr;
    long status = PdfImageStream(image, &stream);
    if (status != PDF_OK) return status;
    streamProperties->dataLength = PDF_Stream__Stream_Length(stream);
    status = PDF_Stream__Number_Of_Filters(stream, &streamProperties->filterCount);
    if (status != PDF_OK) return status;

    // Must come before ReadBitsPerComponent, which relies on this flag.
    properties->imageMask = IsTrue(stream, "ImageMask") ? 1 : 0;
    status = ReadDimension(stream, "Width", &properties->width);
    if (status == PDF_OK) status = ReadDimension(stream, "Height", &properties->height);
    if (status == PDF_OK) status = ReadBitsPerComponent(stream, properties);
    if (status == PDF_OK) status = ReadColorSpace(stream, properties);
    // The first failure ends the reading. Fields filled up to then keep their values, so the
    // record is complete only with PDF_OK.
    if (status != PDF_OK) return status;
    properties->interpolate = IsTrue(stream, "Interpolate") ? 1 : 0;
    // Records that the entry is present; whether it hides the image is not decided here.
    properties->hasOptionalContent = entry(stream, "OC") ? 1 : 0;
    ReadMasks(stream, properties);
    PDF_Data_Object_S* metadata = entry(stream, "Metadata");
    if (PDF_Data_Object__Type(metadata) == PDF_DATA_REFERENCE)
        properties->metadataObjectId = ReferencedId(metadata);
    return PDF_OK;
}

// The needed array size is the filterCount that PDF_Image__Properties reports.
long PDF_Image__Get_Filters(PDF_Object_S* image, PDF_Filter_S* filters) {
    if (!image) return PDF_ERR_ARGUMENT;
    PDF_Stream_S* stream = nullptr;
    long status = PdfImageStream(image, &stream);
    return status != PDF_OK ? status : PDF_Stream__Get_Filters(stream, filters);
}

// Neither loads nor decompresses the data explicitly: the bytes are still encoded by the filters
// that PDF_Image__Get_Filters lists.
long PDF_Image__Get_Stream(PDF_Object_S* image, unsigned char* buffer, uint64_t capacity,
                           uint64_t* length) {
    if (!image || (!buffer && capacity)) return PDF_ERR_ARGUMENT;
    PDF_Stream_S* stream = nullptr;
    long status = PdfImageStream(image, &stream);
    return status != PDF_OK ? status : CopyOut(stream, buffer, capacity, length);
}

long PDF_Image__Get_JBIG2Globals(PDF_Object_S* image, unsigned char* buffer, uint64_t capacity,
                                 uint64_t* length) {
    if (!image || (!buffer && capacity)) return PDF_ERR_ARGUMENT;
    PDF_Stream_S* stream = nullptr;
    long status = PdfImageStream(image, &stream);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* parameters = FollowedEntry(stream, "DecodeParms");
    PDF_Stream_S* globals = nullptr;
    // A single filter has one dictionary, while a filter array has a matching array of parameters.
    if (PDF_Data_Object__Type(parameters) == PDF_DATA_DICTIONARY) {
        globals = GlobalsOf(parameters);
    } else if (PDF_Data_Object__Type(parameters) == PDF_DATA_ARRAY) {
        auto* array = static_cast<PDF_Array_S*>(parameters->data);
        uint64_t count = PDF_Array__Number_Of_Elements(array);
        // Elements without global data, such as null for a filter without parameters, are passed
        // over. In [null, dictionary] the second element supplies the stream, and the loop ends at
        // the first one found.
        for (uint64_t i = 0; i < count && !globals; ++i)
            globals = GlobalsOf(PDF_Array__Get_Data(array, i));
    }
    if (!globals) return PDF_ERR_IMAGE_NO_JBIG2_GLOBALS;
    // Uses the same length rule as the image data, so the size can be asked for first here too.
    return CopyOut(globals, buffer, capacity, length);
}
