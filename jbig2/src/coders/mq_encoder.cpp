/*
 * Turns binary decisions into MQ code bytes and sends them through a buffer to a positional
 * writer. The integer procedures split a value into bits and hand them, with a context index, to
 * JB2_MQ_Encoder_Store_Bit, which calls JB2_MQ_Encoder_Byte_Out when enough shifts have gathered.
 * One byte is held back in b so that a late carry can still reach it. The last delete has to
 * follow all coding, because only then are the remaining code bits and the partly filled buffer
 * written.
 */
#include "coders/mq_encoder.h"

#include <cstring>

namespace {

void outputByte(JB2_MQ_Encoder_S* e) {
    // The first call drops b, which is still the zero set at creation and holds no code bits.
    if (!e->started) {
        e->started = 1;
        return;
    }
    e->buffer[e->fill++] = static_cast<unsigned char>(e->b);
    if (e->fill < e->capacity) return;
    if (JB2_Write_Data_Array(e->write, e->buffer, e->offset, e->fill) != e->fill &&
        e->status == JB2_OK) {
        e->status = JB2_ERROR_SHORT_WRITE;
    }
    e->offset += e->fill;
    // Emptied even after a failed write, so the next byte still has room; the failure survives in
    // status.
    e->fill = 0;
}

long flush(JB2_MQ_Encoder_S* e) {
    if (e->fill == 0) return e->status;
    if (JB2_Write_Data_Array(e->write, e->buffer, e->offset, e->fill) != e->fill &&
        e->status == JB2_OK) {
        e->status = JB2_ERROR_SHORT_WRITE;
    }
    e->offset += e->fill;
    e->fill = 0;
    return e->status;
}

void terminate(JB2_MQ_Encoder_S* e) {
    uint32_t t = e->c + e->a;
    e->c |= 0xFFFF;
    // Picks a value inside the final interval that ends in many one bits. With c = 0x12345 and a =
    // 0x9000, t is 0x1B345; filling gives 0x1FFFF, which is too high, so c becomes 0x17FFF.
    if (e->c >= t) e->c -= 0x8000;
    e->c <<= e->ct;
    JB2_MQ_Encoder_Byte_Out(e);
    e->c <<= e->ct;
    JB2_MQ_Encoder_Byte_Out(e);
    // A waiting 0xFF already serves as the first marker byte, so it is not written twice.
    if (e->b != 0xFF) {
        outputByte(e);
        e->b = 0xFF;
    }
    outputByte(e);
    e->b = 0xAC;
    outputByte(e);
}

long release(JB2_MQ_Encoder_S* e, JB2_Memory_S* memory) {
    long status = JB2_OK;
    if (e->contexts) status = JB2_Memory_Release(memory, &e->contexts);
    if (e->buffer) {
        long s = JB2_Memory_Release(memory, &e->buffer);
        if (status == JB2_OK) status = s;
    }
    // Still null when creation failed early, so the caller's writer loses no reference it was
    // never charged for.
    if (e->write) JB2_Write_Data_Delete(&e->write, memory);
    long s = JB2_Memory_Release(memory, &e);
    return status == JB2_OK ? s : status;
}

}  // namespace

void JB2_MQ_Encoder_Byte_Out(JB2_MQ_Encoder_S* e) {
    // Nothing may be added to a waiting 0xFF, as it would overflow. The next byte takes only 7
    // fresh bits, and a carry in bit 27 lands in its top bit.
    if (e->b == 0xFF) {
        outputByte(e);
        e->b = e->c >> 20;
        e->c &= 0xFFFFF;
        e->ct = 7;
    } else if (e->c < 0x8000000) {
        outputByte(e);
        e->b = e->c >> 19;
        e->c &= 0x7FFFF;
        e->ct = 8;
    } else {
        // Bit 27 of c is a carry into the waiting byte, which must be added before that byte
        // leaves for the buffer.
        ++e->b;
        outputByte(e);
        if (e->b == 0xFF) {
            e->c &= 0x7FFFFFF;
            e->b = e->c >> 20;
            e->c &= 0xFFFFF;
            e->ct = 7;
        } else {
            e->b = e->c >> 19;
            e->c &= 0x7FFFF;
            e->ct = 8;
        }
    }
}

