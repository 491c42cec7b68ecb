// Walking a tile-part's packets through a progression volume in any of the
// five orders. Every walk starts at the volume's beginning and skips the
// packets processed before, so a later tile-part of the tile continues where
// the previous one ended.
#pragma once

#include <cstdint>

#include "codestream/codestream_reader.h"
#include "coding/packet_header.h"

struct JP2_Volume_S {
    uint32_t order;
    uint64_t component_start, component_end;
    uint64_t layer_end;
    uint64_t resolution_start, resolution_end;
};

// Code-blocks whose packet headers claim more coding passes than their
// bit-planes hold (one cleanup pass for the first plane, three for each
// other): headers read out of step with their writer. The first such block
// is kept, where its packet lies, and how many blocks are so.
struct JP2_Pass_Excess_S {
    uint64_t blocks;
    uint64_t component, resolution, precinct, block;
    unsigned band;
    uint16_t layer;
    uint64_t header_at;
    uint64_t passes, allowed;
};

// The packet state of one tile while its tile-parts are read: the reader
// and one pair of tag trees per precinct.
struct JP2_Packet_Walker_S {
    JP2_Codestream_S* cs;
    JP2_Read_Bits_S* reader;
    uint64_t tile;
    JP2_Precinct_Trees_S*** trees;  // [component][resolution][precinct]
    uint64_t* counters;  // per component and resolution: position-driven precinct counters
    JP2_Pass_Excess_S excess;
};

// REQUIRES: the tile's resolution arrays exist. -1 out of memory.
long JP2_Packet_Walker_New(JP2_Packet_Walker_S* walker, JP2_Codestream_S* cs,
                           JP2_Read_Bits_S* reader, uint64_t tile);
void JP2_Packet_Walker_Delete(JP2_Packet_Walker_S* walker);

// Walks `volume` from its start; *completed is 1 when it was walked to its
// end, 0 when the tile-part's packet data or headers ended first.
// -13 an empty CPRL volume, -19 a malformed header, -50 the data ended,
// -74 packet data past the tile-part's end, -100 a zero step or bad order.
long JP2_Prog_Decomp(JP2_Packet_Walker_S* walker, const JP2_Volume_S* volume, int* completed);

// Walks the tile's volumes in order: its progression over everything, or its
// progression changes one after the other (the state remembers which), each
// clipped to the image's components, the tile's layers and `resolutionEnd`.
// A volume of an order past 4 gives `badOrder`; otherwise as JP2_Prog_Decomp,
// and 0 once the last volume is walked or the tile-part ends.
long JP2_Prog_Walk_Tile_Volumes(JP2_Packet_Walker_S* walker, const JP2_Tile_S& tile,
                                JP2_Tile_State_S& state, uint64_t components,
                                uint64_t resolutionEnd, long badOrder);
