/*
 * Reads Huffman-coded integers, indices, raw bits and embedded byte blocks from one stretch of
 * data. The reading calls share a single bit reader and move it on, so they must follow the order
 * of the data. Integer decoding also serves the two block functions, which read a size with it and
 * then let takeBlock cut out the bytes.
 */
#include "coders/huffman_decoder.h"

namespace {

// Cuts size bytes at the next byte boundary out of the data; false when fewer remain.
bool takeBlock(JB2_Read_Bit_Buffer_S* reader, uint64_t size, const unsigned char** data) {
    // The boundary move comes first, because a block starts on a whole byte, and it stands even
    // when the block then proves too long.
    JB2_Read_Bit_Buffer_Go_To_Byte_Boundary(reader);
    const unsigned char* position = nullptr;
    uint64_t remaining = 0;
    JB2_Read_Bit_Buffer_Get(reader, &position, &remaining);
    // size is tested before position + size is formed. No bytes are copied, so data points into
    // the reader's input.
    if (size > remaining) return false;
    *data = position;
    JB2_Read_Bit_Buffer_Set(reader, position + size, remaining - size);
    return true;
}

}  // namespace

long JB2_Huffman_Decoder_New(JB2_Huffman_Decoder_S** decoder, JB2_Memory_S* memory,
                             const unsigned char* data, uint64_t length, JB2_Message_S* sink) {
    if (!decoder) return JB2_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    auto* d = static_cast<JB2_Huffman_Decoder_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Huffman_Decoder_S)));
    if (!d) {
        JB2_REPORT_ERROR(sink, "Unable to allocate huffman decoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // Whatever the reason the reader could not be made, the caller gets an out-of-memory status
    // and a null decoder.
    if (JB2_Read_Bit_Buffer_New(&d->reader, memory, data, length, nullptr) != JB2_OK) {
        JB2_Memory_Release(memory, &d);
        JB2_REPORT_ERROR(sink, "Unable to allocate bit buffer for huffman decoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *decoder = d;
    return JB2_OK;
}

// The reader goes first, as its pointer is kept in the struct; the struct is released even if that
// fails.
long JB2_Huffman_Decoder_Delete(JB2_Huffman_Decoder_S** decoder, JB2_Memory_S* memory) {
    if (!decoder || !*decoder) return JB2_ERROR_INVALID_ARGUMENT;
    long status = JB2_Read_Bit_Buffer_Delete(&(*decoder)->reader, memory);
    long released = JB2_Memory_Release(memory, decoder);
    return status == JB2_OK ? released : status;
}

// The prefix picks a table line, then that line's offset bits are read. With rangeLow -256 and
// offset 3, a lower line gives -259 and an ordinary one -253. When a read fails, value and oob are
// both 0.
long JB2_Huffman_Decoder_Integer(JB2_Huffman_Decoder_S* d, const JB2_Huffman_Table_S* table,
                                 int64_t* value, int* oob) {
    if (!d || !value || !oob) return JB2_ERROR_INVALID_ARGUMENT;
    *value = 0;
    *oob = 0;
    const JB2_Huffman_Table_Entry_S* entry = nullptr;
    long status = JB2_Huffman_Table_Read_Prefix(table, d->reader, &entry);
    uint32_t offset = 0;
    if (status == JB2_OK) status = JB2_Huffman_Table_Entry_Read_Offset(entry, d->reader, &offset);
    if (status != JB2_OK) return status;
    if (entry->kind == JB2_HUFFMAN_OOB)
        *oob = 1;
    else if (entry->kind == JB2_HUFFMAN_LOWER)
        *value = entry->rangeLow - offset;
    else
        *value = entry->rangeLow + offset;
    return JB2_OK;
}

// An index is the rangeLow of its line, with no offset read; on failure index is left untouched.
long JB2_Huffman_Decoder_Index(JB2_Huffman_Decoder_S* d, const JB2_Huffman_Table_S* table,
                               int64_t* index) {
    if (!d || !index) return JB2_ERROR_INVALID_ARGUMENT;
    const JB2_Huffman_Table_Entry_S* entry = nullptr;
    long status = JB2_Huffman_Table_Read_Prefix(table, d->reader, &entry);
    if (status == JB2_OK) *index = entry->rangeLow;
    return status;
}

long JB2_Huffman_Decoder_Bits(JB2_Huffman_Decoder_S* d, uint32_t* value, unsigned count) {
    if (!d) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_Read_Bit_Buffer_Get_Bits(d->reader, value, count);
}

long JB2_Huffman_Decoder_Bits_Byte_Boundary(JB2_Huffman_Decoder_S* d) {
    if (!d) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_Read_Bit_Buffer_Go_To_Byte_Boundary(d->reader);
}

// Built from the decoder's own reader, so it must be called where the table stands in the data.
long JB2_Huffman_Decoder_Symbol_Table(JB2_Huffman_Decoder_S* d, JB2_Memory_S* memory,
                                      JB2_Huffman_Table_S** table, uint64_t symbolCount,
                                      JB2_Message_S* sink) {
    if (!d) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_Huffman_Table_Symbol_Decode(table, memory, d->reader, symbolCount, sink);
}

long JB2_Huffman_Decoder_Get_Refinement_Buffer(JB2_Huffman_Decoder_S* d,
                                               const JB2_Huffman_Table_S* sizeTable,
                                               const unsigned char** data, uint64_t* size,
                                               JB2_Message_S* sink) {
    if (!d || !data || !size) return JB2_ERROR_INVALID_ARGUMENT;
    int64_t value = 0;
    int oob = 0;
    long status = JB2_Huffman_Decoder_Integer(d, sizeTable, &value, &oob);
    // The order matters: a negative value is ruled out before the cast, and no bytes are taken
    // after a failed size. An out-of-band size is invalid too.
    if (status != JB2_OK || oob || value < 0 ||
        !takeBlock(d->reader, static_cast<uint64_t>(value), data)) {
        JB2_REPORT_ERROR(sink, "Invalid refinement bitmap data length for text region instance!");
        return JB2_ERROR_INVALID_DATA;
    }
    *size = static_cast<uint64_t>(value);
    return JB2_OK;
}

long JB2_Huffman_Decoder_Get_Collective_Buffer(JB2_Huffman_Decoder_S* d,
                                               const JB2_Huffman_Table_S* sizeTable, uint64_t width,
                                               uint64_t height, const unsigned char** data,
                                               uint64_t* size, int* compressed,
                                               JB2_Message_S* sink) {
    if (!d || !data || !size || !compressed) return JB2_ERROR_INVALID_ARGUMENT;
    int64_t value = 0;
    int oob = 0;
    long status = JB2_Huffman_Decoder_Integer(d, sizeTable, &value, &oob);
    uint64_t stride = width / 8 + (width % 8 != 0);
    bool valid = status == JB2_OK && !oob && value >= 0;
    uint64_t bytes = static_cast<uint64_t>(value);
    // For width 20 and height 10, a size of 0 gives stride 3 and 30 bytes. The division rejects a
    // product that would overflow, and the height test keeps it from dividing by zero.
    if (valid && value == 0) {
        valid = height == 0 || stride <= UINT64_MAX / height;
        bytes = valid ? stride * height : 0;
    }
    if (!valid || !takeBlock(d->reader, bytes, data)) {
        JB2_REPORT_ERROR(sink, "Invalid collective bitmap data length for text region instance!");
        return JB2_ERROR_INVALID_DATA;
    }
    *size = bytes;
    *compressed = value != 0;
    return JB2_OK;
}
