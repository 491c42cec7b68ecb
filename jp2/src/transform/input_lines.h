// The encoder's input stage over one tile: each caller line of one component
// is read, level-shifted, scaled, collected for the component transform and
// handed to the component's wavelet transform, or straight to its only band
// buffer when it has no decomposition levels. Also the pull-mode arithmetic
// that cuts image rows into tile rows.
#pragma once

#include <cstdint>

#include "coding/coding_structures.h"
#include "transform/band_buffer.h"
#include "transform/wavelet_forward.h"

struct JP2_Input_Component_S {
    unsigned depth;
    bool is_signed;
    bool reversible;
    bool wide;  // 32-bit integers or floats instead of 16-bit samples
    unsigned guard_bits;
    unsigned levels;
    uint64_t width;               // tile-component width: samples per line
    JP2_Wavelet_Comp_S* wavelet;  // when levels > 0 (not owned)
    JP2_Band_Buffer_S* band;      // when levels == 0 (not owned)
};

struct JP2_Input_Stage_S;

// The sample path a tile-component's settings select.
int JP2_Format_Path(const JP2_Input_Component_S* component);

// `mct`: the component transform over components 0-2 (which must then share
// width and path); `swap`: the caller's byte order differs from the machine's.
long JP2_Input_Stage_New(JP2_Input_Stage_S** stage, JP2_Memory_S* memory,
                         const JP2_Input_Component_S* components, uint16_t count, bool mct,
                         bool swap);
long JP2_Input_Stage_Delete(JP2_Input_Stage_S** stage, JP2_Memory_S* memory);

// One caller line of `component`. REQUIRES: lines top to bottom per component;
// with the transform, components 0, 1, 2 of a row in that order. Status 0,
// -27, or what the transform or band buffer returns.
long JP2_Format_Comp(JP2_Input_Stage_S* stage, uint16_t component, const unsigned char* line);

struct JP2_Pull_Request_S {
    uint64_t row, first_column, count;
};

// Whether component c has a line at reference-grid row y of tile t (its
// vertical subsampling divides y), and which samples the line-input callback
// is asked for.
bool JP2_Format_Pull_Request(const JP2_Image_S* image, const JP2_Tile_S* tile, uint16_t component,
                             uint64_t y, JP2_Pull_Request_S* request);
