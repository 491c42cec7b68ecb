// Scalar quantisation: exponent and mantissa per band for the markers, the
// number of magnitude bit-planes, the working step size and the distortion
// weight that rate allocation compares.
#pragma once

#include "compress/compress_handle.h"

struct JP2_Gain_Norms_S {
    double gain;         // nominal gain (reversible: 1, 2, 4)
    double norm;         // L2 norm of the band's synthesis basis
    double second_norm;  // norm times the component's relative gain under the component transform
};

// The most halvings of the base step a byte target gets; more would leave the
// fixed-point coefficient paths too few bits of the step.
constexpr int JP2_QUANT_MAX_HALVINGS = 5;

// REQUIRES: the tile's structures, including its resolution-to-block arrays, exist.
// Returns 0, or -100 when a visual weighting table the tile needs is not available.
long JP2_Quant_Comp_Init(JP2_Handle_Compress_S* handle, uint64_t tile, double base);

JP2_Gain_Norms_S _JP2_Quant_Comp_Get_Gain_and_Norms(const JP2_Tile_S* tile, uint16_t component,
                                                    unsigned resolution, unsigned band);
void _JP2_Quant_Comp_Step_To_EM(double step, int32_t* exponent, int32_t* mantissa);
