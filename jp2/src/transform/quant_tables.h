// Constant tables of the quantiser: L2 norms of the synthesis basis
// functions, relative gains of the inverse component transforms, and the
// visual weighting tables.
#pragma once

#include <cstdint>

struct JP2_Norm_Tables_S {
    float ll[36];  // levels 0..32, then 3 zero entries
    float hl[32];  // levels 1..32 at entries 0..31; LH equals HL
    float lh[32];
    float hh[32];
};

const JP2_Norm_Tables_S& JP2_Quant_Norms_5_3();
const JP2_Norm_Tables_S& JP2_Quant_Norms_9_7();

extern const float pfJP2_5_3_Relative_Gain[4];
extern const float pfJP2_9_7_Relative_Gain[4];

// One visual weighting table: rows HL, LH, HH of five weights (column = the
// resolution index 1..5), then a 0 no lookup reads.
using JP2_Visual_Table = float[16];

struct JP2_Visual_Set_S {
    const float* grey;  // other components
    const float* y;     // components 0, 1, 2 of a tile with the component transform
    const float* cb;
    const float* cr;
};

// The tables of a property-65 choice; a member is null when that table is not
// available in this build.
JP2_Visual_Set_S JP2_Quant_Visual_Set(unsigned choice);
