// Info and the catalog's XMP packet seen from a section's trailer.
#include "metadata/pdf_trailer_metadata.h"

#include <pdf/pdf.h>

#include "document/pdf_catalog.h"
#include "document/pdf_catalog_internal.h"
#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_xmp.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"
#include "support/pdf_message.h"

namespace {

// False for a missing entry, one of another type and a different name alike, so callers repair all
// three in the same way. A reference to a matching name counts as a match.
bool NameIs(PDF_Dictionary_S* dictionary, const char* key, const char* name) {
    auto* value = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(dictionary, key), PDF_DATA_NAME));
    return value && PDF_Name__Compare(value, name) == 0;
}

// Null when the object's data is no stream, which the caller must test before using the result.
PDF_Stream_S* StreamOf(PDF_Object_S* object) {
    return static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
}

}  // namespace

// Returns the existing Info object or makes one and ties it to the trailer and the section. When
// creation fails, *info stays null.
long PdfTrailerInfoObject(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Object_S** info) {
    if (!section || !file || !info) return PDF_ERR_ARGUMENT;
    *info = PDF_Trailer__Get_Info_Object(section->trailer);
    if (*info) return PDF_OK;
    if (!section->trailer) return PDF_ERR_ARGUMENT;
    // Kept apart from *info until both steps below have succeeded, so the caller never receives an
    // object that is deleted again.
    PDF_Object_S* made = nullptr;
    long status = PDF_Info__New(&made, file, nullptr);
    if (status != PDF_OK) return status;
    // Referred to first and registered last, so a failure deletes the new
    // object alone.
    status = PDF_Trailer__Add_Reference(section->trailer, file, "Info", made);
    // If registering fails, the trailer entry just added is taken back first; otherwise the
    // trailer would refer to the object deleted below.
    if (status == PDF_OK) {
        status = PDF_Xref_Trailer__Add_Object(section, file, made);
        if (status != PDF_OK)
            PDF_Dictionary__Delete_Entry(PDF_Trailer__Get_Dictionary(section->trailer), file,
                                         "Info", PDF_DELETE_RELEASE);
    }
    // Reached by a failure of either step; the first status is returned, not that of the cleanup.
    if (status != PDF_OK) {
        PDF_Object__Delete(&made, file, PDF_DELETE_RELEASE);
        return status;
    }
    *info = made;
    return PDF_OK;
}

long PdfTrailerSetInfo(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Info_Content_S* content,
                       int32_t encoding, bool skipXmp) {
    if (!section || !file || !content) return PDF_ERR_ARGUMENT;
    // Tested before the Info object is fetched, so a wrong encoding does not leave a newly made
    // Info behind.
    if (encoding < PDF_INFO_AS_STORED || encoding > PDF_INFO_UTF16) return PDF_ERR_ENCODING;
    PDF_Object_S* info = nullptr;
    long status = PdfTrailerInfoObject(section, file, &info);
    if (status != PDF_OK) return status;
    // A null metadata object leaves the XMP packet out of the call, so Info alone is handed over
    // for writing.
    PDF_Object_S* metadata =
        skipXmp ? nullptr
                : PDF_Catalog__Get_Metadata(PDF_Xref_Trailer__Get_Catalog_Object(section), file);
    return PDF_Info__Set_Info(info, file, content, encoding, metadata);
}

// Brings the Type, the Subtype and the object's own type in line, in that order. Each step runs
// only if the one before succeeded, and entries that already match cause neither a message nor a
// write.
long PdfMetadataStreamFixEntries(PDF_Object_S* object, PDF_Stream_S* stream, PDF_File_S* file) {
    if (!object || !stream || !file) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = PDF_Stream__Dictionary(stream);
    long status = PDF_OK;
    if (!NameIs(dictionary, "Type", "Metadata")) {
        PDF_Message_Set(file->message, PDF_ERR_METADATA_NOT_STREAM, PDF_SEVERITY_WARNING,
                        "Metadata Type is missing or wrong. Will be changed to Metadata.");
        status = PDF_Stream__Set_Name(stream, "Type", "Metadata");
    }
    if (status == PDF_OK && !NameIs(dictionary, "Subtype", "XML")) {
        PDF_Message_Set(file->message, PDF_ERR_METADATA_NOT_STREAM, PDF_SEVERITY_WARNING,
                        "Metadata Subtype is not XML. Will be changed to XML.");
        status = PDF_Stream__Set_Name(stream, "Subtype", "XML");
    }
    if (status == PDF_OK && PDF_Object__Type(object) != PDF_OBJECT_METADATA)
        status = PDF_Object__Set_Type(object, PDF_OBJECT_METADATA);
    return status;
}

// Reads the packet into an XMP object, syncs it with Info, sets the conformance level and writes
// it back into the same stream.
long PdfTrailerUpdateXmp(PDF_Xref_Trailer_S* section, PDF_File_S* file, long level,
                         bool preferXmp) {
    if (!section || !file) return PDF_ERR_ARGUMENT;
    // Relies on the level constants being ordered, with PDF_PDFA_NONE lowest and PDF_PDFA_3B
    // highest.
    if (level < PDF_PDFA_NONE || level > PDF_PDFA_3B) return PDF_ERR_ARGUMENT;
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(section);
    if (!PdfCatalogDictionary(catalog))
        return PdfCatalogRefused(file, catalog, "updating the XMP metadata");
    // Happens before the packet is looked up, so Info may be created even when the call then ends
    // without a packet.
    PDF_Object_S* info = nullptr;
    long status = PdfTrailerInfoObject(section, file, &info);
    if (status != PDF_OK) return status;
    PDF_Object_S* metadata = PDF_Catalog__Get_Metadata(catalog, file);
    if (!metadata) {
        // Without a PDF/A level, a missing packet is no failure and none is added. With a level,
        // one is created to carry it.
        if (level == PDF_PDFA_NONE) return PDF_OK;
        status = PDF_Catalog__Create_And_Set_Metadata(catalog, file, nullptr, 0, &metadata);
        if (status != PDF_OK) return status;
    }
    PDF_Stream_S* stream = StreamOf(metadata);
    if (!stream) return PDF_ERR_ARGUMENT;
    PDF_XMP_S* xmp = nullptr;
    // Parsing comes before the entry fixes, so a packet that can't be read leaves the stream's
    // dictionary as it was.
    status = PDF_XMP__New_From_Stream(&xmp, file->memory, stream);
    if (status != PDF_OK) return status;
    status = PdfMetadataStreamFixEntries(metadata, stream, file);
    // From here on a failure skips the remaining steps instead of returning, so that the XMP
    // object is deleted on every path.
    if (status == PDF_OK)
        status = PDF_Info__Sync_With_XMP(info, file, xmp, level != PDF_PDFA_NONE, preferXmp);
    if (status == PDF_OK && level != PDF_PDFA_NONE) status = PDF_XMP__Clean_Up_For_PdfA(xmp, true);
    // Also runs for PDF_PDFA_NONE, unlike the cleanup before it.
    if (status == PDF_OK) status = PDF_XMP__Set_PdfA_Conformance(xmp, level);
    // Comes last, so the stream receives the packet only after all changes to it have succeeded.
    if (status == PDF_OK) status = PDF_XMP__Serialize_To_Stream(xmp, stream, false);
    PDF_XMP__Delete(&xmp, file->memory);
    return status;
}
