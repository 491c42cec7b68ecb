// The strips and symbol instances of a text region (or of an aggregate
// symbol): coordinates, symbol IDs, optional refinement, placement at the
// reference corner and drawing with the region's operator.
#include <cstring>

#include "coders/context_decoder.h"
#include "decode/text_region_decoder.h"
#include "segments/region_fields.h"
#include "support/decode_limits.h"
#include "support/render_context.h"
#include "support/row_ops.h"

namespace {

// Reference corners.
constexpr unsigned kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3;
// Largest buffer a refined instance may make its coders keep, in bytes.
constexpr uint64_t kMaxRefinedBytes = kJB2MaxBitmapBytes;

// Decodes symbol instances from the coded data and combines them into the region bitmap. The entry
// point reads the starting T and calls decodeStrip until the instance count is reached; a strip
// reads S and T for an instance and hands them to decodeInstance, which reads the ID, finds the
// symbol, applies any refinement and draws. The values share one sequential coder, so the order of
// the reads is the data format itself and cannot be rearranged. Position carries the state that
// outlives a strip, while the decoder holds the coders, the bitmap and a reusable row buffer.
long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// One integer by IAx or by the region's Huffman table; oob tells the
// out-of-band value apart.
long readInteger(JB2_Decoder_Text_Region_S* d, unsigned table, uint64_t base, int64_t* value,
                 int* oob) {
    *value = 0;
    *oob = 0;
    // Callers pass both a table index and a context base; Huffman mode ignores the base and
    // arithmetic mode ignores the table.
    if (d->sbHuff) return JB2_Huffman_Decoder_Integer(d->huffman, d->tables[table], value, oob);
    return JB2_MQ_Decoder_Signed_Integer(d->mq, base, value, oob);
}

// As above, where the out-of-band value is not allowed.
long readValue(JB2_Decoder_Text_Region_S* d, unsigned table, uint64_t base, int64_t* value,
               JB2_Message_S* sink, const char* text) {
    int oob = 0;
    long status = readInteger(d, table, base, value, &oob);
    // An out-of-band value arrives with JB2_OK, so it has to be turned into an error here or it
    // would pass as the number in value.
    if (status == JB2_OK && oob) status = JB2_ERROR_INVALID_DATA;
    if (status != JB2_OK) JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// On overflow the sum is left holding the wrapped value and the result is false, so the result
// must be tested before the sum is used.
bool addChecked(int64_t* sum, int64_t delta) { return !__builtin_add_overflow(*sum, delta, sum); }

// Far outside any region; placing a symbol from there cannot overflow.
constexpr int64_t kFarCoordinate = int64_t{1} << 40;

// Clamping moves just positions that are already invisible: a coordinate of 2^50 becomes 2^40, and
// later additions of a width or height stay well within 64 bits.
int64_t clampCoordinate(int64_t v) {
    return v < -kFarCoordinate ? -kFarCoordinate : v > kFarCoordinate ? kFarCoordinate : v;
}

// Width and height start as the symbol's size and become the refined size in readRefinement. The
// offsets dx and dy matter to refined instances alone and stay 0 for plain ones.
struct Instance {
    int64_t t;
    JB2_Symbol_S* symbol;
    int refine;
    int64_t width, height;
    int64_t dx, dy;
};

long readCurT(JB2_Decoder_Text_Region_S* d, int64_t* curT, JB2_Message_S* sink) {
    *curT = 0;
    // A strip is 2^logStrips rows high. At height 1 there is nothing to choose, so no bits are
    // present in the data and reading some would shift all that follows.
    if (d->logStrips == 0) return JB2_OK;
    if (d->sbHuff) {
        uint32_t bits = 0;
        // The offset is a plain field of logStrips bits, so logStrips 2 gives 0 to 3. A failure is
        // reported as a short read, which dataExhausted treats as final.
        if (JB2_Huffman_Decoder_Bits(d->huffman, &bits, d->logStrips) != JB2_OK)
            return fail(sink, "Unable to decode T coordinate of symbol in text region!",
                        JB2_ERROR_SHORT_READ);
        *curT = bits;
        return JB2_OK;
    }
    // The table index 0 is a placeholder: Huffman mode has returned above, so just the IAIT
    // contexts are used.
    return readValue(d, 0, kJB2ContextIAIT, curT, sink,
                     "Unable to decode T coordinate of symbol in text region!");
}

long readSymbolId(JB2_Decoder_Text_Region_S* d, uint64_t* id, JB2_Message_S* sink) {
    *id = 0;
    long status = JB2_OK;
    // With a code length of 0 the ID takes no bits from the data and is 0.
    if (d->symCodeLength == 0) return JB2_OK;
    // Aggregates write the ID as a fixed-length field of symCodeLength bits, whereas a Huffman
    // region codes it with its own symbol ID table.
    if (d->sbHuff && d->aggregate) {
        uint32_t bits = 0;
        status =
            JB2_Huffman_Decoder_Bits(d->huffman, &bits, static_cast<unsigned>(d->symCodeLength));
        *id = bits;
    } else if (d->sbHuff) {
        int64_t index = 0;
        status = d->symbolIdTable ? JB2_Huffman_Decoder_Index(d->huffman, d->symbolIdTable, &index)
                                  : JB2_ERROR_INVALID_DATA;
        *id = static_cast<uint64_t>(index);
    } else if (!JB2_MQ_Decoder_IAID_Fits(d->mq, static_cast<unsigned>(d->symCodeLength))) {
        // IAID decoding needs a context for each prefix of the ID, about 2^symCodeLength of them:
        // 10 bits take 1024. The length is therefore checked before any bit is decoded.
        JB2_REPORT_ERROR(sink,
                         "Symbol IDs of %ld bits are longer than the text region's coding contexts "
                         "hold: the symbol dictionaries give too many symbols!",
                         static_cast<long>(d->symCodeLength));
        status = JB2_ERROR_INVALID_ARGUMENT;
    } else {
        status = JB2_MQ_Decoder_Integer_IAID(d->mq, id, static_cast<unsigned>(d->symCodeLength));
        // Running past the data does not show in the IAID status, so it is asked for separately;
        // an ID made up after the end would otherwise select some symbol.
        if (status == JB2_OK && JB2_MQ_Decoder_Exhausted(d->mq)) status = JB2_ERROR_INVALID_DATA;
    }
    if (status != JB2_OK)
        JB2_REPORT_ERROR(sink, "Unable to decode symbol id of symbol in text region!");
    return status;
}

long readRefineBit(JB2_Decoder_Text_Region_S* d, int* refine, JB2_Message_S* sink) {
    *refine = 0;
    // Without region-wide refinement the bit is absent from the data, and the instance is plain.
    if (!d->sbRefine) return JB2_OK;
    int64_t value = 0;
    long status = JB2_OK;
    if (d->sbHuff) {
        uint32_t bit = 0;
        status = JB2_Huffman_Decoder_Bits(d->huffman, &bit, 1);
        value = bit;
    } else {
        int oob = 0;
        status = readInteger(d, 0, kJB2ContextIARI, &value, &oob);
        // IARI is decoded as a general signed integer, so out-of-band and anything other than 0 or
        // 1 has to be refused explicitly.
        if (status == JB2_OK && (oob || value < 0 || value > 1)) status = JB2_ERROR_INVALID_DATA;
    }
    if (status != JB2_OK)
        return fail(sink, "Unable to decode refine bit of symbol in text region!", status);
    *refine = static_cast<int>(value);
    return JB2_OK;
}

long findSymbol(JB2_Decoder_Text_Region_S* d, uint64_t id, JB2_Symbol_S** symbol,
                JB2_Message_S* sink) {
    *symbol = nullptr;
    long status = d->aggregate ? JB2_Symbol_Dict_Get_Available_Symbol(d->dictionary, id, symbol)
                               : JB2_Segment_Text_Region_Get_Symbol(d->segment, id, symbol, sink);
    // An aggregate may only use symbols decoded before it.
    if (status == JB2_OK &&
        (!(*symbol)->bitmapValid || !(*symbol)->bitmap || (*symbol)->bitmap == d->bitmap))
        status = JB2_ERROR_INVALID_DATA;
    // An invalid argument from the lookup becomes invalid data, because the ID came from the coded
    // data and not from a caller.
    if (status != JB2_OK)
        return fail(sink,
                    d->aggregate ? "Unable to access symbol in symbol dictionary!"
                                 : "Unable to access symbol in text region!",
                    status == JB2_ERROR_INVALID_ARGUMENT ? JB2_ERROR_INVALID_DATA : status);
    return JB2_OK;
}

// Reads the four deltas in coded order, turns the symbol's size into the refined size and derives
// the offsets of the reference bitmap. Requires width and height to hold the symbol's size on
// entry. In Huffman mode the size of the refinement block follows these values and is read later
// by startRefinementBlock.
long readRefinement(JB2_Decoder_Text_Region_S* d, Instance* in, JB2_Message_S* sink) {
    int64_t rdw = 0, rdh = 0, rdx = 0, rdy = 0;
    long status = readValue(d, JB2_TR_TABLE_RDW, kJB2ContextIARDW, &rdw, sink,
                            "Unable to decode delta width for symbol in text region!");
    if (status == JB2_OK)
        status = readValue(d, JB2_TR_TABLE_RDH, kJB2ContextIARDH, &rdh, sink,
                           "Unable to decode delta height for symbol in text region!");
    if (status == JB2_OK)
        status = readValue(d, JB2_TR_TABLE_RDX, kJB2ContextIARDX, &rdx, sink,
                           "Unable to decode x offset for symbol in text region!");
    if (status == JB2_OK)
        status = readValue(d, JB2_TR_TABLE_RDY, kJB2ContextIARDY, &rdy, sink,
                           "Unable to decode y offset for symbol in text region!");
    if (status != JB2_OK) return status;
    // Sizes and offsets are whole integers: nothing wraps, drawing clips.
    in->width += rdw;
    in->height += rdh;
    // Width is checked before height because the height limit divides by a row size computed from
    // the width, which must be positive and bounded by then.
    if (in->width <= 0 || in->width > static_cast<int64_t>(kJB2MaxLineWidth))
        return fail(sink, "Invalid delta width for symbol in text region!", JB2_ERROR_INVALID_DATA);
    // Dividing the byte limit by the bytes of a row, margins included, avoids a product of width
    // and height that might overflow.
    if (in->height <= 0 ||
        static_cast<uint64_t>(in->height + 2) >
            kMaxRefinedBytes / (static_cast<uint64_t>(in->width) / 8 + 2 * kJB2MarginBytes + 1))
        return fail(sink, "Invalid delta height for symbol in text region!",
                    JB2_ERROR_INVALID_DATA);
    // Every row of a refined instance is decoded, visible or not: one that
    // outgrows both its symbol and the region by that much draws nothing more
    // and only costs decoding time.
    if (static_cast<uint64_t>(in->width) > in->symbol->width + d->width ||
        static_cast<uint64_t>(in->height) > in->symbol->height + d->height)
        return fail(sink, "Refined symbol instance larger than its symbol and the text region!",
                    JB2_ERROR_INVALID_DATA);
    // For RDW -3 and RDX 1 the shift gives -2 and dx is -1; a division would round towards zero,
    // give -1 and shift the reference by one pixel.
    in->dx = (rdw >> 1) + rdx;  // arithmetic shift: floor(RDW / 2)
    in->dy = (rdh >> 1) + rdy;
    return JB2_OK;
}

long ensureRow(JB2_Decoder_Text_Region_S* d, JB2_Memory_S* memory, uint64_t width,
               JB2_Message_S* sink) {
    // Whole bytes plus two spare ones: a width of 9 needs 2 + 2 = 4 bytes. The buffer is kept
    // between instances and grows when a wider one comes; its old contents are not carried over.
    uint64_t needed = (width + 7) / 8 + 2;
    if (needed <= d->rowCapacity) return JB2_OK;
    if (d->row) JB2_Memory_Release(memory, &d->row);
    // Capacity drops to 0 before the allocation, so after a failure the next call allocates again
    // instead of trusting a size whose buffer is gone.
    d->rowCapacity = 0;
    d->row = JB2_Memory_New_Array<unsigned char>(memory, needed);
    if (!d->row)
        return fail(sink, "Unable to allocate temp line buffer for text region decoder!",
                    JB2_ERROR_OUT_OF_MEMORY);
    d->rowCapacity = needed;
    return JB2_OK;
}

// Combines an instance row onto region row y, clipped on every side, a word
// at a time.
void drawRow(JB2_Decoder_Text_Region_S* d, const Instance& in, const unsigned char* row, int64_t x,
             int64_t y) {
    if (y < 0 || y >= static_cast<int64_t>(d->height)) return;
    int64_t right = x + in.width < static_cast<int64_t>(d->width) ? x + in.width
                                                                  : static_cast<int64_t>(d->width);
    // Columns left of the region are cut from the source instead of the target. With x -3,
    // instance width 10 and region width 5, right is 5, visible is 5, and source bits 3 to 7 go to
    // columns 0 to 4.
    int64_t visible = right - (x > 0 ? x : 0);
    if (visible <= 0) return;
    JB2_Render_Common_Combine_Bits(
        d->bitmap + static_cast<uint64_t>(y) * d->stride, x > 0 ? static_cast<uint64_t>(x) : 0, row,
        x < 0 ? static_cast<uint64_t>(-x) : 0, static_cast<uint64_t>(visible),
        static_cast<unsigned char>(d->combOp));
}

long drawPlain(JB2_Decoder_Text_Region_S* d, const Instance& in, int64_t x, int64_t y) {
    JB2_Symbol_S* s = in.symbol;
    // Rows come straight from the symbol's bitmap, so the instance must have exactly the symbol's
    // size or the loop would read rows or columns the symbol lacks.
    if (static_cast<int64_t>(s->width) != in.width || static_cast<int64_t>(s->height) != in.height)
        return JB2_ERROR_INVALID_ARGUMENT;
    for (int64_t i = 0; i < in.height; ++i)
        drawRow(d, in, JB2_Symbol_Get_Line(s, static_cast<uint64_t>(i)), x, y + i);
    return JB2_OK;
}

// A Huffman-coded region carries each refinement as an MQ-coded block of its own.
long startRefinementBlock(JB2_Decoder_Text_Region_S* d, const JB2_Render_Context_S* context) {
    // In arithmetic mode the refinement bits continue in the region's own MQ data, so there is no
    // block to locate.
    if (!d->sbHuff) return JB2_OK;
    const unsigned char* block = nullptr;
    uint64_t size = 0;
    long status = JB2_Huffman_Decoder_Get_Refinement_Buffer(
        d->huffman, d->tables[JB2_TR_TABLE_RSIZE], &block, &size, context->sink);
    if (status != JB2_OK) return status;
    if (size == 0)
        return fail(context->sink, "Empty refinement bitmap data for text region instance!",
                    JB2_ERROR_INVALID_DATA);
    // The first refined instance creates the MQ decoder unless one was supplied; later ones point
    // the same object at their own block.
    if (d->mq) return JB2_MQ_Decoder_Set_Buffer(d->mq, block, size);
    return JB2_MQ_Decoder_New(&d->mq, context, kJB2ContextCount, kJB2ContextIAIDBase, block, size);
}

long drawRefined(JB2_Decoder_Text_Region_S* d, const JB2_Render_Context_S* context,
                 const Instance& in, int64_t x, int64_t y) {
    // Has to come before the refiner is made: it may create d->mq or move it to a new block, and
    // the refiner is handed that decoder.
    long status = startRefinementBlock(d, context);
    if (status != JB2_OK) return status;
    JB2_Symbol_S* s = in.symbol;
    JB2_Context_Ref_Decoder_S* refiner = nullptr;
    // The symbol's bitmap is the reference and in.width by in.height the size of the result; dx
    // and dy place one against the other.
    status = JB2_Context_Ref_Decoder_New_Using_Existing_MQ(
        &refiner, context->memory, static_cast<uint64_t>(in.width),
        static_cast<uint64_t>(in.height), d->refinementTemplate, d->nominalAt, d->ratx, d->raty,
        s->width, s->height, s->stride, in.dx, in.dy, s->bitmap, d->mq, context->sink);
    if (status != JB2_OK) return status;
    // Every row is decoded, visible or not: the coder's state depends on all of them.
    for (int64_t i = 0; i < in.height && status == JB2_OK; ++i) {
        // d->row must already fit the refined width, which ensureRow saw to in decodeInstance.
        status = JB2_Context_Ref_Decoder_Get_Line(refiner, d->row);
        if (status == JB2_OK) drawRow(d, in, d->row, x, y + i);
    }
    JB2_Context_Ref_Decoder_Delete(&refiner, context->memory);
    if (status != JB2_OK)
        JB2_REPORT_ERROR(context->sink,
                         "Failure decoding refined symbol instance in text region "
                         "decoder object!");
    return status;
}

// Steps from the symbol ID to the drawn instance; curS moves by the width
// (or height) of the instance at the reference corner.
long decodeInstance(JB2_Decoder_Text_Region_S* d, const JB2_Render_Context_S* context, int64_t t,
                    int64_t* curS) {
    JB2_Message_S* sink = context->sink;
    Instance in{t, nullptr, 0, 0, 0, 0, 0};
    uint64_t id = 0;
    long status = readSymbolId(d, &id, sink);
    if (status == JB2_OK) status = readRefineBit(d, &in.refine, sink);
    if (status == JB2_OK) status = findSymbol(d, id, &in.symbol, sink);
    if (status != JB2_OK) return status;
    // The symbol's size is the base to which the refinement deltas are added, so it is set before
    // readRefinement and stands unchanged for a plain instance.
    in.width = static_cast<int64_t>(in.symbol->width);
    in.height = static_cast<int64_t>(in.symbol->height);
    if (in.refine) status = readRefinement(d, &in, sink);
    if (status == JB2_OK)
        status = ensureRow(d, context->memory, static_cast<uint64_t>(in.width), sink);
    if (status != JB2_OK) return status;
    int64_t along = d->transposed ? in.height : in.width;
    // S runs rightwards, or downwards when transposed. If the reference corner lies at the far end
    // of that direction, S must advance before drawing. With a top right corner, S 100 and width
    // 10, S becomes 109 and x is 109 - 9 = 100.
    bool before = d->transposed ? (d->refCorner == kBottomLeft || d->refCorner == kBottomRight)
                                : (d->refCorner == kBottomRight || d->refCorner == kTopRight);
    if (before && !addChecked(curS, along - 1))
        return fail(sink,
                    "Failure adjusting symbol coordinates for instance in text region "
                    "decoder object!",
                    JB2_ERROR_INVALID_DATA);
    int64_t x = d->transposed ? clampCoordinate(in.t) : clampCoordinate(*curS);
    int64_t y = d->transposed ? clampCoordinate(*curS) : clampCoordinate(in.t);
    // Converts the reference corner to the top left pixel used for drawing: a bottom corner at T
    // 50 with height 8 gives y 43, covering rows 43 to 50.
    if (d->refCorner == kBottomLeft || d->refCorner == kBottomRight) y -= in.height - 1;
    if (d->refCorner == kBottomRight || d->refCorner == kTopRight) x -= in.width - 1;
    status = in.refine ? drawRefined(d, context, in, x, y) : drawPlain(d, in, x, y);
    if (status != JB2_OK)
        return fail(sink, "Failure rendering symbol instance in text region decoder object!",
                    status);
    // For a near corner S advances after drawing: 100 with width 10 becomes 109. Both cases thus
    // end on the instance's last column or row, from which the next delta S counts.
    if (!before && !addChecked(curS, along - 1))
        return fail(sink,
                    "Failure adjusting symbol coordinates after instance in text region "
                    "decoder object!",
                    JB2_ERROR_INVALID_DATA);
    return JB2_OK;
}

// Running out of data cannot be skipped past: every further instance would fail too.
bool dataExhausted(const JB2_Decoder_Text_Region_S* d, long status) {
    // The MQ test is limited to arithmetic mode, since in Huffman mode that decoder covers a
    // single refinement block and its end says nothing about the rest of the region.
    return status == JB2_ERROR_SHORT_READ ||
           (d->mq && !d->sbHuff && JB2_MQ_Decoder_Exhausted(d->mq));
}

// State kept from strip to strip. The current S is not part of it, as a new strip starts from
// firstS; instances also counts those skipped after a failure.
struct Position {
    int64_t stripT;
    int64_t firstS;
    uint64_t instances;
    bool done;  // the last instance was followed by something other than OOB
};

// Decodes one strip: its delta T, a first S, then instances until the out-of-band delta S. A strip
// that returns JB2_OK has counted at least one instance, which is what makes the caller's loop
// end.
long decodeStrip(JB2_Decoder_Text_Region_S* d, const JB2_Render_Context_S* context, Position* p) {
    JB2_Message_S* sink = context->sink;
    int64_t dt = 0, curS = 0;
    long status = readValue(d, JB2_TR_TABLE_DELTA_T, kJB2ContextIADT, &dt, sink,
                            "Unable to decode delta T coordinate of symbol in text region!");
    if (status != JB2_OK) return status;
    // Delta T counts strips, not rows: 3 with logStrips 2 moves down 12 rows. Multiplying also
    // handles negative values.
    if (!addChecked(&p->stripT, dt * (int64_t{1} << d->logStrips)))
        return fail(sink, "Invalid strip T coordinate in text region!", JB2_ERROR_INVALID_DATA);
    for (bool first = true;; first = false) {
        int64_t ds = 0;
        int oob = 0;
        if (first) {
            status = readValue(d, JB2_TR_TABLE_FIRST_S, kJB2ContextIAFS, &ds, sink,
                               "Unable to decode delta S coordinate of strip in text region!");
            if (status != JB2_OK) return status;
            // The first S is relative to the first S of the strip before, not to where that strip
            // ended: 20 followed by a delta of 5 starts at 25.
            if (!addChecked(&p->firstS, ds))
                return fail(sink, "Invalid first S coordinate of strip in text region!",
                            JB2_ERROR_INVALID_DATA);
            curS = p->firstS;
        } else {
            status = readInteger(d, JB2_TR_TABLE_DELTA_S, kJB2ContextIADS, &ds, &oob);
            if (status != JB2_OK)
                return fail(sink, "Unable to decode delta S coordinate of symbol in text region!",
                            status);
            // The normal end of a strip, and also where the region's last strip is expected to
            // stop.
            if (oob) return JB2_OK;
            // The gap is the coded delta plus the region's constant offset: from S 109, a delta of
            // 3 and an offset of 1 lead to 113.
            if (!addChecked(&curS, ds) || !addChecked(&curS, d->dsOffset))
                return fail(sink, "Invalid S coordinate of symbol in text region!",
                            JB2_ERROR_INVALID_DATA);
        }
        // Tested after delta S is read, so that the out-of-band value behind the last instance is
        // consumed first. Getting here with the count reached means another number stood in its
        // place.
        if (p->instances >= d->numInstances) {
            p->done = true;
            return JB2_Render_Context_Warn_Or_Fail(
                context, "OOB signal at end of last symbol instance in text region is missing!");
        }
        int64_t curT = 0, t = p->stripT;
        status = readCurT(d, &curT, sink);
        if (status == JB2_OK && !addChecked(&t, curT))
            status = fail(sink, "Invalid T coordinate of symbol in text region!",
                          JB2_ERROR_INVALID_DATA);
        if (status == JB2_OK) status = decodeInstance(d, context, t, &curS);
        if (status != JB2_OK) {
            // Skipping needs the tolerance flag and data that can still be read. An aggregate
            // never skips, so a failed instance fails the whole symbol.
            bool skip = !d->aggregate && (context->tolerance & JB2_TOLERATE_SYMBOL_FAILURES) &&
                        !dataExhausted(d, status);
            if (!skip) return status;
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                            "Ignored symbol decoding failure! (Instance %d)",
                            static_cast<int>(p->instances));
            JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
        }
        // A skipped instance counts as well, so the total still matches numInstances and bounds
        // the loop.
        ++p->instances;
    }
}

}  // namespace

long JB2_Decoder_Text_Region_Decode_Instances(JB2_Decoder_Text_Region_S* d,
                                              const JB2_Render_Context_S* context) {
    if (!d || !context) return JB2_ERROR_INVALID_ARGUMENT;
    // More instances than the bitmap has pixels cannot describe it; refusing
    // them bounds the work a short segment can ask for.
    if (d->numInstances > d->width * d->height)
        return fail(context->sink, "Number of symbol instances exceeds the area of text region!",
                    JB2_ERROR_INVALID_DATA);
    Position p{0, 0, 0, false};
    long status = readValue(d, JB2_TR_TABLE_DELTA_T, kJB2ContextIADT, &p.stripT, context->sink,
                            "Unable to decode strip delta T value of text region!");
    if (status != JB2_OK) return status;
    // The initial value is negated: 2 with logStrips 3 starts T at -16, and a first strip delta of
    // 2 brings it back to row 0.
    p.stripT = -p.stripT * (int64_t{1} << d->logStrips);
    while (status == JB2_OK && p.instances < d->numInstances && !p.done)
        status = decodeStrip(d, context, &p);
    return status;
}
