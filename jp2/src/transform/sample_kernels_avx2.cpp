// The sample kernels on AVX2, sixteen 16-bit samples at a time; built with
// -mavx2 and reached only through the table once the processor has said it
// runs them. Sums that need a 17th bit are formed without it:
// floor((a + b) / 2) = (a & b) + ((a ^ b) >> 1), and
// floor((a + b + 2) / 4) = floor((h + 1) / 2) = (h >> 1) + (h & 1) for that h.
#include <immintrin.h>

#include "transform/sample_kernels.h"

namespace {

__m256i load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
void store(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

__m256i halfSum(__m256i a, __m256i b) {
    return _mm256_add_epi16(_mm256_and_si256(a, b), _mm256_srai_epi16(_mm256_xor_si256(a, b), 1));
}

void unliftHigh(int16_t* out, const int16_t* centre, const int16_t* a, const int16_t* b,
                uint64_t n) {
    uint64_t i = 0;
    for (; i + 16 <= n; i += 16)
        store(out + i, _mm256_add_epi16(load(centre + i), halfSum(load(a + i), load(b + i))));
    for (; i < n; ++i)
        out[i] = static_cast<int16_t>(int32_t{centre[i]} + ((int32_t{a[i]} + b[i]) >> 1));
}

void unliftLow(int16_t* out, const int16_t* centre, const int16_t* a, const int16_t* b,
               uint64_t n) {
    const __m256i one = _mm256_set1_epi16(1);
    uint64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i h = halfSum(load(a + i), load(b + i));
        const __m256i q = _mm256_add_epi16(_mm256_srai_epi16(h, 1), _mm256_and_si256(h, one));
        store(out + i, _mm256_sub_epi16(load(centre + i), q));
    }
    for (; i < n; ++i)
        out[i] = static_cast<int16_t>(int32_t{centre[i]} - ((int32_t{a[i]} + b[i] + 2) >> 2));
}

// Sixteen words at a time: the low 16 bits of sign x (magnitude >> 1) are
// bits 1..16 of the word, negated (in 16 bits) where bit 31 is set.
void reversibleRow(const uint32_t* words, uint64_t n, int16_t* out) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    uint64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i + 8));
        // Each 32-bit lane: the sign spread, and the value bits in the low 16.
        const __m256i sa = _mm256_srai_epi32(a, 31), sb = _mm256_srai_epi32(b, 31);
        const __m256i va = _mm256_and_si256(_mm256_srli_epi32(a, 1), low16);
        const __m256i vb = _mm256_and_si256(_mm256_srli_epi32(b, 1), low16);
        // packus takes 0..65535 unchanged; the sign words pack to 0 or -1.
        const __m256i v = _mm256_permute4x64_epi64(_mm256_packus_epi32(va, vb), 0xD8);
        const __m256i s = _mm256_permute4x64_epi64(_mm256_packs_epi32(sa, sb), 0xD8);
        store(out + i, _mm256_sub_epi16(_mm256_xor_si256(v, s), s));
    }
    for (; i < n; ++i) {
        const uint32_t negative = static_cast<uint32_t>(static_cast<int32_t>(words[i]) >> 31);
        const uint32_t value = (((words[i] & 0x7FFFFFFFu) >> 1) ^ negative) - negative;
        out[i] = static_cast<int16_t>(static_cast<int32_t>(value));
    }
}

void interleave(const int16_t* first, const int16_t* second, uint64_t n, int16_t* out) {
    uint64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i f = load(first + i), s = load(second + i);
        // Unpacking works within each 128-bit lane: pairs 0-3 and 8-11, then 4-7 and 12-15.
        const __m256i lo = _mm256_unpacklo_epi16(f, s), hi = _mm256_unpackhi_epi16(f, s);
        store(out + 2 * i, _mm256_permute2x128_si256(lo, hi, 0x20));
        store(out + 2 * i + 16, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    for (; i < n; ++i) {
        out[2 * i] = first[i];
        out[2 * i + 1] = second[i];
    }
}

// The level shift and clamp of one component's 8-bit format (depth 1..8):
// a saturating add can only saturate above every bound.
struct ByteShift {
    __m256i offset, low, high;
    explicit ByteShift(const JP2_Sample_Format_S* f) {
        const int middle = 1 << (f->depth - 1);
        offset = _mm256_set1_epi16(static_cast<int16_t>(f->is_signed ? 0 : middle));
        low = _mm256_set1_epi16(static_cast<int16_t>(f->is_signed ? -middle : 0));
        high = _mm256_set1_epi16(static_cast<int16_t>(f->is_signed ? middle - 1 : 2 * middle - 1));
    }
    // Sixteen samples to their low bytes.
    void write(__m256i v, unsigned char* out) const {
        v = _mm256_min_epi16(_mm256_max_epi16(_mm256_adds_epi16(v, offset), low), high);
        v = _mm256_and_si256(v, _mm256_set1_epi16(0xFF));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    }
};

void rctBytes(const int16_t* c0, const int16_t* c1, const int16_t* c2, uint64_t count,
              const JP2_Sample_Format_S* const formats[3], unsigned char* const out[3]) {
    const ByteShift s0(formats[0]), s1(formats[1]), s2(formats[2]);
    uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i y0 = load(c0 + i), y1 = load(c1 + i), y2 = load(c2 + i);
        // floor((y1 + y2) / 4) is half of floor((y1 + y2) / 2), rounded down.
        const __m256i g = _mm256_sub_epi16(y0, _mm256_srai_epi16(halfSum(y1, y2), 1));
        s0.write(_mm256_add_epi16(y2, g), out[0] + i);
        s1.write(g, out[1] + i);
        s2.write(_mm256_add_epi16(y1, g), out[2] + i);
    }
    if (i < count) {
        unsigned char* const rest[3] = {out[0] + i, out[1] + i, out[2] + i};
        JP2_Format_RCT_Bytes_Short(c0 + i, c1 + i, c2 + i, count - i, formats, rest);
    }
}

}  // namespace

extern const JP2_Sample_Kernels_S jp2SampleKernelsAvx2;
const JP2_Sample_Kernels_S jp2SampleKernelsAvx2 = {"avx2",        unliftHigh, unliftLow,
                                                   reversibleRow, interleave, rctBytes};
