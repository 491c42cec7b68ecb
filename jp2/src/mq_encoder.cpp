/*
 * Turns binary decisions, each with an adaptive context, into MQ-coded bytes. Encoding narrows the
 * interval a and moves the code register c; renormalisation shifts both until a is at least 0x8000
 * again, and whenever ct runs out the top bits of c become a byte. A flush ends the segment, and a
 * restart must follow before more is coded. Bytes beyond the capacity are dropped while count goes
 * on rising, so check overflow before using count as a length.
 */
#include "mq_encoder.h"

namespace {

void store(JP2_MQ_Encoder_S* mq, uint64_t index, unsigned char byte) {
    if (index < mq->capacity) mq->out[index] = byte;
    else mq->overflow = true;
}

unsigned char byteAt(const JP2_MQ_Encoder_S* mq, uint64_t index) {
    return index < mq->capacity ? mq->out[index] : 0;
}

// Forms the next byte from C; `bits` is 7 after a 0xFF (bit stuffing), else 8.
void emit(JP2_MQ_Encoder_S* mq, unsigned bits) {
    // After a 0xFF the shift of 20 leaves the carry, bit 27 of c, as the top bit of the new byte,
    // so a later carry never has to change the 0xFF itself.
    const unsigned shift = bits == 7 ? 20 : 19;
    const uint32_t keep = bits == 7 ? 0xFFFFF : 0x7FFFF;
    const auto byte = static_cast<unsigned char>(mq->c >> shift);
    if (mq->has_byte) {
        store(mq, mq->count, byte);
        ++mq->count;
    } else {
        // The placeholder is replaced by the first real byte.
        store(mq, mq->count, byte);
        ++mq->count;
        mq->has_byte = true;
    }
    mq->c &= keep;
    mq->ct = static_cast<int>(bits);
}

}  // namespace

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

void _JP2_Coder_Func_Byte_Out(JP2_MQ_Encoder_S* mq) {
    if (!mq->has_byte) {
        // The placeholder in hand is never output; it cannot be 0xFF.
        if (mq->c >= 0x8000000) mq->c &= 0x7FFFFFF;  // a carry into the placeholder is dropped
        emit(mq, 8);
        return;
    }
    const uint64_t last = mq->count - 1;
    if (byteAt(mq, last) == 0xFF) {
        emit(mq, 7);
        return;
    }
    if (mq->c >= 0x8000000) {
        // Cannot wrap, as a last byte of 0xFF was handled above; 0xFE becomes 0xFF, and then the
        // next byte needs stuffing.
        const auto carried = static_cast<unsigned char>(byteAt(mq, last) + 1);
        store(mq, last, carried);
        mq->c &= 0x7FFFFFF;
        if (carried == 0xFF) {
            emit(mq, 7);
            return;
        }
    }
    emit(mq, 8);
}

void _JP2_Coder_Func_Enc_Renorm(JP2_MQ_Encoder_S* mq) {
    do {
        mq->a <<= 1;
        mq->c <<= 1;
        if (--mq->ct == 0) _JP2_Coder_Func_Byte_Out(mq);
    } while ((mq->a & 0x8000) == 0);
}

void JP2_MQ_Encode(JP2_MQ_Encoder_S* mq, JP2_MQ_Context_S* cx, unsigned bit) {
    const uint32_t word = JP2_MQ_State_Table[cx->state];
    const uint32_t qe = JP2_MQ_Qe(word);
    mq->coded = true;
    mq->a -= qe;
    if (bit == cx->mps) {
        if ((mq->a & 0x8000) != 0) {
            mq->c += qe;
            return;
        }
        // The more probable symbol gets the larger part. With a at 0x8000 and qe at 0x5601, a
        // drops to 0x29FF, so this branch takes 0x5601 and leaves c alone.
        if (mq->a < qe) mq->a = qe;
        else mq->c += qe;
        cx->state = static_cast<uint8_t>(JP2_MQ_Next_MPS(cx->state, word));
    } else {
        if (mq->a < qe) mq->c += qe;
        else mq->a = qe;
        if (JP2_MQ_Switch(word)) cx->mps = static_cast<uint8_t>(1 - cx->mps);
        cx->state = static_cast<uint8_t>(JP2_MQ_Next_LPS(cx->state, word));
    }
    _JP2_Coder_Func_Enc_Renorm(mq);
}

void _JP2_Coder_Func_AC_Enc_Flush(JP2_MQ_Encoder_S* mq) {
    const uint32_t limit = mq->c + mq->a;
    // Picks a value inside the final interval that ends in many 1 bits. With c at 0x12345 and a at
    // 0x8000 the limit is 0x1A345; 0x1FFFF is too big, so 0x17FFF is used.
    mq->c |= 0xFFFF;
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
