// The gray image of a halftone region (bit planes, most significant first,
// each Gray-coded against the plane above) and the patterns it selects.
#include <algorithm>
#include <cstring>

#include "coders/context_decoder.h"
#include "coders/mmr_decoder.h"
#include "decode/halftone_region_decoder.h"
#include "segments/segment_data_copy.h"
#include "support/row_ops.h"

namespace {

long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

unsigned char* grayRow(const JB2_Decoder_Halftone_Region_S* d, unsigned j, uint64_t m) {
    const uint64_t stride = (d->gridWidth + 7) / 8;
    return d->gray + (uint64_t{j} * d->gridHeight + m) * stride;
}

// Bit j of the gray values of row m = the coded plane's bit XOR bit j + 1,
// eight cells a byte.
void mergePlaneRow(JB2_Decoder_Halftone_Region_S* d, uint64_t m, unsigned j) {
    const uint64_t stride = (d->gridWidth + 7) / 8;
    unsigned char* bits = grayRow(d, j, m);
    if (j + 1 == d->bitsPerPixel) {
        std::memcpy(bits, d->rowBuffer, stride);
    } else {
        const unsigned char* above = grayRow(d, j + 1, m);
        for (uint64_t k = 0; k < stride; ++k)
            bits[k] = static_cast<unsigned char>(d->rowBuffer[k] ^ above[k]);
    }
    // Bits past the grid width are never read.
}

long decodePlanesMmr(JB2_Decoder_Halftone_Region_S* d, const JB2_Render_Context_S* context,
                     const unsigned char* data, uint64_t length) {
    JB2_Memory_S* memory = context->memory;
    JB2_MMR_Decoder_S* mmr = nullptr;
    long status = JB2_MMR_Decoder_New(&mmr, memory, d->gridWidth, d->gridHeight, data, length,
                                      (length + kJB2DataCopyPadding) & ~uint64_t{3}, context->sink,
                                      context->counts);
    for (unsigned j = d->bitsPerPixel; status == JB2_OK && j-- > 0;) {
        // Each plane after the first starts behind the end-of-block code of the one before.
        if (j + 1 < d->bitsPerPixel) status = JB2_MMR_Decoder_Reset_Image(mmr);
        for (uint64_t m = 0; status == JB2_OK && m < d->gridHeight; ++m) {
            std::memset(d->rowBuffer, 0, (d->gridWidth + 7) / 8);
            status = JB2_MMR_Decode_Get_Line(mmr, d->rowBuffer);
            if (status == JB2_OK) mergePlaneRow(d, m, j);
        }
    }
    if (mmr) JB2_MMR_Decoder_Delete(&mmr, memory);
    return status;
}

long decodePlaneMq(JB2_Decoder_Halftone_Region_S* d, JB2_Memory_S* memory, JB2_Message_S* sink,
                   JB2_MQ_Decoder_S* mq, unsigned j) {
    JB2_Context_Decoder_S* plane = nullptr;
    long status = JB2_Context_Decoder_New_Using_Existing_MQ(
        &plane, memory, d->gridWidth, d->gridHeight, d->tmpl, 1, nullptr, nullptr, mq, sink);
    uint64_t skipStride = (d->gridWidth + 7) / 8;
    for (uint64_t m = 0; status == JB2_OK && m < d->gridHeight; ++m) {
        const unsigned char* skip = d->skip ? d->skip + m * skipStride : nullptr;
        status = JB2_Context_Decoder_Get_Line(plane, d->rowBuffer, 0, skip);
        if (status == JB2_OK) mergePlaneRow(d, m, j);
    }
    if (plane) JB2_Context_Decoder_Delete(&plane, memory);
    return status;
}

// One MQ decoder for all planes: its contexts carry over from plane to plane.
long decodePlanesMq(JB2_Decoder_Halftone_Region_S* d, const JB2_Render_Context_S* context,
                    const unsigned char* data, uint64_t length) {
    JB2_MQ_Decoder_S* mq = nullptr;
    long status = JB2_MQ_Decoder_New_Generic(&mq, context, data, length);
    for (unsigned j = d->bitsPerPixel; status == JB2_OK && j-- > 0;)
        status = decodePlaneMq(d, context->memory, context->sink, mq, j);
    if (mq) JB2_MQ_Decoder_Delete(&mq, context->memory);
    return status;
}

// Pattern g's rows straight from the collective bitmap, a word at a time,
// clipped to the visible part of the region.
long drawCell(const JB2_Decoder_Halftone_Region_S* d, const JB2_Halftone_Target_S* t, int64_t x,
              int64_t y, uint32_t g) {
    const JB2_Pattern_Dict_S* p = d->patterns;
    if (!p->decoded || g >= p->count) return JB2_ERROR_INVALID_ARGUMENT;
    // Both below 2^32 (the region's own size bounds them).
    auto width = static_cast<int64_t>(t->visibleWidth);
    auto height = static_cast<int64_t>(t->visibleHeight);
    int64_t right = x + static_cast<int64_t>(p->width);
    int64_t visible = (right < width ? right : width) - (x > 0 ? x : 0);
    if (visible <= 0) return JB2_OK;
    const uint64_t first = g * p->width + (x < 0 ? static_cast<uint64_t>(-x) : 0);
    const uint64_t column = t->column + (x > 0 ? static_cast<uint64_t>(x) : 0);
    for (uint64_t i = 0; i < p->height; ++i) {
        int64_t row = y + static_cast<int64_t>(i);
        if (row < 0) continue;
        if (row >= height) break;
        JB2_Render_Common_Combine_Bits(t->bits + static_cast<uint64_t>(row) * t->stride, column,
                                       p->bitmap + i * p->stride, first,
                                       static_cast<uint64_t>(visible), d->combinationOperator);
    }
    return JB2_OK;
}

// Gray values are gathered a run of cells at a time, so that no buffer
// grows with the grid's width.
constexpr uint64_t kCellRun = 1024;

// Byte i of kSpread[b] holds bit i of b counted from the left, so eight
// cells' values of up to eight bits build up in one word, a plane at a time.
struct SpreadTable {
    uint64_t bytes[256];
};

constexpr SpreadTable makeSpreadTable() {
    SpreadTable t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i) t.bytes[b] |= uint64_t{(b >> (7 - i)) & 1u} << (8 * i);
    return t;
}

