// Streams by object ID (a file specification standing for its embedded file)
// and the file's ICC profiles.
#include "document/pdf_file_images.h"
#include "document/pdf_file_new.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_icc.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"

namespace {

// The stream pointer is written on every path. An ID that finds no object and an object whose data
// is not a stream both leave it null and give the same PDF_ERR_FILE_NO_OBJECT, so callers need
// only test the status.
long StreamById(PDF_File_S* file, uint64_t id, PDF_Stream_S** stream) {
    PDF_Object_S* object = PdfFileFindStream(file, id);
    *stream = object ? static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data_Of_Type(
                           PDF_Object__Get_Data(object), PDF_DATA_STREAM))
                     : nullptr;
    return *stream ? PDF_OK : PDF_ERR_FILE_NO_OBJECT;
}

}  // namespace

long PDF_File__Get_Stream_Props(PDF_File_S* file, uint64_t id,
                                PDF_Stream_Properties_S* properties) {
    // Cleared ahead of the checks, so a refused file or an unknown ID leaves zeros rather than the
    // caller's old values.
    if (properties) *properties = PDF_Stream_Properties_S{};
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!properties) return PDF_ERR_ARGUMENT;
    // References are linked before the referencing count is read below. The other stream calls
    // here report no such count and skip this step.
    if ((status = PdfFileImagesLink(file)) != PDF_OK) return status;
    PDF_Stream_S* stream = nullptr;
    if ((status = StreamById(file, id, &stream)) != PDF_OK) return status;
    properties->dataLength = PDF_Stream__Stream_Length(stream);
    // Looked up a second time because StreamById hands back only the stream value, while
    // referencings are counted on the object that holds it.
    properties->referencing = PDF_Object__Num_Referencings(PdfFileFindStream(file, id));
    // If this last step fails, dataLength and referencing are already filled in.
    return PDF_Stream__Number_Of_Filters(stream, &properties->filterCount);
}

// No capacity is passed, so the array must have room for filterCount entries as
// PDF_File__Get_Stream_Props reports them: a stream with three filters needs three.
long PDF_File__Get_Stream_Filters(PDF_File_S* file, uint64_t id, PDF_Filter_S* filters) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!filters) return PDF_ERR_ARGUMENT;
    PDF_Stream_S* stream = nullptr;
    if ((status = StreamById(file, id, &stream)) != PDF_OK) return status;
    return PDF_Stream__Get_Filters(stream, filters);
}

// Works on the document's own stream, not on a copy. Lengths and filter counts fetched earlier may
// no longer hold, so ask for them again before sizing a buffer.
long PDF_File__Uncompress_Stream(PDF_File_S* file, uint64_t id) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    PDF_Stream_S* stream = nullptr;
    if ((status = StreamById(file, id, &stream)) != PDF_OK) return status;
    return PDF_Stream__Decompress(stream, false);
}

// The buffer's size is not passed either; dataLength from PDF_File__Get_Stream_Props is the figure
// to allocate by.
long PDF_File__Get_Stream(PDF_File_S* file, uint64_t id, unsigned char* buffer) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!buffer) return PDF_ERR_ARGUMENT;
    PDF_Stream_S* stream = nullptr;
    if ((status = StreamById(file, id, &stream)) != PDF_OK) return status;
    return PDF_Stream__Get_Stream(stream, buffer);
}

long PDF_File__Get_ICC_Props(PDF_File_S* file, uint64_t id, uint32_t* components,
                             int32_t* colourKind, uint64_t* metadataId) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!components || !colourKind || !metadataId) return PDF_ERR_ARGUMENT;
    PDF_Object_S* profile = PdfFileImagesMainObject(file, id);
    // A missing profile gives the image error here, not the PDF_ERR_FILE_NO_OBJECT of the stream
    // calls. The three outputs are left untouched on this path.
    if (!profile) return PDF_ERR_FILE_NO_IMAGE;
    return PDF_ICC__Properties(profile, components, colourKind, metadataId);
}

long PDF_File__Add_ICC_Object(PDF_File_S* file, const unsigned char* profile, uint64_t length,
                              uint32_t components, int32_t alternate, uint64_t metadataId,
                              const PDF_Filter_S* filters, uint64_t filterCount, uint64_t* iccId) {
    if (iccId) *iccId = 0;
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!iccId || !profile) return PDF_ERR_ARGUMENT;
    // An ID of 0 means no metadata. A non-zero ID that finds nothing also arrives as null, so both
    // cases reach the creation alike.
    PDF_Object_S* metadata = metadataId ? PdfFileImagesMainObject(file, metadataId) : nullptr;
    PDF_Object_S* made = nullptr;
    status = PDF_ICC__Create_Object(&made, file, profile, length, components, alternate, metadata,
                                    filters, filterCount);
    // Read only on success; after a failure the caller keeps the 0 set at the start.
    if (status == PDF_OK) *iccId = PDF_Object__ID(made);
    return status;
}

long PDF_File__Apply_ICC_Profile(PDF_File_S* file, uint64_t imageId, uint64_t iccId) {
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* image = PdfFileImagesMainObject(file, imageId);
    PDF_Object_S* profile = PdfFileImagesMainObject(file, iccId);
    // Both objects must be found before the image is changed.
    if (!image || !profile) return PDF_ERR_FILE_NO_OBJECT;
    return PDF_Image__Set_ICC_Profile(image, file, profile);
}
