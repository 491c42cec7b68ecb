// The shared description of an image and its partition into tiles,
// tile-components, resolutions, precincts, bands and code-blocks (encoder,
// decoder and transcoder alike). Coordinates are unsigned 64-bit values on the
// reference grid or on a resolution's own grid; every array is a flat array of
// fixed-size records allocated through the handle's memory object.
#pragma once

#include <cstdint>

#include "support/memory.h"

constexpr unsigned JP2_MAX_ROI = 16;
constexpr unsigned JP2_RESOLUTION_ENTRIES = 33;  // precinct bytes per tile-component
constexpr unsigned JP2_MAX_BANDS = 97;           // 3 * 32 + 1
constexpr unsigned JP2_MAX_LEVELS = 32;

enum JP2_Band_Orientation : uint8_t {
    JP2_BAND_LL = 0,
    JP2_BAND_HL = 1,
    JP2_BAND_LH = 2,
    JP2_BAND_HH = 3
};

struct JP2_Block_Array_S;
struct JP2_Comp_Params_S;
struct JP2_Band_Set_S;

struct JP2_Band_S {
    uint8_t orientation;
    uint64_t x0, y0, x1, y1;    // the precinct's part of the band
    uint64_t grid_x0, grid_y0;  // code-block grid origin
    uint64_t blocks_across, blocks_down;
    // One word per code-block each: [0] the block's magnitude bit-planes as the
    // tier-1 coder found them (zero bit-planes = Mb - [0]); [1] for the packet coders.
    uint64_t* coder_state[2];
    JP2_Block_Array_S* blocks;  // null when the band has no code-blocks
    // Quantisation of the band.
    int32_t mb;
    float step;
    float weight;
};

struct JP2_Precinct_S {
    uint64_t x0, y0, x1, y1;  // on the resolution grid
    uint8_t empty;
    uint8_t band_count;
    JP2_Band_S* bands;
    uint64_t* layer_values[3];  // one word per layer; [2] marks a layer's packet processed
};

struct JP2_Resolution_S {
    uint8_t ppx, ppy;
    uint8_t xcb, ycb;  // code-block exponents of this resolution
    uint64_t precincts_across, precincts_down;
    uint64_t grid_precinct_width, grid_precinct_height;  // projected on the reference grid
    uint64_t trx0, try0, trx1, try1;
    uint64_t band_x0[4], band_y0[4], band_x1[4], band_y1[4];  // by orientation
    uint8_t band_count;
    JP2_Precinct_S* precincts;  // row-major
};

struct JP2_Tile_Component_S {
    uint8_t xcb, ycb;
    uint8_t levels, levels_copy;
    uint8_t reversible;
    uint8_t style[6];  // bypass, reset, termall, causal, predictable, segmark
    uint8_t quant_style;
    uint8_t guard_bits;
    uint8_t precinct[JP2_RESOLUTION_ENTRIES];  // low nibble PPx, high nibble PPy
    uint64_t tcx0, tcy0, tcx1, tcy1;
    uint64_t width, height;
    uint64_t width2, height2, width3, height3;
    uint64_t factor[3];
    int simd;
    uint8_t wide_samples;
    uint8_t roi_shift;
    int32_t exponent[JP2_MAX_BANDS];
    int32_t mantissa[JP2_MAX_BANDS];
    JP2_Resolution_S* resolutions;  // levels + 1 entries while the tile is coded
};

struct JP2_Tile_S {
    uint8_t progression;
    uint16_t layers;
    uint8_t mct;
    uint8_t sop, eph;
    uint64_t tx0, ty0, tx1, ty1;
    uint8_t part_flag;    // tile-part bookkeeping, 1 at creation
    uint64_t part_value;  // tile-part bookkeeping, 0 at creation
    JP2_Tile_Component_S* components;
    uint64_t* layer_budgets;  // points into the tile array's shared per-layer array
    uint64_t quality;
    int rate_mode;
    uint64_t budget;
    uint8_t blocks_allocated;
    JP2_Band_Set_S** band_sets;  // per component while the tile is coded
    uint64_t* t1_work;           // tier-1 working buffer of the tile's largest code-block
    uint64_t t1_cells;           // its size in eight-byte cells
};