constexpr SpreadTable kSpread = makeSpreadTable();

uint32_t grayValue(const JB2_Decoder_Halftone_Region_S* d, uint64_t m, uint64_t n) {
    uint32_t g = 0;
    for (unsigned j = 0; j < d->bitsPerPixel; ++j)
        g |= static_cast<uint32_t>((grayRow(d, j, m)[n >> 3] >> (7 - (n & 7))) & 1) << j;
    return g;
}

// Gray values of cells n0 .. n0 + count - 1 of grid row m.
void grayValues(const JB2_Decoder_Halftone_Region_S* d, uint64_t m, uint64_t n0, uint64_t count,
                uint32_t* values) {
    uint64_t k = 0;
    if (d->bitsPerPixel <= 8) {
        // Up to the first whole plane byte one cell at a time, then eight at a time.
        for (; k < count && (n0 + k) % 8 != 0; ++k) values[k] = grayValue(d, m, n0 + k);
        const unsigned char* planes[8] = {};
        for (unsigned j = 0; j < d->bitsPerPixel; ++j) planes[j] = grayRow(d, j, m);
        for (; k + 8 <= count; k += 8) {
            const uint64_t byte = (n0 + k) / 8;
            uint64_t eight = 0;
            for (unsigned j = 0; j < d->bitsPerPixel; ++j)
                eight |= kSpread.bytes[planes[j][byte]] << j;
            for (unsigned i = 0; i < 8; ++i)
                values[k + i] = static_cast<uint32_t>((eight >> (8 * i)) & 0xFF);
        }
    }
    for (; k < count; ++k) values[k] = grayValue(d, m, n0 + k);
}

// Row i of count whole cells of bytes bytes each, side by side from out:
// cell k takes pattern values[k]'s bytes of that row.
template <unsigned char Op>
void combineCellRow(unsigned char* out, const unsigned char* patternRow, const uint32_t* values,
                    uint64_t count, uint64_t bytes) {
    if (bytes == 1) {
        for (uint64_t k = 0; k < count; ++k)
            out[k] = JB2_Combine_Byte<Op>(out[k], patternRow[values[k]]);
        return;
    }
    for (uint64_t k = 0; k < count; ++k, out += bytes) {
        const unsigned char* source = patternRow + uint64_t{values[k]} * bytes;
        for (uint64_t b = 0; b < bytes; ++b) out[b] = JB2_Combine_Byte<Op>(out[b], source[b]);
    }
}

void combineCellRow(unsigned char op, unsigned char* out, const unsigned char* patternRow,
                    const uint32_t* values, uint64_t count, uint64_t bytes) {
    switch (op) {
        case JB2_COMBINE_OR:
            return combineCellRow<JB2_COMBINE_OR>(out, patternRow, values, count, bytes);
        case JB2_COMBINE_AND:
            return combineCellRow<JB2_COMBINE_AND>(out, patternRow, values, count, bytes);
        case JB2_COMBINE_XOR:
            return combineCellRow<JB2_COMBINE_XOR>(out, patternRow, values, count, bytes);
        case JB2_COMBINE_XNOR:
            return combineCellRow<JB2_COMBINE_XNOR>(out, patternRow, values, count, bytes);
        default:
            return combineCellRow<JB2_COMBINE_REPLACE>(out, patternRow, values, count, bytes);
    }
}

