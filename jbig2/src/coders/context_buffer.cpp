/*
 * Keeps the latest lines of a bitmap in a ring and turns the pixels around a position into a
 * context number for the arithmetic coder. The ring starts out zeroed, so margins and lines above
 * the bitmap read as white. A line is filled through the current pointer or Set_Line, and
 * Next_Line then moves the three cached line pointers on. Get_Ctx reads windows of those lines and
 * patches in moved adaptive pixels, while the reference form looks up single pixels and has to
 * agree bit for bit. Pixels left of x must be stored before a context for x is asked for.
 */
#include "coders/context_buffer.h"

#include <cstring>

namespace {

const unsigned long pulAtNum[4] = {4, 1, 1, 1};
const signed char ppcAtx[4][4] = {{3, -3, 2, -2}, {3, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};
const signed char ppcAty[4][4] = {{-1, -1, -2, -2}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}};
// Bit of each adaptive pixel in the context, per template.
const unsigned long plAtMask[4][4] = {{4, 10, 11, 15}, {3, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}};
const unsigned long kTypicalPredictionCtx[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
// Indexed by width % 8: a width of 10 gives 0xC0, which keeps two pixels of the last byte, and a
// multiple of 8 gives 0xFF, which keeps all eight.
const unsigned char pucBitMaskClearUnused[8] = {0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

unsigned char* ringLine(const JB2_Context_Buffer_S* b, int64_t index) {
    // index >= -128: adding the ring size keeps the modulo non-negative.
    uint64_t slot = static_cast<uint64_t>(index + static_cast<int64_t>(b->ringSize)) % b->ringSize;
    return b->ring + slot * b->stride;
}

void pointLines(JB2_Context_Buffer_S* b) {
    int64_t i = static_cast<int64_t>(b->lineIndex);
    b->current = ringLine(b, i);
    b->previous = ringLine(b, i - 1);
    b->secondPrevious = ringLine(b, i - 2);
}

// Admits only pixels earlier in coding order. As y is at least -128, the current line and the 128
// above it fit the 129 slots exactly.
bool validAdaptivePixel(signed char x, signed char y) { return y < 0 || (y == 0 && x < 0); }

// Nominal context from windows of the three lines.
unsigned long nominalCtx(const JB2_Context_Buffer_S* b, int64_t x) {
    const unsigned char* c = b->current;
    const unsigned char* p = b->previous;
    const unsigned char* q = b->secondPrevious;
    switch (b->tmpl) {
        case 0:
            // The nearest pixels take the low bits: 4 left of x from bit 0, 7 of the line above
            // from bit 4, and 5 of the line above that from bit 11, 16 bits in all.
            return JB2_Line_Window(c, x - 4, 4) | (JB2_Line_Window(p, x - 3, 7) << 4) |
                   (JB2_Line_Window(q, x - 2, 5) << 11);
        case 1:
            return JB2_Line_Window(c, x - 3, 3) | (JB2_Line_Window(p, x - 2, 6) << 3) |
                   (JB2_Line_Window(q, x - 1, 4) << 9);
        case 2:
            return JB2_Line_Window(c, x - 2, 2) | (JB2_Line_Window(p, x - 2, 5) << 2) |
                   (JB2_Line_Window(q, x - 1, 3) << 7);
        default:
            return JB2_Line_Window(c, x - 4, 4) | (JB2_Line_Window(p, x - 3, 6) << 4);
    }
}

unsigned long replaceBit(unsigned long ctx, unsigned long bit, unsigned long value) {
    return (ctx & ~(1ul << bit)) | (value << bit);
}

unsigned long adaptivePixel(const JB2_Context_Buffer_S* b, int64_t x, unsigned long k) {
    int64_t row = static_cast<int64_t>(b->lineIndex) + b->aty[k];
    if (row < 0) return 0;
    return static_cast<unsigned long>(JB2_Line_Pixel(ringLine(b, row), x + b->atx[k]));
}

}  // namespace

long JB2_Context_Buffer_New(JB2_Context_Buffer_S** buffer, JB2_Memory_S* memory, uint64_t width,
                            uint64_t height, unsigned tmpl, int nominal, const signed char* atx,
                            const signed char* aty, JB2_Message_S* sink) {
    if (!buffer || width == 0 || height == 0 || tmpl > 3) return JB2_ERROR_INVALID_ARGUMENT;
    if (!nominal && (!atx || !aty)) return JB2_ERROR_INVALID_ARGUMENT;
    *buffer = nullptr;
    unsigned long count = pulAtNum[tmpl];
    const signed char* xs = nominal ? ppcAtx[tmpl] : atx;
    const signed char* ys = nominal ? ppcAty[tmpl] : aty;
    for (unsigned long k = 0; k < count; ++k) {
        // Checked before anything is allocated, so a refusal has nothing to undo.
        if (!validAdaptivePixel(xs[k], ys[k])) {
            JB2_REPORT_ERROR(sink, "Adaptive template pixel (%d, %d) is not yet decoded!", xs[k],
                             ys[k]);
            return JB2_ERROR_INVALID_DATA;
        }
    }
    uint64_t byteWidth = width / 8 + (width % 8 != 0);
    uint64_t stride = byteWidth + 2 * kJB2MarginBytes;
    auto* b =
        static_cast<JB2_Context_Buffer_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Context_Buffer_S)));
    if (!b) {
        JB2_REPORT_ERROR(sink, "Unable to allocate context buffer object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *b = JB2_Context_Buffer_S{};
    // Refuses a stride whose product with 129 would wrap and give a ring far too small; this is
    // reported as out of memory.
    b->ring = stride <= UINT64_MAX / kJB2RingLines
                  ? JB2_Memory_New_Array<unsigned char>(memory, kJB2RingLines * stride)
                  : nullptr;
    if (!b->ring) {
        JB2_Memory_Release(memory, &b);
        JB2_REPORT_ERROR(sink, "Unable to allocate context buffer object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    std::memset(b->ring, 0, kJB2RingLines * stride);
    b->width = width;
    b->height = height;
    b->byteWidth = byteWidth;
    b->ringSize = kJB2RingLines;
    b->stride = stride;
    b->tmpl = static_cast<unsigned char>(tmpl);
    b->nominal = nominal ? 1 : 0;
    for (unsigned long k = 0; k < 4; ++k) {
        b->atx[k] = k < count ? xs[k] : 0;
        b->aty[k] = k < count ? ys[k] : 0;
    }
    pointLines(b);
    *buffer = b;
    return JB2_OK;
}

long JB2_Context_Buffer_Delete(JB2_Context_Buffer_S** buffer, JB2_Memory_S* memory) {
    if (!buffer || !*buffer) return JB2_ERROR_INVALID_ARGUMENT;
    // The ring is reached through the buffer, so it goes first. The buffer is released even if
    // that fails, and the first failure is the one returned.
    long status = JB2_Memory_Release(memory, &(*buffer)->ring);
    long released = JB2_Memory_Release(memory, buffer);
    return status == JB2_OK ? released : status;
}

long JB2_Context_Buffer_Next_Line(JB2_Context_Buffer_S* buffer) {
    if (!buffer || buffer->lineIndex + 1 >= buffer->height) return JB2_ERROR_INVALID_ARGUMENT;
    ++buffer->lineIndex;
    pointLines(buffer);
    return JB2_OK;
}

unsigned char* JB2_Context_Buffer_Get_Current_Image_Line(JB2_Context_Buffer_S* buffer) {
    return buffer->current + kJB2MarginBytes;
}

unsigned char* JB2_Context_Buffer_Get_Previous_Image_Line(JB2_Context_Buffer_S* buffer) {
    return buffer->previous + kJB2MarginBytes;
}

long JB2_Context_Buffer_Set_Line(JB2_Context_Buffer_S* buffer, const unsigned char* row) {
    if (!buffer || !row) return JB2_ERROR_INVALID_ARGUMENT;
    unsigned char* line = buffer->current + kJB2MarginBytes;
    std::memcpy(line, row, buffer->byteWidth);
    // Stray bits past the width would otherwise show up as black pixels in contexts near the right
    // edge of the following lines.
    line[buffer->byteWidth - 1] &= pucBitMaskClearUnused[buffer->width % 8];
    return JB2_OK;
}

unsigned long JB2_Context_Buffer_Get_Ctx(const JB2_Context_Buffer_S* b, uint64_t x) {
    int64_t sx = static_cast<int64_t>(x);
    unsigned long ctx = nominalCtx(b, sx);
    if (b->nominal) return ctx;
    for (unsigned long k = 0; k < pulAtNum[b->tmpl]; ++k) {
        // Overwrites the nominal pixel in that bit: in template 3 the pixel at (2, -1) gives way
        // to the moved one in bit 4.
        ctx = replaceBit(ctx, plAtMask[b->tmpl][k], adaptivePixel(b, sx, k));
    }
    return ctx;
}

unsigned long JB2_Context_Buffer_Get_Ctx_Reference(const JB2_Context_Buffer_S* b, uint64_t x) {
    struct Pixel {
        int dx, dy;
    };
    // Pixels from bit 0 upwards, as the context tables list them.
    static const Pixel t0[16] = {{-1, 0}, {-2, 0}, {-3, 0},  {-4, 0},  {3, -1},  {2, -1},
                                 {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {-3, -1}, {2, -2},
                                 {1, -2}, {0, -2}, {-1, -2}, {-2, -2}};
    static const Pixel t1[13] = {{-1, 0},  {-2, 0},  {-3, 0}, {3, -1}, {2, -1}, {1, -1}, {0, -1},
                                 {-1, -1}, {-2, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}};
    static const Pixel t2[10] = {{-1, 0},  {-2, 0},  {2, -1}, {1, -1}, {0, -1},
                                 {-1, -1}, {-2, -1}, {1, -2}, {0, -2}, {-1, -2}};
    static const Pixel t3[10] = {{-1, 0}, {-2, 0}, {-3, 0},  {-4, 0},  {2, -1},
                                 {1, -1}, {0, -1}, {-1, -1}, {-2, -1}, {-3, -1}};
    static const Pixel* tables[4] = {t0, t1, t2, t3};
    static const unsigned sizes[4] = {16, 13, 10, 10};
    int64_t sx = static_cast<int64_t>(x);
    int64_t y = static_cast<int64_t>(b->lineIndex);
    unsigned long ctx = 0;
    for (unsigned bit = 0; bit < sizes[b->tmpl]; ++bit) {
        Pixel p = tables[b->tmpl][bit];
        if (!b->nominal) {
            for (unsigned long k = 0; k < pulAtNum[b->tmpl]; ++k) {
                // The table entry for an adaptive bit gives way to the position stored in the
                // buffer.
                if (plAtMask[b->tmpl][k] == bit) p = Pixel{b->atx[k], b->aty[k]};
            }
        }
        if (y + p.dy < 0) continue;
        ctx |= static_cast<unsigned long>(JB2_Line_Pixel(ringLine(b, y + p.dy), sx + p.dx)) << bit;
    }
    return ctx;
}

unsigned long JB2_Context_Buffer_Get_Pattern_Ctx(const JB2_Context_Buffer_S* b, uint64_t x,
                                                 long offset) {
    static const unsigned kA1Bit[4] = {4, 3, 2, 4};
    int64_t sx = static_cast<int64_t>(x);
    int value = JB2_Line_Pixel(b->current, sx + offset);
    // Only the first adaptive pixel moves, onto the current line at x + offset; the others stay
    // nominal whatever the buffer was created with.
    return replaceBit(nominalCtx(b, sx), kA1Bit[b->tmpl], static_cast<unsigned long>(value));
}

unsigned long JB2_Context_Buffer_Get_SLTP_Ctx(const JB2_Context_Buffer_S* b) {
    return kTypicalPredictionCtx[b->tmpl];
}

// Fills bits 0 to 3 of a refinement context: the pixel left of x in bit 0, then x + 1, x and x - 1
// of the line above in bits 1 to 3. Template 0's moved pixel replaces bit 3. The caller ORs in the
// reference bitmap's part.
unsigned long JB2_Context_Buffer_Get_Refined_Ctx(const JB2_Context_Buffer_S* b, uint64_t x) {
    int64_t sx = static_cast<int64_t>(x);
    unsigned long ctx = static_cast<unsigned long>(JB2_Line_Pixel(b->current, sx - 1)) |
                        (JB2_Line_Window(b->previous, sx - 1, 3) << 1);
    if (b->tmpl == 0 && !b->nominal) ctx = replaceBit(ctx, 3, adaptivePixel(b, sx, 0));
    return ctx;
}

unsigned long JB2_Context_Buffer_Get_Nominal_Ctx(const JB2_Context_Buffer_S* b, uint64_t x) {
    return nominalCtx(b, static_cast<int64_t>(x));
}

const unsigned char* JB2_Context_Buffer_Get_Line_At(const JB2_Context_Buffer_S* b, int dy) {
    int64_t row = static_cast<int64_t>(b->lineIndex) + dy;
    return row < 0 ? nullptr : ringLine(b, row);
}

// Also true for explicit positions that equal the nominal ones, which lets the decoder do without
// per-pixel lookups for them.
bool JB2_Context_Buffer_Adaptive_Is_Nominal(const JB2_Context_Buffer_S* b) {
    if (b->nominal) return true;
    for (unsigned long k = 0; k < pulAtNum[b->tmpl]; ++k)
        if (b->atx[k] != ppcAtx[b->tmpl][k] || b->aty[k] != ppcAty[b->tmpl][k]) return false;
    return true;
}

unsigned long JB2_Context_Buffer_Adaptive_Bit(const JB2_Context_Buffer_S* b, unsigned long k) {
    return plAtMask[b->tmpl][k];
}

unsigned long JB2_Context_Buffer_Adaptive_Count(const JB2_Context_Buffer_S* b) {
    return pulAtNum[b->tmpl];
}