struct JP2_Tile_Array_S {
    uint64_t count;
    JP2_Tile_S* tiles;
    uint64_t* shared_layer_values;
};

struct JP2_Image_S {
    uint64_t xsiz, ysiz, xosiz, yosiz;
    uint64_t xtsiz, ytsiz, xtosiz, ytosiz;
    uint64_t tiles_across, tiles_down, tile_count;
    uint16_t components;
    int8_t* bit_depth;  // negative for signed components after the parameter check
    uint8_t* xrsiz;
    uint8_t* yrsiz;
    unsigned char* work_area[2];  // 32 bytes per component each
    uint32_t roi_count;
    uint64_t roi[JP2_MAX_ROI][4];       // x, y, width, height in thousandths
    uint64_t roi_grid[JP2_MAX_ROI][4];  // x0, y0, x1, y1 on the reference grid
    uint64_t roi_enhance;
    uint8_t zc_table[3][256];  // LL+LH, HL, HH: context + 1
    uint32_t sign_table[16];   // context + 1, XOR bit in bit 31
    JP2_Tile_Array_S* tiles;
    uint8_t wrapper;
    uint8_t visual_weighting;
    uint8_t quant_option;
    uint8_t wide_request;
    uint8_t finished;
    uint64_t codestream_box_length;
    uint64_t codestream_box_offset;
    uint8_t codestream_box_pending;
    uint8_t ipr_flag;
    uint64_t ipr_offset;
};

long JP2_Image_New(JP2_Image_S** image, JP2_Memory_S* memory, uint16_t components);
long JP2_Image_Delete(JP2_Image_S** image, JP2_Memory_S* memory);
// Every component has samples on the reference grid (-19 when one has none).
// REQUIRES: the size and every XRsiz and YRsiz read, each above zero.
long JP2_Image_Check_Component_Areas(const JP2_Image_S* image, JP2_Memory_S* memory);
void JP2_Image_Build_Context_Tables(JP2_Image_S* image);

// Builds the tiles of `image` (rectangles, per-layer arrays) from the
// compressor's parameters when given; -1 on overflow or exhaustion.
long JP2_Tile_Array_New(JP2_Tile_Array_S** tiles, JP2_Memory_S* memory, const JP2_Image_S* image,
                        const JP2_Comp_Params_S* params);
long JP2_Tile_Array_Delete(JP2_Tile_Array_S** tiles, JP2_Memory_S* memory,
                           const JP2_Image_S* image);
long JP2_Component_Array_New(JP2_Tile_Component_S** components, JP2_Memory_S* memory,
                             const JP2_Image_S* image, uint64_t tile,
                             const JP2_Comp_Params_S* params);
long JP2_Component_Array_Delete(JP2_Tile_Component_S** components, JP2_Memory_S* memory,
                                const JP2_Image_S* image, uint16_t layers);

// Resolution-to-code-block arrays of one tile (all components).
long JP2_Tile_Allocate_Resolution_to_Block_Arrays(JP2_Tile_Array_S* tiles, JP2_Memory_S* memory,
                                                  const JP2_Image_S* image, uint64_t tile);
long JP2_Tile_Free_Resolution_to_Block_Arrays(JP2_Tile_Array_S* tiles, JP2_Memory_S* memory,
                                              const JP2_Image_S* image, uint64_t tile);
long JP2_Component_Allocate_Resolution_to_Block_Arrays(JP2_Tile_Component_S* tc,
                                                       JP2_Memory_S* memory, uint8_t xrsiz,
                                                       uint8_t yrsiz, uint16_t layers);
long JP2_Component_Free_Resolution_to_Block_Arrays(JP2_Tile_Component_S* tc, JP2_Memory_S* memory);

uint64_t JP2_Precinct_Array_Approx_Packet_Header_Size(const JP2_Precinct_S* precinct);
uint64_t JP2_Precinct_Array_Get_Processed(const JP2_Precinct_S* precinct, uint16_t layer);
long JP2_Precinct_Array_Set_Processed(JP2_Precinct_S* precinct, uint16_t layers, uint16_t layer,
                                      uint64_t value);
