// Streams whose bytes come from a caller's read callback, read now or on first use.
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_read_data.h"

// Gives a stream a read callback as its data source and rebuilds its Length and filter entries to
// match. The reader is created first and handed to the stream only after the dictionary steps have
// succeeded, so a failure before that point frees it here. The bytes are then loaded at once or
// left behind the callback, as the caller chose.
long PDF_Stream__SetByRead(PDF_Stream_S* stream, PDF_Callback_Read callback, void* user,
                           uint64_t length, const PDF_Filter_S* descriptors, uint64_t count,
                           bool readNow) {
    if (!stream || !stream->file || !callback || (!descriptors && count)) return PDF_ERR_ARGUMENT;
    PDF_Read_Data_S* source = nullptr;
    long status =
        PDF_Read_Data_New(&source, stream->file->memory, callback, user, stream->file->message);
    if (status != PDF_OK) return status;
    status = PdfStreamAdoptData(stream, nullptr, 0);  // drops earlier bytes and source
    if (status == PDF_OK)
        status = PDF_Stream__Set_Number(stream, "Length", 0, static_cast<double>(length));
    // The old filter and its parameters must go before the new ones are set, or they would
    // describe bytes they do not belong to.
    if (status == PDF_OK) status = PDF_Stream__Delete_Value(stream, "Filter");
    if (status == PDF_OK) status = PDF_Stream__Delete_Value(stream, "DecodeParms");
    if (status == PDF_OK) status = PdfStreamSetFilter(stream, descriptors, count);
    if (status != PDF_OK) {
        PDF_Read_Data_Delete(&source, stream->file->memory);
        return status;
    }
    stream->source = source;  // the stream holds the only reference
    stream->dataOffset = 0;
    stream->dataLength = length;
    // A failed load is returned with the source already attached to the stream.
    return readNow ? PdfStreamLoad(stream) : PDF_OK;
}

long PDF_Stream__New_Set(PDF_Stream_S** out, PDF_Context_S* context, PDF_Callback_Read callback,
                         void* user, uint64_t length, const PDF_Filter_S* descriptors,
                         uint64_t count, bool readNow) {
    if (!out || !context || !callback) return PDF_ERR_ARGUMENT;
    long status = PDF_Stream__New_Empty(out, context);
    if (status != PDF_OK) return status;
    status = PDF_Stream__SetByRead(*out, callback, user, length, descriptors, count, readNow);
    // Also reached when the immediate load fails, so any error after creation gives the new stream
    // up.
    if (status != PDF_OK) PDF_Stream__Delete(out, PDF_DELETE_RELEASE);
    return status;
}
