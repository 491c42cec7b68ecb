// Image XObjects of a file by position and by ID: lookups, adding with reuse
// of an equal image, replacing in place, and what refers to an object.
#include "document/pdf_file_images.h"

#include <algorithm>
#include <cstring>

#include "document/pdf_catalog.h"
#include "document/pdf_file_new.h"
#include "document/pdf_resources.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// Codes for PDF 1.4 and 1.5, compared as plain numbers, so a later version must have the larger
// code.
constexpr uint8_t kVersion14 = 4;
constexpr uint8_t kVersion15 = 5;

// Images and their reference links come first: properties report counts.
long ImageAt(PDF_File_S* file, uint64_t n, PDF_Object_S** image) {
    *image = PdfFileFindObjectOfType(file, n, PDF_OBJECT_IMAGE);
    return *image ? PDF_OK : PDF_ERR_FILE_NO_IMAGE;
}

// Main, then first-page section; must be an image XObject.
long ImageById(PDF_File_S* file, uint64_t id, PDF_Object_S** image) {
    *image = PDF_File__Object_from_ID(file, id);
    // When the ID names something other than an image, *image still points to that object, so
    // callers must go by the status.
    return *image && PDF_Object__Type(*image) == PDF_OBJECT_IMAGE ? PDF_OK : PDF_ERR_FILE_NOT_IMAGE;
}

// Never lowers either the header or the limit.
void RaiseVersion(PDF_File_S* file, uint64_t bitsPerComponent, const PDF_Filter_S* filters,
                  uint64_t count) {
    uint8_t code = kVersion14;
    // More than 8 bits per component and the JPX filter both need PDF 1.5. An 8-bit image without
    // JPX asks for code 4, a 16-bit one for 5, and one JPX entry anywhere in the filter list is
    // enough for 5.
    if (bitsPerComponent > 8) code = kVersion15;
    for (uint64_t i = 0; i < count; ++i)
        if (filters[i].filter == PDF_FILTER_JPX) code = kVersion15;
    file->versionLimit = std::max(file->versionLimit, code);
    file->version = std::max(file->version, code);
}

// Makes an image with an empty stream and no number; it is not part of the file until it is
// registered. The value is released here only if no object was made to own it.
long NewImageObject(PDF_File_S* file, PDF_Object_S** out) {
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New(&value, file, PDF_DATA_STREAM, nullptr);
    if (status != PDF_OK) return status;
    status = PDF_Object__New(out, file, value, 0, 0, PDF_OBJECT_IMAGE);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

// The image module completes the DCT descriptors; the caller's stay as given.
long SetStream(PDF_Object_S* image, PDF_File_S* file, const PDF_Image_Properties_S* properties,
               const unsigned char* data, uint64_t length, const PDF_Filter_S* filters,
               uint64_t count) {
    // Without filters there is nothing to copy, and an allocation of zero bytes is avoided.
    if (count == 0) return PDF_Image__Set_Stream(image, file, properties, data, length, nullptr, 0);
    // Keeps the byte count below from overflowing size_t, which would allocate less than the copy
    // then writes.
    if (count > SIZE_MAX / sizeof(PDF_Filter_S)) return PDF_ERR_ARGUMENT;
    size_t bytes = static_cast<size_t>(count) * sizeof(PDF_Filter_S);
    auto* copy = static_cast<PDF_Filter_S*>(PDF_Memory_Alloc(file->memory, bytes));
    if (!copy) return PDF_ERR_OUT_OF_MEMORY;
    std::memcpy(copy, filters, bytes);
    long status = PDF_Image__Set_Stream(image, file, properties, data, length, copy, count);
    // Freed on success and on failure alike, so the image must not keep a pointer into this array.
    PDF_Memory_Free(file->memory, &copy);
    return status;
}

// The calibrated colour spaces carry their own parameters, which PDF_File__Replace_Image has to
// save from the old image before overwriting it.
bool IsCal(uint64_t code) { return code == PDF_CS_CAL_GRAY || code == PDF_CS_CAL_RGB; }

// Images masked by `mask` take it again, as Mask or SMask by its new flag.
long UpdateMasks(PDF_File_S* file, PDF_Object_S* mask) {
    uint64_t id = PDF_Object__ID(mask);
    for (uint64_t n = 0;; ++n) {
        PDF_Object_S* image = PdfFileFindObjectOfType(file, n, PDF_OBJECT_IMAGE);
        // Running out of images is the normal end of the walk.
        if (!image) return PDF_OK;
        if (image == mask) continue;
        PDF_Image_Properties_S properties{};
        PDF_Stream_Properties_S stream{};
        // An image whose properties cannot be read is passed over, so it does not stop the others
        // from being updated.
        if (PDF_Image__Properties(image, &properties, &stream) != PDF_OK) continue;
        // A colour key mask is a range of colours and not a reference, so such an image has no
        // mask object to set again.
        if (properties.colorKeyMask || properties.maskObjectId != id) continue;
        long status = PDF_Image__Set_Mask(image, file, mask);
        if (status != PDF_OK) return status;
    }
}

// Combines the usage flags found in a section and in all the sections before it, from the objects
// and, where there is one, the cross-reference table. A null section gives 0, so a caller need not
// test for one.
uint32_t SectionUsage(PDF_Xref_Trailer_S* section, uint64_t id) {
    uint32_t usage = 0;
    for (PDF_Xref_Trailer_S* s = section; s; s = s->previous) {
        for (size_t i = 0; i < s->count; ++i)
            usage |= PDF_Data_Object__Get_Usage_Of_ID(PDF_Object__Get_Data(s->objects[i]), id);
        if (s->xref) usage |= PDF_Xref__Get_Object_Usage(s->xref, id);
    }
    return usage;
}

}  // namespace

