// Decoding one packet header: inclusion, zero bit-planes, new coding
// passes, Lblock and codeword-segment lengths of every code-block of one
// precinct for one layer. Code-block data is located, never read.
#pragma once

#include <cstdint>

#include "coding/block_array.h"
#include "coding/tag_tree.h"
#include "support/read_bits.h"

// The inclusion and zero bit-plane trees of a precinct's bands; they live
// from the precinct's layer-0 packet to its last layer's packet.
struct JP2_Precinct_Trees_S {
    JP2_Tag_Tree_S inclusion[3];
    JP2_Tag_Tree_S zero_planes[3];
};

struct JP2_Packet_Flags_S {
    uint8_t termination_each_pass;
    uint8_t bypass;
    uint8_t sop;
    uint8_t eph;
};

// The band's leaf arrays are its coder_state words: [0] receives the
// number of bit-planes each included block codes (Mb minus its zero
// bit-planes), [1] the inclusion bounds.
// Status: 0; -1 memory; -19 a count, length or Lblock the block cannot
// hold, or zero bit-planes beyond the band's Mb; -50 the data ended or a
// marker interrupted the header. A failure inside a band resets that band's
// blocks (all their layers).
long JP2_Packet_Decode_Header(JP2_Precinct_S* precinct, JP2_Precinct_Trees_S* trees,
                              JP2_Memory_S* memory, uint8_t band_count, uint16_t layer,
                              const JP2_Packet_Flags_S* flags, uint16_t layers,
                              JP2_Read_Bits_S* reader);

// Releases the trees of every band (also after a failed or cut walk).
void JP2_Packet_Free_Trees(JP2_Precinct_Trees_S* trees, JP2_Memory_S* memory);

// Number of new coding passes (1..164) from the codewords; -50 on a read failure.
long JP2_Packet_Read_Pass_Count(JP2_Read_Bits_S* reader, uint64_t* passes);
