// Public entries of the viewer settings, catalog values and embedded files.
// Each runs inside the boundary guard (pdf_api_guard.h).
#include "document/pdf_attachments.h"
#include "document/pdf_viewer_settings.h"
#include "pdf_api_guard.h"
#include "pdf_open_document.h"

namespace {

// The file of a live handle, or null.
PDF_File_S* FileOf(PDF_Document_S* document) {
    // The liveness test comes first, so PdfDocumentFile is called only for a handle that passed
    // it. The null result is how a dead handle travels on: the next two entries turn it into
    // PDF_ERR_BAD_HANDLE themselves, while the others hand it straight to the document function,
    // whose answer the caller then gets.
    return PdfDocumentAlive(document) ? PdfDocumentFile(document) : nullptr;
}

}  // namespace

long PDF_Document_Set_Startup_Page(PDF_Document_S* document, uint64_t page, long view) {
    // The lambda captures the parameters by reference, which holds because PdfGuardedOn runs it
    // before returning. The checks sit inside it so that a refused handle or view passes through
    // the guard's failure reporting, just like a refusal from PDF_File__Set_Startup_Page.
    return PdfGuardedOn(document, [&] {
        PDF_File_S* file = FileOf(document);
        if (!file) return PDF_ERR_BAD_HANDLE;
        // Only the lower bound of view is tested here: -6 passes, -7 answers PDF_ERR_PROPERTY.
        // Larger views and the page number go on unchecked.
        if (view < -6) return PDF_ERR_PROPERTY;
        return PDF_File__Set_Startup_Page(file, page, view);
    });
}

long PDF_Document_Set_Page_Labels(PDF_Document_S* document, const PDF_Page_Label_S* labels,
                                  uint64_t count) {
    return PdfGuardedOn(document, [&] {
        PDF_File_S* file = FileOf(document);
        if (!file) return PDF_ERR_BAD_HANDLE;
        // labels and count go on as a pair without a look at either, so a null array or a zero
        // count is judged by PDF_File__Add_Page_Labels.
        return PDF_File__Add_Page_Labels(file, labels, count);
    });
}

long PDF_Document_Get_AcroForm_Field_Value(PDF_Document_S* document, const unsigned char* name,
                                           size_t name_length, unsigned char* buffer,
                                           uint64_t* length, int encoding) {
    return PdfGuardedOn(document, [&] {
        return PDF_File__Get_AcroForm_Field_Value(FileOf(document), name, name_length, buffer,
                                                  length, encoding);
    });
}

long PDF_Document_Get_Default_Language(PDF_Document_S* document, unsigned char* buffer,
                                       uint64_t* length) {
    return PdfGuardedOn(
        document, [&] { return PDF_File__Get_Default_Language(FileOf(document), buffer, length); });
}

// The last parameter is unnamed and has no effect: any value gives the same result.
long PDF_Document_Set_Default_Language(PDF_Document_S* document, const char* language,
                                       long /*unused*/) {
    return PdfGuardedOn(document,
                        [&] { return PDF_File__Set_Default_Language(FileOf(document), language); });
}

// read_now becomes a bool by comparison with zero, so 2 or -1 means yes just as 1 does. An
// exception that escapes the embedding, from the read callback or elsewhere, ends in the guard as
// a status.
long PDF_Document_Embed_File(PDF_Document_S* document, PDF_Callback_Read read, void* read_user,
                             uint64_t length, const unsigned char* name, size_t name_length,
                             int name_encoding, const char* subtype, size_t subtype_length,
                             int relationship, int read_now, uint64_t* filespec_id) {
    return PdfGuardedOn(document, [&] {
        return PDF_File__Embed_File(FileOf(document), read, read_user, length, name, name_length,
                                    name_encoding, subtype, subtype_length, relationship,
                                    read_now != 0, filespec_id);
    });
}

long PDF_Document_Create_Collection(PDF_Document_S* document) {
    return PdfGuardedOn(document, [&] { return PDF_File__Create_Collection(FileOf(document)); });
}

