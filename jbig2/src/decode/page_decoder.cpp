// Page decoding driver: argument checks, the page bitmap and the delivery of
// a rectangle; the segment walk is in page_decoder_render.cpp.
#include "decode/page_decoder.h"

#include <cstring>

#include "decode/pattern_dict.h"
#include "support/decode_limits.h"
#include "support/row_ops.h"

namespace {

// Answers a request for a rectangle of the current page: checks it, renders the page if needed,
// and passes the rows to a callback. The decompression properties carry all state between calls,
// namely the page bitmap, a one-row line buffer, their sizes and the decoded flag. Allocating
// buffers clears that flag and a completed segment walk sets it, so later requests with the flag
// still set go straight to delivery. Rows that span the full page width come directly from the
// page bitmap, narrower ones through the line buffer.
const unsigned char kLastByteMasks[8] = {0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Zero is refused before the comparison, since 0 and 0 would otherwise pass as equal. Equal
// factors such as 3 and 3 are accepted and later stored as 1 and 1.
long checkScale(unsigned long scaleUp, unsigned long scaleDown, JB2_Message_S* sink) {
    if (scaleDown == 0)
        return fail(sink, "Scaling down factor may not be set to 0!", JB2_ERROR_NOT_SUPPORTED);
    if (scaleUp == 0)
        return fail(sink, "Scaling up factor may not be set to 0!", JB2_ERROR_NOT_SUPPORTED);
    if (scaleUp != scaleDown)
        return fail(sink, "Scaling is not currently supported during decompression!",
                    JB2_ERROR_NOT_SUPPORTED);
    return JB2_OK;
}

// All zero: the whole page; otherwise a non-empty rectangle inside it.
long setRectangle(JB2_Props_Decompress_S* p, unsigned long x0, unsigned long x1, unsigned long y0,
                  unsigned long y1, uint64_t width, uint64_t height, JB2_Message_S* sink) {
    // All four must be 0 to mean the whole page: x0 = x1 = 0 with y0 = 0 and y1 = 10 is refused as
    // an empty rectangle.
    if (x0 == 0 && x1 == 0 && y0 == 0 && y1 == 0) {
        x1 = static_cast<unsigned long>(width);
        y1 = static_cast<unsigned long>(height);
    } else if (!(x0 < x1 && x1 <= width && y0 < y1 && y1 <= height)) {
        return fail(sink, "Invalid decompress region!", JB2_ERROR_NOT_SUPPORTED);
    }
    p->x0 = x0;
    p->x1 = x1;
    p->y0 = y0;
    p->y1 = y1;
    return JB2_OK;
}

// The line buffer is released even if releasing the page bitmap fails, and the first failure is
// returned. Clearing decoded makes the next request render again, as there is no longer a bitmap
// to deliver from.
long releaseBuffers(JB2_Props_Decompress_S* p, JB2_Memory_S* memory) {
    long status = JB2_OK;
    if (p->pageBitmap) status = JB2_Memory_Release(memory, &p->pageBitmap);
    if (p->lineBuffer) {
        long released = JB2_Memory_Release(memory, &p->lineBuffer);
        if (status == JB2_OK) status = released;
    }
    p->decoded = 0;
    return status;
}

// The page is held whole: refused before anything is allocated for it when
// it is wider or takes more bytes than any bitmap may.
long checkPageSize(uint64_t width, uint64_t height, JB2_Message_S* sink) {
    if (JB2_Bitmap_Size_Acceptable(width, height)) return JB2_OK;
    // The width has its own message, so the byte count is quoted only for pages whose width is
    // within the limit.
    if (width > kJB2MaxLineWidth)
        JB2_REPORT_ERROR(sink, "Page of %lu x %lu pixels exceeds the decoder's limit!",
                         static_cast<unsigned long>(width), static_cast<unsigned long>(height));
    else
        JB2_REPORT_ERROR(sink,
                         "Page of %lu x %lu pixels is too large: it takes %llu bytes, more than "
                         "the decoder's limit of %llu!",
                         static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                         static_cast<unsigned long long>(JB2_Bitmap_Row_Bytes(width) * height),
                         static_cast<unsigned long long>(kJB2MaxBitmapBytes));
    return JB2_ERROR_INVALID_DATA;
}

long allocateBuffers(JB2_Props_Decompress_S* p, JB2_Memory_S* memory, uint64_t width,
                     uint64_t height, uint64_t defaultPixel, JB2_Message_S* sink) {
    // The old buffers go before the size check, so a refused page cannot leave an earlier page's
    // bitmap behind as if it were current.
    long status = releaseBuffers(p, memory);
    if (status != JB2_OK) return status;
    if ((status = checkPageSize(width, height, sink)) != JB2_OK) return status;
    p->bitmapWidth = static_cast<unsigned long>(width);
    p->bitmapHeight = static_cast<unsigned long>(height);
    p->bitmapStride = static_cast<unsigned long>(JB2_Bitmap_Row_Bytes(width));
    // Widened before multiplying, because unsigned long has only 32 bits on some platforms,
    // Windows among them.
    uint64_t bytes = uint64_t{p->bitmapStride} * height;
    p->pageBitmap = static_cast<unsigned char*>(JB2_Memory_Alloc(memory, bytes));
    if (!p->pageBitmap)
        return fail(sink, "Unable to allocate decompression buffer!", JB2_ERROR_OUT_OF_MEMORY);
    std::memset(p->pageBitmap, defaultPixel ? 0xFF : 0x00, bytes);
    // One stride is enough for any cut row, since a rectangle never spans more bytes than a full
    // row. If this allocation fails the page bitmap stays in p with decoded at 0, and the next
    // attempt releases it.
    p->lineBuffer = static_cast<unsigned char*>(JB2_Memory_Alloc(memory, p->bitmapStride));
    if (!p->lineBuffer)
        return fail(sink, "Unable to allocate decompression line buffer!", JB2_ERROR_OUT_OF_MEMORY);
    return JB2_OK;
}

// Width, height, default pixel and default operator of the current page.
long readPage(JB2_Props_Decompress_S* p, unsigned long* width, unsigned long* height,
              uint64_t* defaultPixel, JB2_Message_S* sink) {
    long status = JB2_Props_Decompress_Get(p, JB2_PROP_DOCUMENT_PAGE_WIDTH, width, sink);
    if (status == JB2_OK)
        status = JB2_Props_Decompress_Get(p, JB2_PROP_DOCUMENT_PAGE_HEIGHT, height, sink);
    if (status == JB2_OK)
        status = JB2_File_Get_Page_Default_Pixel_Value(p->file, p->pageIndex, defaultPixel, sink);
    uint64_t defaultOperator = 0;
    if (status == JB2_OK)
        status = JB2_File_Get_Page_Default_Operator(p->file, p->pageIndex, &defaultOperator, sink);
    // Kept in the properties because the segment walk passes it to each region renderer; it is
    // stored only when all the reads succeeded.
    if (status == JB2_OK) p->defaultOperator = static_cast<unsigned char>(defaultOperator);
    return status;
}

long renderPage(JB2_Props_Decompress_S* p, JB2_Memory_S* memory, uint64_t width, uint64_t height,
                uint64_t defaultPixel, JB2_Message_S* sink) {
    if (defaultPixel > 1) return JB2_ERROR_INVALID_ARGUMENT;
    long status = allocateBuffers(p, memory, width, height, defaultPixel, sink);
    if (status != JB2_OK) return status;
    // The pattern cache lives for one segment walk and is released even when the walk fails.
    // Regions of the page that use the same pattern dictionary can share its decoded bitmap
    // through it.
    JB2_Pattern_Cache_S patterns{};
    JB2_Render_Context_S context{memory, sink, p->tolerance, &p->decodeCounts, &patterns};
    status = JB2_Page_Decoder_Render_Segments(p, &context, sink);
    JB2_Pattern_Cache_Release(&patterns, memory);
    return status;
}

// The rectangle's part of page row i, its first pixel moved to bit 7 of byte 0.
const unsigned char* cutRow(JB2_Props_Decompress_S* p, uint64_t i) {
    const unsigned char* row = p->pageBitmap + i * p->bitmapStride;
    if (p->x0 == 0 && p->x1 == p->bitmapWidth) return row;
    // For x0 = 10 and x1 = 21, bytes 1 and 2 are copied and shifted left by 2. The 11 pixels then
    // end in byte 1, where mask 0xE0 keeps the last three and clears the page pixels right of the
    // rectangle. A width that is a multiple of 8 uses mask 0xFF, at index 0.
    unsigned long first = p->x0 / 8, end = (p->x1 + 7) / 8;
    std::memcpy(p->lineBuffer, row + first, end - first);
    unsigned shift = static_cast<unsigned>(p->x0 % 8);
    if (shift) JB2_Render_Common_Shift_Line_Left(p->lineBuffer, p->x1 - p->x0 + shift, shift);
    unsigned long width = p->x1 - p->x0;
    p->lineBuffer[(width - 1) / 8] &= kLastByteMasks[width % 8];
    return p->lineBuffer;
}

long deliverRows(JB2_Props_Decompress_S* p, JB2_Message_S* sink) {
    for (unsigned long i = p->y0; i < p->y1; ++i) {
        // A cut row is overwritten by the next one, so the callback has to copy whatever it wants
        // to keep.
        long r = p->output(cutRow(p, i), i - p->y0, p->x1 - p->x0, 1, p->outputParam);
        if (r != 0) {
            JB2_REPORT_ERROR(sink, "Error code %ld returned by output callback function!", r);
            return r;
        }
    }
    return JB2_OK;
}

}  // namespace

long JB2_Props_Decompress_Page(JB2_Props_Decompress_S* p, JB2_Memory_S* memory,
                               unsigned long scaleUp, unsigned long scaleDown,
                               JB2_Callback_Output output, void* param, unsigned long x0,
                               unsigned long x1, unsigned long y0, unsigned long y1,
                               JB2_Message_S* sink) {
    if (!p || !output) return JB2_ERROR_INVALID_ARGUMENT;
    p->output = output;
    p->outputParam = param;
    unsigned long width = 0, height = 0;
    uint64_t defaultPixel = 0;
    long status = readPage(p, &width, &height, &defaultPixel, sink);
    if (status != JB2_OK) return status;
    status = checkScale(scaleUp, scaleDown, sink);
    if (status != JB2_OK) return status;
    p->scaleUp = p->scaleDown = 1;
    if (width == 0 || height == 0) {
        JB2_REPORT_ERROR(sink, "Page %ld is %lu x %lu pixels: its page information gives no area!",
                         static_cast<long>(p->pageIndex + 1), width, height);
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    // Checked before rendering, so an invalid rectangle is refused without decoding the page.
    status = setRectangle(p, x0, x1, y0, y1, width, height, sink);
    if (status != JB2_OK) return status;
    if (!p->decoded) {
        status = renderPage(p, memory, width, height, defaultPixel, sink);
        if (status != JB2_OK) return status;
    }
    return deliverRows(p, sink);
}
