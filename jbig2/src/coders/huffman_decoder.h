// Huffman decoder: integers, symbol indices and raw bits from one data block,
// and the embedded refinement and collective-bitmap blocks cut out of it.
#pragma once

#include <cstdint>

#include "coders/huffman_table.h"

struct JB2_Huffman_Decoder_S {
    JB2_Read_Bit_Buffer_S* reader;
};

// REQUIRES: data outlives the decoder.
long JB2_Huffman_Decoder_New(JB2_Huffman_Decoder_S** decoder, JB2_Memory_S* memory,
                             const unsigned char* data, uint64_t length, JB2_Message_S* sink);
long JB2_Huffman_Decoder_Delete(JB2_Huffman_Decoder_S** decoder, JB2_Memory_S* memory);
// Lower range line: range low minus offset; OOB line: oob = 1, value 0.
// -13 when the data ends inside the code.
long JB2_Huffman_Decoder_Integer(JB2_Huffman_Decoder_S* decoder, const JB2_Huffman_Table_S* table,
                                 int64_t* value, int* oob);
long JB2_Huffman_Decoder_Index(JB2_Huffman_Decoder_S* decoder, const JB2_Huffman_Table_S* table,
                               int64_t* index);
long JB2_Huffman_Decoder_Bits(JB2_Huffman_Decoder_S* decoder, uint32_t* value, unsigned count);
long JB2_Huffman_Decoder_Bits_Byte_Boundary(JB2_Huffman_Decoder_S* decoder);
long JB2_Huffman_Decoder_Symbol_Table(JB2_Huffman_Decoder_S* decoder, JB2_Memory_S* memory,
                                      JB2_Huffman_Table_S** table, uint64_t symbolCount,
                                      JB2_Message_S* sink);
// Reads a size with the size table, moves to a byte boundary and hands out
// the next size bytes, moving the decoder past them.
long JB2_Huffman_Decoder_Get_Refinement_Buffer(JB2_Huffman_Decoder_S* decoder,
                                               const JB2_Huffman_Table_S* sizeTable,
                                               const unsigned char** data, uint64_t* size,
                                               JB2_Message_S* sink);
// As above; a size of 0 means height * ((width + 7) / 8) uncompressed bytes.
long JB2_Huffman_Decoder_Get_Collective_Buffer(JB2_Huffman_Decoder_S* decoder,
                                               const JB2_Huffman_Table_S* sizeTable, uint64_t width,
                                               uint64_t height, const unsigned char** data,
                                               uint64_t* size, int* compressed,
                                               JB2_Message_S* sink);
