/*
 * Sets up MQ decoding: a table built once at start-up gives each state and MPS pair its interval
 * size and successors, so the decoder moves between contexts by index alone. Resetting the
 * contexts is separate from starting a segment, so adaptation can carry over from one segment to
 * the next.
 */
#include "coding/mq_decoder.h"

namespace {

// An index is 2 * state + mps; an LPS in a switching state also flips the low bit.
JP2_MQ_Decoder_Entry_S entryFor(unsigned index) {
    const unsigned state = index >> 1, mps = index & 1;
    const uint32_t word = JP2_MQ_State_Table[state];
    const unsigned lpsMps = JP2_MQ_Switch(word) ? 1 - mps : mps;
    return {JP2_MQ_Qe(word) << 16, static_cast<uint8_t>(mps),
            static_cast<uint8_t>(2 * JP2_MQ_Next_MPS(state, word) + mps),
            static_cast<uint8_t>(2 * JP2_MQ_Next_LPS(state, word) + lpsMps)};
}

std::array<JP2_MQ_Decoder_Entry_S, JP2_MQ_DECODER_ENTRIES> buildTable() {
    std::array<JP2_MQ_Decoder_Entry_S, JP2_MQ_DECODER_ENTRIES> table{};
    for (unsigned i = 0; i < JP2_MQ_DECODER_ENTRIES; ++i) table[i] = entryFor(i);
    return table;
}

}  // namespace

// Derived from the encoder's state table (constant-initialised, so ready
// before this one) so the two coders cannot disagree.
const std::array<JP2_MQ_Decoder_Entry_S, JP2_MQ_DECODER_ENTRIES> JP2_MQ_Decoder_Table =
    buildTable();

void JP2_MQ_Decoder_Reset_States(JP2_MQ_Decoder_S* mq) {
    for (unsigned i = 0; i < JP2_T1_CONTEXTS; ++i)
        mq->contexts[i] = static_cast<uint8_t>(2 * JP2_MQ_Initial_States[i]);
}

void JP2_MQ_Decoder_Init_C(JP2_MQ_Decoder_S* mq, const unsigned char* segment) {
    mq->bp = segment;
    mq->marker = 0;
    mq->c = static_cast<uint32_t>(*segment) << 16;
    // Must precede the subtraction below, as ct is not set here.
    JP2_MQ_Decoder_Byte_In(mq);
    mq->c <<= 7;
    mq->ct -= 7;
    mq->a = 0x80000000u;
}

void JP2_MQ_Decoder_Init_Raw(JP2_MQ_Decoder_S* mq, const unsigned char* segment) {
    mq->bp = segment;
    mq->marker = 0;
    mq->c = 0;  // the byte before the segment counts as not 0xFF
    mq->ct = 0;
}
