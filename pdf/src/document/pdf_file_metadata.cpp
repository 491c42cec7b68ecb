// Document information, file ID and XMP metadata of a whole file.
#include "document/pdf_file_metadata.h"

#include <pdf/pdf.h>

#include <cstring>

#include "document/pdf_catalog.h"
#include "document/pdf_file_pages_internal.h"
#include "document/pdf_page.h"
#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_trailer_metadata.h"
#include "metadata/pdf_xmp.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"

namespace {

long CheckFile(PDF_File_S* file) {
    if (!file) return PDF_ERR_ARGUMENT;
    return PdfFileCheckLock(file);
}

// The file must be non-null, so callers run CheckFile first. Null stands for a missing main
// section as well as a section without a trailer.
PDF_Trailer_S* TrailerOf(PDF_File_S* file) {
    return file->mainSection ? file->mainSection->trailer : nullptr;
}

PDF_Stream_S* StreamOf(PDF_Object_S* object) {
    return static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
}

// A non-zero ID must name a metadata stream of the file; 0 gives null.
long MetadataById(PDF_File_S* file, uint64_t id, PDF_Object_S** object) {
    *object = nullptr;
    // Success with a null object is what the two setters pass on to unlink the metadata.
    if (id == 0) return PDF_OK;
    *object = PdfXrefTrailerGetObjectById(file->mainSection, id);
    // An ID that names some other kind of object, such as a page, gets the same answer as an ID
    // that names nothing.
    if (!*object || PDF_Object__Type(*object) != PDF_OBJECT_METADATA)
        return PDF_ERR_OBJECT_NOT_FOUND;
    return PDF_OK;
}

}  // namespace

long PDF_File__Get_Info_Content_Lengths(PDF_File_S* file, PDF_Info_Content_S* content,
                                        int32_t encoding) {
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    if (!content) return PDF_ERR_ARGUMENT;
    // Without a trailer there is no Info to measure, and the caller gets the same status as for a
    // null argument.
    if (!TrailerOf(file)) return PDF_ERR_ARGUMENT;
    return PDF_Trailer__Get_Info_Content_Lengths(TrailerOf(file), file, content, encoding);
}

long PDF_File__Get_Info_Content(PDF_File_S* file, PDF_Info_Content_S* content, int32_t encoding) {
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    if (!content) return PDF_ERR_ARGUMENT;
    if (!TrailerOf(file)) return PDF_ERR_ARGUMENT;
    return PDF_Trailer__Get_Info_Content(TrailerOf(file), file, content, encoding);
}

long PDF_File__Set_Info(PDF_File_S* file, PDF_Info_Content_S* content, int32_t encoding) {
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    if (!content || !TrailerOf(file)) return PDF_ERR_ARGUMENT;
    // Takes the whole section, not just its trailer as the two readers do, because the catalog's
    // packet is rewritten along with Info.
    return PdfTrailerSetInfo(file->mainSection, file, content, encoding, false);
}

long PDF_File__Set_ID(PDF_File_S* file) {
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    if (!TrailerOf(file)) return PDF_ERR_ARGUMENT;
    return PDF_Trailer__Set_ID(TrailerOf(file), file);
}

long PDF_File__Update_ID(PDF_File_S* file) {
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    if (!TrailerOf(file)) return PDF_ERR_ARGUMENT;
    return PDF_Trailer__Update_ID(TrailerOf(file), file);
}

long PDF_File__Update_XMP(PDF_File_S* file, long level, bool preferXmp) {
    // The packet of a file still locked would be read enciphered and written
    // back as such; the update waits for the decryption like the others.
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    // A missing trailer is reported as a catalog error here, whereas the Info and ID operations
    // answer PDF_ERR_ARGUMENT for it.
    if (!TrailerOf(file)) return PDF_ERR_CATALOG;
    return PdfTrailerUpdateXmp(file->mainSection, file, level, preferXmp);
}

// Only returns the recorded field and reads no packet, so the lock is not consulted.
long PDF_File__Get_Meta_Data_Error(PDF_File_S* file, long* error) {
    if (error) *error = 0;
    if (!file || !error) return PDF_ERR_ARGUMENT;
    *error = static_cast<long>(file->metadataError);
    return PDF_OK;
}

long PDF_File__Add_XML_Stream(PDF_File_S* file, const char* text, uint64_t length, uint64_t* id) {
    // Tested ahead of the file, so a call with both missing answers PDF_ERR_MISSING_BYTES.
    if (!id) return PDF_ERR_MISSING_BYTES;
    *id = 0;
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog =
        file->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
    if (!catalog) return PDF_ERR_CATALOG;
    PDF_Object_S* object = nullptr;
    // The length is ignored for null text: null with length 50 is passed on as length 0.
    status = PDF_Catalog__Create_Metadata_Stream(catalog, file, text, text ? length : 0, &object);
    // The ID is stored on success only; after any failure the caller keeps the 0 set above.
    if (status == PDF_OK) *id = PDF_Object__ID(object);
    return status;
}

