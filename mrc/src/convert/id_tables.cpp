// Mappings between coder, compression-type and colour-space ids: one table
// per mapping, searched by one helper.
#include <cstdint>

#include "mrc/mrc.h"

namespace {

struct IdPair {
    long from;
    long to;
};

// Linear search in which the first match wins; `none` is what the caller gets for an id that has
// no entry.
template <size_t N>
long Lookup(const IdPair (&table)[N], long id, long none) {
    for (const IdPair& pair : table)
        if (pair.from == id) return pair.to;
    return none;
}

// Compression types of the object header the engine decodes.
constexpr IdPair kSupportedC[] = {{1, 1}, {2, 1}, {3, 1}, {5, 1}, {7, 1}, {8, 1}};
constexpr IdPair kMaskCoders[] = {{1, 1}, {2, 1},   {3, 1},   {8, 1},
                                  {9, 1}, {100, 1}, {101, 1}, {200, 1}};
constexpr IdPair kImageCoders[] = {{6, 1}, {9, 1}, {100, 1}, {101, 1}};
// Each coder has its own power of two, so results can be combined in one mask. The bits do not
// follow id order (8 gives 32, 9 gives 16), and the image table numbers them differently: coder 5
// is 8 here but 2 there.
constexpr IdPair kMaskCoderBits[] = {{1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 32}, {9, 16}};
constexpr IdPair kImageCoderBits[] = {{4, 4}, {5, 2}, {6, 1}, {7, 8}, {9, 16}};
constexpr IdPair kCoderToC[] = {{1, 1}, {2, 2}, {3, 3}, {6, 5}, {8, 8}, {9, 7}};
constexpr IdPair kColourspaceToEnumCS[] = {{20, 0}, {30, 17}, {40, 16}, {50, 18}, {70, 14}};
// Not the exact inverse of the table above: 3 and 18 both lead to 50, and 17 has no entry, so it
// takes the grey default.
constexpr IdPair kEnumCSToColourspace[] = {{0, 20}, {3, 50}, {18, 50}, {14, 70}, {16, 40}};

// Zero is a real result of the mapping, so a missing entry needs this value, which stays all ones
// after the cast to uint32_t.
constexpr long kNoEnumCS = 0xFFFFFFFF;

}  // namespace

long JPM_Misc_Supported_C(long compression) { return Lookup(kSupportedC, compression, 0); }

long JPM_Misc_Supported_Mask__Coder(long coder) { return Lookup(kMaskCoders, coder, 0); }

long JPM_Misc_Supported_Image_Coder(long coder) { return Lookup(kImageCoders, coder, 0); }

long JPM_Misc_Mask__Coder_To_Bit(long coder) { return Lookup(kMaskCoderBits, coder, 0); }

long JPM_Misc_Image_Coder_To_Bit(long coder) { return Lookup(kImageCoderBits, coder, 0); }

long JPM_Misc_Coder_To_C(long coder) { return Lookup(kCoderToC, coder, 0); }

uint32_t JPM_Misc_Colourspace_To_EnumCS(long space) {
    return static_cast<uint32_t>(Lookup(kColourspaceToEnumCS, space, kNoEnumCS));
}

long JPM_Misc_EnumCS_To_Colourspace(uint32_t enumcs) {
    return Lookup(kEnumCSToColourspace, static_cast<long>(enumcs), JPM_COLOURSPACE_GREY);
}
