/*
 * Packs values of 0 to 32 bits into a byte stream and unpacks them again. The writer gathers bits
 * in a one-byte accumulator, moves full bytes into a buffer and passes that buffer to the write
 * callback when room runs out or the writer is deleted, so output is complete only after a
 * successful delete. The reader walks over memory it does not own and lets bitsRemaining decide
 * whether a request can be met.
 */
#include "support/bit_io.h"

namespace {

long flush(JB2_Write_Bits_S* bits) {
    if (bits->used == 0) return JB2_OK;
    uint64_t put = JB2_Write_Data_Array(bits->write, bits->buffer, bits->offset, bits->used);
    // A short write leaves used and offset as they were, so the next flush sends the same bytes to
    // the same place.
    if (put < bits->used) return JB2_ERROR_SHORT_WRITE;
    bits->offset += put;
    bits->used = 0;
    return JB2_OK;
}

long emitByte(JB2_Write_Bits_S* bits) {
    if (bits->used == bits->capacity) {
        long status = flush(bits);
        if (status != JB2_OK) return status;
    }
    bits->buffer[bits->used++] = static_cast<unsigned char>(bits->accumulator);
    bits->accumulator = 0;
    bits->freeBits = 8;
    return JB2_OK;
}

}  // namespace

long JB2_Write_Bits_New(JB2_Write_Bits_S** bits, JB2_Memory_S* memory, uint64_t startOffset,
                        JB2_Write_Data_S* write, JB2_Message_S* sink) {
    if (!bits || !write) return JB2_ERROR_INVALID_ARGUMENT;
    *bits = nullptr;
    auto* object =
        static_cast<JB2_Write_Bits_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Write_Bits_S)));
    if (!object) {
        JB2_REPORT_ERROR(sink, "Unable to allocate write bits object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    object->buffer = JB2_Memory_New_Array<unsigned char>(memory, kJB2BitWriterBufferSize);
    if (!object->buffer) {
        JB2_Memory_Release(memory, &object);
        JB2_REPORT_ERROR(sink, "Unable to create write bits buffer!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // The reference is taken only after both allocations succeeded, so the failure paths above
    // have none to give back.
    JB2_Write_Data_Add_Ref(write);
    object->write = write;
    object->used = 0;
    object->capacity = kJB2BitWriterBufferSize;
    object->offset = startOffset;
    object->accumulator = 0;
    object->freeBits = 8;
    *bits = object;
    return JB2_OK;
}

long JB2_Write_Bits_Store_Bits(JB2_Write_Bits_S* bits, uint32_t value, unsigned n) {
    if (!bits || n > 32) return JB2_ERROR_INVALID_ARGUMENT;
    // Shifting a 32-bit 1 by 32 is undefined, so a full-width value skips the mask.
    uint64_t v = n == 32 ? value : (value & ((1u << n) - 1u));
    // Each pass fills the current byte with the highest bits still unsent. With an empty
    // accumulator, value 0x2AB and n 10, the pass emits 0xAA and leaves n at 2; the code below
    // then puts the last bits, 11, at the top, giving accumulator 0xC0 and freeBits 6.
    while (n > bits->freeBits) {
        n -= bits->freeBits;
        unsigned top = static_cast<unsigned>(v >> n) & ((1u << bits->freeBits) - 1u);
        bits->accumulator |= top;
        long status = emitByte(bits);
        if (status != JB2_OK) return status;
    }
    if (n == 0) return JB2_OK;
    unsigned low = static_cast<unsigned>(v & ((1ull << n) - 1u));
    bits->accumulator |= low << (bits->freeBits - n);
    bits->freeBits -= n;
    return bits->freeBits == 0 ? emitByte(bits) : JB2_OK;
}

long JB2_Write_Bits_Delete(JB2_Write_Bits_S** bits, JB2_Memory_S* memory) {
    if (!bits || !*bits) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Write_Bits_S* object = *bits;
    *bits = nullptr;
    long status = JB2_OK;
    // The unused low bits of the accumulator are still 0, which gives the padding. This must
    // precede the flush, and the flush must precede dropping the write reference it uses.
    if (object->freeBits < 8) status = emitByte(object);
    long flushed = flush(object);
    if (status == JB2_OK) status = flushed;
    long released = JB2_Write_Data_Delete(&object->write, memory);
    if (status == JB2_OK) status = released;
    released = JB2_Memory_Release(memory, &object->buffer);
    if (status == JB2_OK) status = released;
    released = JB2_Memory_Release(memory, &object);
    return status == JB2_OK ? released : status;
}

long JB2_Read_Bit_Buffer_New(JB2_Read_Bit_Buffer_S** reader, JB2_Memory_S* memory,
                             const unsigned char* buffer, uint64_t length, JB2_Message_S* sink) {
    if (!reader) return JB2_ERROR_INVALID_ARGUMENT;
    *reader = nullptr;
    auto* object = static_cast<JB2_Read_Bit_Buffer_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Read_Bit_Buffer_S)));
    if (!object) {
        JB2_REPORT_ERROR(sink, "Unable to allocate read bit buffer object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    JB2_Read_Bit_Buffer_Set(object, buffer, length);
    *reader = object;
    return JB2_OK;
}

long JB2_Read_Bit_Buffer_Set(JB2_Read_Bit_Buffer_S* reader, const unsigned char* buffer,
                             uint64_t length) {
    if (!reader) return JB2_ERROR_INVALID_ARGUMENT;
    // A length of 0 keeps length * 8 from wrapping and makes a later request for one or more bits
    // on a null buffer fail before start is used.
    if (!buffer || length > UINT64_MAX / 8) length = 0;
    reader->start = buffer;
    reader->length = length;
    reader->next = 0;
    reader->accumulator = 0;
    reader->validBits = 0;
    reader->bitsRemaining = length * 8;
    return JB2_OK;
}

long JB2_Read_Bit_Buffer_Get_Bits(JB2_Read_Bit_Buffer_S* reader, uint32_t* value, unsigned n) {
    if (!reader || !value || n > 32) return JB2_ERROR_INVALID_ARGUMENT;
    // The data ends here: nothing is read past the buffer and nothing is consumed.
    if (n > reader->bitsRemaining) return JB2_ERROR_SHORT_READ;
    // Neither half can fail, because the total was checked above. For n 20, the first 16 bits move
    // left by 4 and the last 4 fill the gap.
    if (n > 16) {
        uint32_t high = 0, low = 0;
        JB2_Read_Bit_Buffer_Get_Bits(reader, &high, 16);
        JB2_Read_Bit_Buffer_Get_Bits(reader, &low, n - 16);
        *value = (high << (n - 16)) | low;
        return JB2_OK;
    }
    while (reader->validBits < n) {
        reader->accumulator = (reader->accumulator << 8) | reader->start[reader->next++];
        reader->validBits += 8;
    }
    // At most 7 bits are left over. Reading 3 bits from a fresh 0xB5 gives rest 5 and value 5, and
    // the accumulator keeps 0x15.
    unsigned rest = reader->validBits - n;
    *value = static_cast<uint32_t>((reader->accumulator >> rest) & ((1ull << n) - 1u));
    reader->accumulator &= (1ull << rest) - 1u;
    reader->validBits = rest;
    reader->bitsRemaining -= n;
    return JB2_OK;
}

long JB2_Read_Bit_Buffer_Go_To_Byte_Boundary(JB2_Read_Bit_Buffer_S* reader) {
    if (!reader) return JB2_ERROR_INVALID_ARGUMENT;
    uint32_t ignored = 0;
    // The data is a whole number of bytes, so the remainder is the unread part of the current
    // byte: 13 bits left means skipping 5, and on a boundary nothing is skipped.
    return JB2_Read_Bit_Buffer_Get_Bits(reader, &ignored,
                                        static_cast<unsigned>(reader->bitsRemaining % 8));
}

long JB2_Read_Bit_Buffer_Get(JB2_Read_Bit_Buffer_S* reader, const unsigned char** position,
                             uint64_t* bytesRemaining) {
    if (!reader || !position || !bytesRemaining) return JB2_ERROR_INVALID_ARGUMENT;
    *bytesRemaining = reader->bitsRemaining / 8;
    *position = reader->start ? reader->start + (reader->length - *bytesRemaining) : nullptr;
    return JB2_OK;
}

long JB2_Read_Bit_Buffer_Delete(JB2_Read_Bit_Buffer_S** reader, JB2_Memory_S* memory) {
    if (!reader || !*reader) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_Memory_Release(memory, reader);
}
