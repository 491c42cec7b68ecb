/*
 * Decodes bitmaps line by line from MQ-coded data, both generic ones and refinements of a
 * reference bitmap. For a coded line, each pixel's context is formed from pixels already known,
 * the MQ decoder returns one bit for it, and the finished line is copied to the caller before the
 * buffers move on, so lines come strictly from top to bottom. The fast forms slide the context
 * along in a register, while the reference forms rebuild it for each pixel; both must take the
 * same decisions in the same order. The MQ decoder is shared by reference count and carries its
 * state from line to line.
 */
#include "coders/context_decoder.h"

#include <cstring>

namespace {

// Can set a pixel but not clear one, so callers zero the line first; its ring slot may still hold
// a line from 129 rows back.
void setPixel(unsigned char* line, uint64_t x) {
    line[x >> 3] = static_cast<unsigned char>(line[x >> 3] | (0x80u >> (x & 7)));
}

// Called after a line is finished, so the row has already been copied out and counted when this
// reports an error.
long checkExhausted(const JB2_MQ_Decoder_S* mq, JB2_Message_S* sink) {
    if (!JB2_MQ_Decoder_Exhausted(mq)) return JB2_OK;
    JB2_REPORT_ERROR(sink, "MQ data ended long before the bitmap was complete!");
    return JB2_ERROR_INVALID_DATA;
}

// A pixel takes one decision, a line one more for typical prediction.
void expectBitmap(JB2_MQ_Decoder_S* mq, uint64_t width, uint64_t height) {
    // The sum cannot wrap to 0 here: both callers have just made a ring for this width, and that
    // fails for widths near the top of the range. The product below saturates instead of wrapping.
    const uint64_t perLine = width + 1;
    JB2_MQ_Decoder_Expect_Bitmap(mq, height > UINT64_MAX / perLine ? UINT64_MAX : perLine * height);
}

// Copies the finished line out and moves the buffer on, unless it was the last.
void finishLine(JB2_Context_Buffer_S* buffer, uint64_t* linesDecoded, uint64_t height,
                unsigned char* row) {
    std::memcpy(row, JB2_Context_Buffer_Get_Current_Image_Line(buffer), buffer->byteWidth);
    if (++*linesDecoded < height) JB2_Context_Buffer_Next_Line(buffer);
}

}  // namespace

