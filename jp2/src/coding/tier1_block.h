// Preparing and filing one code-block: quantisation by sample path, the
// region-of-interest shift, the pass coder, and the coded bytes and their
// lengths stored for packet building.
#pragma once

#include <cstdint>

#include "coding/block_array.h"
#include "coding/tier1_encoder.h"
#include "support/block_cache.h"

enum JP2_Sample_Path : int {
    JP2_PATH_INTEGER = 0,  // reversible, 16- or 32-bit integers
    JP2_PATH_FLOAT = 1,    // irreversible, 32-bit floats
    JP2_PATH_FIXED16 = 2   // irreversible, 16-bit fixed point widened to 32 bits
};

// A code-block's samples, row-major, as the band buffer hands them over:
// 32-bit integers, 16-bit integers (`shorts`, when set, for the integer and
// fixed-point paths) or floats, `stride` samples from a row to the next
// (0: the width).
struct JP2_T1_Input_S {
    int path;
    const int32_t* integers;  // JP2_PATH_INTEGER and JP2_PATH_FIXED16
    const float* floats;      // JP2_PATH_FLOAT
    uint32_t width, height;
    const int16_t* shorts = nullptr;
    uint64_t stride = 0;
};

struct JP2_Rate_List_S;

// What the tile's coding owns for every block it codes.
struct JP2_T1_Tile_Coder_S {
    JP2_Cache_S* cache;  // coded-data cache of the tile
    unsigned char* scratch;
    uint64_t scratch_size;
    JP2_T1_Work_S work;    // state words for the largest block
    uint32_t* magnitudes;  // sign-magnitude samples of the largest block
    uint64_t magnitude_capacity;
    JP2_Pass_Record_S* passes;  // 3 * 32 entries
    const JP2_MSE_Tables_S* mse;
    const JP2_Image_S* image;
    bool rate_control;           // byte target, or several layers
    JP2_Rate_List_S* rate_list;  // where blocks go for allocation under rate control
    JP2_Memory_S* memory;        // grows a block array's segment list; null: never grown
};

// Where sample (x, y) of a block `width` wide lies in stripe-column order.
uint64_t JP2_T1_Stripe_Index(uint32_t width, uint32_t x, uint32_t y);

// Sign-magnitude quantisation, keeping `fraction_bits` bits below the
// quantised magnitude (irreversible paths; the integer part is the same),
// row-major or in stripes (a short last stripe padded with zeros); returns
// false when the 16-bit path's divisor rounds to 0 (the block is then all zero).
bool JP2_T1_Quantise(const JP2_T1_Input_S* input, double effective_step, unsigned fraction_bits,
                     bool stripes, uint32_t* out);

// Shifts the magnitudes of samples inside any region (band coordinates of
// the block's first sample x0, y0; band decomposition level d) by `shift`.
void JP2_T1_Apply_ROI(const JP2_Image_S* image, unsigned level, unsigned shift, uint64_t x0,
                      uint64_t y0, uint32_t width, uint32_t height, uint32_t* magnitudes,
                      bool stripes = false);

// Codes block k of `band` and files its bytes. Status 0, -1 (short cache
// write, scratch too small), or the block array's status. Under rate control
// the block goes to the rate list (-100 without one); the layers are formed later.
long JP2_Code_CB_Encode_Block(JP2_T1_Tile_Coder_S* coder, const JP2_Tile_Component_S* tc,
                              JP2_Band_S* band, uint64_t k, const JP2_T1_Input_S* input,
                              double effective_step, unsigned roi_shift, unsigned level,
                              const uint8_t* zc_table);
