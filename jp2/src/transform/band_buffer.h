// Encoder band buffers: each collects exactly one row of code-blocks of one
// band of a tile-component and hands every block of a full row to the
// tier-1 coder. A band set routes the wavelet transform's subband lines (or,
// without decomposition, the input lines) to the right buffer.
#pragma once

#include <cstdint>

#include "coding/coding_structures.h"
#include "coding/tier1_block.h"
#include "transform/wavelet_forward.h"

struct JP2_Band_Buffer_S;

// Compensation factors of the bands of an irreversible tile-component: the
// lifting steps run without the K scaling, so each band's step is multiplied
// by its factor. factors[r][b] for resolution r and band index b (0 = LL at
// r = 0, else 0 HL, 1 LH, 2 HH).
void JP2_Band_Compensation_Factors(const JP2_Tile_Component_S* tc, double factors[33][3]);

// REQUIRES: the tile-component's resolution-to-block arrays exist; `coder`
// outlives the buffer. path: the wavelet sample path (int16, int32, fixed, float).
long JP2_Band_Buffer_New(JP2_Band_Buffer_S** buffer, JP2_Memory_S* memory, JP2_Tile_Component_S* tc,
                         unsigned resolution, unsigned band, double factor, int path,
                         JP2_T1_Tile_Coder_S* coder);
long JP2_Band_Buffer_Delete(JP2_Band_Buffer_S** buffer, JP2_Memory_S* memory);
// One band line of `count` samples; codes a block row once it is full.
// 0, a tier-1 status, or -100 when the line does not fit the band.
long JP2_Band_Buffer_Put_Next_Line(JP2_Band_Buffer_S* buffer, const void* line, uint64_t count);
uint64_t JP2_Band_Buffer_Get_Max_Block_Width(const JP2_Band_Buffer_S* buffer);
uint64_t JP2_Band_Buffer_Get_Max_Block_Height(const JP2_Band_Buffer_S* buffer);

// All band buffers of one tile-component.
struct JP2_Band_Set_S {
    unsigned levels;
    JP2_Band_Buffer_S* buffers[JP2_MAX_LEVELS + 1][3];
};

long JP2_Band_Set_New(JP2_Band_Set_S** set, JP2_Memory_S* memory, JP2_Tile_Component_S* tc,
                      int path, JP2_T1_Tile_Coder_S* coder);
long JP2_Band_Set_Delete(JP2_Band_Set_S** set, JP2_Memory_S* memory);
// A JP2_Band_Line_Sink over a band set (param = the set).
long JP2_Band_Set_Sink(void* param, unsigned level, unsigned band, const void* line,
                       uint64_t count);
