// Bit writer (Huffman encoder output) and bit reader (Huffman decoder input),
// both most significant bit first.
#pragma once

#include <cstdint>

#include "support/data_io.h"

inline constexpr uint64_t kJB2BitWriterBufferSize = 1024;

struct JB2_Write_Bits_S {
    JB2_Write_Data_S* write;  // counted reference
    unsigned char* buffer;
    uint64_t used;
    uint64_t capacity;
    uint64_t offset;  // output offset of buffer[0]
    unsigned accumulator;
    unsigned freeBits;  // 8 when the accumulator is empty
};

// REQUIRES: the reader's buffer outlives the reader; the caller owns it.
struct JB2_Read_Bit_Buffer_S {
    const unsigned char* start;
    uint64_t length;
    uint64_t next;  // index of the next byte to load
    uint64_t accumulator;
    unsigned validBits;
    uint64_t bitsRemaining;
};

long JB2_Write_Bits_New(JB2_Write_Bits_S** bits, JB2_Memory_S* memory, uint64_t startOffset,
                        JB2_Write_Data_S* write, JB2_Message_S* sink);
// Appends the n (0 to 32) low bits of value, most significant first.
long JB2_Write_Bits_Store_Bits(JB2_Write_Bits_S* bits, uint32_t value, unsigned n);
// Pads the last byte with 0 bits, flushes, releases; returns the first failure.
long JB2_Write_Bits_Delete(JB2_Write_Bits_S** bits, JB2_Memory_S* memory);

long JB2_Read_Bit_Buffer_New(JB2_Read_Bit_Buffer_S** reader, JB2_Memory_S* memory,
                             const unsigned char* buffer, uint64_t length, JB2_Message_S* sink);
long JB2_Read_Bit_Buffer_Set(JB2_Read_Bit_Buffer_S* reader, const unsigned char* buffer,
                             uint64_t length);
// The next n (0 to 32) bits; -13 without consuming anything when fewer remain.
long JB2_Read_Bit_Buffer_Get_Bits(JB2_Read_Bit_Buffer_S* reader, uint32_t* value, unsigned n);
long JB2_Read_Bit_Buffer_Go_To_Byte_Boundary(JB2_Read_Bit_Buffer_S* reader);
// The first whole byte not yet consumed, and how many whole bytes remain.
long JB2_Read_Bit_Buffer_Get(JB2_Read_Bit_Buffer_S* reader, const unsigned char** position,
                             uint64_t* bytesRemaining);
long JB2_Read_Bit_Buffer_Delete(JB2_Read_Bit_Buffer_S** reader, JB2_Memory_S* memory);
