// Sample normalisation to 8 bits and packing of grey samples into bits.
#include "mrc/mrc.h"

namespace {

uint32_t BigEndian16(const unsigned char* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }

// One 8-bit result (its low 8 bits) of sample `i`.
long NormalizeOne(const unsigned char* src, uint64_t i, long bits, bool isSigned) {
    const long maximum = (1L << bits) - 1;
    if (!isSigned) {
        if (bits == 8) return src[i];
        if (bits > 8) return static_cast<long>(BigEndian16(src + 2 * i) >> (bits - 8));
        return src[i] * 255L / maximum;
    }
    const long offset = 1L << (bits - 1);
    if (bits <= 8) return (static_cast<signed char>(src[i]) + offset) * 255 / maximum;
    const auto shifted =
        static_cast<int16_t>(static_cast<uint16_t>(BigEndian16(src + 2 * i) + offset));
    return shifted >> (bits - 8);
}

// Packs `n` samples into bits, most significant first: 1 where `isSet`; a
// partial last byte gets `fill` bits after its samples.
template <typename Predicate>
void PackBits(const unsigned char* src, unsigned char* dst, uint64_t n, Predicate isSet,
              bool fill) {
    uint64_t byte = 0;
    for (uint64_t start = 0; start < n; start += 8, ++byte) {
        unsigned value = 0;
        for (uint64_t k = 0; k < 8; ++k) {
            const bool bit = start + k < n ? isSet(src[start + k]) : fill;
            value = value << 1 | (bit ? 1u : 0u);
        }
        // Written after its eight samples were read, so dst may equal src.
        dst[byte] = static_cast<unsigned char>(value);
    }
}

}  // namespace

long JPM_Misc_Normalize_Image_Data(const unsigned char* src, unsigned char* dst, long bits,
                                   int is_signed, uint64_t dst_step, uint64_t n) {
    // Shifts by bits - 8 and 2^bits need a depth the sample forms can hold.
    if (bits < 1 || bits > 16) return JPM_ERROR_INVALID_ARGUMENT;
    for (uint64_t i = 0; i < n; ++i)
        dst[i * dst_step] =
            static_cast<unsigned char>(NormalizeOne(src, i, bits, is_signed != 0) & 0xFF);
    return 0;
}

long JPM_Misc_Pack_Grey(const unsigned char* src, unsigned char* dst, uint64_t n) {
    PackBits(
        src, dst, n, [](unsigned char g) { return g <= 150; }, false);
    return 0;
}

long JPM_Misc_Convert_Grey_To_Min_Is_White(unsigned char* dst, const unsigned char* src,
                                           uint64_t n) {
    if (dst == nullptr || src == nullptr || n == 0) return 0;
    PackBits(
        src, dst, n, [](unsigned char g) { return g == 0; }, true);
    return 0;
}

long JPM_Misc_Convert_Grey_To_Min_Is_Black(unsigned char* dst, const unsigned char* src,
                                           uint64_t n) {
    if (dst == nullptr || src == nullptr || n == 0) return 0;
    PackBits(
        src, dst, n, [](unsigned char g) { return g != 0; }, true);
    return 0;
}
