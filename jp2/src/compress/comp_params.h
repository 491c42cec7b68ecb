// The compressor's coding parameters: per tile, per tile and component, per
// component, and the image-wide colour, rate and output settings.
#pragma once

#include <cstdint>

#include "coding/coding_structures.h"

constexpr uint8_t JP2_DEFAULT_PRECINCT_EXPONENT = 15;

struct JP2_Tile_Comp_Param_S {
    uint8_t ppx[JP2_RESOLUTION_ENTRIES];
    uint8_t ppy[JP2_RESOLUTION_ENTRIES];
    uint8_t cb_style;
    uint8_t xcb, ycb;
    uint8_t levels;
    uint8_t reversible;
    uint8_t quant_style;
    uint8_t guard_bits;
};

struct JP2_Tile_Param_S {
    uint8_t markers;      // bit 0 SOP, bit 1 EPH
    uint8_t progression;  // 0 LRCP .. 4 CPRL
    uint16_t layers;
    JP2_Tile_Comp_Param_S* components;
};

enum JP2_Rate_Mode : int { JP2_RATE_NONE = 0, JP2_RATE_QUALITY = 1, JP2_RATE_BYTES = 2 };

struct JP2_Resolution_Record_S {
    uint8_t set;
    uint16_t vertical_numerator, vertical_denominator;
    int8_t vertical_exponent;
    uint16_t horizontal_numerator, horizontal_denominator;
    int8_t horizontal_exponent;
};

struct JP2_Comp_Params_S {
    uint16_t components;
    uint64_t tile_count;
    JP2_Tile_Param_S* tiles;         // tile_count entries
    JP2_Tile_Param_S* initial_tile;  // the one-tile set inside the handle's block
    void* separate_block;            // all sets when there is more than one tile
    uint64_t* width;                 // per component
    uint64_t* height;
    uint8_t* is_signed;
    uint64_t colourspace;
    uint64_t approx_colourspace;
    uint8_t approx_present;
    uint8_t icc_restricted;
    uint64_t icc_channels;
    unsigned char* icc_profile;
    uint64_t icc_length;
    uint8_t lab_default;
    uint32_t lab[7];
    uint8_t byte_order;
    uint8_t native_byte_order;
    int rate_mode;
    uint64_t quality;
    uint64_t target_bytes;
    uint8_t tlm;
    JP2_Resolution_Record_S capture_resolution;
    JP2_Resolution_Record_S display_resolution;
    uint8_t mct;
    const unsigned char* current_line;
};

// Defaults of one tile-component parameter set (64 x 64 blocks, 5 levels,
// reversible, no quantisation, 2 guard bits, no precinct partition).
void JP2_Tile_Comp_Param_Defaults(JP2_Tile_Comp_Param_S* p);
