/*
 * Wraps the caller's positional read callback in a reference-counted record and reads byte runs
 * and big-endian integers through it. Creation starts the count at one, each added reference
 * raises it, and deletion frees the record only when the last reference goes. Both integer readers
 * go through PDF_Read_Data_Array, which limits the count the callback reports.
 */
#include "support/pdf_read_data.h"

#include <atomic>

#include "support/pdf_memory.h"
#include "support/pdf_message.h"

long PDF_Read_Data_New(PDF_Read_Data_S** out, PDF_Memory_S* memory, PDF_Callback_Read callback,
                       void* user, PDF_Message_S* message) {
    if (!out || !callback) return PDF_ERR_ARGUMENT;
    *out = PDF_Memory_New_Record<PDF_Read_Data_S>(memory);
    if (!*out) {
        PDF_Message_Set(message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                        "Unable to allocate read data object!");
        return PDF_ERR_OUT_OF_MEMORY;
    }
    // Atomic, so that sources created on different threads still get different serials; the first
    // is 1.
    static std::atomic<uint64_t> serials{0};
    **out = PDF_Read_Data_S{callback, user, 1, ++serials};
    return PDF_OK;
}

long PDF_Read_Data_Add_Ref(PDF_Read_Data_S* source) {
    if (!source) return PDF_ERR_ARGUMENT;
    ++source->references;
    return PDF_OK;
}

long PDF_Read_Data_Delete(PDF_Read_Data_S** source, PDF_Memory_S* memory) {
    if (!source || !*source) return PDF_ERR_ARGUMENT;
    // The caller's pointer is cleared even when other references remain, so the same variable
    // cannot release twice.
    PDF_Read_Data_S* record = *source;
    *source = nullptr;
    if (record->references > 1) {
        --record->references;
        return PDF_OK;
    }
    return PDF_Memory_Delete_Record(memory, &record);
}

size_t PDF_Read_Data_Array(PDF_Read_Data_S* source, void* buffer, uint64_t offset, size_t count) {
    if (!source || !buffer || !source->callback || count == 0) return 0;
    size_t delivered = source->callback(buffer, 1, offset, count, 0, source->user);
    return delivered > count ? count : delivered;  // a callback never gets to claim more
}

long PDF_Read_Data_UShort(PDF_Read_Data_S* source, uint16_t* value, uint64_t offset) {
    unsigned char bytes[2];
    if (!value || PDF_Read_Data_Array(source, bytes, offset, 2) != 2) return 0;
    *value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    return 2;
}

long PDF_Read_Data_ULong(PDF_Read_Data_S* source, uint32_t* value, uint64_t offset) {
    unsigned char bytes[4];
    // The bytes are widened before shifting, since a first byte of 0x80 or more would not fit a
    // signed int after a shift by 24.
    if (!value || PDF_Read_Data_Array(source, bytes, offset, 4) != 4) return 0;
    *value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
             uint32_t{bytes[3]};
    return 4;
}
