// Band buffers of a whole tile: one band set per component (resolutions from
// the highest down, each band with its compensation factor) and the tile's
// tier-1 working buffer of (H / 4 + 2) x (4 W + 8) eight-byte cells for its
// largest code-block W x H, lent to the tier-1 coder.
#pragma once

#include "transform/band_buffer.h"

// REQUIRES: the tile's resolution-to-block arrays exist. Status 0, -1 memory,
// -76 when the working buffer's size overflows, -100 inconsistent arguments.
long JP2_Tile_Allocate_Band_Buffers(JP2_Tile_Array_S* tiles, JP2_Memory_S* memory,
                                    const JP2_Image_S* image, uint64_t tile,
                                    JP2_T1_Tile_Coder_S* coder);
long JP2_Tile_Free_Band_Buffers(JP2_Tile_Array_S* tiles, JP2_Memory_S* memory,
                                const JP2_Image_S* image, uint64_t tile);
