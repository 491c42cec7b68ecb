// Decode tables of the two-dimensional fax codes and the run-length codes,
// built at compile time from the code lists. An index is formed from the next
// k bits of the stream, the first bit highest; every index that starts with a
// code holds that code's entry.
#pragma once

#include <array>
#include <cstdint>

enum JB2_MMR_Kind : unsigned char {
    JB2_MMR_INVALID = 0,
    JB2_MMR_PASS = 1,
    JB2_MMR_HORIZONTAL = 2,
    JB2_MMR_V0 = 3,
    JB2_MMR_VR = 4,
    JB2_MMR_VL = 5,
    JB2_MMR_EXTENSION = 6,
    JB2_MMR_WHITE_TERMINATING = 7,
    JB2_MMR_BLACK_TERMINATING = 8,
    JB2_MMR_WHITE_MAKEUP = 9,
    JB2_MMR_BLACK_MAKEUP = 10,
    JB2_MMR_EXTENDED_MAKEUP = 11,
    JB2_MMR_EOL = 12,
};

struct JB2_MMR_Entry {
    uint16_t value;        // run length, or the vertical offset
    unsigned char length;  // code length in bits
    unsigned char kind;
};

inline constexpr unsigned kJB2MMRModeBits = 7;
inline constexpr unsigned kJB2MMRWhiteBits = 12;
inline constexpr unsigned kJB2MMRBlackBits = 13;

extern const std::array<JB2_MMR_Entry, (1u << kJB2MMRModeBits)> JB2_MMR_Main_Table;
extern const std::array<JB2_MMR_Entry, (1u << kJB2MMRWhiteBits)> JB2_MMR_White_Table;
extern const std::array<JB2_MMR_Entry, (1u << kJB2MMRBlackBits)> JB2_MMR_Black_Table;
