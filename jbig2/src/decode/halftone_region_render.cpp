// Halftone region renderer: decode at once, then draw the visible rows.
#include "decode/halftone_region_render.h"

#include <algorithm>
#include <cstring>

#include "segments/region_fields.h"
#include "support/row_ops.h"

namespace {

// Draws a halftone region onto a page bitmap by one of two routes. The segment's render call first
// tries renderStraight, which puts the patterns on the page itself when the operators allow it.
// Otherwise it makes a renderer, whose decoder holds the decoded region, combines that with the
// page and deletes it again. Both routes read the placement through the same helper, and a drawn
// flag tells the caller whether the straight route has dealt with the region.
long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// The decoder is stored in the renderer before it decodes, so after a failed decode
// JB2_Render_Halftone_Region_Delete still finds it there and releases it.
long createDecoder(JB2_Render_Halftone_Region_S* r, const JB2_Render_Context_S* context,
                   JB2_Segment_S* s) {
    long status = JB2_Decoder_Halftone_Region_New(&r->decoder, context->memory, s, context->sink);
    if (status == JB2_OK) status = JB2_Decoder_Halftone_Region_Decode(r->decoder, context);
    return status;
}

// The patterns combined onto the visible part of the region on the page.
long drawOnPage(const JB2_Render_Context_S* context, JB2_Decoder_Halftone_Region_S* d,
                const JB2_Render_Region_S& placement, unsigned char* page, uint64_t pageWidth,
                uint64_t pageHeight) {
    const uint64_t x = placement.x, y = placement.y;
    JB2_Halftone_Target_S target = {page, (pageWidth + 7) / 8, x, 0, 0, -1};
    // On a page 100 pixels wide, a region 30 wide at x = 90 gets a visible width of 10. A corner
    // off the page keeps both visible sizes at 0; without this test the unsigned subtractions
    // below would wrap round to huge values.
    if (x < pageWidth && y < pageHeight) {
        target.bits = page + y * target.stride;
        target.visibleWidth = std::min<uint64_t>(d->width, pageWidth - x);
        target.visibleHeight = std::min<uint64_t>(d->height, pageHeight - y);
    }
    // Under replace the old page pixels must not show through, so the visible part starts from the
    // default pixel; otherwise the patterns combine with what the page holds.
    if (placement.op >= JB2_COMBINE_REPLACE) target.fill = d->defaultPixel;
    // Off the page the region is still decoded, so that it fails as it would otherwise.
    return JB2_Decoder_Halftone_Region_Decode_Onto(d, context, &target);
}

// Success with *drawn still 0 means the page is untouched and the caller has to take the bitmap
// route. Once *drawn is 1 the status is final: patterns may already be on the page, and a second
// pass could combine them twice.
long renderStraight(const JB2_Render_Context_S* context, JB2_Segment_S* s, unsigned char* page,
                    uint64_t pageWidth, uint64_t pageHeight, unsigned char defaultOperator,
                    int* drawn) {
    *drawn = 0;
    JB2_Render_Region_S placement{};
    long status = JB2_Render_Region_Read_Placement(&placement, s, defaultOperator, context->sink);
    if (status != JB2_OK) return status;
    unsigned char flags = 0;
    if (JB2_Segment_Halftone_Region_Get_Flags(s, &flags) != JB2_OK) return JB2_OK;
    // Flag bits 4 to 6 hold the operator between patterns and bit 7 the default pixel: 0x90 gives
    // operator 1 and default pixel 1.
    auto combination = static_cast<unsigned char>((flags >> 4) & 7);
    auto defaultPixel = static_cast<unsigned char>(flags >> 7);
    if (!JB2_Halftone_Region_Draws_On_Page(placement.op, combination, defaultPixel)) return JB2_OK;
    *drawn = 1;
    JB2_Decoder_Halftone_Region_S* d = nullptr;
    status = JB2_Decoder_Halftone_Region_New(&d, context->memory, s, context->sink);
    if (status != JB2_OK) return status;
    status = drawOnPage(context, d, placement, page, pageWidth, pageHeight);
    long released = JB2_Decoder_Halftone_Region_Delete(&d, context->memory);
    return status == JB2_OK ? released : status;
}

}  // namespace