long PDF_Document_Link_Embedded_File_With_Document(PDF_Document_S* document, uint64_t filespec_id) {
    return PdfGuardedOn(document, [&] {
        return PDF_File__Link_Embedded_File_With_Document(FileOf(document), filespec_id);
    });
}

// page and filespec_id have the same integer type, so swapping them would still compile; the page
// comes first here and in the call below.
long PDF_Document_Link_Embedded_File_With_Page(PDF_Document_S* document, uint64_t page,
                                               uint64_t filespec_id) {
    return PdfGuardedOn(document, [&] {
        return PDF_File__Link_Embedded_File_With_Page(FileOf(document), page, filespec_id);
    });
}

long PDF_Document_Get_Embedded_File(PDF_Document_S* document, const unsigned char* name,
                                    size_t length, int name_encoding, uint64_t* filespec_id) {
    return PdfGuardedOn(document, [&] {
        return PDF_File__Get_Embedded_File(FileOf(document), name, length, name_encoding,
                                           filespec_id);
    });
}

// Leads from a filespec_id to a stream_id, the kind of id that
// PDF_Document_Get_FileStream_Parameter and PDF_Document_Replace_Stream take.
long PDF_Document_Get_FileStream_ID(PDF_Document_S* document, uint64_t filespec_id,
                                    uint64_t* stream_id) {
    return PdfGuardedOn(
        document, [&] { return PdfFileGetFileStreamId(FileOf(document), filespec_id, stream_id); });
}

long PDF_Document_Get_Embedded_FileCount(PDF_Document_S* document, uint64_t* count) {
    return PdfGuardedOn(document,
                        [&] { return PDF_File__Get_Embedded_FileCount(FileOf(document), count); });
}

// n is not compared here with the number that PDF_Document_Get_Embedded_FileCount gives; an n out
// of range is left to the document function.
long PDF_Document_Get_Embedded_FileIDs(PDF_Document_S* document, uint64_t n, uint64_t* filespec_id,
                                       uint64_t* stream_id) {
    return PdfGuardedOn(document, [&] {
        return PDF_File__Get_Embedded_FileIDs(FileOf(document), n, filespec_id, stream_id);
    });
}

// The name comes back as a pointer with a separate length, unlike
// PDF_Document_Get_Default_Language, where the caller brings the buffer.
long PDF_Document_Get_Name_Of_Embedded_File(PDF_Document_S* document, uint64_t filespec_id,
                                            const unsigned char** name, uint64_t* length) {
    return PdfGuardedOn(document, [&] {
        return PdfFileGetEmbeddedFileName(FileOf(document), filespec_id, name, length);
    });
}

long PDF_Document_Get_FileStream_Parameter(PDF_Document_S* document, uint64_t stream_id,
                                           const char** mime, uint64_t* mime_length,
                                           int64_t* modified) {
    return PdfGuardedOn(document, [&] {
        return PdfFileGetFileStreamParameter(FileOf(document), stream_id, mime, mime_length,
                                             modified);
    });
}

long PDF_Document_Get_FileStream_Data(PDF_Document_S* document, uint64_t id,
                                      const unsigned char** data, uint64_t* length) {
    return PdfGuardedOn(document, [&] {
        return PDF_File__Get_FileStream_Data(FileOf(document), id, data, length);
    });
}

// length stands before the callback here, whereas PDF_Document_Embed_File takes it after
// read_user.
long PDF_Document_Replace_Stream(PDF_Document_S* document, uint64_t stream_id, uint64_t length,
                                 PDF_Callback_Read read, void* read_user) {
    return PdfGuardedOn(document, [&] {
        return PdfFileReplaceStream(FileOf(document), stream_id, length, read, read_user);
    });
}

// Name, subtype and relationship are not parameters, so unlike with PDF_Document_Embed_File the
// caller has no say in them here.
long PDF_Document_Embed_Zugferd(PDF_Document_S* document, PDF_Callback_Read read, void* read_user,
                                uint64_t length, uint64_t* filespec_id) {
    return PdfGuardedOn(document, [&] {
        return PDF_File__Embed_Zugferd(FileOf(document), read, read_user, length, filespec_id);
    });
}