// A grid whose cells lie side by side in rows (no turn, a step of exactly
// the pattern width, a whole number of bytes): the cells of a grid row never
// overlap, so a pattern row of all of them can be combined at once.
bool tilesWholeBytes(const JB2_Decoder_Halftone_Region_S* d) {
    const uint64_t w = d->patterns->width;
    return d->vectorY == 0 && w % 8 == 0 && d->vectorX == w * 256;
}

// Pattern rows of a grid row's wholly visible cells gathered side by side
// when they do not start on a target byte: at most this many bytes a run.
constexpr uint64_t kGatherBytes = 2048;

// Such a grid drawn a grid row at a time: the cells wholly visible a target
// row at a time, the cut ones at the edges through the bit combiner. Where
// the cells start on a target byte their bytes are combined in place;
// elsewhere a run of them is gathered into one row first and combined in one
// call. Cells of one row do not overlap, so their order within the row does
// not matter; rows go in grid order as cell by cell.
long drawTiledRows(const JB2_Decoder_Halftone_Region_S* d, const JB2_Halftone_Target_S* t) {
    const JB2_Pattern_Dict_S* p = d->patterns;
    const auto w = static_cast<int64_t>(p->width);
    const uint64_t bytes = p->width / 8;
    const auto visibleWidth = static_cast<int64_t>(t->visibleWidth);
    const auto visibleHeight = static_cast<int64_t>(t->visibleHeight);
    const int64_t x0 = int64_t{d->gridX} >> 8;
    const bool aligned = ((static_cast<int64_t>(t->column) + x0) & 7) == 0;
    // Pattern widths are at most 128 pixels, so a run holds at least 128 cells.
    const uint64_t run = aligned ? kCellRun : std::min(kCellRun, kGatherBytes / bytes);
    const auto cells = static_cast<int64_t>(d->gridWidth);
    // Cells first .. end - 1 lie wholly inside the visible width.
    int64_t first = x0 >= 0 ? 0 : (-x0 + w - 1) / w;
    int64_t end = visibleWidth - x0 >= w ? (visibleWidth - x0) / w : 0;
    first = std::min(first, cells);
    end = std::min(std::max(end, first), cells);
    uint32_t values[kCellRun];
    unsigned char gathered[kGatherBytes + 8];
    for (uint64_t m = 0; m < d->gridHeight; ++m) {
        int64_t x = 0, y = 0;
        JB2_Halftone_Cell_Position(d, m, 0, &x, &y);
        if (y >= visibleHeight) continue;
        if (y + static_cast<int64_t>(p->height) <= 0) continue;
        // The cut cells at either end.
        for (int64_t n : {first - 1, end}) {
            if (n < 0 || n >= cells) continue;
            grayValues(d, m, static_cast<uint64_t>(n), 1, values);
            long status = drawCell(d, t, x0 + n * w, y, values[0]);
            if (status != JB2_OK) return status;
        }
        const uint64_t i0 = y < 0 ? static_cast<uint64_t>(-y) : 0;
        const uint64_t i1 = std::min<uint64_t>(p->height, static_cast<uint64_t>(visibleHeight - y));
        for (auto n0 = static_cast<uint64_t>(first); n0 < static_cast<uint64_t>(end); n0 += run) {
            const uint64_t count = std::min<uint64_t>(run, static_cast<uint64_t>(end) - n0);
            grayValues(d, m, n0, count, values);
            // The first cell's target column; x0 + n0 * w >= 0.
            const uint64_t column =
                t->column + static_cast<uint64_t>(x0 + static_cast<int64_t>(n0) * w);
            for (uint64_t i = i0; i < i1; ++i) {
                unsigned char* row =
                    t->bits + static_cast<uint64_t>(y + static_cast<int64_t>(i)) * t->stride;
                const unsigned char* patternRow = p->bitmap + i * p->stride;
                if (aligned) {
                    combineCellRow(d->combinationOperator, row + column / 8, patternRow, values,
                                   count, bytes);
                    continue;
                }
                combineCellRow(JB2_COMBINE_REPLACE, gathered, patternRow, values, count, bytes);
                JB2_Render_Common_Combine_Bits(row, column, gathered, 0,
                                               count * static_cast<uint64_t>(w),
                                               d->combinationOperator);
            }
        }
    }
    return JB2_OK;
}

