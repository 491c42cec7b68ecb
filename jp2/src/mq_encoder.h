// The MQ arithmetic encoder of the tier-1 coder. The byte in hand is stored
// in the output as soon as it is formed, so a carry adds one to the byte
// already there; the first byte formed after a start is a placeholder that
// is never output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mq_state_table.h"

struct JP2_MQ_Context_S {
    uint8_t state;
    uint8_t mps;
};

struct JP2_MQ_Encoder_S {
    uint32_t a;
    uint32_t c;
    int ct;
    unsigned char* out;   // output area
    uint64_t capacity;    // bytes the output area holds
    uint64_t start;       // first byte of the current segment
    uint64_t count;       // bytes stored, the byte in hand included
    bool has_byte;        // false until the placeholder has been replaced
    bool overflow;        // the output area was too small; bytes beyond it are dropped
    bool coded;           // a decision was coded since the last start
};

void JP2_MQ_Encoder_Init(JP2_MQ_Encoder_S* mq, unsigned char* out, uint64_t capacity);
// Starts a new segment behind what was written (termination on each pass).
void JP2_MQ_Encoder_Restart(JP2_MQ_Encoder_S* mq);
void JP2_MQ_Encode(JP2_MQ_Encoder_S* mq, JP2_MQ_Context_S* cx, unsigned bit);
// Terminates the segment and drops trailing 0xFF bytes and 0xFF 0x7F pairs.
void _JP2_Coder_Func_AC_Enc_Flush(JP2_MQ_Encoder_S* mq);
void _JP2_Coder_Func_Enc_Renorm(JP2_MQ_Encoder_S* mq);
void _JP2_Coder_Func_Byte_Out(JP2_MQ_Encoder_S* mq);

// Bytes output so far, the byte in hand excluded.
inline uint64_t JP2_MQ_Bytes_Written(const JP2_MQ_Encoder_S* mq) {
    return mq->has_byte ? mq->count - 1 : mq->count;
}
// The byte in hand (0 before the first byte is formed).
inline unsigned JP2_MQ_Byte_In_Hand(const JP2_MQ_Encoder_S* mq) {
    return mq->has_byte && mq->count > 0 && mq->count <= mq->capacity ? mq->out[mq->count - 1] : 0;
}

void JP2_MQ_Reset_Contexts(JP2_MQ_Context_S* contexts);
