/*
 * Starts, restarts and terminates the codeword segments of the MQ encoder; the decisions in
 * between are coded by the header's inline functions. Init ends in a Restart. Each further segment
 * needs a flush and then a Restart, because start bounds how far the flush may trim.
 */
#include "coding/mq_encoder.h"

void JP2_MQ_Reset_Contexts(JP2_MQ_Context_S* contexts) {
    for (unsigned i = 0; i < JP2_T1_CONTEXTS; ++i) contexts[i] = {JP2_MQ_Initial_States[i], 0};
}

void JP2_MQ_Encoder_Init(JP2_MQ_Encoder_S* mq, unsigned char* out, uint64_t capacity) {
    *mq = {};
    mq->out = out;
    mq->capacity = capacity;
    JP2_MQ_Encoder_Restart(mq);
}

void JP2_MQ_Encoder_Restart(JP2_MQ_Encoder_S* mq) {
    mq->a = 0x8000;
    mq->c = 0;
    mq->ct = 12;
    mq->start = mq->count;
    mq->has_byte = false;
    mq->coded = false;
}

namespace {

unsigned char byteAt(const JP2_MQ_Encoder_S* mq, uint64_t index) {
    return index < mq->capacity ? mq->out[index] : 0;
}

}  // namespace

void _JP2_Coder_Func_AC_Enc_Flush(JP2_MQ_Encoder_S* mq) {
    const uint32_t limit = mq->c + mq->a;
    mq->c |= 0xFFFF;
    // Picks a value inside the interval that ends in a run of 1-bits: C 0x12000 and A 0x9000 give
    // 0x1FFFF, past the limit 0x1B000, so 0x17FFF is used.
    if (mq->c >= limit) mq->c -= 0x8000;
    for (int i = 0; i < 2; ++i) {
        mq->c <<= mq->ct;
        _JP2_Coder_Func_Byte_Out(mq);
    }
    // The last byte formed is output too; then trailing marker-like bytes go.
    mq->has_byte = false;
    while (mq->count > mq->start) {
        const unsigned char last = byteAt(mq, mq->count - 1);
        if (last == 0xFF) {
            --mq->count;
        } else if (last == 0x7F && mq->count - 1 > mq->start && byteAt(mq, mq->count - 2) == 0xFF) {
            mq->count -= 2;
        } else {
            break;
        }
    }
}