// n pixels from column x set to pixel.
void fillRun(unsigned char* row, uint64_t x, uint64_t n, int pixel) {
    auto set = [&](uint64_t k, unsigned char mask) {
        row[k] = static_cast<unsigned char>(pixel ? row[k] | mask : row[k] & ~mask);
    };
    while (n > 0 && x % 8) {
        set(x / 8, static_cast<unsigned char>(0x80u >> (x % 8)));
        ++x, --n;
    }
    std::memset(row + x / 8, pixel ? 0xFF : 0x00, n / 8);
    x += n / 8 * 8, n %= 8;
    if (n > 0) set(x / 8, static_cast<unsigned char>(0xFF00u >> n));
}

// Every cell's value names a pattern, so drawing cannot stop half-way.
long checkGrayValues(const JB2_Decoder_Halftone_Region_S* d, JB2_Message_S* sink) {
    const JB2_Pattern_Dict_S* p = d->patterns;
    if (!p->decoded) return JB2_ERROR_INVALID_ARGUMENT;
    // A count of 2^HBPP takes every value the planes can hold.
    if (uint64_t{p->count} >= uint64_t{1} << d->bitsPerPixel) return JB2_OK;
    uint32_t values[kCellRun];
    for (uint64_t m = 0; m < d->gridHeight; ++m)
        for (uint64_t n0 = 0; n0 < d->gridWidth; n0 += kCellRun) {
            const uint64_t count = std::min<uint64_t>(kCellRun, d->gridWidth - n0);
            grayValues(d, m, n0, count, values);
            for (uint64_t k = 0; k < count; ++k)
                if (values[k] >= p->count) {
                    JB2_REPORT_ERROR(sink,
                                     "Halftone cell %ld of row %ld has the gray value %ld, but "
                                     "the pattern dictionary holds %ld patterns!",
                                     static_cast<long>(n0 + k), static_cast<long>(m),
                                     static_cast<long>(values[k]), static_cast<long>(p->count));
                    return JB2_ERROR_INVALID_ARGUMENT;
                }
        }
    return JB2_OK;
}

}  // namespace

long JB2_Halftone_Decode_Gray_Image(JB2_Decoder_Halftone_Region_S* d,
                                    const JB2_Render_Context_S* context, const unsigned char* data,
                                    uint64_t length) {
    if (!d || !context || !data) return JB2_ERROR_INVALID_ARGUMENT;
    long status = d->mmr ? decodePlanesMmr(d, context, data, length)
                         : decodePlanesMq(d, context, data, length);
    if (status != JB2_OK)
        return fail(context->sink, "Failure decoding gray image for halftone region!", status);
    return JB2_OK;
}

long JB2_Halftone_Draw_Patterns(JB2_Decoder_Halftone_Region_S* d, const JB2_Halftone_Target_S* t,
                                JB2_Message_S* sink) {
    if (!d || !d->gray || !t || !t->bits) return JB2_ERROR_INVALID_ARGUMENT;
    if (t->visibleWidth > d->width || t->visibleHeight > d->height)
        return JB2_ERROR_INVALID_ARGUMENT;
    if (!d->patterns || d->patterns->width > 128) return JB2_ERROR_INVALID_ARGUMENT;
    if (checkGrayValues(d, sink) != JB2_OK)
        return fail(sink, "Failure rendering halftone region!", JB2_ERROR_INVALID_ARGUMENT);
    if (t->fill >= 0)
        for (uint64_t r = 0; r < t->visibleHeight; ++r)
            fillRun(t->bits + r * t->stride, t->column, t->visibleWidth, t->fill);
    if (tilesWholeBytes(d)) {
        long status = drawTiledRows(d, t);
        if (status != JB2_OK) return fail(sink, "Failure rendering halftone region!", status);
        return JB2_OK;
    }
    uint32_t values[kCellRun];
    for (uint64_t m = 0; m < d->gridHeight; ++m) {
        for (uint64_t n0 = 0; n0 < d->gridWidth; n0 += kCellRun) {
            const uint64_t count = std::min<uint64_t>(kCellRun, d->gridWidth - n0);
            grayValues(d, m, n0, count, values);
            for (uint64_t k = 0; k < count; ++k) {
                int64_t x = 0, y = 0;
                JB2_Halftone_Cell_Position(d, m, n0 + k, &x, &y);
                long status = drawCell(d, t, x, y, values[k]);
                if (status != JB2_OK)
                    return fail(sink, "Failure rendering halftone region!", status);
            }
        }
    }
    return JB2_OK;
}
