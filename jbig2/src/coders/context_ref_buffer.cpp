/*
 * Lays a reference bitmap into a zeroed grid with margins, in the coordinates of the bitmap being
 * refined, and reads context bits from it. New sizes the grid, copies the reference in once and
 * selects row 0. Set_Line then moves the row pointers, and both Get functions read relative to the
 * row it last chose.
 */
#include "coders/context_ref_buffer.h"

#include <algorithm>
#include <cstring>

#include "coders/context_buffer.h"
#include "support/row_ops.h"

namespace {

unsigned char* bufferLine(const JB2_Context_Ref_Buffer_S* b, int64_t row) {
    return b->data + static_cast<uint64_t>(row - b->top) * b->stride;
}

// Copies every reference row that lands inside the buffer.
long placeReference(JB2_Context_Ref_Buffer_S* b, JB2_Memory_S* memory, uint64_t refWidth,
                    uint64_t refHeight, uint64_t refStride, int64_t dx, int64_t dy,
                    const unsigned char* refRows) {
    uint64_t refBytes = refWidth / 8 + (refWidth % 8 != 0);
    auto* scratch = JB2_Memory_New_Array<unsigned char>(memory, refBytes + 2);
    if (!scratch) return JB2_ERROR_OUT_OF_MEMORY;
    const int64_t lineBits = static_cast<int64_t>(b->width) + 256;  // margins included
    // Lines start 128 pixels left of column 0. With refWidth 50 and dx -140, x is -12, so 12
    // pixels are cut off and 38 land. A landing of zero or less copies nothing.
    const int64_t x = dx + 128;
    int64_t landing = x >= 0 ? std::min<int64_t>(static_cast<int64_t>(refWidth), lineBits - x)
                             : std::min<int64_t>(static_cast<int64_t>(refWidth) + x, lineBits);
    for (uint64_t r = 0; r < refHeight && landing > 0; ++r) {
        int64_t row = static_cast<int64_t>(r) + dy;
        if (row < b->top || row >= b->top + static_cast<int64_t>(b->rows)) continue;
        std::memcpy(scratch, refRows + r * refStride, refBytes);
        scratch[refBytes] = scratch[refBytes + 1] = 0;
        JB2_Render_Common_Combine_Lines(bufferLine(b, row), scratch, static_cast<uint64_t>(landing),
                                        x, JB2_COMBINE_REPLACE);
    }
    return JB2_Memory_Release(memory, &scratch);
}

}  // namespace

