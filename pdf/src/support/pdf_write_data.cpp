/*
 * Wraps the caller's positional write callback in a reference-counted record and turns its byte
 * counts into status codes. Creation starts the count at one, and deletion frees the record when
 * the last reference goes. Writes pass through PDF_Write_Data_Array, which returns the callback's
 * own count for the other writers to compare with the request.
 */
#include "support/pdf_write_data.h"

#include "support/pdf_memory.h"
#include "support/pdf_message.h"

long PDF_Write_Data_New(PDF_Write_Data_S** out, PDF_Memory_S* memory, PDF_Callback_Write callback,
                        void* user, PDF_Message_S* message) {
    if (!out || !callback) return PDF_ERR_ARGUMENT;
    *out = PDF_Memory_New_Record<PDF_Write_Data_S>(memory);
    if (!*out) {
        PDF_Message_Set(message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate write data object!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    **out = PDF_Write_Data_S{callback, user, 1};
    return PDF_OK;
}

long PDF_Write_Data_Add_Ref(PDF_Write_Data_S* sink) {
    if (!sink) return PDF_ERR_ARGUMENT;
    ++sink->references;
    return PDF_OK;
}

long PDF_Write_Data_Delete(PDF_Write_Data_S** sink, PDF_Memory_S* memory) {
    if (!sink || !*sink) return PDF_ERR_ARGUMENT;
    // Kept locally, since the caller's pointer is cleared whether or not the record is freed.
    PDF_Write_Data_S* record = *sink;
    *sink = nullptr;
    if (record->references > 1) {
        --record->references;
        return PDF_OK;
    }
    return PDF_Memory_Delete_Record(memory, &record);
}

size_t PDF_Write_Data_Array(PDF_Write_Data_S* sink, const void* buffer, uint64_t offset,
                            size_t count) {
    if (!sink || !sink->callback) return 0;
    return sink->callback(buffer, offset, count, sink->user);
}

long PDF_Write_Data_Char(PDF_Write_Data_S* sink, unsigned char byte, uint64_t offset) {
    return PDF_Write_Data_Array(sink, &byte, offset, 1) == 1 ? PDF_OK : PDF_ERR_SHORT_WRITE;
}

long PDF_Write_Data_All(PDF_Write_Data_S* sink, const void* buffer, uint64_t offset, size_t count,
                        uint64_t* written) {
    // An empty write succeeds without a call, even with a null sink.
    if (count == 0) return PDF_OK;
    size_t done = PDF_Write_Data_Array(sink, buffer, offset, count);
    // Adds to the caller's running total, also on a short write: 4 of 10 bytes add 4 and still
    // return the error.
    if (written) *written += done < count ? done : count;
    return done == count ? PDF_OK : PDF_ERR_SHORT_WRITE;
}
