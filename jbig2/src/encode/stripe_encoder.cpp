/*
 * Collects the rows of a page in one packed buffer and keeps the settings and flags that the
 * coding stages consult. Rows are appended in order until stripeHeight, the count received,
 * reaches pageHeight, which is what marks the page as complete. Getters accept a null encoder and
 * answer 0 or null, while setters and Add_Line report an invalid argument.
 */
#include "encode/stripe_encoder.h"

#include <cmath>
#include <cstring>

long JB2_Stripe_Encoder_New(JB2_Stripe_Encoder_S** encoder, JB2_Memory_S* memory, uint64_t width,
                            uint64_t height, long lossless, uint64_t matchQuality,
                            JB2_Message_S* sink) {
    if (!encoder || width == 0 || height == 0 || lossless < 0 || lossless > 1 || matchQuality > 10)
        return JB2_ERROR_INVALID_ARGUMENT;
    *encoder = nullptr;
    // Eight pixels share a byte, rounded up: a width of 17 takes 3 bytes.
    uint64_t byteWidth = (width + 7) / 8;
    auto* e =
        static_cast<JB2_Stripe_Encoder_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Stripe_Encoder_S)));
    if (e) {
        *e = JB2_Stripe_Encoder_S{};
        // The division tests the product before it is formed, so a size that would wrap becomes a
        // null buffer and ends in the out-of-memory path below.
        e->buffer = height <= UINT64_MAX / byteWidth
                        ? JB2_Memory_New_Array<unsigned char>(memory, byteWidth * height)
                        : nullptr;
        e->scratch = JB2_Memory_New_Array<unsigned char>(memory, byteWidth + 2);
    }
    if (!e || !e->buffer || !e->scratch) {
        // The structure was zeroed first, so Delete can tell which of the two arrays exist.
        if (e) JB2_Stripe_Encoder_Delete(&e, memory);
        JB2_REPORT_ERROR(sink, "Unable to allocate stripe encoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    e->stripeWidth = width;
    e->pageHeight = height;
    // Both sides become doubles before the multiplication, which keeps the product from wrapping
    // as an integer. For 100 by 50, sqrt(5000) is about 70.71, times 0.6 is 42.4, stored as 42.
    e->scalingFactor = static_cast<uint64_t>(
        std::floor(0.6 * std::sqrt(static_cast<double>(width) * static_cast<double>(height))));
    e->byteWidth = byteWidth;
    e->lossless = lossless;
    e->matchQuality = matchQuality;
    *encoder = e;
    return JB2_OK;
}

long JB2_Stripe_Encoder_Delete(JB2_Stripe_Encoder_S** encoder, JB2_Memory_S* memory) {
    if (!encoder || !*encoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Stripe_Encoder_S* e = *encoder;
    *encoder = nullptr;
    long status = JB2_OK;
    if (e->buffer) status = JB2_Memory_Release(memory, &e->buffer);
    if (e->scratch) {
        long s = JB2_Memory_Release(memory, &e->scratch);
        if (status == JB2_OK) status = s;
    }
    long s = JB2_Memory_Release(memory, &e);
    return status == JB2_OK ? s : status;
}

long JB2_Stripe_Encoder_Add_Line(JB2_Stripe_Encoder_S* e, const unsigned char* row) {
    if (!e || !row || e->stripeHeight >= e->pageHeight) return JB2_ERROR_INVALID_ARGUMENT;
    // stripeHeight is also the index of the next free row. The row is copied, so the caller may
    // reuse its memory, but it must hold at least byteWidth bytes.
    std::memcpy(e->buffer + e->stripeHeight * e->byteWidth, row, e->byteWidth);
    ++e->stripeHeight;
    return JB2_OK;
}

// The pointer leads into the page buffer itself, so writes through it change the page, and it dies
// with the encoder.
unsigned char* JB2_Stripe_Encoder_Get_Line(JB2_Stripe_Encoder_S* e, uint64_t index) {
    if (!e || index >= e->stripeHeight) return nullptr;
    return e->buffer + index * e->byteWidth;
}

// Equality is enough because Add_Line refuses rows beyond pageHeight.
int JB2_Stripe_Encoder_Has_Enough_Lines(const JB2_Stripe_Encoder_S* e) {
    return e && e->stripeHeight == e->pageHeight;
}

int JB2_Stripe_Encoder_Last_Line(const JB2_Stripe_Encoder_S* e) {
    return JB2_Stripe_Encoder_Has_Enough_Lines(e);
}

uint64_t JB2_Stripe_Encoder_Get_Stripe_Height(const JB2_Stripe_Encoder_S* e) {
    return e ? e->stripeHeight : 0;
}

uint64_t JB2_Stripe_Encoder_Get_Stripe_Width(const JB2_Stripe_Encoder_S* e) {
    return e ? e->stripeWidth : 0;
}

uint64_t JB2_Stripe_Encoder_Get_Stripe_Fully_Encoded(const JB2_Stripe_Encoder_S* e) {
    return e ? e->fullyEncoded : 0;
}

// Only 0 and 1 are accepted here, whereas the generic region flag below is stored unchecked.
long JB2_Stripe_Encoder_Set_Stripe_Fully_Encoded(JB2_Stripe_Encoder_S* e, uint64_t value) {
    if (!e || value > 1) return JB2_ERROR_INVALID_ARGUMENT;
    e->fullyEncoded = value;
    return JB2_OK;
}

long JB2_Stripe_Encoder_Get_Lossless_Encoding_Flag(const JB2_Stripe_Encoder_S* e) {
    return e ? e->lossless : 0;
}

uint64_t JB2_Stripe_Encoder_Get_Match_Quality(const JB2_Stripe_Encoder_S* e) {
    return e ? e->matchQuality : 0;
}

uint64_t JB2_Stripe_Encoder_Get_Generic_Region_Flag(const JB2_Stripe_Encoder_S* e) {
    return e ? e->genericRegionFlag : 0;
}

long JB2_Stripe_Encoder_Set_Generic_Region_Flag(JB2_Stripe_Encoder_S* e, uint64_t value) {
    if (!e) return JB2_ERROR_INVALID_ARGUMENT;
    e->genericRegionFlag = value;
    return JB2_OK;
}

long JB2_Stripe_Encoder_Get_Scaling_Factor(const JB2_Stripe_Encoder_S* e, uint64_t* value) {
    if (!e || !value) return JB2_ERROR_INVALID_ARGUMENT;
    *value = e->scalingFactor;
    return JB2_OK;
}
