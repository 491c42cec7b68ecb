// The encoder's input stage kernels: reading the caller's samples in their
// width and byte order, the DC level shift, scaling into the irreversible
// working ranges, and the forward component transforms across components
// 0, 1 and 2 (reversible RCT, irreversible ICT in double precision or 16-bit
// fixed point).
#pragma once

#include <cstdint>

// Bytes per caller sample for a bit depth: 1 up to 8, 2 up to 16, else 4.
unsigned JP2_Format_Sample_Bytes(unsigned depth);

// Reads `count` samples and level-shifts them: unsigned samples become
// (x AND M) - 2^(depth-1), signed ones are sign-extended from the depth's top
// bit (M = 2^depth - 1). 16- and 32-bit samples are byte-swapped when `swap`.
// Returns 0, or -27 for a depth of 0 or above 32.
long JP2_Format_Read_Shifted(const unsigned char* line, uint64_t count, unsigned depth,
                             bool is_signed, bool swap, int32_t* out);

// Irreversible working ranges: shift left by 32 - G - depth into floats, or by
// 11 - G - depth into 16-bit fixed point; a negative shift leaves the value.
void JP2_Format_Scale_Float(const int32_t* in, uint64_t count, unsigned guard_bits, unsigned depth,
                            float* out);
void JP2_Format_Scale_Fixed(const int32_t* in, uint64_t count, unsigned guard_bits, unsigned depth,
                            int16_t* out);

// In place over the three lines (R, G, B -> Y, C1, C2).
void JP2_Format_RCT(int32_t* c0, int32_t* c1, int32_t* c2, uint64_t count);
void JP2_Format_RCT_Short(int16_t* c0, int16_t* c1, int16_t* c2, uint64_t count);
void JP2_Format_ICT_Float(float* c0, float* c1, float* c2, uint64_t count);
void JP2_Format_ICT_Fixed(int16_t* c0, int16_t* c1, int16_t* c2, uint64_t count);
