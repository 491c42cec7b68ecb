// Conversion of a whole document to a PDF/A level, and the claim check.
#include "pdfa/pdf_pdfa_convert.h"

#include "document/pdf_catalog.h"
#include "document/pdf_file_metadata.h"
#include "document/pdf_file_pages_internal.h"
#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_xmp.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "pdfa/pdf_pdfa_catalog.h"

namespace {

// Turns a document into a PDF/A file and reads back the PDF/A claim a file already makes.
// Conversion refuses unsupported levels while nothing has been changed yet, then removes
// encryption, links references, and has the main section's trailer and catalog validated. The ID
// and the XMP claim come last, so a document that failed a validator does not get the claim. A
// step starts only after the one before it returned PDF_OK; nothing is rolled back on failure.
bool Convertible(long level) {
    return level == PDF_PDFA_LEVEL_1B || level == PDF_PDFA_LEVEL_2U || level == PDF_PDFA_LEVEL_2B ||
           level == PDF_PDFA_LEVEL_3U || level == PDF_PDFA_LEVEL_3B;
}

// A file written after the conversion must carry no encryption at all.
long DropEncryption(PDF_File_S* file) {
    long status = PDF_File__Set_Encryption_Type(file, 0);
    if (status == PDF_OK && file->mainSection)
        status = PDF_Xref_Trailer__Remove_Encryption_Dictionary(file->mainSection, file);
    return status;
}

long LinkReferences(PDF_File_S* file) {
    long status = PdfFilePagesLink(file);
    // The marks are cleared after a failed link as well, so the link status is kept aside and
    // returned afterwards.
    PdfFilePagesClearMarks(file);
    return status;
}

PDF_Stream_S* StreamOf(PDF_Object_S* object) {
    return static_cast<PDF_Stream_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Object__Get_Data(object), PDF_DATA_STREAM));
}

}  // namespace

uint16_t PdfAPackOptions(uint64_t options) {
    // Option bit 8 (0x100) shifted right by 5 gives 0x8, the content operand flag, and option bit
    // 12 (0x1000) shifted right by 7 gives 0x20, the flag for undefined entries. The masks also
    // keep flag bits 13 to 15 clear, because validators set those themselves when they meet device
    // colour.
    return static_cast<uint16_t>((options & 0x7) | ((options >> 5) & 0x18) |
                                 ((options >> 7) & 0x1fe0));
}

long PDF_Xref_Trailer__PdfA_Validate_And_Fix(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                             PDF_PdfA_Context_S* context) {
    if (!section || !file || !context || !section->trailer) return PDF_ERR_ARGUMENT;
    long status = PDF_Trailer__PdfA_Validate_And_Fix(section->trailer, file, section, context);
    if (status != PDF_OK) return status;
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(section);
    if (!catalog) return PDF_ERR_CATALOG;
    return PDF_Catalog__PdfA_Validate_And_Fix(catalog, file, context);
}

long PDF_File__Convert_To_PdfA(PDF_File_S* file, PDF_PdfA_Context_S* context) {
    if (!file || !context) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    if (!Convertible(context->conformance)) return PDF_ERR_PDFA_LEVEL;
    if (!file->mainSection) return PDF_ERR_CATALOG;
    status = DropEncryption(file);
    if (status == PDF_OK) status = LinkReferences(file);
    if (status == PDF_OK)
        status = PDF_Xref_Trailer__PdfA_Validate_And_Fix(file->mainSection, file, context);
    if (status == PDF_OK) status = PDF_File__Update_ID(file);
    if (status == PDF_OK) status = PDF_File__Update_XMP(file, context->conformance, false);
    return status;
}

long PDF_File__Check_PDFA_Notification(PDF_File_S* file, long* part, char* letter, long* code) {
    if (code) *code = 0;
    if (!file || !part || !letter) return PDF_ERR_ARGUMENT;
    *part = 0;
    *letter = 0;
    file->metadataError = 0;
    // A locked file or one without a main section counts as making no claim: part and letter stay
    // 0 and the status is PDF_OK.
    if (PdfFileCheckLock(file) != PDF_OK || !file->mainSection) return PDF_OK;
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    PDF_Object_S* metadata = catalog ? PDF_Catalog__Get_Metadata(catalog, file) : nullptr;
    PDF_Stream_S* stream = metadata ? StreamOf(metadata) : nullptr;
    if (!stream) return PDF_OK;
    PDF_XMP_S* xmp = nullptr;
    long status = PDF_XMP__New_From_Stream(&xmp, file->memory, stream);
    if (status != PDF_OK) {
        if (file->repairLevel < PDF_REPAIR_TOLERANT) return status;
        // From now on the packet counts as absent.
        file->metadataError = status;
        return PDF_OK;
    }
    long level = PDF_XMP__Get_PdfA_Conformance(xmp, part, letter);
    PDF_XMP__Delete(&xmp, file->memory);
    // The code is handed out before the claim is judged, so a caller that receives the invalid
    // claim status can still read the negative value here.
    if (code) *code = level;
    return level < 0 ? PDF_ERR_PDFA_INVALID_CLAIM : PDF_OK;
}
