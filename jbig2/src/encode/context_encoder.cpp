/*
 * Codes a bitmap row by row with the arithmetic (MQ) coder, choosing for each pixel an adaptive
 * context formed from already coded neighbours. A row is first placed in the context buffer, then
 * optionally compared with the row above for typical prediction, and its pixels are coded only if
 * that did not settle the row. The MQ encoder is either created here or shared with the caller
 * through an added reference. Rows have to arrive top to bottom, and no more than the height given
 * at creation are taken.
 */
#include <cstring>

#include "encode/region_encoders.h"

namespace {

// Common part of both constructors: makes the object and its context buffer but leaves the MQ
// encoder unset. Once the arguments pass, the caller's pointer is null until everything here has
// succeeded.
long allocate(JB2_Context_Encoder_S** encoder, JB2_Memory_S* memory, uint64_t width,
              uint64_t height, unsigned tmpl, JB2_Message_S* sink) {
    if (!encoder || width == 0 || height == 0 || tmpl > 3) return JB2_ERROR_INVALID_ARGUMENT;
    *encoder = nullptr;
    auto* e = static_cast<JB2_Context_Encoder_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Context_Encoder_S)));
    if (!e) {
        JB2_REPORT_ERROR(sink, "Unable to allocate MQ context encoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *e = JB2_Context_Encoder_S{};
    long status =
        JB2_Context_Buffer_New(&e->buffer, memory, width, height, tmpl, 1, nullptr, nullptr, sink);
    if (status != JB2_OK) {
        JB2_Memory_Release(memory, &e);
        return status;
    }
    e->width = width;
    e->height = height;
    *encoder = e;
    return JB2_OK;
}

// Pixels are packed with the leftmost in the high bit: x = 10 reads byte 1 and shifts it right by
// 5.
inline int pixel(const unsigned char* line, uint64_t x) {
    return (line[x >> 3] >> (7 - (x & 7))) & 1;
}

// The row just set equals the one above (all white above the first row).
bool sameAsAbove(JB2_Context_Buffer_S* b) {
    const unsigned char* here = JB2_Context_Buffer_Get_Current_Image_Line(b);
    // Nothing lies above the first row, so it is compared with white, which is a row of zero
    // bytes.
    if (b->lineIndex == 0) {
        for (uint64_t i = 0; i < b->byteWidth; ++i)
            if (here[i]) return false;
        return true;
    }
    return std::memcmp(here, JB2_Context_Buffer_Get_Previous_Image_Line(b), b->byteWidth) == 0;
}

// The context of the nominal templates is three fields, one per row (this
// row's last `kHere` pixels, then `kAbove` and `kTwoAbove` pixels of the rows
// above): one pixel to the right, each field shifts up by one and takes the
// pixel `lead` columns right of the one just coded. The first context is
// read whole; pixels right of the row are white in the buffer's margin.
template <unsigned kHere, unsigned kAbove, int kLeadAbove, unsigned kTwoAbove, int kLeadTwoAbove>
void codeRowRolling(JB2_Context_Encoder_S* e) {
    // Mask that clears the lowest bit of each field, where the new pixel goes, and the bit a field
    // would push into its neighbour. For fields of 4, 7 and 5 pixels it is 0x000E | 0x07E0 |
    // 0xF000 = 0xF7EE, so bits 0, 4, 11 and everything from bit 16 up are dropped after the shift.
    constexpr unsigned long kKeep = ((1ul << kHere) - 2) | ((1ul << kAbove) - 2) << kHere |
                                    (kTwoAbove ? ((1ul << kTwoAbove) - 2) << (kHere + kAbove) : 0);
    JB2_Context_Buffer_S* b = e->buffer;
    const unsigned char* here = b->current;
    const unsigned char* above = b->previous;
    const unsigned char* twoAbove = b->secondPrevious;
    JB2_MQ_Encoder_S* mq = e->mq;
    unsigned long ctx = JB2_Context_Buffer_Get_Nominal_Ctx(b, 0);
    const int64_t width = static_cast<int64_t>(e->width);
    for (int64_t x = 0; x < width; ++x) {
        const int bit = JB2_Line_Pixel(here, x);
        JB2_MQ_Encoder_Store_Bit(mq, kJB2ContextGeneric + ctx, bit);
        // Prepares the context of x + 1. With seven pixels above, the context of x covers columns
        // x - 3 to x + 3, so the next one needs column x + 4, hence a lead of 4.
        ctx = ((ctx << 1) & kKeep) | static_cast<unsigned long>(bit) |
              static_cast<unsigned long>(JB2_Line_Pixel(above, x + kLeadAbove)) << kHere;
        // Template 3 looks at one row above only; its zero-sized third field drops out at compile
        // time.
        if constexpr (kTwoAbove != 0)
            ctx |= static_cast<unsigned long>(JB2_Line_Pixel(twoAbove, x + kLeadTwoAbove))
                   << (kHere + kAbove);
    }
}

void codeRow(JB2_Context_Encoder_S* e) {
    JB2_Context_Buffer_S* b = e->buffer;
    // The rolling update relies on each field being a contiguous run of pixels, which holds only
    // for the nominal template positions. Otherwise the context is gathered afresh for every
    // pixel.
    if (b->nominal) {
        switch (b->tmpl) {
            case 0:
                return codeRowRolling<4, 7, 4, 5, 3>(e);
            case 1:
                return codeRowRolling<3, 6, 4, 4, 3>(e);
            case 2:
                return codeRowRolling<2, 5, 3, 3, 2>(e);
            default:
                return codeRowRolling<4, 6, 3, 0, 0>(e);
        }
    }
    const unsigned char* line = JB2_Context_Buffer_Get_Current_Image_Line(b);
    for (uint64_t x = 0; x < e->width; ++x) {
        JB2_MQ_Encoder_Store_Bit(e->mq, kJB2ContextGeneric + JB2_Context_Buffer_Get_Ctx(b, x),
                                 pixel(line, x));
    }
}

}  // namespace

