/*
 * Keeps the coder's probability states as readable rows with absolute successor numbers and packs
 * them at compile time into the one-word form that the header's accessors take apart. An edited
 * row reaches the encoder only through pack(), so its successors must lie within a signed byte of
 * its own index.
 */
#include "coding/mq_state_table.h"

namespace {

struct State {
    uint32_t qe;
    unsigned nmps, nlps, flip;
};

// Qe, next state after an MPS, after an LPS, and the MPS switch.
constexpr State kStates[JP2_MQ_STATES] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// Qe stays below 0x8000, which leaves bit 15 free for the switch flag. The cast to uint8_t keeps a
// distance as a two's complement byte, so a step back cannot spill into the field above: state 16
// goes to 15 or 17, giving 0xFF and 0x01 and the word 0x01FF5101.
constexpr uint32_t pack(unsigned index) {
    const State& s = kStates[index];
    const uint32_t toLps = static_cast<uint8_t>(static_cast<int>(s.nlps) - static_cast<int>(index));
    const uint32_t toMps = static_cast<uint8_t>(static_cast<int>(s.nmps) - static_cast<int>(index));
    return s.qe | (s.flip << 15) | (toLps << 16) | (toMps << 24);
}

constexpr std::array<uint32_t, JP2_MQ_STATES + 1> packAll() {
    std::array<uint32_t, JP2_MQ_STATES + 1> table{};
    for (unsigned i = 0; i < JP2_MQ_STATES; ++i) table[i] = pack(i);
    return table;
}

}  // namespace

const std::array<uint32_t, JP2_MQ_STATES + 1> JP2_MQ_State_Table = packAll();

const uint8_t JP2_MQ_Initial_States[JP2_T1_CONTEXTS] = {3, 4, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 0, 46};
