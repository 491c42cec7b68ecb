// Halftone region decoder: header fields, bounds, the skip bitmap and the
// decoding run; the gray image and pattern drawing are in
// halftone_region_gray.cpp.
#include "decode/halftone_region_decoder.h"

#include <algorithm>
#include <cstring>

#include "segments/region_fields.h"
#include "segments/segment_data_copy.h"
#include "support/decode_limits.h"

namespace {

// Sets up, runs and tears down the decoding of one halftone region. Creation opens the pattern
// dictionary, reads the segment's fields, checks the sizes and only then allocates the plane, row
// and skip buffers. A run decodes the patterns, copies the coded bytes that follow the header, has
// the gray image decoded and the patterns drawn, then frees the work buffers. The gray buffer
// doubles as state: a run may start while it exists, and a null one with decoded still 0 marks a
// run that failed. Rows can be read back only after a run into the region's own bitmap.
constexpr uint64_t kHeaderLength = 38;
// A grid cell costs a bit per gray plane and HPH row combinations; a grid
// beyond these sizes cannot be meant for any page the decoder accepts.
constexpr uint64_t kMaxGridCells = uint64_t{1} << 28;
constexpr uint64_t kMaxPatternRows = uint64_t{1} << 30;
// Cells a pixel apart or more that can touch the region, with room for a
// turned grid's corners: more only repeat cells that draw nothing.
constexpr uint64_t kGridCellsPerRegionPixel = 4;
// Spare bytes after each row of the region's bitmap, counted in its size.
constexpr uint64_t kSpareRowBytes = 4;

long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Counts the shifts until nothing is left, which is the position of the highest set bit plus one:
// 4 gives 3, 1 gives 1 and 0 gives 0.
unsigned bitsOf(uint64_t value) {
    unsigned bits = 0;
    while (value >> bits) ++bits;
    return bits;
}

long readRegionFields(JB2_Decoder_Halftone_Region_S* d, JB2_Segment_S* s, JB2_Message_S* sink) {
    unsigned char flags = 0;
    if (JB2_Segment_Halftone_Region_Get_Flags(s, &flags) != JB2_OK)
        return fail(sink, "Error getting halftone region segment flags!", JB2_ERROR_INVALID_DATA);
    // The flag byte is split from the low bit up. For example 0x2C gives mmr 0, tmpl 2, enableSkip
    // 1, combinationOperator 2 and defaultPixel 0. With 0x2D mmr is 1 and enableSkip is forced to
    // 0, because only the MQ plane decoder is handed a skip row.
    d->mmr = flags & 1;
    d->tmpl = (flags >> 1) & 3;
    d->enableSkip = d->mmr ? 0 : (flags >> 3) & 1;
    d->combinationOperator = (flags >> 4) & 7;
    d->defaultPixel = (flags >> 7) & 1;
    // The getters fill 32-bit values; the decoder keeps them in 64-bit fields so that later
    // products of two sizes are computed in 64 bits.
    uint32_t width = 0, height = 0, gridWidth = 0, gridHeight = 0;
    if (JB2_Segment_Region_Get_Width(s, &width) != JB2_OK)
        return fail(sink, "Unable to get halftone region width for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Region_Get_Height(s, &height) != JB2_OK)
        return fail(sink, "Unable to get halftone region height for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Halftone_Region_Get_Width(s, &gridWidth) != JB2_OK)
        return fail(sink, "Error getting halftone gray width!", JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Halftone_Region_Get_Height(s, &gridHeight) != JB2_OK)
        return fail(sink, "Error getting halftone gray height!", JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Halftone_Region_Get_Offset_X(s, &d->gridX) != JB2_OK ||
        JB2_Segment_Halftone_Region_Get_Offset_Y(s, &d->gridY) != JB2_OK ||
        JB2_Segment_Halftone_Region_Get_Vector_X(s, &d->vectorX) != JB2_OK ||
        JB2_Segment_Halftone_Region_Get_Vector_Y(s, &d->vectorY) != JB2_OK)
        return fail(sink, "Error getting halftone grid position and vector!",
                    JB2_ERROR_INVALID_DATA);
    d->width = width;
    d->height = height;
    d->gridWidth = gridWidth;
    d->gridHeight = gridHeight;
    return JB2_OK;
}

// Needs the pattern dictionary open and the region fields read. The zero checks come first because
// the grid check below divides by the pattern height.
long checkSizes(const JB2_Decoder_Halftone_Region_S* d, JB2_Message_S* sink) {
    if (d->width == 0)
        return fail(sink, "Invalid halftone region width of 0 for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    if (d->height == 0)
        return fail(sink, "Invalid halftone region height of 0 for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    if (d->patterns->width == 0)
        return fail(sink, "Invalid pattern width of 0 for pattern dictionary!",
                    JB2_ERROR_INVALID_DATA);
    if (d->patterns->height == 0)
        return fail(sink, "Invalid pattern height of 0 for pattern dictionary!",
                    JB2_ERROR_INVALID_DATA);
    if (d->gridWidth == 0)
        return fail(sink, "Invalid halftone gray width of 0 for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    if (d->gridHeight == 0)
        return fail(sink, "Invalid halftone gray height of 0 for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    if (!JB2_Bitmap_Size_Acceptable(d->width, d->height, kSpareRowBytes))
        return fail(sink, "Halftone region size out of range!", JB2_ERROR_INVALID_DATA);
    uint64_t cells = d->gridWidth * d->gridHeight;  // both below 2^32: no overflow
    // The region grown by one pattern in each direction bounds where a visible cell's corner can
    // lie. For a region of 100 x 50 and patterns of 8 x 8, reach is 108 * 58 = 6264, so 25059
    // cells pass this test (25059 / 4 = 6264) and 25060 do not.
    uint64_t reach = (d->width + d->patterns->width) * (d->height + d->patterns->height);
    if (!JB2_Bitmap_Size_Acceptable(d->gridWidth, d->gridHeight) || cells > kMaxGridCells ||
        cells > kMaxPatternRows / d->patterns->height || cells / kGridCellsPerRegionPixel > reach)
        return fail(sink, "Halftone grid size out of range!", JB2_ERROR_INVALID_DATA);
    return JB2_OK;
}

// Only the dictionary's count and dimensions are needed at this stage; the patterns themselves are
// decoded at the start of a run.
long openPatterns(JB2_Decoder_Halftone_Region_S* d, JB2_Memory_S* memory, JB2_Message_S* sink) {
    JB2_Segment_S* p = JB2_Segment_Halftone_Region_Get_Pattern_Dict_Segment(d->segment);
    if (!p)
        return fail(sink, "Unable to find pattern dictionary for halftone region!",
                    JB2_ERROR_INVALID_DATA);
    long status = JB2_Pattern_Dict_New(&d->patterns, memory, p, sink);
    if (status != JB2_OK)
        return fail(sink, "Unable to get pattern dictionary for decoder object!", status);
    // The largest gray value is count - 1, so 5 patterns need 3 planes (values 0 to 4) and a
    // single pattern needs none.
    d->bitsPerPixel = bitsOf(d->patterns->count - 1);
    return JB2_OK;
}

// Set bits mark the cells whose pattern lies wholly outside the region.
void markSkippedCells(JB2_Decoder_Halftone_Region_S* d) {
    uint64_t skipStride = (d->gridWidth + 7) / 8;
    auto w = static_cast<int64_t>(d->width), h = static_cast<int64_t>(d->height);
    auto pw = static_cast<int64_t>(d->patterns->width);
    auto ph = static_cast<int64_t>(d->patterns->height);
    for (uint64_t m = 0; m < d->gridHeight; ++m) {
        for (uint64_t n = 0; n < d->gridWidth; ++n) {
            int64_t x = 0, y = 0;
            JB2_Halftone_Cell_Position(d, m, n, &x, &y);
            // x + pw is the first column right of the pattern, hence the inclusive comparisons:
            // with patterns 8 wide, a cell at x = -8 is skipped while one at x = -7 still shows
            // one column. Cells are stored from the left, so cell 10 is bit 0x20 of byte 1 in its
            // row.
            if (x + pw <= 0 || x >= w || y + ph <= 0 || y >= h)
                d->skip[m * skipStride + n / 8] |= static_cast<unsigned char>(0x80u >> (n % 8));
        }
    }
}

// On failure the buffers made so far stay in the decoder, and the caller frees them by deleting
// it. As an example of the sizes, a grid of 10 x 4 with 5 patterns takes 2 * 4 = 8 bytes a plane
// and 24 for the three gray planes.
long allocateBuffers(JB2_Decoder_Halftone_Region_S* d, JB2_Memory_S* memory, JB2_Message_S* sink) {
    // Every plane row is written whole as the planes are decoded.
    const uint64_t planeBytes = (d->gridWidth + 7) / 8 * d->gridHeight;
    // A dictionary of one pattern has no planes; the buffer still marks a fresh decoder.
    d->gray = static_cast<unsigned char*>(
        JB2_Memory_Alloc(memory, std::max<uint64_t>(1, d->bitsPerPixel * planeBytes)));
    if (!d->gray)
        return fail(sink, "Unable to allocate halftone region decoder gray image buffer!",
                    JB2_ERROR_OUT_OF_MEMORY);
    // A narrow grid still gets a row for 256 cells: 10 cells give 32 + 4 = 36 bytes, 300 cells
    // give 38 + 4 = 42.
    uint64_t rowWidth = d->gridWidth > 256 ? d->gridWidth : 256;
    d->rowBuffer = static_cast<unsigned char*>(JB2_Memory_Alloc(memory, (rowWidth + 7) / 8 + 4));
    if (!d->rowBuffer)
        return fail(sink, "Unable to allocate halftone region decoder gray image line buffer!",
                    JB2_ERROR_OUT_OF_MEMORY);
    if (!d->enableSkip) return JB2_OK;
    uint64_t skipBytes = (d->gridWidth + 7) / 8 * d->gridHeight;
    d->skip = static_cast<unsigned char*>(JB2_Memory_Alloc(memory, skipBytes));
    if (!d->skip)
        return fail(sink, "Unable to allocate halftone region decoder skip image buffer!",
                    JB2_ERROR_OUT_OF_MEMORY);
    std::memset(d->skip, 0, skipBytes);
    markSkippedCells(d);
    return JB2_OK;
}

template <typename T>
long releaseIf(JB2_Memory_S* memory, T** pointer, long status) {
    if (!*pointer) return status;
    long released = JB2_Memory_Release(memory, pointer);
    return status == JB2_OK ? released : status;
}

// What only decoding needs goes as soon as the region bitmap is complete.
long releaseWorkBuffers(JB2_Decoder_Halftone_Region_S* d, JB2_Memory_S* memory) {
    long status = releaseIf(memory, &d->gray, JB2_OK);
    status = releaseIf(memory, &d->rowBuffer, status);
    return releaseIf(memory, &d->skip, status);
}

// The copy in *data belongs to the caller, which must release it whenever it is not null, even
// after a failure here.
long readCodedData(JB2_Decoder_Halftone_Region_S* d, JB2_Memory_S* memory, JB2_Message_S* sink,
                   unsigned char** data, uint64_t* length) {
    uint64_t total = JB2_Segment_Get_Data_Length(d->segment);
    if (total == 0) return fail(sink, "Error getting segment data length!", JB2_ERROR_INVALID_DATA);
    // A segment holding just the header has nothing to decode, so the equal case fails too and
    // *length is at least 1 from here on.
    if (total <= kHeaderLength)
        return fail(sink, "Invalid segment data length!", JB2_ERROR_INVALID_DATA);
    *length = total - kHeaderLength;
    long status = JB2_Segment_Copy_Data(d->segment, memory, kHeaderLength, *length, data);
    if (status == JB2_ERROR_OUT_OF_MEMORY)
        return fail(sink, "Unable to allocate halftone region decoder buffer!", status);
    // Apart from running out of memory, every failure to copy is reported to the caller as a short
    // read.
    if (status != JB2_OK)
        return fail(sink, "Unable to read halftone region segment data!", JB2_ERROR_SHORT_READ);
    return JB2_OK;
}

}  // namespace

// A step along a grid row moves by (vectorX, -vectorY) and a step to the next row by (vectorY,
// vectorX), so the two are at right angles. Positions are in 1/256 pixel and the shift rounds
// down, also below zero: -1 becomes pixel -1, not 0. With gridX 128, vectorX 2048 and vectorY 0,
// cell 3 of a row has x = (128 + 6144) >> 8 = 24.
void JB2_Halftone_Cell_Position(const JB2_Decoder_Halftone_Region_S* d, uint64_t m, uint64_t n,
                                int64_t* x, int64_t* y) {
    // m, n below 2^20 and the vector below 2^16: every term fits easily.
    auto mm = static_cast<int64_t>(m), nn = static_cast<int64_t>(n);
    *x = (int64_t{d->gridX} + mm * d->vectorY + nn * d->vectorX) >> 8;
    *y = (int64_t{d->gridY} + mm * d->vectorX - nn * d->vectorY) >> 8;
}

// The caller gets either a complete decoder or null: *decoder is set only once every step has
// succeeded. The decoder holds its own reference to the segment for as long as it lives.
long JB2_Decoder_Halftone_Region_New(JB2_Decoder_Halftone_Region_S** decoder, JB2_Memory_S* memory,
                                     JB2_Segment_S* s, JB2_Message_S* sink) {
    if (!decoder || !s || !JB2_Segment_Type_Is_Halftone_Region(s->type))
        return JB2_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    auto* d = static_cast<JB2_Decoder_Halftone_Region_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Decoder_Halftone_Region_S)));
    if (!d) return fail(sink, "Unable to allocate halftone region decoder object!", -5);
    *d = JB2_Decoder_Halftone_Region_S{};
    // The object is cleared and the segment counted before any step that can fail, so that the
    // common failure path can hand a partly built decoder to Delete, which skips null members.
    d->segment = s;
    JB2_Segment_Add_Ref(s);
    // The dictionary must be opened before checkSizes, which reads the pattern dimensions, and the
    // sizes must pass before allocateBuffers multiplies them.
    long status = openPatterns(d, memory, sink);
    if (status == JB2_OK) status = readRegionFields(d, s, sink);
    if (status == JB2_OK) status = checkSizes(d, sink);
    if (status == JB2_OK) {
        // Used both to size the bitmap and to step through its rows: a width of 100 gives 13 + 4 =
        // 17 bytes.
        d->stride = JB2_Bitmap_Row_Bytes(d->width, kSpareRowBytes);
        status = allocateBuffers(d, memory, sink);
    }
    if (status != JB2_OK) {
        JB2_Decoder_Halftone_Region_Delete(&d, memory);
        return status;
    }
    *decoder = d;
    return JB2_OK;
}

// Prepares the region's own bitmap as the target and leaves the work to Decode_Onto.
long JB2_Decoder_Halftone_Region_Decode(JB2_Decoder_Halftone_Region_S* d,
                                        const JB2_Render_Context_S* context) {
    if (!d || !context) return JB2_ERROR_INVALID_ARGUMENT;
    if (d->decoded) return JB2_OK;
    if (!d->gray) return JB2_ERROR_INVALID_ARGUMENT;  // an earlier run failed half-way
    // The bitmap may be left from an earlier call that stopped while decoding the patterns;
    // nothing was drawn then, so it still holds the default pixel and is used as it is.
    if (!d->bitmap) {
        // The size was checked against the decoder's bounds when the decoder was made.
        d->bitmap =
            static_cast<unsigned char*>(JB2_Memory_Alloc(context->memory, d->stride * d->height));
        if (!d->bitmap)
            return fail(context->sink, "Unable to allocate halftone region decoder bitmap buffer!",
                        JB2_ERROR_OUT_OF_MEMORY);
        std::memset(d->bitmap, d->defaultPixel ? 0xFF : 0x00, d->stride * d->height);
    }
    // The target covers the whole region from column 0. Its fill is -1 because the default pixel
    // has already been set.
    const JB2_Halftone_Target_S own = {d->bitmap, d->stride, 0, d->width, d->height, -1};
    return JB2_Decoder_Halftone_Region_Decode_Onto(d, context, &own);
}

long JB2_Decoder_Halftone_Region_Decode_Onto(JB2_Decoder_Halftone_Region_S* d,
                                             const JB2_Render_Context_S* context,
                                             const JB2_Halftone_Target_S* target) {
    if (!d || !context || !target) return JB2_ERROR_INVALID_ARGUMENT;
    if (d->decoded) return JB2_OK;
    if (!d->gray) return JB2_ERROR_INVALID_ARGUMENT;  // an earlier run failed half-way
    // Drawing refuses a dictionary that is not decoded. A failure here returns with the work
    // buffers untouched, so the call can be repeated; a failure further down frees them, and later
    // calls are turned away by the gray check above.
    long status = JB2_Pattern_Dict_Decode(d->patterns, context);
    if (status != JB2_OK) return status;
    unsigned char* data = nullptr;
    uint64_t length = 0;
    status = readCodedData(d, context->memory, context->sink, &data, &length);
    if (status == JB2_OK) status = JB2_Halftone_Decode_Gray_Image(d, context, data, length);
    // The coded bytes are needed only for the gray image, so they go before drawing, whether or
    // not decoding succeeded.
    if (data) JB2_Memory_Release(context->memory, &data);
    // The skip bitmap serves only the plane decoder; drawing clips each cell by its position
    // instead.
    if (status == JB2_OK) status = releaseIf(context->memory, &d->skip, JB2_OK);
    if (status == JB2_OK) status = JB2_Halftone_Draw_Patterns(d, target, context->sink);
    long released = releaseWorkBuffers(d, context->memory);
    if (status != JB2_OK) return status;
    // The region is complete even if freeing a work buffer failed: this call returns that failure,
    // while later ones return JB2_OK.
    d->decoded = 1;
    return released;
}

const unsigned char* JB2_Decoder_Halftone_Region_Get_Line(const JB2_Decoder_Halftone_Region_S* d,
                                                          uint64_t row) {
    // The returned row points into the decoder's bitmap, which is kept until Delete.
    if (!d || !d->decoded || !d->bitmap || row >= d->height) return nullptr;
    return d->bitmap + row * d->stride;
}

// Also accepts a decoder whose creation failed part-way. Every member is let go even after a
// failure, and the first bad status is the one returned.
long JB2_Decoder_Halftone_Region_Delete(JB2_Decoder_Halftone_Region_S** decoder,
                                        JB2_Memory_S* memory) {
    if (!decoder || !*decoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Decoder_Halftone_Region_S* d = *decoder;
    long status = releaseWorkBuffers(d, memory);
    status = releaseIf(memory, &d->bitmap, status);
    if (d->patterns) {
        long released = JB2_Pattern_Dict_Delete(&d->patterns, memory);
        if (status == JB2_OK) status = released;
    }
    if (d->segment) {
        long released = JB2_Segment_Delete(&d->segment);
        if (status == JB2_OK) status = released;
    }
    // The decoder itself goes last, since the pointers released above are stored in it.
    long released = JB2_Memory_Release(memory, decoder);
    return status == JB2_OK ? released : status;
}
