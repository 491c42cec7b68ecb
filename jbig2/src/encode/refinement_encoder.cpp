/*
 * Codes a bitmap row by row as a refinement of a reference bitmap, over an MQ encoder that the
 * caller passes in. Two context sources, one over the rows being coded and one over the reference,
 * are ORed for each pixel to pick the context its bit is coded in. Both must stand on the same
 * row, so they move on together after a row.
 */
#include "encode/region_encoders.h"

namespace {

// Bit 7 of a byte is its leftmost pixel: x = 10 reads byte 1 and shifts by 5.
inline int pixel(const unsigned char* line, uint64_t x) {
    return (line[x >> 3] >> (7 - (x & 7))) & 1;
}

}  // namespace

long JB2_Context_Ref_Encoder_New_Using_Existing_MQ(
    JB2_Context_Ref_Encoder_S** encoder, JB2_Memory_S* memory, uint64_t width, uint64_t height,
    unsigned tmpl, uint64_t refWidth, uint64_t refHeight, uint64_t refByteWidth, int64_t dx,
    int64_t dy, const unsigned char* refBitmap, JB2_MQ_Encoder_S* mq, JB2_Message_S* sink) {
    // Contexts are addressed from kJB2ContextRefinement upwards, so an MQ encoder with fewer than
    // the full number of contexts is refused.
    if (!encoder || width == 0 || height == 0 || tmpl > 1 || !refBitmap || !mq ||
        mq->contextCount < kJB2ContextCount)
        return JB2_ERROR_INVALID_ARGUMENT;
    *encoder = nullptr;
    auto* e = static_cast<JB2_Context_Ref_Encoder_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Context_Ref_Encoder_S)));
    if (!e) {
        JB2_REPORT_ERROR(sink, "Unable to allocate MQ context reference encoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *e = JB2_Context_Ref_Encoder_S{};
    // The current-bitmap half uses the refinement template's own pixels.
    long status =
        JB2_Context_Buffer_New(&e->buffer, memory, width, height, tmpl, 1, nullptr, nullptr, sink);
    if (status == JB2_OK)
        status =
            JB2_Context_Ref_Buffer_New(&e->reference, memory, width, height, tmpl, 1, -1, -1,
                                       refWidth, refHeight, refByteWidth, dx, dy, refBitmap, sink);
    // Add_Line reads reference contexts before it moves the reference, so row 0 has to be set up
    // here.
    if (status == JB2_OK) status = JB2_Context_Ref_Buffer_Set_Line(e->reference, 0);
    if (status != JB2_OK) {
        // The count on mq is taken only after everything else has succeeded. With null here,
        // Delete leaves the caller's encoder alone.
        e->mq = nullptr;
        JB2_Context_Ref_Encoder_Delete(&e, memory);
        return status;
    }
    JB2_MQ_Encoder_Add_Ref(mq);
    e->mq = mq;
    e->width = width;
    e->height = height;
    *encoder = e;
    return JB2_OK;
}

long JB2_Context_Ref_Encoder_Add_Line(JB2_Context_Ref_Encoder_S* e, const unsigned char* row) {
    if (!e || !row || e->rowsCoded >= e->height) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Context_Buffer_Set_Line(e->buffer, row);
    const unsigned char* line = JB2_Context_Buffer_Get_Current_Image_Line(e->buffer);
    for (uint64_t x = 0; x < e->width; ++x) {
        unsigned long ctx = JB2_Context_Buffer_Get_Refined_Ctx(e->buffer, x) |
                            JB2_Context_Ref_Buffer_Get_Ctx(e->reference, x);
        JB2_MQ_Encoder_Store_Bit(e->mq, kJB2ContextRefinement + ctx, pixel(line, x));
    }
    // Neither source is moved past the last row.
    if (++e->rowsCoded < e->height) {
        JB2_Context_Buffer_Next_Line(e->buffer);
        JB2_Context_Ref_Buffer_Set_Line(e->reference, e->rowsCoded);
    }
    return e->mq->status;
}

long JB2_Context_Ref_Encoder_Delete(JB2_Context_Ref_Encoder_S** encoder, JB2_Memory_S* memory) {
    if (!encoder || !*encoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Context_Ref_Encoder_S* e = *encoder;
    *encoder = nullptr;
    // Later releases run even after a failure, and the first error is the one returned.
    long status = e->mq ? JB2_MQ_Encoder_Delete(&e->mq, memory) : JB2_OK;
    if (e->reference) {
        long s = JB2_Context_Ref_Buffer_Delete(&e->reference, memory);
        if (status == JB2_OK) status = s;
    }
    if (e->buffer) {
        long s = JB2_Context_Buffer_Delete(&e->buffer, memory);
        if (status == JB2_OK) status = s;
    }
    long s = JB2_Memory_Release(memory, &e);
    return status == JB2_OK ? s : status;
}