int JB2_Halftone_Region_Draws_On_Page(unsigned char regionOperator,
                                      unsigned char combinationOperator,
                                      unsigned char defaultPixel) {
    if (regionOperator >= JB2_COMBINE_REPLACE) return 1;
    // Drawing straight drops the default pixel and the inner grouping, so both operators must
    // agree and the default must change nothing. Under XOR, page pixel 1 and two patterns of 1
    // give 1 by either route with default 0, but with default 1 the bitmap route gives 0.
    if (regionOperator != combinationOperator) return 0;
    // A default pixel that leaves the page alone under the shared operator.
    if (regionOperator == JB2_COMBINE_OR || regionOperator == JB2_COMBINE_XOR)
        return defaultPixel == 0;
    return regionOperator == JB2_COMBINE_AND && defaultPixel == 1;
}

long JB2_Render_Halftone_Region_New(JB2_Render_Halftone_Region_S** renderer,
                                    const JB2_Render_Context_S* context, JB2_Segment_S* s,
                                    unsigned char defaultOperator) {
    if (!renderer || !context || !s) return JB2_ERROR_INVALID_ARGUMENT;
    *renderer = nullptr;
    long status = JB2_Render_Region_Require_Supported(s, context->sink);
    if (status != JB2_OK) return status;
    auto* r = static_cast<JB2_Render_Halftone_Region_S*>(
        JB2_Memory_Alloc(context->memory, sizeof(JB2_Render_Halftone_Region_S)));
    if (!r)
        return fail(context->sink, "Unable to allocate halftone text region object!",
                    JB2_ERROR_OUT_OF_MEMORY);
    *r = JB2_Render_Halftone_Region_S{};
    status = createDecoder(r, context, s);
    if (status == JB2_OK)
        status = JB2_Render_Region_Read_Placement(&r->placement, s, defaultOperator, context->sink);
    // The decoder has checked the width against the line bound.
    if (status == JB2_OK)
        status = JB2_Render_Region_New_Row_Buffer(
            context->memory, r->placement.width, &r->row,
            "Unable to allocate line buffer of halftone region rendering!", context->sink);
    // The renderer was zeroed before anything was stored in it, so Delete can tell which parts
    // exist after a half-finished set-up. The caller's pointer stays null and gets the status of
    // the failed step, not of the clean-up.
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
                                            JB2_Render_Region_Row_Buffer_Bytes(r->placement.width));
}

long JB2_Render_Halftone_Region_Delete(JB2_Render_Halftone_Region_S** renderer,
                                       JB2_Memory_S* memory) {
    if (!renderer || !*renderer) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Render_Halftone_Region_S* r = *renderer;
    long status = JB2_OK;
    // The decoder is null when set-up failed before making one. It is released first, while r is
    // still valid.
    if (r->decoder) status = JB2_Decoder_Halftone_Region_Delete(&r->decoder, memory);
    return JB2_Render_Region_Release(memory, &r->row, renderer, status);
}

long JB2_Segment_Halftone_Region_Render(JB2_Segment_S* s, const JB2_Render_Context_S* context,
                                        unsigned char* page, uint64_t pageWidth,
                                        uint64_t pageHeight, unsigned char defaultOperator) {
    if (!s || !JB2_Segment_Type_Is_Halftone_Region(s->type) || !context || !page)
        return JB2_ERROR_INVALID_ARGUMENT;
    // Support is checked before either route, so an unsupported region leaves the page untouched
    // and returns without the closing error report.
    int supported = 0;
    long status = JB2_Segment_Region_Check_Supported(s, &supported, context->sink);
    int drawn = 0;
    if (status == JB2_OK && !supported) status = JB2_ERROR_NOT_SUPPORTED;
    if (status == JB2_OK)
        status = renderStraight(context, s, page, pageWidth, pageHeight, defaultOperator, &drawn);
    JB2_Render_Halftone_Region_S* r = nullptr;
    if (status == JB2_OK && !drawn) {
        status = JB2_Render_Halftone_Region_New(&r, context, s, defaultOperator);
        if (status == JB2_OK)
            status = JB2_Render_Halftone_Region_On_Page(r, page, pageWidth, pageHeight);
    }
    if (r) {
        // A release failure is returned only if the drawing itself succeeded.
        long released = JB2_Render_Halftone_Region_Delete(&r, context->memory);
        if (status == JB2_OK) status = released;
    }
    // Regions the decoder does not render are the caller's to judge.
    if (status != JB2_OK && status != JB2_ERROR_NOT_SUPPORTED)
        JB2_REPORT_ERROR(context->sink, "Failure rendering halftone regions to page buffer!");
    return status;
}
