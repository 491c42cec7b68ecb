// The bit reader of packet headers: most significant bit first, with the
// bit stuffed after every 0xFF byte removed, and the optional SOP and EPH
// markers around a header.
#pragma once

#include <cstdint>

#include "support/block_cache.h"

struct JP2_Read_Bits_S {
    JP2_Cache_S* cache;
    uint64_t position;  // of the current byte
    int index;          // next bit, 7 down to 0; 7: nothing of the byte used yet
    unsigned char byte;
    uint8_t loaded;  // the current byte was read
    // Headers gathered in PPM or PPT segments lie in spans of the file: the
    // data goes on at the start of the next span where one ends. None when
    // the headers sit in the tile-parts.
    const uint64_t* span_position;
    const uint64_t* span_length;
    uint64_t span_count, span;
};

long JP2_Read_Bits_New(JP2_Read_Bits_S** reader, JP2_Memory_S* memory, JP2_Cache_S* cache);
long JP2_Read_Bits_Delete(JP2_Read_Bits_S** reader, JP2_Memory_S* memory);
// 0 or 1; -1 when the data ends or a marker (0xFF then 0x80 or more) starts.
int JP2_Read_Bits_Get_Next_Bit(JP2_Read_Bits_S* reader);
long JP2_Read_Bits_Byte_Align(JP2_Read_Bits_S* reader);
// The spans in the order the data runs (any file order); count 0 reads plain bytes.
void JP2_Read_Bits_Set_Spans(JP2_Read_Bits_S* reader, const uint64_t* position,
                             const uint64_t* length, uint64_t count);
long JP2_Read_Bits_Set_Position(JP2_Read_Bits_S* reader, uint64_t position);
uint64_t JP2_Read_Bits_Get_Position(const JP2_Read_Bits_S* reader);
long JP2_Read_Bits_Skip_Optional_SOP_Marker(JP2_Read_Bits_S* reader);
long JP2_Read_Bits_Skip_EPH_Marker(JP2_Read_Bits_S* reader);
