/*
 * Turns a byte stream into adaptive binary decisions, and those into signed integers and symbol
 * IDs. The inline decoders of the header do the interval arithmetic and come back here to
 * renormalise, which pulls in bytes whenever the bit count CT reaches zero. Setting a buffer
 * resets the registers and all counters but leaves the adapted contexts alone, so one decoder can
 * work through several streams. Once the data ends, filler is fed instead of failing at once;
 * callers learn that the stream was too short by asking whether the decoder is exhausted.
 */
#include "coders/mq_decoder.h"

namespace {

// C holds the code value's offset into the interval, so it stays below A on
// every stream an encoder writes; only a byte read can break that.
void checkInterval(const JB2_MQ_Decoder_S* d) {
    // Only counts the event; decoding continues with the registers as they are.
    if (d->c >= d->a && d->counts) [[unlikely]]
        ++d->counts->mqOutsideInterval;
}

// Adds the same bits as an ordinary 0xFF byte would. The first feed alone fixes how many further
// decisions are acceptable: with bitmapEnd 1000 and 400 decisions taken, 600 are still owed, so
// the allowance is 2^20 + 600. Later feeds only raise overrun, and a bitmap announced after the
// first one no longer changes the allowance.
void feedPastEnd(JB2_MQ_Decoder_S* d) {
    d->c += 0xFF00;
    d->ct = 8;
    if (d->overrun++ == 0) {
        d->decisionsAtEnd = d->decisions;
        const uint64_t left = d->bitmapEnd > d->decisions ? d->bitmapEnd - d->decisions : 0;
        d->pastEndAllowed =
            kJB2MQSpareDecisionsPastEnd +
            (left < kJB2MQMaxBitmapDecisionsPastEnd ? left : kJB2MQMaxBitmapDecisionsPastEnd);
    }
    checkInterval(d);
}

// BYTEIN. Past the last byte, and at a marker, 0xFF00 is fed without advancing.
void byteIn(JB2_MQ_Decoder_S* d) {
    uint64_t next = d->position + 1;
    if (next >= d->length) {
        feedPastEnd(d);
        return;
    }
    // After 0xFF a byte up to 0x8F carries only seven new bits, hence the shift by 9 and a CT of
    // 7. A larger byte is a marker: position stays on the 0xFF, so every later call ends up here
    // and feeds again.
    if (d->data[d->position] == 0xFF) {
        if (d->data[next] > 0x8F) {
            feedPastEnd(d);
        } else {
            d->position = next;
            d->c += static_cast<uint32_t>(d->data[next]) << 9;
            d->ct = 7;
            checkInterval(d);
        }
        return;
    }
    d->position = next;
    d->c += static_cast<uint32_t>(d->data[next]) << 8;
    d->ct = 8;
    checkInterval(d);
}

// Shifts as many places at once as A needs, or as CT allows before the next
// byte; the same as shifting one place at a time.
void renormalise(JB2_MQ_Decoder_S* d) {
    do {
        if (d->ct == 0) byteIn(d);
        // A must not be zero, as __builtin_clz is undefined there. With A = 0x10000000 and CT = 2,
        // three places are needed but two are shifted; the next pass reads a byte and shifts the
        // last one.
        long need = __builtin_clz(d->a);
        long shift = need < d->ct ? need : d->ct;
        d->a <<= shift;
        d->c <<= shift;
        d->ct -= shift;
    } while ((d->a & 0x80000000u) == 0);
}

void initDec(JB2_MQ_Decoder_S* d) {
    d->position = 0;
    d->overrun = 0;
    d->decisions = 0;
    d->decisionsAtEnd = 0;
    d->bitmapEnd = 0;
    d->pastEndAllowed = kJB2MQSpareDecisionsPastEnd;
    // Set first for the interval check; two bytes cannot reach it.
    d->a = 0x80000000u;
    d->c = static_cast<uint32_t>(d->data[0]) << 16;
    byteIn(d);
    // Seven of the bits just read are used up here, leaving CT at 1, or at 0 when the first byte
    // was 0xFF followed by a non-marker; the next renormalisation then starts with a read.
    d->c <<= 7;
    d->ct -= 7;
}

// Needs at least two bytes, which newDecoder checks beforehand.
long checkTerminator(const JB2_Render_Context_S* context, const unsigned char* data,
                     uint64_t length) {
    if (data[length - 2] == 0xFF && data[length - 1] == 0xAC) return JB2_OK;
    if (context->tolerance & JB2_TOLERATE_END_OF_FILE) {
        JB2_Message_Set(context->sink, JB2_MESSAGE_WARNING, "MQ stream should end with 0xff 0xac!");
        JB2_Message_Set(context->sink, JB2_MESSAGE_WARNING, "Attempting to decode anyway!");
        JB2_Message_Set(context->sink, JB2_MESSAGE_WARNING, "%s", "");
        return JB2_OK;
    }
    JB2_REPORT_ERROR(context->sink, "MQ stream should end with 0xff 0xac!");
    return JB2_ERROR_INVALID_DATA;
}

}  // namespace

