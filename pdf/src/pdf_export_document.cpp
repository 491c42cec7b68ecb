// Exporting a document: the file writer over an output sink on the caller's
// write callback.
#include "document/pdf_file_write.h"
#include "file/pdf_file.h"
#include "pdf_open_document.h"
#include "support/pdf_message.h"
#include "support/pdf_write_data.h"

// Checks the handle before the callback because the callback error is reported through the file's
// own message sink, which a dead handle does not give.
long PdfDocumentExportDocument(PDF_Document_S* document, PDF_Callback_Write write,
                               void* writeUser) {
    PDF_File_S* file = PdfDocumentFile(document);
    if (!file) return PDF_ERR_BAD_HANDLE;
    if (!write) {
        PDF_Message_Set(file->message, PDF_ERR_NO_WRITE_CALLBACK, PDF_SEVERITY_ERROR,
                        "Invalid write callback passed to PDF_Document_Export_Document!");
        return PDF_ERR_NO_WRITE_CALLBACK;
    }
    PDF_Write_Data_S* sink = nullptr;
    long status = PDF_Write_Data_New(&sink, file->memory, write, writeUser, file->message);
    if (status != PDF_OK) return status;
    status = PDF_File__Write(file, sink);
    // The sink is deleted even when writing failed. The write error takes precedence; a failure of
    // the deletion is returned only after a successful write.
    long released = PDF_Write_Data_Delete(&sink, file->memory);
    return status != PDF_OK ? status : released;
}
