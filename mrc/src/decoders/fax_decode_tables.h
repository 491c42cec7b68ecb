// Lookup tables of the T.4/T.6 decoder, indexed by the next bits of the
// stream read least significant bit first. Constant: built at compile time,
// shared read-only by every decode.
#pragma once

#include <array>
#include <cstdint>

namespace mrc::fax {

enum FaxState : uint8_t {
    kInvalid = 0,
    kPass = 1,
    kHorizontal = 2,
    kV0 = 3,
    kVR = 4,  // value: offset 1..3
    kVL = 5,  // value: offset 1..3
    kExtension = 6,
    kWhiteTerm = 7,
    kBlackTerm = 8,
    kWhiteMakeUp = 9,
    kBlackMakeUp = 10,
    kSharedMakeUp = 11,  // 1792..2560, both colours
    kEOL = 12,
};

struct FaxEntry {
    uint8_t state;
    uint8_t length;  // code length in bits
    uint16_t value;
};

inline constexpr int kMainBits = 7;
inline constexpr int kWhiteBits = 12;
inline constexpr int kBlackBits = 13;

extern const std::array<FaxEntry, 1 << kMainBits> MainTable;    // two-dimensional mode codes
extern const std::array<FaxEntry, 1 << kWhiteBits> WhiteTable;  // white run codes
extern const std::array<FaxEntry, 1 << kBlackBits> BlackTable;  // black run codes

}  // namespace mrc::fax