// The common first step of the entry points: the null test has to come first because the lock
// check is made on the file.
long PdfFileImagesCheck(PDF_File_S* file) {
    if (!file) return PDF_ERR_ARGUMENT;
    return PdfFileCheckLock(file);
}

// Brings the reference links up to date. Functions that report reference counts or act on what
// refers to an object call it before they read those links.
long PdfFileImagesLink(PDF_File_S* file) {
    return PDF_Xref_Trailer__Link_References(file->mainSection, file);
}

// Searches the main section only, while PDF_File__Object_from_ID goes on to the first-page
// section. An ID found by one may therefore be missing for the other.
PDF_Object_S* PdfFileImagesMainObject(PDF_File_S* file, uint64_t id) {
    return PdfXrefTrailerGetObjectById(file->mainSection, id);
}

long PdfFileImagesRegisterOrReuse(PDF_File_S* file, PDF_Object_S** made, PDF_Object_S** out) {
    *out = nullptr;
    // Ownership passes here at once: the caller's pointer is cleared, so it has nothing to release
    // on any outcome.
    PDF_Object_S* object = *made;
    *made = nullptr;
    // The new object must be complete before this comparison. With an equal one in the main
    // section the new one is deleted and the old one answered, so *out may have other users
    // already.
    if (PDF_Object_S* equal = PDF_Xref_Trailer__Get_Object_By_Compare(file->mainSection, object)) {
        PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE);
        *out = equal;
        return PDF_OK;
    }
    long status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, object);
    if (status != PDF_OK) {
        // The section did not take the object, so it is still ours to delete.
        PDF_Object__Delete(&object, file, PDF_DELETE_RELEASE);
        return status;
    }
    *out = object;
    return PDF_OK;
}

// Here n is a position among the file's images, starting at 0, and not an object ID. The ID is
// stored before the properties are read, so it stays set if that last step fails.
long PDF_File__Get_Image_Props(PDF_File_S* file, uint64_t n, PDF_Image_Properties_S* properties,
                               PDF_Stream_Properties_S* usage, uint64_t* imageId) {
    if (imageId) *imageId = 0;
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!properties || !usage || !imageId) return PDF_ERR_ARGUMENT;
    // Must come before the properties are read, or the reported counts would rest on old links.
    if ((status = PdfFileImagesLink(file)) != PDF_OK) return status;
    PDF_Object_S* image = nullptr;
    if ((status = ImageAt(file, n, &image)) != PDF_OK) return status;
    *imageId = PDF_Object__ID(image);
    return PDF_Image__Properties(image, properties, usage);
}

long PDF_File__Get_Image_Props_From_ID(PDF_File_S* file, uint64_t id,
                                       PDF_Image_Properties_S* properties,
                                       PDF_Stream_Properties_S* usage) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!properties || !usage) return PDF_ERR_ARGUMENT;
    if ((status = PdfFileImagesLink(file)) != PDF_OK) return status;
    // Only the presence of the ID in the main section is tested here; the object's type is not
    // looked at before it is handed on.
    PDF_Object_S* image = PdfFileImagesMainObject(file, id);
    if (!image) return PDF_ERR_FILE_NO_OBJECT;
    return PDF_Image__Properties(image, properties, usage);
}

long PDF_File__Get_Image_Decode_Array(PDF_File_S* file, uint64_t id, double* values,
                                      uint64_t capacity) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!values) return PDF_ERR_ARGUMENT;
    PDF_Object_S* image = PdfFileImagesMainObject(file, id);
    if (!image) return PDF_ERR_FILE_NO_OBJECT;
    // The capacity goes along with the array, so the image code knows how many numbers there is
    // room for.
    return PDF_Image__Get_Image_Decode_Array(image, values, capacity);
}

