/*
 * Builds the probability state table that drives MQ coding and puts a decoder's contexts back to
 * their start. Each of the 47 states becomes two records, one per more probable symbol (MPS), so a
 * single index holds both state and symbol. The packed form is derived from the finished records,
 * so those must be built first.
 */
#include <algorithm>
#include <cstring>

#include "coders/mq_decoder.h"

namespace {

// Qe, NMPS and NLPS of the 47 probability states.
const uint32_t pulJB2_MQ_Qe[47] = {
    0x5601, 0x3401, 0x1801, 0x0AC1, 0x0521, 0x0221, 0x5601, 0x5401, 0x4801, 0x3801, 0x3001, 0x2401,
    0x1C01, 0x1601, 0x5601, 0x5401, 0x5101, 0x4801, 0x3801, 0x3401, 0x3001, 0x2801, 0x2401, 0x2201,
    0x1C01, 0x1801, 0x1601, 0x1401, 0x1201, 0x1101, 0x0AC1, 0x09C1, 0x08A1, 0x0521, 0x0441, 0x02A1,
    0x0221, 0x0141, 0x0111, 0x0085, 0x0049, 0x0025, 0x0015, 0x0009, 0x0005, 0x0001, 0x5601};
const long plJB2_MQ_Nmps[47] = {1,  2,  3,  4,  5,  38, 7,  8,  9,  10, 11, 12, 13, 29, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 45, 46};
// Successors after the less probable symbol (LPS); state 46 leads only to itself here and above.
const long plJB2_MQ_Nlps[47] = {1,  6,  9,  12, 29, 33, 6,  14, 14, 14, 17, 18, 20, 21, 14, 14,
                                15, 16, 17, 18, 19, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 46};
// States whose LPS decision flips the MPS: 0, 6 and 14.
constexpr uint64_t kSwitchMask = 0x4041;

}  // namespace

long JB2_MQ_State_Build_Look_Up_Table(JB2_MQ_State_S* states) {
    if (!states) return JB2_ERROR_INVALID_ARGUMENT;
    for (unsigned i = 0; i < 47; ++i) {
        unsigned flip = (kSwitchMask >> i) & 1u;
        for (unsigned m = 0; m < 2; ++m) {
            JB2_MQ_State_S& s = states[2 * i + m];
            s.mps = static_cast<unsigned char>(m);
            s.qe = pulJB2_MQ_Qe[i];
            s.qeShifted = pulJB2_MQ_Qe[i] << 16;
            s.nextMps = static_cast<unsigned char>(2 * plJB2_MQ_Nmps[i] + m);
            // Bit 0 of a record index is its MPS, so the XOR carries m over and flip inverts it.
            // State 0 with m = 0 gives 2 * 1 + 1 = 3, state 1 with MPS 1; with m = 1 it gives 2.
            s.nextLps = static_cast<unsigned char>(
                (2 * static_cast<unsigned>(plJB2_MQ_Nlps[i]) + flip) ^ m);
        }
    }
    return JB2_OK;
}

// Puts Qe in the upper 16 bits, nextLps in bits 8 to 15 and nextMps below; record 0 becomes
// 0x56010302. The current MPS needs no field, since it equals bit 0 of nextMps.
void JB2_MQ_State_Build_Packed_Table(const JB2_MQ_State_S* states, uint32_t* packed) {
    for (unsigned i = 0; i < 94; ++i)
        packed[i] =
            states[i].qeShifted | static_cast<uint32_t>(states[i].nextLps) << 8 | states[i].nextMps;
}

void JB2_MQ_State_Reset_Contexts(JB2_MQ_Decoder_S* decoder) {
    if (!decoder) return;
    if (decoder->contexts) std::memset(decoder->contexts, 0, decoder->contextCount);
    // Packed contexts hold the state word itself instead of an index, so they need the word of
    // record 0, not zero.
    if (decoder->packed)
        std::fill(decoder->packed, decoder->packed + decoder->contextCount,
                  decoder->packedStates[0]);
}
