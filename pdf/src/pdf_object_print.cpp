// Printing one object of a document in PDF syntax.
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "pdf_open_document.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_write_data.h"

namespace {

// A stand-in object with the same numbers around a copy whose Flate and LZW
// stages are decoded; the file's own object stays as read.
long decodedCopy(PDF_Object_S* object, PDF_File_S* file, PDF_Object_S** copy) {
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New_Copy(&value, file, object->value, false, PDF_COPY_PLAIN);
    if (status != PDF_OK) return status;
    PDF_Data_Object__Finish_Copy(value);
    status =
        PDF_Stream__Decompress(static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(value)), true);
    if (status == PDF_OK)
        status =
            PDF_Object__New(copy, file, value, object->number, object->generation, object->kind);
    if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status;
}

long print(PDF_Object_S* object, PDF_File_S* file, unsigned long flags, PDF_Write_Data_S* sink) {
    long status = PdfObjectReadPending(object);
    if (status != PDF_OK) return status;
    uint64_t written = 0;
    if (!(flags & PDF_PRINT_DECODED) || PDF_Data_Object__Type(object->value) != PDF_DATA_STREAM)
        return PDF_Object__Write(object, file, sink, 0, &written);
    PDF_Object_S* copy = nullptr;
    status = decodedCopy(object, file, &copy);
    if (status != PDF_OK) return status;
    status = PDF_Object__Write(copy, file, sink, 0, &written);
    long deleted = PDF_Object__Delete(&copy, file, PDF_DELETE_RELEASE);
    return status != PDF_OK ? status : deleted;
}

}  // namespace

long PdfDocumentPrintObject(PDF_Document_S* document, uint64_t number, unsigned long flags,
                            PDF_Callback_Write write, void* writeUser) {
    PDF_File_S* file = PdfDocumentFile(document);
    if (!file) return PDF_ERR_BAD_HANDLE;
    if (!write) return PDF_ERR_ARGUMENT;
    long status = PdfFileCheckLock(file);
    if (status != PDF_OK) return status;
    PDF_Object_S* object = PDF_Xref_Trailer__Get_Object(file->mainSection, number);
    if (!object) return PDF_ERR_NO_OBJECT;
    PDF_Write_Data_S* sink = nullptr;
    status = PDF_Write_Data_New(&sink, file->memory, write, writeUser, file->message);
    if (status != PDF_OK) return status;
    status = print(object, file, flags, sink);
    long released = PDF_Write_Data_Delete(&sink, file->memory);
    return status != PDF_OK ? status : released;
}