long PDF_File__Get_Image_Indexed_Colors(PDF_File_S* file, uint64_t id, int32_t* baseColorSpace,
                                        uint64_t* baseIccId, int64_t* highestIndex,
                                        unsigned char* palette, uint64_t capacity) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    // All four outputs are required, even by a caller that only wants the palette.
    if (!baseColorSpace || !baseIccId || !highestIndex || !palette) return PDF_ERR_ARGUMENT;
    PDF_Object_S* image = PdfFileImagesMainObject(file, id);
    if (!image) return PDF_ERR_FILE_NO_OBJECT;
    return PDF_Image__Get_Indexed_Colors(image, file, baseColorSpace, baseIccId, highestIndex,
                                         palette, capacity);
}

// No capacity is passed, so the caller's array must have room for every filter of the image.
long PDF_File__Get_Image_Filters(PDF_File_S* file, uint64_t n, PDF_Filter_S* filters) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!filters) return PDF_ERR_ARGUMENT;
    PDF_Object_S* image = nullptr;
    if ((status = ImageAt(file, n, &image)) != PDF_OK) return status;
    return PDF_Image__Get_Filters(image, filters);
}

// The buffer must be as large as the image's stored stream, which the caller has to find out
// beforehand, because no size is taken as an argument.
long PDF_File__Get_Image_Stream(PDF_File_S* file, uint64_t n, unsigned char* buffer) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!buffer) return PDF_ERR_ARGUMENT;
    PDF_Object_S* image = nullptr;
    if ((status = ImageAt(file, n, &image)) != PDF_OK) return status;
    PDF_Stream_S* stream = nullptr;
    if ((status = PdfImageStream(image, &stream)) != PDF_OK) return status;
    uint64_t length = 0;
    // The stream's own length serves as the capacity. The length reported back is dropped, since
    // the caller is expected to know it.
    return PDF_Image__Get_Stream(image, buffer, PDF_Stream__Stream_Length(stream), &length);
}

long PDF_File__Get_Image_Colorspace(PDF_File_S* file, uint64_t id, uint64_t* colorSpaceId) {
    // Stays 0 if the image is not found, so an old ID is not mistaken for the answer.
    if (colorSpaceId) *colorSpaceId = 0;
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!colorSpaceId) return PDF_ERR_ARGUMENT;
    PDF_Object_S* image = nullptr;
    if ((status = ImageById(file, id, &image)) != PDF_OK) return status;
    return PDF_Image__ColorspaceToObject(image, file, colorSpaceId);
}

long PDF_File__Copy_Image_Optional_Content_Setting(PDF_File_S* file, uint64_t sourceId,
                                                   uint64_t targetId) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* source = nullptr;
    PDF_Object_S* target = nullptr;
    if ((status = ImageById(file, sourceId, &source)) != PDF_OK) return status;
    // Both images are looked up before anything is copied, so a wrong target ID changes nothing.
    if ((status = ImageById(file, targetId, &target)) != PDF_OK) return status;
    return PDF_Image__Copy_Optional_Content_Setting(source, target, file);
}

long PDF_File__Add_Image(PDF_File_S* file, const PDF_Image_Properties_S* properties,
                         const unsigned char* data, uint64_t length, const PDF_Filter_S* filters,
                         uint64_t filterCount, uint64_t* imageId) {
    if (imageId) *imageId = 0;
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    // Null data is accepted with length 0, and null filters with a count of 0.
    if (!properties || !imageId || (!data && length) || (!filters && filterCount))
        return PDF_ERR_ARGUMENT;
    PDF_Object_S* made = nullptr;
    // The image stays outside the file until its stream is set, for two reasons: a failure can
    // simply delete it, and the search for an equal image needs the finished stream.
    if ((status = NewImageObject(file, &made)) != PDF_OK) return status;
    status = SetStream(made, file, properties, data, length, filters, filterCount);
    if (status != PDF_OK) {
        PDF_Object__Delete(&made, file, PDF_DELETE_RELEASE);
        return status;
    }
    PDF_Object_S* image = nullptr;
    if ((status = PdfFileImagesRegisterOrReuse(file, &made, &image)) != PDF_OK) return status;
    // Raised only after the image is in the file, so a failed call leaves the version as it was.
    // Reusing an equal image raises it as well.
    RaiseVersion(file, properties->bitsPerComponent, filters, filterCount);
    *imageId = PDF_Object__ID(image);
    return PDF_OK;
}

