// Printing one object of a document in PDF syntax.
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "pdf_open_document.h"
#include "streams/pdf_decode_pieces.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_write_data.h"

namespace {

// The object as it would be written, its stream's Flate and LZW stages
// decoded in pieces from a copy; the file's own object stays as read.
long PrintDecoded(PDF_Object_S* object, PDF_File_S* file, PDF_Write_Data_S* sink) {
    // Owned by this function from the successful copy on. The later steps run under a status test
    // instead of returning early, so that the delete at the end is reached after a failure too.
    PDF_Data_Object_S* value = nullptr;
    long status = PDF_Data_Object__New_Copy(&value, file, object->value, false, PDF_COPY_PLAIN);
    if (status != PDF_OK) return status;
    PDF_Data_Object__Finish_Copy(value);
    // The copy is no object's value; messages about its data name the original.
    auto* copy = static_cast<PDF_Stream_S*>(PDF_Data_Object__Get_Data(value));
    copy->number = object->number;
    copy->generation = object->generation;
    // Positions run on through the pieces. If the object numbers end at 4, the 5 bytes of " obj"
    // and its newline end at 9, and the end marker starts at 9 plus the stream's written bytes.
    uint64_t offset = 0, written = 0;
    status = PDF_Object__Write_Numbers(object, sink, 0, &offset);
    if (status == PDF_OK) status = PDF_Write_Data_All(sink, " obj\n", offset, 5, &offset);
    if (status == PDF_OK) status = PdfStreamWriteDecoded(copy, file, sink, offset, &written);
    if (status == PDF_OK)
        status = PDF_Write_Data_All(sink, "\nendobj\n", offset + written, 8, nullptr);
    long deleted = PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    return status != PDF_OK ? status : deleted;
}

// Loads the object's pending data first, since the type test below needs the value. Decoding
// applies to streams alone; for another type the flag is ignored and the object is written
// plainly.
long Print(PDF_Object_S* object, PDF_File_S* file, unsigned long flags, PDF_Write_Data_S* sink) {
    long status = PdfObjectReadPending(object);
    if (status != PDF_OK) return status;
    uint64_t written = 0;
    if (!(flags & PDF_PRINT_DECODED) || PDF_Data_Object__Type(object->value) != PDF_DATA_STREAM)
        return PDF_Object__Write(object, file, sink, 0, &written);
    return PrintDecoded(object, file, sink);
}

}  // namespace

// The lock check comes before the lookup, so a locked file answers its lock status whether or not
// the number exists. The sink is created last, which lets the earlier errors return with nothing
// to release.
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
    status = Print(object, file, flags, sink);
    long released = PDF_Write_Data_Delete(&sink, file->memory);
    // A printing error outranks an error from releasing the sink.
    return status != PDF_OK ? status : released;
}
