// Probability states of the MQ coder, packed one word per state: Qe in bits
// 0-14, the MPS switch flag in bit 15, the signed distance to the next state
// after an LPS in bits 16-23 and after an MPS in bits 24-31. A 48th zero word
// ends the table.
#pragma once

#include <array>
#include <cstdint>

constexpr unsigned JP2_MQ_STATES = 47;
extern const std::array<uint32_t, JP2_MQ_STATES + 1> JP2_MQ_State_Table;

// Initial states of the 19 tier-1 contexts: 3 for run-length, 4 for the first
// zero-coding context, 46 for the uniform context, 0 otherwise.
constexpr unsigned JP2_T1_CONTEXTS = 19;
extern const uint8_t JP2_MQ_Initial_States[JP2_T1_CONTEXTS];

inline uint32_t JP2_MQ_Qe(uint32_t word) { return word & 0x7FFF; }
inline bool JP2_MQ_Switch(uint32_t word) { return (word >> 15) & 1; }
inline unsigned JP2_MQ_Next_LPS(unsigned state, uint32_t word) {
    return static_cast<unsigned>(static_cast<int>(state) +
                                 static_cast<int8_t>((word >> 16) & 0xFF));
}
inline unsigned JP2_MQ_Next_MPS(unsigned state, uint32_t word) {
    return static_cast<unsigned>(static_cast<int>(state) +
                                 static_cast<int8_t>((word >> 24) & 0xFF));
}