long PDF_File__Update_XML_Stream(PDF_File_S* file, uint64_t id, const char* text, uint64_t length) {
    // ID 0 is refused here, while PDF_File__Set_Metadata takes it as a request to unlink.
    if (!file || id == 0 || !text) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* object = PdfXrefTrailerGetObjectById(file->mainSection, id);
    if (!object) return PDF_ERR_OBJECT_NOT_FOUND;
    PDF_Stream_S* stream = StreamOf(object);
    // Separates an existing object that holds no stream from an ID that names nothing. The
    // object's kind is not tested, since the entries are put right after the merge.
    if (!stream) return PDF_ERR_METADATA_NOT_STREAM;
    PDF_XMP_S* xmp = nullptr;
    status = PDF_XMP__New_From_Stream(&xmp, file->memory, stream);
    if (status != PDF_OK) return status;
    // Nothing is written unless the whole packet merged.
    status = PDF_XMP__Update(xmp, file->memory, text, static_cast<size_t>(length));
    // The order matters: the merged packet goes into the stream first, and the entries of the
    // object are corrected only once that write succeeded.
    if (status == PDF_OK) status = PDF_XMP__Serialize_To_Stream(xmp, stream, false);
    if (status == PDF_OK) status = PdfMetadataStreamFixEntries(object, stream, file);
    // Every path after a successful parse comes through here, so the parsed packet is released
    // whether or not the merge or the write failed.
    PDF_XMP__Delete(&xmp, file->memory);
    return status;
}

long PDF_File__Set_Metadata(PDF_File_S* file, uint64_t id) {
    long status = CheckFile(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog =
        file->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
    if (!catalog) return PDF_ERR_CATALOG;
    PDF_Object_S* metadata = nullptr;
    // The ID is resolved before the catalog is changed, so a wrong ID leaves the existing link in
    // place.
    if ((status = MetadataById(file, id, &metadata)) != PDF_OK) return status;
    // For ID 0 the metadata is null and the link is removed; a recorded metadata error then stays,
    // as only a new stream clears it.
    status = PDF_Catalog__Set_Metadata(catalog, file, metadata);
    // A stream linked anew stands for the packet that could not be read.
    if (status == PDF_OK && metadata) file->metadataError = 0;
    return status;
}

long PDF_File__Set_Page_Metadata(PDF_File_S* file, uint64_t page, uint64_t id) {
    PDF_Object_S* object = nullptr;
    // Also reports a bad file or page number, which is why no CheckFile call comes first.
    long status = PdfFilePagesFindPage(file, page, false, &object);
    if (status != PDF_OK) return status;
    PDF_Object_S* metadata = nullptr;
    if ((status = MetadataById(file, id, &metadata)) != PDF_OK) return status;
    return PDF_Page__Set_Metadata(object, file, metadata);
}

// There is no status to return, so a null or locked file, a missing catalog and absent metadata
// all look alike to the caller as 0.
uint64_t PDF_File__Get_Metadata(PDF_File_S* file) {
    if (CheckFile(file) != PDF_OK || !file->mainSection) return 0;
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    PDF_Object_S* metadata = catalog ? PDF_Catalog__Get_Metadata(catalog, file) : nullptr;
    return metadata ? PDF_Object__ID(metadata) : 0;
}

uint64_t PDF_File__Get_Page_Metadata(PDF_File_S* file, uint64_t page) {
    PDF_Object_S* object = nullptr;
    // As for the catalog, every failure becomes 0, including a page that does not exist.
    if (PdfFilePagesFindPage(file, page, false, &object) != PDF_OK) return 0;
    PDF_Object_S* metadata = PDF_Page__Get_Metadata(object);
    return metadata ? PDF_Object__ID(metadata) : 0;
}

// The length is both input and output. A caller can pass a null buffer to learn the size, then
// call again with enough room; the first call answers PDF_ERR_NAME_TOO_LONG if the value is not
// empty.
long PDF_File__Get_Metadata_Property(PDF_File_S* file, const char* ns, const char* name,
                                     char* buffer, uint64_t* length) {
    if (!file || !ns || !name || !length) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    // Without a buffer nothing can be copied, whatever the length claims.
    uint64_t capacity = buffer ? *length : 0;
    *length = 0;
    PDF_Object_S* catalog =
        file->mainSection ? PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection) : nullptr;
    PDF_Object_S* metadata = catalog ? PDF_Catalog__Get_Metadata(catalog, file) : nullptr;
    // No packet is not an error: the length is already 0 at this point.
    if (!metadata) return PDF_OK;
    PDF_XMP_S* xmp = nullptr;
    status = PDF_XMP__New_From_Stream(&xmp, file->memory, StreamOf(metadata));
    if (status != PDF_OK) return status;
    const char* text = nullptr;
    size_t size = 0;
    status = PDF_XMP__Get_Property_Value(xmp, ns, name, &text, &size);
    // A missing or empty value leaves the length at 0 and the buffer untouched.
    if (status == PDF_OK && text && size > 0) {
        *length = size;
        // For a value of 5 bytes, capacity 3 copies nothing and reports length 5 with the error.
        // Nothing is ever copied in part.
        if (capacity < size) {
            status = PDF_ERR_NAME_TOO_LONG;
        } else {
            std::memcpy(buffer, text, size);
            // The terminator is optional: 5 bytes in a buffer of 8 get a NUL at index 5, but in a
            // buffer of exactly 5 they get none. Callers must therefore go by the length, which
            // does not count the NUL.
            if (capacity > size) buffer[size] = '\0';
        }
    }
    // Released only after the copy, because the text was obtained from this packet and is not
    // owned here.
    PDF_XMP__Delete(&xmp, file->memory);
    return status;
}
