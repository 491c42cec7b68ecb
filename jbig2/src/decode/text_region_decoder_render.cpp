// Text region rendering: the region is decoded whole when the renderer is
// made, then its rows are combined onto the page, clipped to it.
#include <algorithm>
#include <cstring>

#include "decode/document_props.h"
#include "decode/text_region_decoder.h"
#include "segments/region_fields.h"
#include "support/row_ops.h"

namespace {

// Draws a text region segment onto a page in one call or through a renderer object.
// JB2_Segment_Text_Region_Render sends a region without instances to drawEmptyRegion, which needs
// no region bitmap; otherwise it bounds the region's size, makes a renderer, combines it and
// deletes it. Decoding happens entirely in JB2_Render_Text_Region_New, so drawing on the page just
// reads finished rows. The renderer owns the decoder and a scratch row, and both go when it is
// deleted.
long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Null properties and a zero setting both choose the default base; a nonzero setting chooses the
// alternate one.
uint64_t iaidBaseOf(const void* properties) {
    const auto* p = static_cast<const JB2_Props_Decompress_S*>(properties);
    return p && p->textRegionSetting ? kJB2ContextIAIDBaseAlternate : kJB2ContextIAIDBase;
}

// A region of no instances is its default pixel all over and is still
// combined onto the page, unless that pixel leaves the page as it is.
long drawEmptyRegion(JB2_Segment_S* s, const JB2_Render_Context_S* context, unsigned char* page,
                     uint64_t pageWidth, uint64_t pageHeight, unsigned char defaultOperator) {
    uint16_t flags = 0;
    long status = JB2_Segment_Text_Region_Get_Flags(s, &flags);
    if (status != JB2_OK) return status;
    // Bit 9 of the flags holds the default pixel, so flags of 0x0200 give 1.
    const unsigned defaultPixel = (flags >> 9) & 1u;
    JB2_Render_Region_S placement{};
    status = JB2_Render_Region_Read_Placement(&placement, s, defaultOperator, context->sink);
    if (status != JB2_OK) return status;
    // OR and XOR with 0, and AND and XNOR with 1, return the page bit they started from. With
    // another operator or pixel the rows have to be combined.
    const bool unchanged = ((placement.op == JB2_COMBINE_OR || placement.op == JB2_COMBINE_XOR) &&
                            defaultPixel == 0) ||
                           ((placement.op == JB2_COMBINE_AND || placement.op == JB2_COMBINE_XNOR) &&
                            defaultPixel == 1);
    if (unchanged || placement.x >= pageWidth || placement.y >= pageHeight) return JB2_OK;
    // Only the columns on the page are read from the row.
    const uint64_t rowBytes = (std::min<uint64_t>(placement.width, pageWidth) + 7) / 8 + 4;
    // Sized by the narrower of region and page plus 4 spare bytes: a region 1000 wide on a page
    // 100 wide takes 13 + 4 = 17 bytes.
    unsigned char* row = JB2_Memory_New_Array<unsigned char>(context->memory, rowBytes);
    if (!row)
        return fail(context->sink, "Unable to allocate line buffer of text region rendering!",
                    JB2_ERROR_OUT_OF_MEMORY);
    // The top is widened to 64 bits before the height is added, so a region reaching far down
    // cannot wrap round to a small bottom row.
    const uint64_t bottom =
        std::min<uint64_t>(uint64_t{placement.y} + placement.height, pageHeight);
    for (uint64_t y = placement.y; y < bottom && status == JB2_OK; ++y) {
        // The row is changed by the combination, so it is filled anew each time.
        std::memset(row, defaultPixel ? 0xFF : 0x00, rowBytes);
        status = JB2_Render_Region_Combine_Row(&placement, page, pageWidth, y, row);
    }
    // Runs after a failed combination too. The release status is returned just when drawing
    // succeeded, so the first failure is the one reported.
    long released = JB2_Memory_Release(context->memory, &row);
    return status == JB2_OK ? released : status;
}

}  // namespace

