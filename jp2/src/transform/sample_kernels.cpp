// The scalar reference kernels and the choice of table.
#include "transform/sample_kernels.h"

namespace {

void unliftHigh(int16_t* out, const int16_t* centre, const int16_t* a, const int16_t* b,
                uint64_t n) {
    // Both operands widen to 32 bits, so the sum cannot overflow; the shift floors where division
    // would truncate: a = -3, b = 0 gives -2, not -1.
    for (uint64_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>(int32_t{centre[i]} + ((int32_t{a[i]} + b[i]) >> 1));
}

void unliftLow(int16_t* out, const int16_t* centre, const int16_t* a, const int16_t* b,
               uint64_t n) {
    // The 2 is added before the flooring shift: a = 3, b = -8 gives -3 >> 2 = -1, so a centre of
    // 10 becomes 11.
    for (uint64_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>(int32_t{centre[i]} - ((int32_t{a[i]} + b[i] + 2) >> 2));
}

void reversibleRow(const uint32_t* words, uint64_t n, int16_t* out) {
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t negative = static_cast<uint32_t>(static_cast<int32_t>(words[i]) >> 31);
        // Xor and subtract negate without a branch when the mask is all ones: 0x80000007 has
        // magnitude 7, halved to 3, and yields -3.
        const uint32_t value = (((words[i] & 0x7FFFFFFFu) >> 1) ^ negative) - negative;
        out[i] = static_cast<int16_t>(static_cast<int32_t>(value));
    }
}

void interleave(const int16_t* first, const int16_t* second, uint64_t n, int16_t* out) {
    for (uint64_t i = 0; i < n; ++i) {
        // `out` must not overlap the inputs: with out equal to first, out[1] would overwrite
        // first[1] before it is read.
        out[2 * i] = first[i];
        out[2 * i + 1] = second[i];
    }
}

// Entries are positional, and the two lifting steps share a signature, so swapping them would
// still compile.
constexpr JP2_Sample_Kernels_S kScalar = {"scalar",      unliftHigh, unliftLow,
                                          reversibleRow, interleave, JP2_Format_RCT_Bytes_Short};

}  // namespace

#if defined(JP2_HAVE_AVX2_KERNELS)
extern const JP2_Sample_Kernels_S jp2SampleKernelsAvx2;
#endif

const JP2_Sample_Kernels_S* JP2_Sample_Kernels_Scalar() { return &kScalar; }

const JP2_Sample_Kernels_S* JP2_Sample_Kernels_Avx2() {
#if defined(JP2_HAVE_AVX2_KERNELS)
    // Asked here, in a file built for the baseline, so that no wider
    // instruction runs before the answer.
    if (__builtin_cpu_supports("avx2")) return &jp2SampleKernelsAvx2;
#endif
    return nullptr;
}

const JP2_Sample_Kernels_S* JP2_Sample_Kernels() {
    // A function-local static is initialised once, even under concurrent first calls.
    static const JP2_Sample_Kernels_S* const chosen = [] {
        const JP2_Sample_Kernels_S* wide = JP2_Sample_Kernels_Avx2();
        return wide ? wide : JP2_Sample_Kernels_Scalar();
    }();
    return chosen;
}
