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
    const uint32_t* samples;  // sign-magnitude, row-major, width * height
    uint32_t width, height;   // at most 1024 and 4096 samples in all
    unsigned bitplanes;       // p: bit length of the largest magnitude
    const uint8_t* zc_table;  // the band's zero-coding table (context + 1)
    const uint32_t* sign_table;
    uint8_t style;
    double weight;  // the band's distortion weight
    unsigned roi_shift;
    unsigned roi_enhance;
    const int64_t* mse_significance;
    const int64_t* mse_refinement;
};

// Work area for one block: one 16-bit state word per sample with a border.
struct JP2_T1_Work_S {
    uint16_t* state;
    uint64_t capacity;  // words
};

constexpr uint64_t JP2_T1_State_Words(uint32_t width, uint32_t height) {
    return (uint64_t{width} + 2) * (uint64_t{height} + 2);
}

// Codes all 3p - 2 passes of the block into `out`. passes[P] = {0, 0} and
// passes[P - 1 - i] holds the cumulative length and distortion after pass i.
// Returns the byte count; 0 passes for p = 0. REQUIRES: passes has 3p - 1
// entries and work holds JP2_T1_State_Words(width, height) words.
uint64_t _JP2_Code_CB_Encode_Block(const JP2_T1_Block_S* block, JP2_T1_Work_S* work,
                                   unsigned char* out, uint64_t capacity, JP2_Pass_Record_S* passes,
                                   bool* overflow);

// Bit length of the OR of all magnitudes.
unsigned JP2_T1_Count_Bitplanes(const uint32_t* samples, uint64_t count);
