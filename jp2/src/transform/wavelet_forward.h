// Line-based forward wavelet transform of one tile-component: rows arrive
// top to bottom, each level keeps only the few rows its lifting steps still
// need, and every finished subband line goes to the band sink at once.
#pragma once

#include <cstdint>

#include "support/memory.h"

enum JP2_Wavelet_Path : int {
    JP2_WAVELET_53_SHORT = 0,  // reversible, int16_t samples
    JP2_WAVELET_53_LONG = 1,   // reversible, int32_t samples
    JP2_WAVELET_97_FIXED = 2,  // irreversible, int16_t fixed point
    JP2_WAVELET_97_FLOAT = 3   // irreversible, float
};

enum JP2_Subband : unsigned {
    JP2_SUBBAND_LL = 0,
    JP2_SUBBAND_HL = 1,
    JP2_SUBBAND_LH = 2,
    JP2_SUBBAND_HH = 3
};

// Receives one line of `count` samples (the path's sample type) of a subband
// of decomposition level `level` (0 = the first split). LL lines arrive only
// from the last level. Returns 0, or a status that stops the transform.
typedef long (*JP2_Band_Line_Sink)(void* param, unsigned level, unsigned band, const void* line,
                                   uint64_t count);

struct JP2_Wavelet_Comp_S;

// The tile-component's rectangle (first column x0, first row y0 on its own
// grid) and 1..32 levels. -1 on memory failure, -100 for bad arguments.
long JP2_Wavelet_Comp_New(JP2_Wavelet_Comp_S** object, JP2_Memory_S* memory, int path, uint64_t x0,
                          uint64_t y0, uint64_t width, uint64_t height, unsigned levels,
                          JP2_Band_Line_Sink sink, void* param);
long JP2_Wavelet_Comp_Delete(JP2_Wavelet_Comp_S** object, JP2_Memory_S* memory);

// Feeds the next row (width samples of the path's type). -100 after the last row.
long JP2_Wavelet_Comp_Next_Line(JP2_Wavelet_Comp_S* object, const void* line);