// Writes the new picture into the existing object. Its ID stays the same, so pages, forms and
// masks that refer to it need no change, apart from the mask case at the end.
long PDF_File__Replace_Image(PDF_File_S* file, uint64_t id,
                             const PDF_Image_Properties_S* properties, const unsigned char* data,
                             uint64_t length, const PDF_Filter_S* filters, uint64_t filterCount) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!properties || (!data && length) || (!filters && filterCount)) return PDF_ERR_ARGUMENT;
    PDF_Object_S* image = nullptr;
    if ((status = ImageById(file, id, &image)) != PDF_OK) return status;
    if ((status = PdfFileImagesLink(file)) != PDF_OK) return status;
    // The old properties must be read before SetStream overwrites them; the colour space and the
    // mask flag are both needed afterwards.
    PDF_Image_Properties_S old{};
    PDF_Stream_Properties_S oldStream{};
    if ((status = PDF_Image__Properties(image, &old, &oldStream)) != PDF_OK) return status;
    // A calibrated space written inside the image would be lost with the old stream. Making it an
    // object of its own first gives it an ID that the new image can refer to.
    if (IsCal(old.colorSpace) && old.colorSpaceObjectId == 0) {
        status = PDF_Image__ColorspaceToObject(image, file, &old.colorSpaceObjectId);
        if (status != PDF_OK) return status;
    }
    // A copy, because the colour space ID may have to be filled in and the caller's properties
    // stay as given.
    PDF_Image_Properties_S wanted = *properties;
    // A replacement that asks for a calibrated space without naming an object takes over the one
    // of the old image.
    if (IsCal(wanted.colorSpace) && wanted.colorSpaceObjectId == 0)
        wanted.colorSpaceObjectId = old.colorSpaceObjectId;
    RaiseVersion(file, wanted.bitsPerComponent, filters, filterCount);
    status = SetStream(image, file, &wanted, data, length, filters, filterCount);
    if (status != PDF_OK) return status;
    // Only a change between set and unset counts, not the number itself: 1 and 2 are the same
    // here. After a change, images that used this one as Mask need it as SMask or the other way
    // round.
    if ((old.imageMask != 0) != (wanted.imageMask != 0)) return UpdateMasks(file, image);
    return PDF_OK;
}

long PDF_File__Replace_Image_By_Multiple(PDF_File_S* file, uint64_t id, const uint64_t* ids,
                                         uint64_t count) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    // A null list is accepted when count is 0, and the empty list is passed on as it is.
    if (!ids && count) return PDF_ERR_ARGUMENT;
    if ((status = PdfFileImagesLink(file)) != PDF_OK) return status;
    PDF_Xref_Trailer_S* main = file->mainSection;
    for (uint64_t n = 0;; ++n) {
        PDF_Object_S* form = PdfFileFindObjectOfType(file, n, PDF_OBJECT_FORM);
        if (!form) break;
        // Leaves out forms that the main section does not hold under their own ID, as the
        // replacement below works on that section.
        if (PdfXrefTrailerGetObjectById(main, PDF_Object__ID(form)) != form) continue;
        if ((status = PDF_Form__Replace_Image(form, main, file, id, ids, count)) != PDF_OK)
            return status;
    }
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(main);
    if (!catalog) return PDF_ERR_NO_CATALOG;
    // The forms have been dealt with above; this covers the uses that are reached from the
    // catalog.
    return PDF_Catalog__Replace_XObject(catalog, file, id, ids, count);
}

long PDF_File__Get_Object_Usage(PDF_File_S* file, uint64_t id, PDF_Object_Usage_S* usage) {
    // Cleared before the checks, so a caller who ignores an error reads zeros and not old counts.
    if (usage) *usage = PDF_Object_Usage_S{};
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!usage) return PDF_ERR_ARGUMENT;
    // The object may come from either section, which is why the usage flags below are gathered
    // from both.
    PDF_Object_S* object = PDF_File__Object_from_ID(file, id);
    if (!object) return PDF_ERR_FILE_NO_OBJECT;
    // The count of referencing objects is read from the links, so they must be renewed first.
    if ((status = PdfFileImagesLink(file)) != PDF_OK) return status;
    usage->referencing = PDF_Object__Num_Referencings(object);
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    // Without a catalog there are no pages to search and the count is 0; this is not treated as an
    // error.
    usage->pages = catalog ? PDF_Catalog__Pages_Using_Object(catalog, object) : 0;
    // The flags of both sections are merged, so a kind of use found in either one is reported
    // once. A file without a first-page section adds 0.
    usage->usage = SectionUsage(file->mainSection, id) | SectionUsage(file->firstPageSection, id);
    return PDF_OK;
}