// Builds a decoder on an MQ decoder the caller already has. The buffer comes first because it
// checks size, template and adaptive pixels. The caller keeps its own reference and still has to
// delete it.
long JB2_Context_Decoder_New_Using_Existing_MQ(JB2_Context_Decoder_S** decoder,
                                               JB2_Memory_S* memory, uint64_t width,
                                               uint64_t height, unsigned tmpl, int nominal,
                                               const signed char* atx, const signed char* aty,
                                               JB2_MQ_Decoder_S* mq, JB2_Message_S* sink) {
    if (!decoder || !mq) return JB2_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    JB2_Context_Buffer_S* buffer = nullptr;
    long status =
        JB2_Context_Buffer_New(&buffer, memory, width, height, tmpl, nominal, atx, aty, sink);
    if (status != JB2_OK) return status;
    auto* d = static_cast<JB2_Context_Decoder_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Context_Decoder_S)));
    if (!d) {
        JB2_Context_Buffer_Delete(&buffer, memory);
        JB2_REPORT_ERROR(sink, "Unable to allocate MQ context decoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // Taken only once nothing can fail any more, so the error returns above leave the count as it
    // was.
    JB2_MQ_Decoder_Add_Ref(mq);
    expectBitmap(mq, width, height);
    *d = JB2_Context_Decoder_S{mq, buffer, sink, width, height, 0, 0};
    *decoder = d;
    return JB2_OK;
}

long JB2_Context_Decoder_New(JB2_Context_Decoder_S** decoder, const JB2_Render_Context_S* context,
                             uint64_t width, uint64_t height, unsigned tmpl, int nominal,
                             const signed char* atx, const signed char* aty,
                             const unsigned char* data, uint64_t length) {
    if (!decoder || !context) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_MQ_Decoder_S* mq = nullptr;
    long status = JB2_MQ_Decoder_New_Generic(&mq, context, data, length);
    if (status != JB2_OK) return status;
    status = JB2_Context_Decoder_New_Using_Existing_MQ(decoder, context->memory, width, height,
                                                       tmpl, nominal, atx, aty, mq, context->sink);
    // Runs after a failure too, where it drops the reference this function obtained.
    JB2_MQ_Decoder_Delete(&mq, context->memory);  // the decoder holds its own reference
    return status;
}

namespace {

// Where the context register takes its new pixels from the two lines above
// as it moves one place right: pixel x + 1 + pOff of the line above goes to
// bit pBit, pixel x + 1 + qOff of the line above that to bit qBit; keep
// clears the bits that are replaced or fall out of the template.
struct Shape {
    unsigned pOff, pBit, qOff, qBit;
    unsigned long keep;
    bool hasQ;
};
// For template 0, 0xF7EE clears bit 0 for the pixel just decoded and bits 4 and 11 for the new
// pixels of the two lines above; what is shifted beyond bit 15 goes as well. Template 3 uses no
// pixels from two lines up, hence no second window.
constexpr Shape kShapes[4] = {{3, 4, 2, 11, 0xF7EE, true},
                              {3, 3, 2, 9, 0x1DF6, true},
                              {2, 2, 1, 7, 0x037A, true},
                              {2, 4, 0, 0, 0x03EE, false}};

// One line with the context kept in a register: shifted per pixel, the
// pixels from the lines above read from 16-bit windows refilled at each byte,
// the decoded pixels gathered into a byte before they are stored. Adaptive
// pixels away from their nominal places (Moved) are read one by one; the
// current byte is then stored at every pixel, as one may lie on this line.
template <unsigned Tmpl, bool Moved, bool Skip, bool Packed>
void decodeLineFast(JB2_Context_Decoder_S* d, unsigned char* line, const unsigned char* skip) {
    constexpr Shape sh = kShapes[Tmpl];
    JB2_Context_Buffer_S* b = d->buffer;
    const unsigned char* p = b->previous + kJB2MarginBytes;
    const unsigned char* q = b->secondPrevious + kJB2MarginBytes;
    unsigned long atMask = 0;
    unsigned long atCount = 0;
    const unsigned char* atLine[4] = {};
    int64_t atX[4] = {};
    unsigned long atBit[4] = {};
    if constexpr (Moved) {
        atCount = JB2_Context_Buffer_Adaptive_Count(b);
        for (unsigned long k = 0; k < atCount; ++k) {
            // Looked up once per line. The pointer is null for a line above the bitmap, and for a
            // pixel on the current line it is the very line being written.
            atLine[k] = JB2_Context_Buffer_Get_Line_At(b, b->aty[k]);
            atX[k] = b->atx[k];
            atBit[k] = JB2_Context_Buffer_Adaptive_Bit(b, k);
            atMask |= 1ul << atBit[k];
        }
    }
    // Only the first context comes from the buffer; from then on the shifts at the end of the loop
    // keep it up to date.
    unsigned long ctx = JB2_Context_Buffer_Get_Nominal_Ctx(b, 0);
    uint32_t pw = 0, qw = 0;
    unsigned acc = 0;
    const uint64_t width = d->width;
    JB2_MQ_Decoder_Local_T<Packed> mq(d->mq);
    for (uint64_t x = 0; x < width; ++x) {
        unsigned sub = static_cast<unsigned>(x & 7);
        if (sub == 0) {
            uint64_t i = x >> 3;
            // Two bytes reach far enough: at the last pixel of a byte the furthest one needed is 4
            // places on, still inside the second byte. At the last byte of the line the second one
            // falls in the zero margin.
            pw = static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
            if constexpr (sh.hasQ) qw = static_cast<uint32_t>(q[i] << 8 | q[i + 1]);
        }
        unsigned long used = ctx;
        if constexpr (Moved) {
            // Adaptive bits are replaced in a copy. The register has to keep the nominal pixels,
            // since the one in bit 4 of template 0 becomes the fixed pixel of bit 5 after the
            // shift.
            used &= ~atMask;
            for (unsigned long k = 0; k < atCount; ++k) {
                if (atLine[k])
                    used |= static_cast<unsigned long>(
                                JB2_Line_Pixel(atLine[k], static_cast<int64_t>(x) + atX[k]))
                            << atBit[k];
            }
        }
        unsigned long bit = 0;
        // A skipped pixel is 0 and takes no decision from the data, but it still moves through the
        // context.
        if (!Skip || !((skip[x >> 3] >> (7 - sub)) & 1))
            bit = static_cast<unsigned long>(mq.decode(kJB2ContextGeneric + used));
        acc |= static_cast<unsigned>(bit) << (7 - sub);
        // At x = 10 a moved pixel at (-1, 0) is pixel 9, in the byte still being gathered, so that
        // byte must already be in the line.
        if (Moved || sub == 7) {
            line[x >> 3] = static_cast<unsigned char>(acc);
            if (sub == 7) acc = 0;
        }
        // Forms the context for x + 1. Bit 15 of the window is the byte's first pixel, so with sub
        // 0 and pOff 3 the shift is 11 and picks pixel 4.
        ctx = ((ctx << 1) & sh.keep) | bit |
              (static_cast<unsigned long>((pw >> (14 - sub - sh.pOff)) & 1) << sh.pBit);
        if constexpr (sh.hasQ)
            ctx |= static_cast<unsigned long>((qw >> (14 - sub - sh.qOff)) & 1) << sh.qBit;
    }
    // Stores a last byte cut short by the width. Its unused low bits are 0, so later lines see
    // white past the right edge. The Moved form has stored it already.
    if (!Moved && (width & 7)) line[width >> 3] = static_cast<unsigned char>(acc);
    // Has to come before d->mq is used directly again, by checkExhausted and by the next line's
    // typical-prediction decision.
    mq.flush();
}

// Turns run-time choices into template arguments, so the pixel loop carries no test for moved
// pixels or for a missing skip mask. The overloads take the same parameters and are told apart by
// their number of template arguments.
template <unsigned Tmpl, bool Packed>
void decodeLineFast(JB2_Context_Decoder_S* d, unsigned char* line, const unsigned char* skip) {
    bool moved = !JB2_Context_Buffer_Adaptive_Is_Nominal(d->buffer);
    if (moved)
        skip ? decodeLineFast<Tmpl, true, true, Packed>(d, line, skip)
             : decodeLineFast<Tmpl, true, false, Packed>(d, line, skip);
    else
        skip ? decodeLineFast<Tmpl, false, true, Packed>(d, line, skip)
             : decodeLineFast<Tmpl, false, false, Packed>(d, line, skip);
}

template <unsigned Tmpl>
void decodeLineFast(JB2_Context_Decoder_S* d, unsigned char* line, const unsigned char* skip) {
    d->mq->packed ? decodeLineFast<Tmpl, true>(d, line, skip)
                  : decodeLineFast<Tmpl, false>(d, line, skip);
}

}  // namespace

// Decodes the next line into the ring and copies it to row, which needs room for the buffer's
// byteWidth. skip may be null; otherwise it holds one bit per pixel, the leftmost highest, and in
// a coded line a set bit leaves that pixel white.
long JB2_Context_Decoder_Get_Line(JB2_Context_Decoder_S* d, unsigned char* row,
                                  int typicalPrediction, const unsigned char* skip) {
    if (!d || !row || d->linesDecoded >= d->height) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Context_Buffer_S* b = d->buffer;
    if (typicalPrediction) {
        uint64_t ctx = kJB2ContextGeneric + JB2_Context_Buffer_Get_SLTP_Ctx(b);
        // The decision says whether the flag changes, not what it is: decisions 1, 0, 1 on the
        // first three lines give copy, copy, decode.
        d->typicalPrediction ^= JB2_MQ_Decoder_Decode(d->mq, ctx);
    }
    unsigned char* line = JB2_Context_Buffer_Get_Current_Image_Line(b);
    if (typicalPrediction && d->typicalPrediction) {
        // On the first line the previous one is a zeroed ring slot, so a copy gives a white line.
        std::memcpy(line, JB2_Context_Buffer_Get_Previous_Image_Line(b), b->byteWidth);
    } else {
        // Every byte of the line is stored whole.
        switch (b->tmpl) {
            case 0:
                decodeLineFast<0>(d, line, skip);
                break;
            case 1:
                decodeLineFast<1>(d, line, skip);
                break;
            case 2:
                decodeLineFast<2>(d, line, skip);
                break;
            default:
                decodeLineFast<3>(d, line, skip);
                break;
        }
    }
    finishLine(b, &d->linesDecoded, d->height, row);
    return checkExhausted(d->mq, d->sink);
}

// Plain counterpart of Get_Line, with the context looked up pixel by pixel. A decision more or
// less than the fast form takes would put the MQ state out of step for the rest of the bitmap.
long JB2_Context_Decoder_Get_Line_Reference(JB2_Context_Decoder_S* d, unsigned char* row,
                                            int typicalPrediction, const unsigned char* skip) {
    if (!d || !row || d->linesDecoded >= d->height) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Context_Buffer_S* b = d->buffer;
    if (typicalPrediction) {
        uint64_t ctx = kJB2ContextGeneric + JB2_Context_Buffer_Get_SLTP_Ctx(b);
        d->typicalPrediction ^= JB2_MQ_Decoder_Get_Bit(d->mq, ctx);
    }
    unsigned char* line = JB2_Context_Buffer_Get_Current_Image_Line(b);
    if (typicalPrediction && d->typicalPrediction) {
        std::memcpy(line, JB2_Context_Buffer_Get_Previous_Image_Line(b), b->byteWidth);
    } else {
        std::memset(line, 0, b->byteWidth);
        for (uint64_t x = 0; x < d->width; ++x) {
            if (skip && ((skip[x >> 3] >> (7 - (x & 7))) & 1)) continue;
            uint64_t ctx = kJB2ContextGeneric + JB2_Context_Buffer_Get_Ctx_Reference(b, x);
            if (JB2_MQ_Decoder_Get_Bit(d->mq, ctx)) setPixel(line, x);
        }
    }
    finishLine(b, &d->linesDecoded, d->height, row);
    return checkExhausted(d->mq, d->sink);
}

// Decodes a line whose first adaptive pixel lies on the same line, offset places from x, without
// typical prediction or skipping. With offset -8, pixels 0 to 7 read it from the zero margin; -128
// is as far as that margin reaches.
long JB2_Context_Decoder_Get_Pattern_Line(JB2_Context_Decoder_S* d, unsigned char* row,
                                          long offset) {
    if (!d || !row || d->linesDecoded >= d->height || offset < -128 || offset > -1) {
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    JB2_Context_Buffer_S* b = d->buffer;
    unsigned char* line = JB2_Context_Buffer_Get_Current_Image_Line(b);
    std::memset(line, 0, b->byteWidth);
    for (uint64_t x = 0; x < d->width; ++x) {
        uint64_t ctx = kJB2ContextGeneric + JB2_Context_Buffer_Get_Pattern_Ctx(b, x, offset);
        if (JB2_MQ_Decoder_Get_Bit(d->mq, ctx)) setPixel(line, x);
    }
    finishLine(b, &d->linesDecoded, d->height, row);
    return checkExhausted(d->mq, d->sink);
}

long JB2_Context_Decoder_Delete(JB2_Context_Decoder_S** decoder, JB2_Memory_S* memory) {
    if (!decoder || !*decoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Context_Decoder_S* d = *decoder;
    // Each part is released whatever became of the one before, the object last because the others
    // are reached through it. The first failure is returned.
    long status = JB2_Context_Buffer_Delete(&d->buffer, memory);
    long released = JB2_MQ_Decoder_Delete(&d->mq, memory);
    if (status == JB2_OK) status = released;
    released = JB2_Memory_Release(memory, decoder);
    return status == JB2_OK ? released : status;
}

// Builds a refinement decoder with one buffer for the bitmap being decoded and one for the
// reference. Explicit positions matter only to template 0, which takes two: atx[0] and aty[0] go
// to the first buffer, atx[1] and aty[1] to the second.
long JB2_Context_Ref_Decoder_New_Using_Existing_MQ(
    JB2_Context_Ref_Decoder_S** decoder, JB2_Memory_S* memory, uint64_t width, uint64_t height,
    unsigned tmpl, int nominal, const signed char* atx, const signed char* aty, uint64_t refWidth,
    uint64_t refHeight, uint64_t refStride, int64_t dx, int64_t dy, const unsigned char* refRows,
    JB2_MQ_Decoder_S* mq, JB2_Message_S* sink) {
    if (!decoder || !mq || tmpl > 1) return JB2_ERROR_INVALID_ARGUMENT;
    bool useAt = tmpl == 0 && !nominal;
    if (useAt && (!atx || !aty)) return JB2_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    // RA1 sits in the first adaptive slot; the others keep harmless nominal places.
    signed char ra1x[4] = {-1, -3, 2, -2};
    // With explicit positions the buffer checks four pixels for template 0, so the slots
    // refinement does not use must hold positions it accepts.
    signed char ra1y[4] = {-1, -1, -2, -2};
    if (useAt) {
        ra1x[0] = atx[0];
        ra1y[0] = aty[0];
    }
    JB2_Context_Buffer_S* buffer = nullptr;
    long status =
        JB2_Context_Buffer_New(&buffer, memory, width, height, tmpl, !useAt, ra1x, ra1y, sink);
    if (status != JB2_OK) return status;
    JB2_Context_Ref_Buffer_S* reference = nullptr;
    status = JB2_Context_Ref_Buffer_New(&reference, memory, width, height, tmpl, !useAt,
                                        useAt ? atx[1] : -1, useAt ? aty[1] : -1, refWidth,
                                        refHeight, refStride, dx, dy, refRows, sink);
    if (status != JB2_OK) {
        JB2_Context_Buffer_Delete(&buffer, memory);
        return status;
    }
    auto* d = static_cast<JB2_Context_Ref_Decoder_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Context_Ref_Decoder_S)));
    if (!d) {
        JB2_Context_Ref_Buffer_Delete(&reference, memory);
        JB2_Context_Buffer_Delete(&buffer, memory);
        JB2_REPORT_ERROR(sink, "Unable to allocate MQ context reference decoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    JB2_MQ_Decoder_Add_Ref(mq);
    expectBitmap(mq, width, height);
    *d = JB2_Context_Ref_Decoder_S{mq, buffer, reference, sink, width, height, 0};
    *decoder = d;
    return JB2_OK;
}

namespace {

// Refinement lines with the context in a register, as for generic lines: the
// three-pixel windows of the line above and of the reference rows above, at
// and below shift one place per pixel and take their next pixel in at the
// low end; keep clears what is replaced. Template 0's adaptive pixels, away
// from their nominal places (Moved), are read one by one.
template <unsigned Tmpl, bool Moved>
void decodeRefinedLineFast(JB2_Context_Ref_Decoder_S* d, unsigned char* line) {
    JB2_Context_Buffer_S* b = d->buffer;
    const JB2_Context_Ref_Buffer_S* r = d->reference;
    const unsigned char* p = b->previous + kJB2MarginBytes;
    const unsigned char* ra = r->above + kJB2MarginBytes;
    const unsigned char* rh = r->here + kJB2MarginBytes;
    const unsigned char* rb = r->below + kJB2MarginBytes;
    // Nominal context of pixel 0 (pixel -1 of the line being decoded is white).
    unsigned long ctx = JB2_Line_Window(b->previous, -1, 3) << 1;
    // Template 0 takes three pixels each of below, here and above, from bits 4, 7 and 10, which
    // makes 13 bits in all. Template 1 takes pixels 0 and 1 of below, three of here and one of
    // above, 10 bits in all.
    if constexpr (Tmpl == 0)
        ctx |= (JB2_Line_Window(r->below, -1, 3) << 4) | (JB2_Line_Window(r->here, -1, 3) << 7) |
               (JB2_Line_Window(r->above, -1, 3) << 10);
    else
        ctx |= (JB2_Line_Window(r->below, 0, 2) << 4) | (JB2_Line_Window(r->here, -1, 3) << 6) |
               (static_cast<unsigned long>(JB2_Line_Pixel(r->above, 0)) << 9);
    // Clears bit 0 for the decoded pixel and the lowest bit of each window for its incoming pixel,
    // which also drops the pixel shifted out of the window beneath. 0x1B6C lacks bits 0, 1, 4, 7
    // and 10; 0x01AC lacks bits 0, 1, 4, 6 and 9.
    constexpr unsigned long keep = Tmpl == 0 ? 0x1B6C : 0x01AC;
    const unsigned char* at1 = nullptr;
    const unsigned char* at2 = nullptr;
    int64_t at1x = 0, at2x = 0;
    if constexpr (Moved) {
        at1 = JB2_Context_Buffer_Get_Line_At(b, b->aty[0]);
        at1x = b->atx[0];
        at2 = JB2_Context_Ref_Buffer_Get_Adaptive_Line(r);
        at2x = r->atx;
    }
    uint32_t pw = 0, aw = 0, hw = 0, bw = 0;
    unsigned acc = 0;
    const uint64_t width = d->width;
    JB2_MQ_Decoder_Local mq(d->mq);
    for (uint64_t x = 0; x < width; ++x) {
        unsigned sub = static_cast<unsigned>(x & 7);
        if (sub == 0) {
            uint64_t i = x >> 3;
            pw = static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
            aw = static_cast<uint32_t>(ra[i] << 8 | ra[i + 1]);
            hw = static_cast<uint32_t>(rh[i] << 8 | rh[i + 1]);
            bw = static_cast<uint32_t>(rb[i] << 8 | rb[i + 1]);
        }
        unsigned long used = ctx;
        if constexpr (Moved) {
            int64_t sx = static_cast<int64_t>(x);
            // Bits 3 and 12 nominally hold the upper left neighbours in the decoded bitmap and in
            // the reference. Each gives way to its adaptive pixel, or stays 0 when there is no
            // line to read.
            used &= ~((1ul << 3) | (1ul << 12));
            if (at1) used |= static_cast<unsigned long>(JB2_Line_Pixel(at1, sx + at1x)) << 3;
            if (at2) used |= static_cast<unsigned long>(JB2_Line_Pixel(at2, sx + at2x)) << 12;
        }
        unsigned long bit = static_cast<unsigned long>(mq.decode(kJB2ContextRefinement + used));
        acc |= static_cast<unsigned>(bit) << (7 - sub);
        if (Moved || sub == 7) {
            line[x >> 3] = static_cast<unsigned char>(acc);
            if (sub == 7) acc = 0;
        }
        // Pixel x + 2 of each line, and for template 1 pixel x + 1 of the row above.
        unsigned shift = 13 - sub;
        ctx = ((ctx << 1) & keep) | bit | (((pw >> shift) & 1) << 1) | (((bw >> shift) & 1) << 4);
        if constexpr (Tmpl == 0)
            ctx |= (((hw >> shift) & 1) << 7) | (((aw >> shift) & 1) << 10);
        else
            ctx |= (((hw >> shift) & 1) << 6) | (((aw >> (shift + 1)) & 1) << 9);
    }
    if (!Moved && (width & 7)) line[width >> 3] = static_cast<unsigned char>(acc);
    mq.flush();
}

// Copies the finished line out and moves both buffers on, unless it was the last.
long finishRefinedLine(JB2_Context_Ref_Decoder_S* d, const unsigned char* line,
                       unsigned char* row) {
    std::memcpy(row, line, d->buffer->byteWidth);
    if (++d->linesDecoded < d->height) {
        JB2_Context_Buffer_Next_Line(d->buffer);
        // The reference rows must follow the decoded line, or above, here and below would belong
        // to the wrong row.
        JB2_Context_Ref_Buffer_Set_Line(d->reference, d->linesDecoded);
    }
    return checkExhausted(d->mq, d->sink);
}

}  // namespace

// Decodes the next refined line and copies it to row. Template 1 needs no moved form, as explicit
// positions are ignored for it.
long JB2_Context_Ref_Decoder_Get_Line(JB2_Context_Ref_Decoder_S* d, unsigned char* row) {
    if (!d || !row || d->linesDecoded >= d->height) return JB2_ERROR_INVALID_ARGUMENT;
    unsigned char* line = JB2_Context_Buffer_Get_Current_Image_Line(d->buffer);
    // Every byte of the line is stored whole.
    if (d->buffer->tmpl == 1)
        decodeRefinedLineFast<1, false>(d, line);
    else if (d->reference->noAt)
        decodeRefinedLineFast<0, false>(d, line);
    else
        decodeRefinedLineFast<0, true>(d, line);
    return finishRefinedLine(d, line, row);
}

long JB2_Context_Ref_Decoder_Get_Line_Reference(JB2_Context_Ref_Decoder_S* d, unsigned char* row) {
    if (!d || !row || d->linesDecoded >= d->height) return JB2_ERROR_INVALID_ARGUMENT;
    unsigned char* line = JB2_Context_Buffer_Get_Current_Image_Line(d->buffer);
    std::memset(line, 0, d->buffer->byteWidth);
    for (uint64_t x = 0; x < d->width; ++x) {
        // The two parts can be joined with OR because the decoded bitmap fills bits 0 to 3 and the
        // reference pixels start at bit 4, the layout the fast form uses.
        uint64_t ctx = kJB2ContextRefinement + (JB2_Context_Buffer_Get_Refined_Ctx(d->buffer, x) |
                                                JB2_Context_Ref_Buffer_Get_Ctx(d->reference, x));
        if (JB2_MQ_Decoder_Get_Bit(d->mq, ctx)) setPixel(line, x);
    }
    return finishRefinedLine(d, line, row);
}

long JB2_Context_Ref_Decoder_Delete(JB2_Context_Ref_Decoder_S** decoder, JB2_Memory_S* memory) {
    if (!decoder || !*decoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Context_Ref_Decoder_S* d = *decoder;
    // As in the generic decoder, a failure does not stop the remaining releases, and the first one
    // is what the caller sees.
    long status = JB2_Context_Ref_Buffer_Delete(&d->reference, memory);
    long released = JB2_Context_Buffer_Delete(&d->buffer, memory);
    if (status == JB2_OK) status = released;
    released = JB2_MQ_Decoder_Delete(&d->mq, memory);
    if (status == JB2_OK) status = released;
    released = JB2_Memory_Release(memory, decoder);
    return status == JB2_OK ? released : status;
}