long JB2_Render_Text_Region_New(JB2_Render_Text_Region_S** renderer,
                                const JB2_Render_Context_S* context, JB2_Segment_S* s,
                                unsigned char defaultOperator, void* properties) {
    if (!renderer || !context || !s) return JB2_ERROR_INVALID_ARGUMENT;
    *renderer = nullptr;
    // Checked before anything is allocated, so a refusal here has nothing to clean up.
    long status = JB2_Render_Region_Require_Supported(s, context->sink);
    if (status != JB2_OK) return status;
    auto* r = static_cast<JB2_Render_Text_Region_S*>(
        JB2_Memory_Alloc(context->memory, sizeof(JB2_Render_Text_Region_S)));
    if (!r)
        return fail(context->sink, "Unable to allocate render text region object!",
                    JB2_ERROR_OUT_OF_MEMORY);
    *r = JB2_Render_Text_Region_S{};
    // The value-initialised renderer lets these steps fail at any point: pointers not yet set are
    // null, which the deletion below relies on.
    status = JB2_Decoder_Text_Region_New(&r->decoder, context, s, iaidBaseOf(properties));
    if (status == JB2_OK) status = JB2_Decoder_Text_Region_Decode(r->decoder, context, nullptr);
    if (status == JB2_OK)
        status = JB2_Render_Region_Read_Placement(&r->placement, s, defaultOperator, context->sink);
    if (status == JB2_OK) {
        // One scratch row of the decoder's stride, matching the stride passed along in
        // JB2_Render_Text_Region_On_Page. A region 100 wide has 13 + 4 = 17 bytes.
        r->placement.row = JB2_Memory_New_Array<unsigned char>(context->memory, r->decoder->stride);
        if (!r->placement.row)
            status = fail(context->sink, "Unable to allocate line buffer of text region rendering!",
                          JB2_ERROR_OUT_OF_MEMORY);
    }
    if (status != JB2_OK) {
        // Deletes whatever was built so far and keeps the original status; the caller's pointer
        // stays null.
        JB2_Render_Text_Region_Delete(&r, context->memory);
        return status;
    }
    *renderer = r;
    return JB2_OK;
}

long JB2_Render_Text_Region_On_Page(JB2_Render_Text_Region_S* r, unsigned char* page,
                                    uint64_t pageWidth, uint64_t pageHeight) {
    if (!r || !page || !r->decoder) return JB2_ERROR_INVALID_ARGUMENT;
    // Adapts the decoder's row getter to the untyped callback of the shared combining routine. It
    // captures nothing, so the decoder travels as the void pointer argument.
    auto line = [](void* decoder, uint64_t row) -> const unsigned char* {
        return JB2_Decoder_Text_Region_Get_Line(static_cast<JB2_Decoder_Text_Region_S*>(decoder),
                                                row);
    };
    return JB2_Render_Region_Combine_Bitmap(&r->placement, page, pageWidth, pageHeight, line,
                                            r->decoder, r->placement.row, r->decoder->stride);
}

long JB2_Render_Text_Region_Delete(JB2_Render_Text_Region_S** renderer, JB2_Memory_S* memory) {
    if (!renderer || !*renderer) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Render_Text_Region_S* r = *renderer;
    long status = JB2_OK;
    // A failure here does not stop the deletion: its status is passed on to the release of the row
    // and of the renderer itself. The decoder may be null after a failed construction.
    if (r->decoder) status = JB2_Decoder_Text_Region_Delete(&r->decoder, memory);
    return JB2_Render_Region_Release(memory, &r->placement.row, renderer, status);
}

long JB2_Segment_Text_Region_Render(JB2_Segment_S* s, const JB2_Render_Context_S* context,
                                    unsigned char* page, uint64_t pageWidth, uint64_t pageHeight,
                                    unsigned char defaultOperator, void* properties) {
    if (!s || !context || !page) return JB2_ERROR_INVALID_ARGUMENT;
    uint32_t instances = 0;
    long status = JB2_Segment_Text_Region_Get_Number_Of_Instances(s, &instances);
    if (status != JB2_OK) return status;
    // Handled before the size limit below, because an empty region is drawn from a single row
    // whatever its height.
    if (instances == 0)
        return drawEmptyRegion(s, context, page, pageWidth, pageHeight, defaultOperator);
    // Only the part on the page is ever seen; a region many times the page's
    // size would cost its whole bitmap for nothing.
    uint32_t width = 0, height = 0;
    // The limit is four times the page area, with the page counted as at least 2^20 pixels. A 1000
    // by 1000 page therefore allows 4194304 pixels: 2048 by 2048 passes and 2049 by 2048 is
    // refused.
    if (JB2_Segment_Region_Get_Width(s, &width) == JB2_OK &&
        JB2_Segment_Region_Get_Height(s, &height) == JB2_OK &&
        uint64_t{width} * height >
            4 * std::max<uint64_t>(pageWidth * pageHeight, uint64_t{1} << 20))
        return fail(context->sink, "Text region is far larger than its page!",
                    JB2_ERROR_INVALID_DATA);
    JB2_Render_Text_Region_S* r = nullptr;
    status = JB2_Render_Text_Region_New(&r, context, s, defaultOperator, properties);
    if (status != JB2_OK) return status;
    status = JB2_Render_Text_Region_On_Page(r, page, pageWidth, pageHeight);
    // The renderer is deleted whether or not drawing worked, and a drawing error takes precedence
    // over a release error.
    long released = JB2_Render_Text_Region_Delete(&r, context->memory);
    return status == JB2_OK ? released : status;
}
