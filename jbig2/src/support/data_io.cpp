/*
 * Wraps caller-supplied read and write callbacks in reference-counted objects and builds typed
 * access on them. Integer, marker and formatted-text functions all go through JB2_Read_Data_Array
 * or JB2_Write_Data_Array, which check the arguments and clip what the callback reports. Those two
 * return byte counts, so a refused request looks the same as one that moved nothing. Multi-byte
 * integers are stored most significant byte first.
 */
#include "support/data_io.h"

#include <cstdio>

namespace {

// Marker search reads the source in chunks; the result is the same as a
// byte-by-byte scan, with far fewer callback calls.
constexpr uint64_t kMarkerChunk = 4096;
// Exclusive bound: the last offset examined is one below it.
constexpr uint64_t kMarkerSearchEnd = 0xFFFFFFFFull;

template <typename Wrapper, typename Callback>
long newWrapper(Wrapper** out, JB2_Memory_S* memory, Callback callback, void* param,
                JB2_Message_S* sink, const char* failure) {
    if (!out || !callback) return JB2_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    auto* object = static_cast<Wrapper*>(JB2_Memory_Alloc(memory, sizeof(Wrapper)));
    if (!object) {
        // The text is passed as an argument and not as the format, so a percent sign in it would
        // have no effect.
        JB2_REPORT_ERROR(sink, "%s", failure);
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    object->callback = callback;
    object->param = param;
    // This first reference belongs to the caller, who gives it back through the matching delete
    // function.
    object->refCount = 1;
    *out = object;
    return JB2_OK;
}

template <typename Wrapper>
long deleteWrapper(Wrapper** wrapper, JB2_Memory_S* memory) {
    if (!wrapper || !*wrapper) return JB2_ERROR_INVALID_ARGUMENT;
    Wrapper* object = *wrapper;
    *wrapper = nullptr;
    if (--object->refCount > 0) return JB2_OK;
    return JB2_Memory_Release(memory, &object);
}

}  // namespace

long JB2_Read_Data_New(JB2_Read_Data_S** read, JB2_Memory_S* memory, JB2_Callback_Read callback,
                       void* param, JB2_Message_S* sink) {
    return newWrapper(read, memory, callback, param, sink, "Unable to allocate read data object!");
}

long JB2_Read_Data_Add_Ref(JB2_Read_Data_S* read) {
    if (!read) return JB2_ERROR_INVALID_ARGUMENT;
    ++read->refCount;
    return JB2_OK;
}

long JB2_Read_Data_Delete(JB2_Read_Data_S** read, JB2_Memory_S* memory) {
    return deleteWrapper(read, memory);
}

uint64_t JB2_Read_Data_Array(JB2_Read_Data_S* read, unsigned char* buffer, uint64_t offset,
                             uint64_t size) {
    if (!read || !buffer || !read->callback || size == 0) return 0;
    // Where unsigned long has 32 bits, the casts below would cut larger values and address the
    // wrong bytes, so such requests are refused.
    if (size > ~0UL || offset > ~0UL) return 0;
    uint64_t got = read->callback(buffer, static_cast<unsigned long>(offset),
                                  static_cast<unsigned long>(size), read->param);
    // A callback claiming more than it was asked for cannot have written more.
    return got > size ? size : got;
}

uint64_t JB2_Read_Data_UShort(JB2_Read_Data_S* read, uint16_t* value, uint64_t offset) {
    unsigned char bytes[2];
    // All or nothing: a single byte read counts as failure and value stays untouched. Bytes 01 02
    // give 0x0102.
    if (!value || JB2_Read_Data_Array(read, bytes, offset, 2) != 2) return 0;
    *value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    return 2;
}

// Works like the 16-bit read. Each byte is widened to uint32_t before the larger shifts, because a
// byte of 0x80 or more shifted by 24 would not fit a signed int.
uint64_t JB2_Read_Data_ULong(JB2_Read_Data_S* read, uint32_t* value, uint64_t offset) {
    unsigned char bytes[4];
    if (!value || JB2_Read_Data_Array(read, bytes, offset, 4) != 4) return 0;
    *value = (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
             (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
    return 4;
}

long JB2_Read_Data_Find_Marker(JB2_Read_Data_S* read, const unsigned char* marker, uint64_t start,
                               uint64_t* length) {
    if (!marker || !read || !length) return JB2_ERROR_INVALID_ARGUMENT;
    if (!read->callback) return JB2_ERROR_NULL_READ;
    if (start > kMarkerSearchEnd - 1) return JB2_ERROR_INVALID_ARGUMENT;
    unsigned char chunk[kMarkerChunk];
    uint64_t chunkStart = start;
    uint64_t filled = 0;
    uint64_t offset = start;
    // Kept outside the chunk handling, so a marker split across two chunks is still found.
    bool afterFirst = false;  // the previous byte was the marker's first byte
    while (offset < kMarkerSearchEnd) {
        // A short chunk does not end the search: the next read starts where it stopped, and only a
        // read of 0 bytes means the data ran out.
        if (offset == chunkStart + filled) {
            chunkStart = offset;
            filled = JB2_Read_Data_Array(read, chunk, offset, kMarkerChunk);
            if (filled == 0) return JB2_ERROR_SHORT_READ;
        }
        unsigned char byte = chunk[offset - chunkStart];
        // The length runs from start through the marker's second byte. With start 100 and the
        // marker at 105 and 106, it is 7.
        if (afterFirst && byte == marker[1]) {
            *length = offset - start + 1;
            return JB2_OK;
        }
        // Tested again after a failed match, so with marker bytes A B the data A A B still matches
        // at the second A.
        afterFirst = byte == marker[0];
        ++offset;
    }
    // Reached when the search limit comes before a marker, as opposed to the short read reported
    // when the data ends.
    return JB2_ERROR_INVALID_ARGUMENT;
}

long JB2_Write_Data_New(JB2_Write_Data_S** write, JB2_Memory_S* memory, JB2_Callback_Write callback,
                        void* param, JB2_Message_S* sink) {
    return newWrapper(write, memory, callback, param, sink,
                      "Unable to allocate write data object!");
}

long JB2_Write_Data_Add_Ref(JB2_Write_Data_S* write) {
    if (!write) return JB2_ERROR_INVALID_ARGUMENT;
    ++write->refCount;
    return JB2_OK;
}

long JB2_Write_Data_Delete(JB2_Write_Data_S** write, JB2_Memory_S* memory) {
    return deleteWrapper(write, memory);
}

uint64_t JB2_Write_Data_Array(JB2_Write_Data_S* write, const unsigned char* buffer, uint64_t offset,
                              uint64_t size) {
    if (!write || !write->callback || (!buffer && size != 0)) return 0;
    if (size == 0 || size > ~0UL || offset > ~0UL) return 0;
    uint64_t put = write->callback(buffer, static_cast<unsigned long>(offset),
                                   static_cast<unsigned long>(size), write->param);
    // Callers such as the bit writer advance by this count, so it must not exceed what they passed
    // in.
    return put > size ? size : put;
}

uint64_t JB2_Write_Data_ULong(JB2_Write_Data_S* write, uint32_t value, uint64_t offset) {
    unsigned char bytes[4] = {
        static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
        static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    // A partial write is reported as 0, although some of the bytes may already have reached the
    // callback.
    return JB2_Write_Data_Array(write, bytes, offset, 4) == 4 ? 4 : 0;
}

uint64_t JB2_Write_Data_UShort(JB2_Write_Data_S* write, uint16_t value, uint64_t offset) {
    unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value)};
    return JB2_Write_Data_Array(write, bytes, offset, 2) == 2 ? 2 : 0;
}

long JB2_Write_Data_Print_va(JB2_Write_Data_S* write, uint64_t offset, uint64_t* written,
                             const char* format, va_list args) {
    if (written) *written = 0;
    if (!written || !format || !write) return JB2_ERROR_INVALID_ARGUMENT;
    char text[1024];
    int length = std::vsnprintf(text, sizeof(text), format, args);
    if (length < 0) {
        *written = sizeof(text);
        return JB2_ERROR_SHORT_WRITE;
    }
    // vsnprintf returns the length the whole text needs, so more than 1023 means it was cut to fit
    // the terminator. Nothing is written then, and written stays 0.
    if (length > 1023) return JB2_ERROR_SHORT_WRITE;
    if (length == 0) return JB2_OK;
    uint64_t size = static_cast<uint64_t>(length);
    *written =
        JB2_Write_Data_Array(write, reinterpret_cast<const unsigned char*>(text), offset, size);
    // After a short write, written still tells how many bytes were accepted.
    return *written < size ? JB2_ERROR_SHORT_WRITE : JB2_OK;
}

long JB2_Write_Data_Print(JB2_Write_Data_S* write, uint64_t offset, uint64_t* written,
                          const char* format, ...) {
    va_list args;
    va_start(args, format);
    long status = JB2_Write_Data_Print_va(write, offset, written, format, args);
    // va_end has to run before returning, which is why the status is held in a variable.
    va_end(args);
    return status;
}
