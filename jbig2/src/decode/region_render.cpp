// Generic region rendering: rows are decoded one at a time straight onto the
// page, and never below the page bottom.
#include "decode/region_render.h"

#include <algorithm>
#include <cstring>

#include "segments/region_fields.h"
#include "support/row_ops.h"

namespace {

// Hands the given status back, so a caller can report an error and return it in one statement. The
// text goes through "%s", so a percent sign in it is not read as a format.
long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

}  // namespace

// A failure of the check itself goes to the caller unchanged. JB2_ERROR_NOT_SUPPORTED from the
// last line means that the check ran and left supported at 0.
long JB2_Render_Region_Require_Supported(JB2_Segment_S* s, JB2_Message_S* sink) {
    int supported = 0;
    long status = JB2_Segment_Region_Check_Supported(s, &supported, sink);
    if (status != JB2_OK) return status;
    return supported ? JB2_OK : JB2_ERROR_NOT_SUPPORTED;
}

// A width of 17 asks for (17 + 7) / 8 + 4 = 7 bytes. On failure *row is null, which
// JB2_Render_Region_Release takes as nothing to free.
long JB2_Render_Region_New_Row_Buffer(JB2_Memory_S* memory, uint32_t width, unsigned char** row,
                                      const char* failure, JB2_Message_S* sink) {
    *row = static_cast<unsigned char*>(
        JB2_Memory_Alloc(memory, JB2_Render_Region_Row_Buffer_Bytes(width)));
    return *row ? JB2_OK : fail(sink, failure, JB2_ERROR_OUT_OF_MEMORY);
}

// Stops at the first field that cannot be read, so the renderer may be left partly filled.
// JB2_Render_Generic_Region_New deletes it in that case.
long JB2_Render_Region_Read_Placement(JB2_Render_Region_S* r, JB2_Segment_S* s,
                                      unsigned char defaultOperator, JB2_Message_S* sink) {
    unsigned char flags = 0;
    if (JB2_Segment_Region_Get_Flags(s, &flags) != JB2_OK)
        return fail(sink, "Error getting region segment flags!", JB2_ERROR_INVALID_DATA);
    // 128 selects the low three bits of the region's flags, and any other value replaces them. The
    // flags are read before this choice, so unreadable flags fail the call even when the caller
    // supplies the operator.
    r->op = defaultOperator == 128 ? static_cast<unsigned char>(flags & 7) : defaultOperator;
    if (JB2_Segment_Region_Get_X_Location(s, &r->x) != JB2_OK)
        return fail(sink, "Error getting region segment x location!", JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Region_Get_Y_Location(s, &r->y) != JB2_OK)
        return fail(sink, "Error getting region segment y location!", JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Region_Get_Height(s, &r->height) != JB2_OK)
        return fail(sink, "Error getting region segment height!", JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Region_Get_Width(s, &r->width) != JB2_OK)
        return fail(sink, "Error getting region segment width!", JB2_ERROR_INVALID_DATA);
    return JB2_OK;
}

// Clips columns only. The caller has to keep pageRow below the page height, as the loop bound in
// JB2_Render_Generic_Region_On_Page does.
long JB2_Render_Region_Combine_Row(const JB2_Render_Region_S* r, unsigned char* page,
                                   uint64_t pageWidth, uint64_t pageRow, unsigned char* row) {
    // A region that starts right of the page has no visible column. Leaving here also keeps right
    // - r->x from wrapping below zero.
    if (r->x >= pageWidth) return JB2_OK;
    // Widened to 64 bits before the addition, so a large x plus a large width cannot wrap. With x
    // 90, width 20 and a page 100 wide, right is cut from 110 to 100 and 10 pixels are combined.
    uint64_t right = uint64_t{r->x} + r->width;
    if (right > pageWidth) right = pageWidth;
    unsigned char* target = page + pageRow * ((pageWidth + 7) / 8);
    JB2_Render_Common_Combine_Bits(target, r->x, row, 0, right - r->x, r->op);
    return JB2_OK;
}

// *renderer is null until every step has succeeded, so after a failure the caller has nothing to
// delete.
long JB2_Render_Generic_Region_New(JB2_Render_Region_S** renderer,
                                   const JB2_Render_Context_S* context, JB2_Segment_S* s,
                                   unsigned char defaultOperator) {
    if (!renderer || !context || !s) return JB2_ERROR_INVALID_ARGUMENT;
    *renderer = nullptr;
    long status = JB2_Render_Region_Require_Supported(s, context->sink);
    if (status != JB2_OK) return status;
    auto* r = static_cast<JB2_Render_Region_S*>(
        JB2_Memory_Alloc(context->memory, sizeof(JB2_Render_Region_S)));
    if (!r)
        return fail(context->sink, "Unable to allocate render generic region object!",
                    JB2_ERROR_OUT_OF_MEMORY);
    *r = JB2_Render_Region_S{};
    status = JB2_Decoder_Generic_Region_New(&r->decoder, context, s);
    if (status == JB2_OK)
        status = JB2_Render_Region_Read_Placement(r, s, defaultOperator, context->sink);
    // The decoder has checked the width against the line bound.
    if (status == JB2_OK)
        status = JB2_Render_Region_New_Row_Buffer(
            context->memory, r->width, &r->row,
            "Unable to allocate line buffer of generic region rendering!", context->sink);
    // One exit for all three steps above. The object was zeroed first, so Delete can tell which
    // parts exist, and its own result is dropped to keep the first failure.
    if (status != JB2_OK) {
        JB2_Render_Generic_Region_Delete(&r, context->memory);
        return status;
    }
    *renderer = r;
    return JB2_OK;
}

