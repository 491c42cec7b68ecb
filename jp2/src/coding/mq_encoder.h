// The MQ arithmetic encoder of the tier-1 coder. The byte in hand is stored
// in the output as soon as it is formed, so a carry adds one to the byte
// already there; the first byte formed after a start is a placeholder that
// is never output.
//
// Coding a decision, renormalisation and byte output are inline. The tier-1
// block coder has its own copy of the decision in its pass loops, with A, C
// and CT in locals, and outputs bytes as _JP2_Coder_Func_Enc_Renorm does.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "coding/mq_state_table.h"

struct JP2_MQ_Context_S {
    uint8_t state;
    uint8_t mps;
};

struct JP2_MQ_Encoder_S {
    uint32_t a;
    uint32_t c;
    int ct;
    unsigned char* out;  // output area
    uint64_t capacity;   // bytes the output area holds
    uint64_t start;      // first byte of the current segment
    uint64_t count;      // bytes stored, the byte in hand included
    bool has_byte;       // false until the placeholder has been replaced
    bool overflow;       // the output area was too small; bytes beyond it are dropped
    bool coded;          // a decision was coded since the last start
};

void JP2_MQ_Encoder_Init(JP2_MQ_Encoder_S* mq, unsigned char* out, uint64_t capacity);
// Starts a new segment behind what was written (termination on each pass).
void JP2_MQ_Encoder_Restart(JP2_MQ_Encoder_S* mq);
// Terminates the segment and drops trailing 0xFF bytes and 0xFF 0x7F pairs.
void _JP2_Coder_Func_AC_Enc_Flush(JP2_MQ_Encoder_S* mq);
void JP2_MQ_Reset_Contexts(JP2_MQ_Context_S* contexts);

// Bytes output so far, the byte in hand excluded.
inline uint64_t JP2_MQ_Bytes_Written(const JP2_MQ_Encoder_S* mq) {
    return mq->has_byte ? mq->count - 1 : mq->count;
}
// The byte in hand (0 before the first byte is formed).
inline unsigned JP2_MQ_Byte_In_Hand(const JP2_MQ_Encoder_S* mq) {
    return mq->has_byte && mq->count > 0 && mq->count <= mq->capacity ? mq->out[mq->count - 1] : 0;
}

// Stores the next byte formed from C; after a 0xFF it carries 7 bits (bit
// stuffing), else 8. Bytes beyond the output area are counted, not stored.
inline void JP2_MQ_Emit(JP2_MQ_Encoder_S* mq, bool stuffed) {
    const auto byte = static_cast<unsigned char>(mq->c >> (stuffed ? 20 : 19));
    if (mq->count < mq->capacity)
        mq->out[mq->count] = byte;
    else
        mq->overflow = true;
    ++mq->count;
    mq->has_byte = true;  // the placeholder, if any, is replaced
    mq->c &= stuffed ? 0xFFFFFu : 0x7FFFFu;
    mq->ct = stuffed ? 7 : 8;
}

inline void _JP2_Coder_Func_Byte_Out(JP2_MQ_Encoder_S* mq) {
    if (!mq->has_byte) {
        // The placeholder in hand is never output; it cannot be 0xFF.
        mq->c &= 0x7FFFFFF;  // a carry into the placeholder is dropped
        JP2_MQ_Emit(mq, false);
        return;
    }
    const uint64_t last = mq->count - 1;
    const bool stored = last < mq->capacity;
    unsigned char inHand = stored ? mq->out[last] : 0;
    if (inHand != 0xFF && mq->c >= 0x8000000) {
        inHand = static_cast<unsigned char>(inHand + 1);
        if (stored)
            mq->out[last] = inHand;
        else
            mq->overflow = true;
        mq->c &= 0x7FFFFFF;
    }
    JP2_MQ_Emit(mq, inHand == 0xFF);
}

// Shifts A until its bit 15 is set, outputting a byte whenever CT runs out.
inline void _JP2_Coder_Func_Enc_Renorm(JP2_MQ_Encoder_S* mq) {
    auto shifts = static_cast<unsigned>(std::countl_zero(mq->a) - 16);
    while (shifts >= static_cast<unsigned>(mq->ct)) {
        const auto step = static_cast<unsigned>(mq->ct);
        mq->a <<= step;
        mq->c <<= step;
        shifts -= step;
        _JP2_Coder_Func_Byte_Out(mq);
    }
    mq->a <<= shifts;
    mq->c <<= shifts;
    mq->ct -= static_cast<int>(shifts);
}

inline void JP2_MQ_Encode(JP2_MQ_Encoder_S* mq, JP2_MQ_Context_S* cx, unsigned bit) {
    const uint32_t word = JP2_MQ_State_Table[cx->state];
    const uint32_t qe = JP2_MQ_Qe(word);
    mq->coded = true;
    mq->a -= qe;
    if (bit == cx->mps) {
        if ((mq->a & 0x8000) != 0) {
            mq->c += qe;
            return;
        }
        if (mq->a < qe)
            mq->a = qe;
        else
            mq->c += qe;
        cx->state = static_cast<uint8_t>(JP2_MQ_Next_MPS(cx->state, word));
    } else {
        if (mq->a < qe)
            mq->c += qe;
        else
            mq->a = qe;
        if (JP2_MQ_Switch(word)) cx->mps = static_cast<uint8_t>(1 - cx->mps);
        cx->state = static_cast<uint8_t>(JP2_MQ_Next_LPS(cx->state, word));
    }
    _JP2_Coder_Func_Enc_Renorm(mq);
}
