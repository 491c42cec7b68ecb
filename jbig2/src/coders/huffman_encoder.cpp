/*
 * Writes Huffman-coded integers and raw bits through one bit writer that New sets up over the
 * caller's output. Calls append in order, and Delete must come last, because the final partial
 * byte is completed there.
 */
#include "coders/huffman_encoder.h"

long JB2_Huffman_Encoder_New(JB2_Huffman_Encoder_S** encoder, JB2_Memory_S* memory,
                             JB2_Write_Data_S* write, JB2_Message_S* sink) {
    if (!encoder || !write) return JB2_ERROR_INVALID_ARGUMENT;
    *encoder = static_cast<JB2_Huffman_Encoder_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Huffman_Encoder_S)));
    if (!*encoder) {
        JB2_REPORT_ERROR(sink, "Unable to allocate huffman encoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **encoder = JB2_Huffman_Encoder_S{};
    long status = JB2_Write_Bits_New(&(*encoder)->bits, memory, 0, write, sink);
    // The struct is released here, so after a failure the caller has nothing to delete.
    if (status != JB2_OK) JB2_Memory_Release(memory, encoder);
    return status;
}

long JB2_Huffman_Encoder_Integer(JB2_Huffman_Encoder_S* encoder, const JB2_Huffman_Table_S* table,
                                 int64_t value, int oob) {
    if (!encoder || !table) return JB2_ERROR_INVALID_ARGUMENT;
    const JB2_Huffman_Table_Entry_S* entry = nullptr;
    long status = JB2_Huffman_Table_Find_Entry(table, value, oob, &entry);
    if (status == JB2_OK) status = JB2_Huffman_Table_Entry_Write_Prefix(entry, encoder->bits);
    // The prefix goes out before the offset, the order in which the decoder reads them. An
    // out-of-band line carries no value and so gets no offset.
    if (status == JB2_OK && !oob)
        status = JB2_Huffman_Table_Entry_Write_Offset(entry, value, encoder->bits);
    return status;
}

long JB2_Huffman_Encoder_Bits(JB2_Huffman_Encoder_S* encoder, uint32_t value, unsigned count) {
    if (!encoder || count > 32) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_Write_Bits_Store_Bits(encoder->bits, value, count);
}

// Deleting the bit writer first lets its last byte reach the output; its failure outranks the
// struct's.
long JB2_Huffman_Encoder_Delete(JB2_Huffman_Encoder_S** encoder, JB2_Memory_S* memory) {
    if (!encoder || !*encoder) return JB2_ERROR_INVALID_ARGUMENT;
    long status = JB2_Write_Bits_Delete(&(*encoder)->bits, memory);
    long s = JB2_Memory_Release(memory, encoder);
    return status == JB2_OK ? s : status;
}
