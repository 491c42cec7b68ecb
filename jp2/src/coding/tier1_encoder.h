// Tier-1 block encoder: the three coding passes of embedded block coding
// over the MQ encoder, with the pass lengths a truncated stream may stop at
// and the distortion each pass removes.
#pragma once

#include <cstdint>

#include "coding/mq_encoder.h"

// Code-block style bits.
enum : uint8_t {
    JP2_CB_BYPASS = 1,
    JP2_CB_RESET = 2,
    JP2_CB_TERMALL = 4,
    JP2_CB_CAUSAL = 8,
    JP2_CB_PREDICTABLE = 16,
    JP2_CB_SEGMARK = 32
};

constexpr uint32_t JP2_T1_SIGN_BIT = 0x80000000u;
constexpr unsigned JP2_MSE_ENTRIES = 128;

// Distortion tables, 8192 * f(k / 64) rounded, for k = 0..127.
struct JP2_MSE_Tables_S {
    int64_t significance_irreversible[JP2_MSE_ENTRIES];
    int64_t refinement_irreversible[JP2_MSE_ENTRIES];
    int64_t significance_reversible[JP2_MSE_ENTRIES];
    int64_t refinement_reversible[JP2_MSE_ENTRIES];
};
void JP2_Rate_Dist_Init_MSE_LUTs(JP2_MSE_Tables_S* tables);

// One cumulative pass record.
struct JP2_Pass_Record_S {
    uint64_t length;
    float distortion;
};

struct JP2_T1_Block_S {
    const uint32_t* samples;  // sign-magnitude, row-major or in stripes (below)
    uint32_t width, height;   // at most 1024 and 4096 samples in all
    unsigned bitplanes;       // p: bit length of the largest magnitude above the fraction
    const uint8_t* zc_table;  // the band's zero-coding table (context + 1)
    const uint32_t* sign_table;
    uint8_t style;
    double weight;  // the band's distortion weight
    unsigned roi_shift;
    unsigned roi_enhance;
    const int64_t* mse_significance;
    const int64_t* mse_refinement;
    // Bits below the quantised magnitude (0..6) that each sample carries in
    // its lowest bits: never coded, they only make the distortion of the
    // lowest bit-planes exact. Bit-plane b is bit b + fraction_bits.
    unsigned fraction_bits = 0;
    // Samples in stripe-column order: rows 4s..4s+3 of column x at
    // 4 * (s * width + x), a short last stripe padded with zeros. Else
    // row-major, width * height, and the work area holds a stripe copy.
    bool stripes = false;
    // Whether the passes' distortions are wanted; else they are all 0.
    bool distortion = true;
};

// Work area for one block: one 16-bit state word per sample in stripes of
// four rows with a border of one column and one stripe, then a copy of the
// samples in the same order.
struct JP2_T1_Work_S {
    uint16_t* state;
    uint64_t capacity;  // words
};

// Words of the state alone: what a block whose samples come in stripes needs.
constexpr uint64_t JP2_T1_State_Words_Only(uint32_t width, uint32_t height) {
    return ((uint64_t{height} + 3) / 4 + 2) * (uint64_t{width} + 2) * 4;
}

// Words of the whole work area for row-major samples: the state, then their
// stripe copy (two words a sample) aligned to four bytes.
constexpr uint64_t JP2_T1_State_Words(uint32_t width, uint32_t height) {
    return (JP2_T1_State_Words_Only(width, height) + 1) / 2 * 2 +
           (uint64_t{height} + 3) / 4 * 4 * width * 2;
}

// Codes all 3p - 2 passes of the block into `out`. passes[P] = {0, 0} and
// passes[P - 1 - i] holds the cumulative length and distortion after pass i.
// Returns the byte count; 0 passes for p = 0. REQUIRES: passes has 3p - 1
// entries and work holds JP2_T1_State_Words(width, height) words
// (JP2_T1_State_Words_Only for samples in stripes).
uint64_t _JP2_Code_CB_Encode_Block(const JP2_T1_Block_S* block, JP2_T1_Work_S* work,
                                   unsigned char* out, uint64_t capacity, JP2_Pass_Record_S* passes,
                                   bool* overflow);

// As _JP2_Code_CB_Encode_Block, but ends the block after the first bit-plane
// none of whose passes removes at least `min_slope` distortion per byte
// beyond the last pass that did (0: every pass is coded). *coded gets the
// number of passes P coded; passes[P] = {0, 0} as above.
uint64_t _JP2_Code_CB_Encode_Block_Above(const JP2_T1_Block_S* block, JP2_T1_Work_S* work,
                                         unsigned char* out, uint64_t capacity,
                                         JP2_Pass_Record_S* passes, double min_slope,
                                         unsigned* coded, bool* overflow);

// Bit length of the OR of all magnitudes, less `fraction_bits` (not below 0).
unsigned JP2_T1_Count_Bitplanes(const uint32_t* samples, uint64_t count,
                                unsigned fraction_bits = 0);