namespace {

long newDecoder(JB2_MQ_Decoder_S** decoder, const JB2_Render_Context_S* context,
                uint64_t contextBase, uint64_t contextCount, uint64_t iaidBase,
                const unsigned char* data, uint64_t length, bool packed) {
    // The order matters: iaidBase is known not to be below contextBase before the unsigned
    // subtraction, which would otherwise wrap. When the arguments are refused, *decoder is left
    // untouched.
    if (!decoder || !context || contextCount == 0 || iaidBase < contextBase ||
        iaidBase - contextBase >= contextCount || !data) {
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    if (length < 2) {
        JB2_REPORT_ERROR(context->sink,
                         "Arithmetically coded data of %ld byte%s is too short: it needs at least "
                         "2!",
                         static_cast<long>(length), length == 1 ? "" : "s");
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    *decoder = nullptr;
    long status = checkTerminator(context, data, length);
    if (status != JB2_OK) return status;
    auto* d =
        static_cast<JB2_MQ_Decoder_S*>(JB2_Memory_Alloc(context->memory, sizeof(JB2_MQ_Decoder_S)));
    if (!d) {
        JB2_REPORT_ERROR(context->sink, "Unable to allocate MQ decoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // Exactly one of the two arrays gets allocated. With both null beforehand, one test below
    // detects the failure, and deletion can tell from packed which array to release.
    d->contexts = nullptr;
    d->packed = nullptr;
    d->counts = context->counts;
    if (packed)
        d->packed = JB2_Memory_New_Array<uint32_t>(context->memory, contextCount);
    else
        d->contexts = JB2_Memory_New_Array<unsigned char>(context->memory, contextCount);
    if (!d->contexts && !d->packed) {
        JB2_Memory_Release(context->memory, &d);
        JB2_REPORT_ERROR(context->sink, "Unable to create MQ context states array!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    d->contextBase = contextBase;
    d->contextCount = contextCount;
    d->refCount = 1;
    d->iaidBase = iaidBase;
    // The packed table is derived from the records, so they are built first. Setting the buffer
    // already reads data and may touch counts, which is why counts is assigned earlier; its
    // arguments were checked above, so its status needs no look.
    JB2_MQ_State_Build_Look_Up_Table(d->states);
    JB2_MQ_State_Build_Packed_Table(d->states, d->packedStates);
    JB2_MQ_State_Reset_Contexts(d);
    JB2_MQ_Decoder_Set_Buffer(d, data, length);
    *decoder = d;
    return JB2_OK;
}

}  // namespace

long JB2_MQ_Decoder_New(JB2_MQ_Decoder_S** decoder, const JB2_Render_Context_S* context,
                        uint64_t contextCount, uint64_t iaidBase, const unsigned char* data,
                        uint64_t length) {
    return newDecoder(decoder, context, 0, contextCount, iaidBase, data, length, false);
}

long JB2_MQ_Decoder_New_Generic(JB2_MQ_Decoder_S** decoder, const JB2_Render_Context_S* context,
                                const unsigned char* data, uint64_t length) {
    // IAID is not used there; its base only has to lie inside.
    return newDecoder(decoder, context, kJB2ContextGeneric, 0x10000, kJB2ContextGeneric, data,
                      length, true);
}

// Keeps the pointer without copying. Unlike creation, it accepts a single byte and does not look
// for the end marker. It also clears bitmapEnd, so a bitmap must be announced after this call.
long JB2_MQ_Decoder_Set_Buffer(JB2_MQ_Decoder_S* decoder, const unsigned char* data,
                               uint64_t length) {
    if (!decoder || !data || length == 0) return JB2_ERROR_INVALID_ARGUMENT;
    decoder->data = data;
    decoder->length = length;
    initDec(decoder);
    return JB2_OK;
}

void JB2_MQ_Decoder_Renormalise(JB2_MQ_Decoder_S* d) { renormalise(d); }

// Saturates instead of wrapping, so a huge count cannot yield an end that already lies behind.
void JB2_MQ_Decoder_Expect_Bitmap(JB2_MQ_Decoder_S* d, uint64_t decisions) {
    d->bitmapEnd = decisions > UINT64_MAX - d->decisions ? UINT64_MAX : d->decisions + decisions;
}

int JB2_MQ_Decoder_Get_Bit(JB2_MQ_Decoder_S* d, uint64_t context) {
    return JB2_MQ_Decoder_Decode(d, context);
}

long JB2_MQ_Decoder_Integer(JB2_MQ_Decoder_S* d, uint64_t contextBase, uint64_t* magnitude,
                            int* signBit) {
    if (!d || !magnitude || !signBit || contextBase % 512 != 0 || contextBase < d->contextBase ||
        contextBase - d->contextBase + 512 > d->contextCount) {
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    uint64_t prev = 1;
    auto bit = [&]() {
        int D = JB2_MQ_Decoder_Get_Bit(d, contextBase + prev);
        // prev is the context index within the 512 entries: a leading one followed by the bits so
        // far. From 256 on, only the latest eight bits are kept below a fixed 0x100, so it never
        // leaves 1 to 511; 0x1A5 followed by a 1 becomes 0x14B.
        prev = prev < 256 ? (prev << 1) | static_cast<uint64_t>(D)
                          : (((prev << 1) | static_cast<uint64_t>(D)) & 0xFF) | 0x100;
        return D;
    };
    int sign = bit();
    static const unsigned kValueBits[6] = {2, 4, 6, 8, 12, 32};
    // Each class starts where the previous one ends: two bits cover 0 to 3, the next four 4 to 19,
    // and so on. Prefix bits 1, 1, 0 select class 2, whose six bits holding 5 give 25. The last
    // class follows five ones, with no closing zero.
    static const uint64_t kAdded[6] = {0, 4, 20, 84, 340, 4436};
    unsigned cls = 0;
    while (cls < 5 && bit()) ++cls;
    uint64_t value = 0;
    for (unsigned i = 0; i < kValueBits[cls]; ++i)
        value = (value << 1) | static_cast<uint64_t>(bit());
    *magnitude = value + kAdded[cls];
    *signBit = sign;
    return JB2_OK;
}

long JB2_MQ_Decoder_Signed_Integer(JB2_MQ_Decoder_S* d, uint64_t contextBase, int64_t* value,
                                   int* oob) {
    uint64_t magnitude = 0;
    int sign = 0;
    long status = JB2_MQ_Decoder_Integer(d, contextBase, &magnitude, &sign);
    if (status != JB2_OK) return status;
    // Checked after the integer, since its own decisions may use up the allowance; value and oob
    // are then left unwritten.
    if (JB2_MQ_Decoder_Exhausted(d)) return JB2_ERROR_INVALID_DATA;
    *oob = sign && magnitude == 0;
    *value = sign ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return JB2_OK;
}

bool JB2_MQ_Decoder_IAID_Fits(const JB2_MQ_Decoder_S* d, unsigned codeLength) {
    // prev stays below 2^codeLength when used as an index, so that many entries are needed. With
    // contextBase 0, iaidBase 0x20000 and 0x40000 contexts, 17 bits just fit and 18 do not. The
    // limit of 32 also keeps the shift defined.
    return d && codeLength <= 32 &&
           d->iaidBase - d->contextBase + (uint64_t{1} << codeLength) <= d->contextCount;
}

long JB2_MQ_Decoder_Integer_IAID(JB2_MQ_Decoder_S* d, uint64_t* value, unsigned codeLength) {
    // Every context the procedure may touch must lie inside the array.
    if (!value || !JB2_MQ_Decoder_IAID_Fits(d, codeLength)) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t top = uint64_t{1} << codeLength;
    // The leading one keeps prefixes of different lengths in separate contexts and is subtracted
    // at the end: three bits 1, 0, 1 take prev through 3, 6 and 13, and 13 - 8 gives 5. A
    // codeLength of 0 yields 0 without a decision.
    uint64_t prev = 1;
    for (unsigned i = 0; i < codeLength; ++i) {
        prev = (prev << 1) | static_cast<uint64_t>(JB2_MQ_Decoder_Get_Bit(d, d->iaidBase + prev));
    }
    *value = prev - top;
    return JB2_OK;
}

bool JB2_MQ_Decoder_Exhausted(const JB2_MQ_Decoder_S* decoder) {
    // A feed comes at most every eight shifts and a decision shifts at most
    // sixteen places, so the decisions bound the feeds too.
    return decoder->overrun > 0 &&
           decoder->decisions - decoder->decisionsAtEnd > decoder->pastEndAllowed;
}

long JB2_MQ_Decoder_Add_Ref(JB2_MQ_Decoder_S* decoder) {
    if (!decoder) return JB2_ERROR_INVALID_ARGUMENT;
    // A plain increment, so owners on different threads must synchronise themselves.
    ++decoder->refCount;
    return JB2_OK;
}

// The caller's pointer is cleared even while other references remain; the last one frees the
// context array and then the decoder. Both releases are attempted, and the first failure is the
// one returned.
long JB2_MQ_Decoder_Delete(JB2_MQ_Decoder_S** decoder, JB2_Memory_S* memory) {
    if (!decoder || !*decoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_MQ_Decoder_S* d = *decoder;
    *decoder = nullptr;
    if (--d->refCount > 0) return JB2_OK;
    long status = d->packed ? JB2_Memory_Release(memory, &d->packed)
                            : JB2_Memory_Release(memory, &d->contexts);
    long released = JB2_Memory_Release(memory, &d);
    return status == JB2_OK ? released : status;
}