// The decoder gets no row number, so the rows must be taken in order: the first line it yields
// lands on page row y.
long JB2_Render_Generic_Region_On_Page(JB2_Render_Region_S* r, unsigned char* page,
                                       uint64_t pageWidth, uint64_t pageHeight) {
    if (!r || !page) return JB2_ERROR_INVALID_ARGUMENT;
    if (r->x >= pageWidth) return JB2_OK;
    // With y 95, height 10 and a page of 100 rows, bottom becomes 100 and only five lines are
    // decoded. A region that starts below the page leaves the loop without a pass.
    uint64_t bottom = uint64_t{r->y} + r->height;
    if (bottom > pageHeight) bottom = pageHeight;
    uint64_t rowBytes = (uint64_t{r->width} + 7) / 8;
    for (uint64_t pageRow = r->y; pageRow < bottom; ++pageRow) {
        long status = JB2_Decoder_Generic_Region_Get_Line(r->decoder, r->row);
        if (status != JB2_OK) return status;
        // Clears exactly the 4 spare bytes behind the row, so whatever they hold after a line is
        // decoded does not reach the combining step.
        std::memset(r->row + rowBytes, 0, 4);
        status = JB2_Render_Region_Combine_Row(r, page, pageWidth, pageRow, r->row);
        if (status != JB2_OK) return status;
    }
    return JB2_OK;
}

// Clips like JB2_Render_Generic_Region_On_Page, but takes finished rows from the callback instead
// of decoding them.
long JB2_Render_Region_Combine_Bitmap(const JB2_Render_Region_S* p, unsigned char* page,
                                      uint64_t pageWidth, uint64_t pageHeight,
                                      JB2_Region_Line_Source line, void* source,
                                      unsigned char* scratch, uint64_t scratchBytes) {
    if (!p || !page || !line || !scratch) return JB2_ERROR_INVALID_ARGUMENT;
    if (p->x >= pageWidth) return JB2_OK;
    uint64_t bottom = uint64_t{p->y} + p->height;
    if (bottom > pageHeight) bottom = pageHeight;
    const uint64_t rowBytes = (uint64_t{p->width} + 7) / 8;
    if (scratchBytes <= rowBytes) return JB2_ERROR_INVALID_ARGUMENT;
    for (uint64_t pageRow = p->y; pageRow < bottom; ++pageRow) {
        // The callback counts from the region's top: with y 40, page row 42 asks for region row 2.
        // If it gives null, the rows before it are already on the page.
        const unsigned char* row = line(source, pageRow - p->y);
        if (!row) return JB2_ERROR_INVALID_ARGUMENT;
        // Combined straight from the region's row: nothing is shifted in place.
        uint64_t right = std::min<uint64_t>(uint64_t{p->x} + p->width, pageWidth);
        JB2_Render_Common_Combine_Bits(page + pageRow * ((pageWidth + 7) / 8), p->x, row, 0,
                                       right - p->x, p->op);
    }
    return JB2_OK;
}

// The decoder goes first because JB2_Render_Region_Release frees the object that holds its
// pointer. A failure there does not stop the rest from being released.
long JB2_Render_Generic_Region_Delete(JB2_Render_Region_S** renderer, JB2_Memory_S* memory) {
    if (!renderer || !*renderer) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Render_Region_S* r = *renderer;
    long status = JB2_OK;
    if (r->decoder) status = JB2_Decoder_Generic_Region_Delete(&r->decoder, memory);
    return JB2_Render_Region_Release(memory, &r->row, renderer, status);
}

long JB2_Segment_Generic_Region_Render(JB2_Segment_S* s, const JB2_Render_Context_S* context,
                                       unsigned char* page, uint64_t pageWidth, uint64_t pageHeight,
                                       unsigned char defaultOperator) {
    if (!s || !JB2_Segment_Type_Is_Generic_Region(s->type) || !context || !page)
        return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Render_Region_S* r = nullptr;
    long status = JB2_Render_Generic_Region_New(&r, context, s, defaultOperator);
    if (status != JB2_OK) return status;
    status = JB2_Render_Generic_Region_On_Page(r, page, pageWidth, pageHeight);
    // Runs whether or not rendering succeeded, since the renderer exists from here on. Its status
    // counts only when rendering itself returned JB2_OK.
    long released = JB2_Render_Generic_Region_Delete(&r, context->memory);
    return status == JB2_OK ? released : status;
}
