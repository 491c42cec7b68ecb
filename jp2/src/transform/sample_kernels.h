// Row kernels of the 16-bit sample path, which the decoder runs over every
// sample: the two inverse 5/3 lifting steps, the interleaving of a row's two
// halves, and the fused inverse RCT with level shift and byte cast. The
// plain scalar table is the reference; a wider table is picked once, on
// first use, when the processor has the instructions. Every table gives the
// reference's results to the bit for any input, damaged values included
// (sums wrap to 16 bits).
#pragma once

#include <cstdint>

#include "transform/output_stage.h"

struct JP2_Sample_Kernels_S {
    const char* name;
    // out[i] = centre[i] + floor((a[i] + b[i]) / 2), kept to 16 bits: undoes
    // the high-pass step. `out` may be `centre`.
    void (*unlift53_high)(int16_t* out, const int16_t* centre, const int16_t* a, const int16_t* b,
                          uint64_t n);
    // out[i] = centre[i] - floor((a[i] + b[i] + 2) / 4), kept to 16 bits:
    // undoes the low-pass step. `out` may be `centre`.
    void (*unlift53_low)(int16_t* out, const int16_t* centre, const int16_t* a, const int16_t* b,
                         uint64_t n);
    // out[i] = the low 16 bits of sign x (magnitude >> 1) of the tier-1 word
    // words[i] (bit 31 the sign): the reversible dequantisation of a band row.
    void (*reversible_row)(const uint32_t* words, uint64_t n, int16_t* out);
    // out[2i] = first[i] and out[2i + 1] = second[i] for i < n.
    void (*interleave)(const int16_t* first, const int16_t* second, uint64_t n, int16_t* out);
    // What JP2_Format_RCT_Bytes_Short gives, for formats JP2_Format_Fusable_Bytes accepts.
    void (*rct_bytes)(const int16_t* c0, const int16_t* c1, const int16_t* c2, uint64_t count,
                      const JP2_Sample_Format_S* const formats[3], unsigned char* const out[3]);
};

// The table the decoder uses: the widest the processor runs, chosen once.
const JP2_Sample_Kernels_S* JP2_Sample_Kernels();
// The reference.
const JP2_Sample_Kernels_S* JP2_Sample_Kernels_Scalar();
// The AVX2 table, or null when the build or the processor has none.
const JP2_Sample_Kernels_S* JP2_Sample_Kernels_Avx2();
