// MQ arithmetic encoder with the integer procedures IAx and IAID. Shares the
// state table and the context layout with the decoder, so both number
// contexts alike. Output goes through a 1024-byte buffer to a positional writer.
#pragma once

#include <cstdint>

#include "coders/mq_decoder.h"
#include "support/data_io.h"

inline constexpr uint64_t kJB2MQEncoderBufferSize = 1024;

struct JB2_MQ_Encoder_S {
    JB2_Write_Data_S* write;  // counted reference
    uint32_t a;
    uint32_t c;
    long ct;
    unsigned b;  // the byte waiting to be output
    JB2_MQ_State_S states[94];
    unsigned char* contexts;  // state record index per context
    uint64_t contextCount;
    uint64_t bitsCoded;
    unsigned char* buffer;
    uint64_t fill;
    uint64_t capacity;
    uint64_t offset;  // output offset of buffer[0]
    uint64_t refCount;
    int started;  // the first byte-out only marks that bytes follow
    long status;  // first write failure; sticky
};

long JB2_MQ_Encoder_New(JB2_MQ_Encoder_S** encoder, JB2_Memory_S* memory, uint64_t contextCount,
                        uint64_t outputOffset, JB2_Write_Data_S* write, JB2_Message_S* sink);
long JB2_MQ_Encoder_Add_Ref(JB2_MQ_Encoder_S* encoder);
// At the last reference: terminates the code (FF AC; only when a bit was
// coded), flushes and frees. Returns the first failure of the encoder's life.
long JB2_MQ_Encoder_Delete(JB2_MQ_Encoder_S** encoder, JB2_Memory_S* memory);

// Out of line: emits the waiting byte (used by renormalisation).
void JB2_MQ_Encoder_Byte_Out(JB2_MQ_Encoder_S* e);

// REQUIRES: context < contextCount. Returns 0, or -12 once a write failed.
inline long JB2_MQ_Encoder_Store_Bit(JB2_MQ_Encoder_S* e, uint64_t context, int bit) {
    unsigned char& index = e->contexts[context];
    const JB2_MQ_State_S& s = e->states[index];
    const uint32_t qe = s.qe;
    ++e->bitsCoded;
    e->a -= qe;
    if (bit == s.mps) {
        if (e->a & 0x8000) {
            e->c += qe;
            return e->status;
        }
        if (e->a < qe)
            e->a = qe;
        else
            e->c += qe;
        index = s.nextMps;
    } else {
        if (e->a < qe)
            e->c += qe;
        else
            e->a = qe;
        index = s.nextLps;
    }
    do {
        e->a <<= 1;
        e->c <<= 1;
        if (--e->ct == 0) JB2_MQ_Encoder_Byte_Out(e);
    } while ((e->a & 0x8000) == 0);
    return e->status;
}

// IAx: the out-of-band value is magnitude 0 with sign 1.
long JB2_MQ_Encoder_Integer(JB2_MQ_Encoder_S* encoder, uint64_t base, uint64_t magnitude, int sign);
long JB2_MQ_Encoder_Integer_IAID(JB2_MQ_Encoder_S* encoder, uint64_t value, unsigned codeLength);