long JB2_Context_Encoder_New(JB2_Context_Encoder_S** encoder, JB2_Memory_S* memory, uint64_t width,
                             uint64_t height, unsigned tmpl, uint64_t outputOffset,
                             JB2_Write_Data_S* write, JB2_Message_S* sink) {
    if (!write) return JB2_ERROR_INVALID_ARGUMENT;
    long status = allocate(encoder, memory, width, height, tmpl, sink);
    if (status != JB2_OK) return status;
    status =
        JB2_MQ_Encoder_New(&(*encoder)->mq, memory, kJB2ContextCount, outputOffset, write, sink);
    // The deletion copes with an MQ encoder that was never set, and it also clears the caller's
    // pointer.
    if (status != JB2_OK) JB2_Context_Encoder_Delete(encoder, memory);
    return status;
}

long JB2_Context_Encoder_New_Using_Existing_MQ(JB2_Context_Encoder_S** encoder,
                                               JB2_Memory_S* memory, uint64_t width,
                                               uint64_t height, unsigned tmpl, JB2_MQ_Encoder_S* mq,
                                               JB2_Message_S* sink) {
    // A shared coder must have room for the full set of contexts, since the generic ones are
    // addressed at a fixed offset within it.
    if (!mq || mq->contextCount < kJB2ContextCount) return JB2_ERROR_INVALID_ARGUMENT;
    long status = allocate(encoder, memory, width, height, tmpl, sink);
    if (status != JB2_OK) return status;
    // The added reference balances the MQ deletion done when this encoder is deleted, so the
    // caller keeps its own.
    JB2_MQ_Encoder_Add_Ref(mq);
    (*encoder)->mq = mq;
    return JB2_OK;
}

long JB2_Context_Encoder_Set_Typical_Prediction(JB2_Context_Encoder_S* encoder, int on) {
    // With prediction on, every row begins with an extra coded bit. Switching between rows would
    // leave a decoder unable to tell which rows carry it.
    if (!encoder || encoder->rowsCoded > 0) return JB2_ERROR_INVALID_ARGUMENT;
    encoder->typicalPrediction = on ? 1 : 0;
    return JB2_OK;
}

long JB2_Context_Encoder_Add_Line(JB2_Context_Encoder_S* e, const unsigned char* row) {
    if (!e || !row || e->rowsCoded >= e->height) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Context_Buffer_Set_Line(e->buffer, row);
    bool skip = false;
    if (e->typicalPrediction) {
        int ltp = sameAsAbove(e->buffer) ? 1 : 0;
        // What is coded is whether the "same as above" state changed, not the state itself.
        // Starting from 0, rows that are same, same, different have states 1, 1, 0 and code 1, 0,
        // 1.
        JB2_MQ_Encoder_Store_Bit(e->mq,
                                 kJB2ContextGeneric + JB2_Context_Buffer_Get_SLTP_Ctx(e->buffer),
                                 ltp != e->lastLtp);
        e->lastLtp = ltp;
        skip = ltp != 0;
    }
    // A row equal to the one above costs just the bit already stored; a decoder copies the
    // previous row.
    if (!skip) codeRow(e);
    // The buffer advances for skipped rows too, as they serve as context for the rows below. After
    // the last row there is nothing to advance to.
    if (++e->rowsCoded < e->height) JB2_Context_Buffer_Next_Line(e->buffer);
    return e->mq->status;
}

long JB2_Context_Encoder_Delete(JB2_Context_Encoder_S** encoder, JB2_Memory_S* memory) {
    if (!encoder || !*encoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Context_Encoder_S* e = *encoder;
    *encoder = nullptr;
    // All parts are released even if one fails, and the earliest failure is returned.
    long status = e->mq ? JB2_MQ_Encoder_Delete(&e->mq, memory) : JB2_OK;
    long s = JB2_Context_Buffer_Delete(&e->buffer, memory);
    if (status == JB2_OK) status = s;
    s = JB2_Memory_Release(memory, &e);
    return status == JB2_OK ? s : status;
}
