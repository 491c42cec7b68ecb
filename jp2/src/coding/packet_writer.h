// Writing packet headers: the bit writer with its 0xFF bit stuffing, the
// pass-count and code-length codewords, and one precinct's header for one
// layer, built from the code lengths and passes rate allocation left in
// the precinct's block arrays.
#pragma once

#include <cstdint>

#include "coding/block_array.h"
#include "coding/packet_header.h"
#include "support/memory.h"

constexpr long JP2_ERR_HEADER_BITS_FULL = JP2_ERR_WRITE;  // a bit does not fit the header buffer

struct JP2_Bit_Buffer_S {
    unsigned char* out;
    uint64_t bytes;  // completed bytes
    uint64_t capacity;
    int bit;             // next bit position, 7 down to 0
    uint8_t keep_first;  // the first byte holds bits already and is not zeroed
};

// -100 without a buffer or capacity.
long JP2_Buffer_Init(JP2_Bit_Buffer_S* buffer, unsigned char* out, uint64_t capacity,
                     uint8_t keep_first);
// -3 when the buffer is full.
long JP2_Buffer_Put_Bit(JP2_Bit_Buffer_S* buffer, int bit);
// The low `count` bits of `value`, most significant first.
long JP2_Buffer_Copy_Bits(JP2_Bit_Buffer_S* buffer, uint64_t value, unsigned count);
// Completes a partly filled byte (and the byte after a final 0xFF); -19
// when it does not fit.
long JP2_Buffer_Next_Byte(JP2_Bit_Buffer_S* buffer);

long _JP2_Packet_AddNumCodingPassesBits(uint64_t passes, JP2_Bit_Buffer_S* buffer);
// One codeword segment of `passes` passes; raises the block's Lblock when
// the length needs more bits.
long _JP2_Packet_AddCodewordLengthBits(uint64_t length, uint64_t passes, JP2_Bit_Buffer_S* buffer,
                                       JP2_Block_Array_S* blocks, uint64_t block);

// What one precinct's header needs beyond the precinct itself.
struct JP2_Packet_Header_Args_S {
    uint8_t band_count;
    uint16_t layer;
    uint16_t layers;
    uint8_t roi_shift;
    JP2_Packet_Flags_S flags;
    uint16_t* counter;  // the tile's SOP packet counter; advanced with SOP
};

// Builds the header into `out`. The trees are set up in layer 0 and must
// be kept by the caller across the precinct's layers (free them with
// JP2_Packet_Free_Trees). An empty precinct gives 0 and 0.
// Band coder_state[0] holds each block's coded bit-plane count.
// -1 memory, -3/-19 the buffer is too small, -100 inconsistent block data
// or bypass without termination on each pass (not written yet).
long JP2_Packet_Make_Precinct_Header(JP2_Precinct_S* precinct, JP2_Precinct_Trees_S* trees,
                                     JP2_Memory_S* memory, const JP2_Packet_Header_Args_S* args,
                                     unsigned char* out, uint64_t capacity, uint64_t* header_length,
                                     uint64_t* body_length);