long JB2_Context_Ref_Buffer_New(JB2_Context_Ref_Buffer_S** buffer, JB2_Memory_S* memory,
                                uint64_t width, uint64_t height, unsigned tmpl, int noAt,
                                signed char atx, signed char aty, uint64_t refWidth,
                                uint64_t refHeight, uint64_t refStride, int64_t dx, int64_t dy,
                                const unsigned char* refRows, JB2_Message_S* sink) {
    bool empty = refWidth == 0 || refHeight == 0;
    if (!buffer || tmpl > 1 || width == 0 || height == 0 ||
        refStride < refWidth / 8 + (refWidth % 8 != 0) || (!empty && !refRows)) {
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    if (width > (UINT64_MAX - 64) / 8 || height > UINT64_MAX - 512)
        return JB2_ERROR_INVALID_ARGUMENT;
    *buffer = nullptr;
    uint64_t stride = width / 8 + (width % 8 != 0) + 2 * kJB2MarginBytes;
    // The adaptive pixel may read reference rows beyond the three around the
    // current row: those rows are kept too, up to 128 above and 127 below.
    bool usesAt = tmpl == 0 && !noAt;
    int64_t top = usesAt && aty < -1 ? aty : -1;
    uint64_t below = usesAt && aty > 1 ? static_cast<uint64_t>(aty - 1) : 0;
    uint64_t rows = height + 1 + below + static_cast<uint64_t>(-top);
    auto* b = static_cast<JB2_Context_Ref_Buffer_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Context_Ref_Buffer_S)));
    if (!b) {
        JB2_REPORT_ERROR(sink, "Unable to allocate context reference buffer object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *b = JB2_Context_Ref_Buffer_S{};
    // The division catches an overflowing rows * stride before it is computed and treats it like a
    // failed allocation.
    b->data = stride <= UINT64_MAX / rows
                  ? JB2_Memory_New_Array<unsigned char>(memory, rows * stride)
                  : nullptr;
    if (!b->data) {
        JB2_Memory_Release(memory, &b);
        JB2_REPORT_ERROR(sink, "Unable to allocate context reference buffer object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // Whatever the reference does not cover must read as 0, and placeReference writes only what
    // lands.
    std::memset(b->data, 0, rows * stride);
    b->top = top;
    b->rows = rows;
    b->width = width;
    b->height = height;
    b->stride = stride;
    b->tmpl = static_cast<unsigned char>(tmpl);
    b->noAt = tmpl == 1 || noAt ? 1 : 0;
    b->atx = atx;
    b->aty = aty;
    // bufferLine needs top, stride and data, so the fields are filled in before this copy.
    if (!empty &&
        placeReference(b, memory, refWidth, refHeight, refStride, dx, dy, refRows) != JB2_OK) {
        JB2_Context_Ref_Buffer_Delete(&b, memory);
        JB2_REPORT_ERROR(sink, "Unable to initialise context reference buffer object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    JB2_Context_Ref_Buffer_Set_Line(b, 0);
    *buffer = b;
    return JB2_OK;
}

// Since row is below height, the three pointers stay within rows -1 to height, and New always
// holds those.
long JB2_Context_Ref_Buffer_Set_Line(JB2_Context_Ref_Buffer_S* buffer, uint64_t row) {
    if (!buffer || row >= buffer->height) return JB2_ERROR_INVALID_ARGUMENT;
    buffer->lineIndex = row;
    int64_t y = static_cast<int64_t>(row);
    buffer->above = bufferLine(buffer, y - 1);
    buffer->here = bufferLine(buffer, y);
    buffer->below = bufferLine(buffer, y + 1);
    return JB2_OK;
}

// Template 0 puts nine reference pixels in bits 4 to 12, template 1 six in bits 4 to 9. Bits 0 to
// 3 are left 0 for the other half of the context.
unsigned long JB2_Context_Ref_Buffer_Get_Ctx(const JB2_Context_Ref_Buffer_S* b, uint64_t x) {
    int64_t sx = static_cast<int64_t>(x);
    if (b->tmpl == 1) {
        return (JB2_Line_Window(b->below, sx, 2) << 4) |
               (JB2_Line_Window(b->here, sx - 1, 3) << 6) |
               (static_cast<unsigned long>(JB2_Line_Pixel(b->above, sx)) << 9);
    }
    unsigned long ctx = (JB2_Line_Window(b->below, sx - 1, 3) << 4) |
                        (JB2_Line_Window(b->here, sx - 1, 3) << 7) |
                        (JB2_Line_Window(b->above, sx - 1, 3) << 10);
    if (b->noAt) return ctx;
    int64_t row = static_cast<int64_t>(b->lineIndex) + b->aty;
    unsigned long at = 0;
    if (row >= b->top && row < b->top + static_cast<int64_t>(b->rows)) {
        at = static_cast<unsigned long>(JB2_Line_Pixel(bufferLine(b, row), sx + b->atx));
    }
    // The adaptive pixel replaces bit 12, so the fixed pixel there is cleared first.
    return (ctx & ~(1ul << 12)) | (at << 12);
}

// Follows lineIndex, so the result must be fetched again after each Set_Line.
const unsigned char* JB2_Context_Ref_Buffer_Get_Adaptive_Line(const JB2_Context_Ref_Buffer_S* b) {
    int64_t row = static_cast<int64_t>(b->lineIndex) + b->aty;
    if (b->noAt || row < b->top || row >= b->top + static_cast<int64_t>(b->rows)) return nullptr;
    return bufferLine(b, row);
}

// data is released before the struct that holds its pointer. Both releases are tried, and the
// first failure is returned.
long JB2_Context_Ref_Buffer_Delete(JB2_Context_Ref_Buffer_S** buffer, JB2_Memory_S* memory) {
    if (!buffer || !*buffer) return JB2_ERROR_INVALID_ARGUMENT;
    long status = JB2_OK;
    if ((*buffer)->data) status = JB2_Memory_Release(memory, &(*buffer)->data);
    long released = JB2_Memory_Release(memory, buffer);
    return status == JB2_OK ? released : status;
}
