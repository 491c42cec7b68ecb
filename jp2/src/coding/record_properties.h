// Property values read straight from the image and tile records, which the
// compressor's, decompressor's and transcoder's getters have in common.
#pragma once

#include <cstdint>

#include "coding/coding_structures.h"

// Tile size, count and offsets, wrapper, reference grid size and image offset.
// Returns false, leaving *v alone, for any other id.
bool JP2_Image_Grid_Value(const JP2_Image_S* image, long id, uint64_t* v);

// Markers, progression and layers of a tile; guard bits, transform, levels,
// code-block size and style of one of its components. Returns false, leaving
// *v alone, for any other id.
bool JP2_Tile_Coding_Value(const JP2_Tile_S* tile, const JP2_Tile_Component_S* component, long id,
                           uint64_t* v);