long JB2_MQ_Encoder_New(JB2_MQ_Encoder_S** encoder, JB2_Memory_S* memory, uint64_t contextCount,
                        uint64_t outputOffset, JB2_Write_Data_S* write, JB2_Message_S* sink) {
    if (!encoder || contextCount == 0 || !write) return JB2_ERROR_INVALID_ARGUMENT;
    *encoder = nullptr;
    auto* e = static_cast<JB2_MQ_Encoder_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_MQ_Encoder_S)));
    if (!e) {
        JB2_REPORT_ERROR(sink, "Unable to allocate MQ encoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *e = JB2_MQ_Encoder_S{};
    if (JB2_MQ_State_Build_Look_Up_Table(e->states) != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Unable to create MQ states table!");
        release(e, memory);
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    e->contexts = JB2_Memory_New_Array<unsigned char>(memory, contextCount);
    if (!e->contexts) {
        JB2_REPORT_ERROR(sink, "Unable to create MQ context states array!");
        release(e, memory);
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // Index 0 is the first state record: Qe 0x5601 with 0 as the more probable symbol.
    std::memset(e->contexts, 0, contextCount);
    e->buffer = JB2_Memory_New_Array<unsigned char>(memory, kJB2MQEncoderBufferSize);
    if (!e->buffer) {
        JB2_REPORT_ERROR(sink, "Unable to create MQ buffer!");
        release(e, memory);
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    JB2_Write_Data_Add_Ref(write);
    e->write = write;
    e->a = 0x8000;
    // The first byte is due after 12 shifts; later ones follow after 7 or 8.
    e->ct = 12;
    e->contextCount = contextCount;
    e->capacity = kJB2MQEncoderBufferSize;
    e->offset = outputOffset;
    e->refCount = 1;
    *encoder = e;
    return JB2_OK;
}

long JB2_MQ_Encoder_Add_Ref(JB2_MQ_Encoder_S* encoder) {
    if (!encoder) return JB2_ERROR_INVALID_ARGUMENT;
    ++encoder->refCount;
    return JB2_OK;
}

long JB2_MQ_Encoder_Delete(JB2_MQ_Encoder_S** encoder, JB2_Memory_S* memory) {
    if (!encoder || !*encoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_MQ_Encoder_S* e = *encoder;
    *encoder = nullptr;
    if (--e->refCount > 0) return JB2_OK;
    // Order matters: terminating adds bytes to the buffer, flushing writes them, and only then may
    // the buffer be freed.
    if (e->bitsCoded > 0) terminate(e);
    long status = flush(e);
    long released = release(e, memory);
    return status == JB2_OK ? released : status;
}

long JB2_MQ_Encoder_Integer(JB2_MQ_Encoder_S* e, uint64_t base, uint64_t magnitude, int sign) {
    if (!e || base + 512 > e->contextCount) return JB2_ERROR_INVALID_ARGUMENT;
    static const unsigned kBits[6] = {2, 4, 6, 8, 12, 32};
    static const uint64_t kLow[6] = {0, 4, 20, 84, 340, 4436};
    // The widest range carries 32 value bits.
    if (magnitude >= kLow[5] && magnitude - kLow[5] > 0xFFFFFFFFull)
        return JB2_ERROR_INVALID_ARGUMENT;
    uint32_t prev = 1;
    // Codes one bit under the prefix of bits coded so far. The leading 1 marks the prefix length;
    // from 256 on, only the last eight bits are kept, so prev stays within 1 to 511 and fits the
    // 512 contexts checked above.
    auto code = [&](int bit) {
        JB2_MQ_Encoder_Store_Bit(e, base + prev, bit);
        prev = prev < 256 ? (prev << 1) | static_cast<uint32_t>(bit)
                          : (((prev << 1) | static_cast<uint32_t>(bit)) & 0xFF) | 0x100;
    };
    code(sign ? 1 : 0);
    unsigned range = 0;
    while (range < 5 && magnitude >= kLow[range + 1]) ++range;
    // Magnitude 25 falls in range 2 (20 to 83): the prefix is 1 1 0, then 25 - 20 = 5 follows in 6
    // bits as 000101. Range 5 is five ones with no closing zero.
    for (unsigned i = 0; i < range; ++i) code(1);
    if (range < 5) code(0);
    uint64_t rest = magnitude - kLow[range];
    for (unsigned i = kBits[range]; i-- > 0;) code(static_cast<int>((rest >> i) & 1));
    return e->status;
}

long JB2_MQ_Encoder_Integer_IAID(JB2_MQ_Encoder_S* e, uint64_t value, unsigned codeLength) {
    if (!e || codeLength > 31 ||
        kJB2ContextIAIDBase + (uint64_t{1} << codeLength) > e->contextCount)
        return JB2_ERROR_INVALID_ARGUMENT;
    // The leading 1 keeps prefixes of different lengths apart. Value 5 in 3 bits uses contexts 1,
    // 3 and 6 above the base to code 1, 0, 1.
    uint64_t prev = 1;
    for (unsigned i = codeLength; i-- > 0;) {
        int bit = static_cast<int>((value >> i) & 1);
        JB2_MQ_Encoder_Store_Bit(e, kJB2ContextIAIDBase + prev, bit);
        prev = (prev << 1) | static_cast<uint64_t>(bit);
    }
    return e->status;
}
