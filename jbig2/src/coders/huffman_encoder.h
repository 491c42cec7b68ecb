// Huffman integer encoder over the tables of the decoder, most significant
// bit first; the last byte is padded with 0 bits when the encoder is deleted.
#pragma once

#include <cstdint>

#include "coders/huffman_table.h"
#include "support/bit_io.h"

struct JB2_Huffman_Encoder_S {
    JB2_Write_Bits_S* bits;
};

long JB2_Huffman_Encoder_New(JB2_Huffman_Encoder_S** encoder, JB2_Memory_S* memory,
                             JB2_Write_Data_S* write, JB2_Message_S* sink);
// With oob set the table's out-of-band line is written (-24 when it has none).
long JB2_Huffman_Encoder_Integer(JB2_Huffman_Encoder_S* encoder, const JB2_Huffman_Table_S* table,
                                 int64_t value, int oob);
// The count (0 to 32) low bits of value, most significant first.
long JB2_Huffman_Encoder_Bits(JB2_Huffman_Encoder_S* encoder, uint32_t value, unsigned count);
long JB2_Huffman_Encoder_Delete(JB2_Huffman_Encoder_S** encoder, JB2_Memory_S* memory);
