// Halftone region renderer: decode at once, then draw the visible rows.
#include "decode/halftone_region_render.h"

#include <cstring>

#include "segments/region_fields.h"

namespace {

long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

long createDecoder(JB2_Render_Halftone_Region_S* r, const JB2_Render_Context_S* context,
                   JB2_Segment_S* s) {
    long status = JB2_Decoder_Halftone_Region_New(&r->decoder, context->memory, s, context->sink);
    if (status == JB2_OK) status = JB2_Decoder_Halftone_Region_Decode(r->decoder, context);
    return status;
}

}  // namespace

long JB2_Render_Halftone_Region_New(JB2_Render_Halftone_Region_S** renderer,
                                    const JB2_Render_Context_S* context, JB2_Segment_S* s,
                                    unsigned char defaultOperator) {
    if (!renderer || !context || !s) return JB2_ERROR_INVALID_ARGUMENT;
    *renderer = nullptr;
    int supported = 0;
    long status = JB2_Segment_Region_Check_Supported(s, &supported, context->sink);
    if (status != JB2_OK) return status;
    if (!supported) return JB2_ERROR_NOT_SUPPORTED;
    auto* r = static_cast<JB2_Render_Halftone_Region_S*>(
        JB2_Memory_Alloc(context->memory, sizeof(JB2_Render_Halftone_Region_S)));
    if (!r)
        return fail(context->sink, "Unable to allocate halftone text region object!",
                    JB2_ERROR_OUT_OF_MEMORY);
    *r = JB2_Render_Halftone_Region_S{};
    status = createDecoder(r, context, s);
    if (status == JB2_OK)
        status = JB2_Render_Region_Read_Placement(&r->placement, s, defaultOperator, context->sink);
    if (status == JB2_OK) {
        // The decoder has checked the width against the line bound.
        r->row = static_cast<unsigned char*>(
            JB2_Memory_Alloc(context->memory, (uint64_t{r->placement.width} + 7) / 8 + 4));
        if (!r->row)
            status =
                fail(context->sink, "Unable to allocate line buffer of halftone region rendering!",
                     JB2_ERROR_OUT_OF_MEMORY);
    }
    if (status != JB2_OK) {
        JB2_Render_Halftone_Region_Delete(&r, context->memory);
        return status;
    }
    *renderer = r;
    return JB2_OK;
}

long JB2_Render_Halftone_Region_On_Page(JB2_Render_Halftone_Region_S* r, unsigned char* page,
                                        uint64_t pageWidth, uint64_t pageHeight) {
    if (!r || !page) return JB2_ERROR_INVALID_ARGUMENT;
    auto line = [](void* decoder, uint64_t row) {
        return JB2_Decoder_Halftone_Region_Get_Line(
            static_cast<JB2_Decoder_Halftone_Region_S*>(decoder), row);
    };
    return JB2_Render_Region_Combine_Bitmap(&r->placement, page, pageWidth, pageHeight, line,
                                            r->decoder, r->row,
                                            (uint64_t{r->placement.width} + 7) / 8 + 4);
}

long JB2_Render_Halftone_Region_Delete(JB2_Render_Halftone_Region_S** renderer,
                                       JB2_Memory_S* memory) {
    if (!renderer || !*renderer) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Render_Halftone_Region_S* r = *renderer;
    long status = JB2_OK;
    if (r->decoder) status = JB2_Decoder_Halftone_Region_Delete(&r->decoder, memory);
    if (r->row) {
        long released = JB2_Memory_Release(memory, &r->row);
        if (status == JB2_OK) status = released;
    }
    long released = JB2_Memory_Release(memory, renderer);
    return status == JB2_OK ? released : status;
}

long JB2_Segment_Halftone_Region_Render(JB2_Segment_S* s, const JB2_Render_Context_S* context,
                                        unsigned char* page, uint64_t pageWidth,
                                        uint64_t pageHeight, unsigned char defaultOperator) {
    if (!s || !JB2_Segment_Type_Is_Halftone_Region(s->type) || !context || !page)
        return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Render_Halftone_Region_S* r = nullptr;
    long status = JB2_Render_Halftone_Region_New(&r, context, s, defaultOperator);
    if (status == JB2_OK)
        status = JB2_Render_Halftone_Region_On_Page(r, page, pageWidth, pageHeight);
    if (r) {
        long released = JB2_Render_Halftone_Region_Delete(&r, context->memory);
        if (status == JB2_OK) status = released;
    }
    // Regions the decoder does not render are the caller's to judge.
    if (status != JB2_OK && status != JB2_ERROR_NOT_SUPPORTED)
        JB2_REPORT_ERROR(context->sink, "Failure rendering halftone regions to page buffer!");
    return status;
}
