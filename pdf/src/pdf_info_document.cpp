// Reading the document information of a document handle.
#include "file/pdf_file.h"
#include "file/pdf_trailer.h"
#include "file/pdf_xref_trailer.h"
#include "metadata/pdf_info.h"
#include "pdf_open_document.h"

namespace {

// The file's Info object (null when there is none) after the handle checks.
long InfoObject(PDF_Document_S* document, PDF_Info_Content_S* content, PDF_File_S** file,
                PDF_Object_S** info) {
    *file = PdfDocumentFile(document);
    if (!*file) return PDF_ERR_BAD_HANDLE;
    if (!content) return PDF_ERR_ARGUMENT;
    // A file that fails the lock check returns here, before its trailer is touched, so callers
    // never receive an Info object together with an error.
    long status = PdfFileCheckLock(*file);
    if (status != PDF_OK) return status;
    PDF_Xref_Trailer_S* section = (*file)->mainSection;
    *info = section && section->trailer ? PDF_Trailer__Get_Info_Object(section->trailer) : nullptr;
    return PDF_OK;
}

// Accepts the closed range from PDF_INFO_AS_STORED to PDF_INFO_UTF16, which relies on the
// constants being consecutive.
bool ValidEncoding(long encoding) {
    return encoding >= PDF_INFO_AS_STORED && encoding <= PDF_INFO_UTF16;
}

}  // namespace

// Clears the lengths of the selected entries before asking for them, so a document without an Info
// object reports 0. Bit i of selection stands for entries[i]: 0x05 clears entries 0 and 2 and
// leaves the rest as the caller had them.
long PdfDocumentGetInfoContentLengths(PDF_Document_S* document, PDF_Info_Content_S* content,
                                      long encoding) {
    PDF_File_S* file = nullptr;
    PDF_Object_S* info = nullptr;
    long status = InfoObject(document, content, &file, &info);
    if (status != PDF_OK) return status;
    if (!ValidEncoding(encoding)) return PDF_ERR_ENCODING;
    for (int i = 0; i < 8; ++i)
        if (content->selection & (1u << i)) content->entries[i].length = 0;
    if (!info) return PDF_OK;
    return PDF_Info__Get_Info_Content_Lengths(info, file, content, static_cast<int32_t>(encoding));
}

long PdfDocumentGetInfoContent(PDF_Document_S* document, PDF_Info_Content_S* content,
                               long encoding) {
    PDF_File_S* file = nullptr;
    PDF_Object_S* info = nullptr;
    long status = InfoObject(document, content, &file, &info);
    if (status != PDF_OK) return status;
    if (!ValidEncoding(encoding)) return PDF_ERR_ENCODING;
    // Here the lengths are zeroed only when there is no Info object. Otherwise they reach
    // PDF_Info__Get_Info_Content as the caller set them, so do not move the loop above this test.
    if (!info) {
        for (int i = 0; i < 8; ++i)
            if (content->selection & (1u << i)) content->entries[i].length = 0;
        return PDF_OK;
    }
    return PDF_Info__Get_Info_Content(info, file, content, static_cast<int32_t>(encoding));
}
