// Packets of one tile: building each precinct's header for each layer at the
// tile level (the tag trees live from layer 0 to the last layer), and
// writing the packets in the tile's progression order, headers read back
// from the packet-header cache and bodies from the coded-data cache.
#pragma once

#include <cstdint>

#include "coding/packet_writer.h"
#include "support/block_cache.h"
#include "support/io_wrappers.h"

// Tag trees and the SOP counter of one tile while its headers are built.
struct JP2_Tile_Packets_S {
    JP2_Memory_S* memory;
    const JP2_Image_S* image;
    uint64_t tile;
    JP2_Precinct_Trees_S*** trees;  // [component][resolution][precinct]
    uint16_t counter;               // SOP numbers in build order; wraps from 65535 to 0
};

// REQUIRES: the tile's resolution arrays exist. -1 out of memory.
long JP2_Tile_Packets_New(JP2_Tile_Packets_S* packets, JP2_Memory_S* memory,
                          const JP2_Image_S* image, uint64_t tile);
void JP2_Tile_Packets_Delete(JP2_Tile_Packets_S* packets);

// Builds the header of precinct `precinct` of resolution r of component c
// for `layer` into `buffer`. Layers of a precinct must be built in order
// from 0 (building layer 0 again starts the precinct afresh). A precinct
// outside its resolution gives header and body length 0.
// Status: 0; -1 memory; -3/-19 the buffer is too small; -100 inconsistent data.
long JP2_Packet_Make_Header(JP2_Tile_Packets_S* packets, uint16_t c, unsigned r, uint64_t precinct,
                            uint16_t layer, uint64_t* header_length, unsigned char* buffer,
                            uint64_t capacity, uint64_t* body_length);

// Where packets go. Each precinct's layer_values[0][l] holds the header
// length of layer l and layer_values[1][l] its position in `headers`.
struct JP2_Packet_Output_S {
    JP2_Write_Comp_S* output;
    uint64_t position;     // next output offset; advanced by every packet
    JP2_Cache_S* headers;  // packet-header cache
    JP2_Cache_S* data;     // coded-data cache
    unsigned char* scratch;
    uint64_t scratch_size;
    uint16_t counter;  // SOP numbers in emission order
};

// Writes one packet: its header with the SOP number replaced by the
// emission counter, then the layer's bytes of every block. -100 when a
// cache holds fewer bytes than recorded.
long _JP2_Prog_Comp_Packet(JP2_Packet_Output_S* out, JP2_Precinct_S* precinct, uint8_t bands,
                           uint16_t layer, const JP2_Tile_S* tile);

// Every packet of the tile in one order; the emission counter starts at 0.
long JP2_Prog_Comp_LRCP(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile);
long JP2_Prog_Comp_RLCP(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile);
long JP2_Prog_Comp_RPCL(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile);
long JP2_Prog_Comp_PCRL(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile);
long JP2_Prog_Comp_CPRL(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile);
// By the tile's progression value 0..4; -100 for any other.
long JP2_Prog_Comp_Tile(JP2_Packet_Output_S* out, const JP2_Image_S* image, uint64_t tile);
