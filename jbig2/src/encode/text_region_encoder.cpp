// Text region encoder: sorted symbol instances strip by strip, with symbol
// IDs, coordinates and refinements; and the parts of aggregate symbols.
#include <algorithm>

#include "encode/region_encoders.h"
#include "encode/text_encoders.h"
#include "segments/region_fields.h"

// Codes text regions arithmetically: sorted symbol instances are grouped into strips, and each
// instance is written as position differences, a symbol ID and, if refined, a bitmap. New reads
// the segment's layout once and opens an MQ encoder that writes to the segment, Encode walks the
// instances, and Delete closes the encoder. The struct carries the running state of that walk, so
// writes must happen in the order in which a decoder reads them. The aggregation routine writes
// the same kind of code to a caller's MQ encoder, with local state and a fixed layout.
struct JB2_Encoder_Text_Region_S {
    JB2_Segment_S* segment;  // counted reference
    JB2_MQ_Encoder_S* mq;
    bool huffman;
    bool refine;
    unsigned refCorner;
    bool transposed;
    unsigned refinementTemplate;
    uint32_t width, height;
    // Strip height in T. It must be a power of two, because stripMask is its negative and rounds T
    // down by a bitwise AND.
    int64_t strips;
    int64_t stripMask;
    int64_t stripT;
    // Coded S of the first instance in the latest strip. It outlives that strip because the next
    // one codes its first S as a difference from it.
    int64_t firstS;
    int64_t offsetS;
    // Bits per symbol ID, at most 17; filled in by Encode, not by New.
    unsigned long codeLength;
};

namespace {

constexpr uint64_t kMaxCodedSymbols = 131072;

// One instance as the region codes it.
struct Placed {
    int64_t s, t;
    uint64_t width, height;
    // When false, the size must equal the symbol's, and the offsets and the component go unused.
    bool refine;
    int64_t xOffset, yOffset;
    JB2_Symbol_S* symbol;
    const JB2_Component_S* component;  // the refined bitmap
};

// Turns a status of JB2_OK into an invalid-argument error, so a caller may pass its last status
// even when another condition, such as a missing component, caused the failure.
long fail(JB2_Message_S* sink, long status, const char* text) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status == JB2_OK ? JB2_ERROR_INVALID_ARGUMENT : status;
}

// An entry equal to the instance's own position marks one that the region neither codes nor
// counts. Entry 0 means no aggregation, so the instance at position 0 can never be a partner.
bool isPartner(const JB2_Symbol_Instance_Array_S* a, uint64_t k) {
    const uint64_t entry = JB2_Symbol_Instance_Array_Get_Aggregated(a, k);
    return entry != 0 && entry == k;
}

// Fails if the instance has no symbol, so later code uses p->symbol without a null check. The
// component is not checked here, since only codeRefinement needs it.
long load(JB2_Symbol_Instance_Array_S* a, uint64_t k, Placed* p, JB2_Message_S* sink) {
    JB2_Symbol_Instance_S* i = nullptr;
    if (JB2_Symbol_Instance_Array_Get_Instance(a, k, &i) != JB2_OK || !i->symbol)
        return fail(sink, JB2_ERROR_INVALID_ARGUMENT,
                    "Unable to access symbol instance object of text region!");
    *p = Placed{i->s,
                i->t,
                JB2_Symbol_Instance_Get_Width(i),
                JB2_Symbol_Instance_Get_Height(i),
                i->refine != 0,
                i->xOffset,
                i->yOffset,
                i->symbol,
                i->component};
    if (JB2_Symbol_Instance_Array_Get_Aggregated(a, k) != 0 && p->refine)
        // Lossy coding, the only user of aggregation, never refines instances.
        return fail(sink, JB2_ERROR_INVALID_ARGUMENT, "Unable to create aggregation bitmaps");
    return JB2_OK;
}

// Writes size differences, then offsets, then the refined bitmap, all on the region's MQ encoder,
// so it must directly follow the instance's refine bit.
long codeRefinement(JB2_Encoder_Text_Region_S* e, JB2_Memory_S* memory, const Placed& p,
                    JB2_Message_S* sink) {
    JB2_Symbol_S* s = p.symbol;
    const int64_t rdw = static_cast<int64_t>(p.width) - static_cast<int64_t>(s->width);
    const int64_t rdh = static_cast<int64_t>(p.height) - static_cast<int64_t>(s->height);
    // The decoder adds floor(RDW / 2) and floor(RDH / 2) back.
    const int64_t rdx = p.xOffset - (rdw >> 1);
    // The shift rounds down for negative differences too. A refined height of 21 against a symbol
    // height of 24 gives rdh -3 and a half of -2, so a yOffset of 1 is coded as 3 and the decoder
    // gets -2 + 3 = 1. A division would give -1 and move the bitmap by one row.
    const int64_t rdy = p.yOffset - (rdh >> 1);
    long status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIARDW, rdw);
    if (status != JB2_OK)
        return fail(sink, status, "Unable to encode delta width for symbol in text region!");
    status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIARDH, rdh);
    if (status != JB2_OK)
        return fail(sink, status, "Unable to encode delta height for symbol in text region!");
    status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIARDX, rdx);
    if (status != JB2_OK)
        return fail(sink, status, "Unable to encode x offset for symbol in text region!");
    status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIARDY, rdy);
    if (status != JB2_OK)
        return fail(sink, status, "Unable to encode y offset for symbol in text region!");
    // The coder below reads s->bitmap as its reference, so a symbol of two parts whose bitmap is
    // not built yet gets it here.
    if (!s->bitmapValid && JB2_Symbol_Get_RefAgg_Num(s) == 2)
        status = JB2_Symbol_Aggregation_Create_Bitmap(s, memory);
    if (status != JB2_OK || !p.component)
        return fail(sink, status, "Unable to create aggregation bitmaps");
    JB2_Context_Ref_Encoder_S* coder = nullptr;
    status = JB2_Context_Ref_Encoder_New_Using_Existing_MQ(
        &coder, memory, p.width, p.height, e->refinementTemplate, s->width, s->height, s->stride,
        p.xOffset, p.yOffset, s->bitmap, e->mq, sink);
    for (uint64_t y = 0; y < p.height && status == JB2_OK; ++y)
        status = JB2_Context_Ref_Encoder_Add_Line(coder, JB2_Component_Get_Line(p.component, y));
    // The coder is deleted after a failed line too, and its own result counts only if no earlier
    // step failed, so the first error is the one returned.
    if (coder) {
        long deleted = JB2_Context_Ref_Encoder_Delete(&coder, memory);
        if (status == JB2_OK) status = deleted;
    }
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink,
                         "Failure encoding refined symbol instance in text region encoder object!");
        return fail(sink, status, "Unable to encode refined symbol instance in text region!");
    }
    return JB2_OK;
}

// s is already moved to the corner the decoder uses. previousS is where the preceding instance of
// the strip ended and has no meaning when first is true.
long codeInstance(JB2_Encoder_Text_Region_S* e, JB2_Memory_S* memory, const Placed& p, int64_t s,
                  bool first, int64_t previousS, JB2_Message_S* sink) {
    long status = JB2_OK;
    if (first) {
        status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIAFS, s - e->firstS);
        e->firstS = s;
    } else {
        // With offsetS 2 and a left corner, a symbol 20 wide at S 100 leaves previousS at 119, so
        // a next symbol at S 125 is coded as 125 - 119 - 2 = 4.
        status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIADS, s - previousS - e->offsetS);
    }
    if (status != JB2_OK)
        return fail(sink, status, "Unable to encode delta S coordinate of symbol in text region!");
    // With strips of height 1 this offset is 0 for every instance and the decoder reads none.
    // Otherwise it lies between 0 and strips - 1, because stripT is T rounded down.
    if (e->strips != 1) {
        status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIAIT, p.t - e->stripT);
        if (status != JB2_OK)
            return fail(sink, status,
                        "Unable to encode delta T coordinate of symbol in text region!");
    }
    // Checked ahead of the code length, so that such an index is refused even when no ID is
    // written.
    if (p.symbol->index == 0xFFFFFFFF) return JB2_ERROR_INVALID_ARGUMENT;
    if (e->codeLength > 0) {
        status = JB2_MQ_Encoder_Integer_IAID(e->mq, p.symbol->index,
                                             static_cast<unsigned>(e->codeLength));
        if (status != JB2_OK)
            return fail(sink, status, "Unable to encode symbol id of symbol in text region!");
    }
    // Once the region's flag is set, the decoder expects this bit for each instance, so unrefined
    // ones write a 0.
    if (e->refine) {
        status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIARI, p.refine ? 1 : 0);
        if (status != JB2_OK)
            return fail(sink, status, "Unable to encode refine bit of symbol in text region!");
    }
    // No size is coded for an unrefined instance and the decoder takes the symbol's own, so
    // another size would put the following S values out of step.
    if (!p.refine)
        return p.width == p.symbol->width && p.height == p.symbol->height
                   ? JB2_OK
                   : JB2_ERROR_INVALID_ARGUMENT;
    return codeRefinement(e, memory, p, sink);
}

// S moves to the corner the decoder reads before (true) or after (false) the symbol.
int64_t cornerAdjust(const JB2_Encoder_Text_Region_S* e, const Placed& p, bool before) {
    const int64_t extent = static_cast<int64_t>(e->transposed ? p.height : p.width) - 1;
    const bool rightOrBottom = e->transposed ? (e->refCorner == 0 || e->refCorner == 2)
                                             : (e->refCorner == 2 || e->refCorner == 3);
    // Just one of the two calls for an instance returns the extent, so S ends at the far edge with
    // any corner. For a left edge at 100 and width 20, a left corner codes 100 and then adds 19,
    // while a right corner codes 119 and adds 0.
    return rightOrBottom == before ? extent : 0;
}

// Returns the first position from k on that is not a partner, or a->count. Encode must move
// through the array only by this function, or its instance count goes wrong.
uint64_t nextInstance(const JB2_Symbol_Instance_Array_S* a, uint64_t k, uint64_t* skipped) {
    while (k < a->count && isPartner(a, k)) {
        ++k;
        ++*skipped;
    }
    return k;
}

long readLayout(JB2_Encoder_Text_Region_S* e, JB2_Message_S* sink) {
    uint16_t flags = 0;
    if (JB2_Segment_Text_Region_Get_Flags(e->segment, &flags) != JB2_OK ||
        JB2_Segment_Region_Get_Width(e->segment, &e->width) != JB2_OK ||
        JB2_Segment_Region_Get_Height(e->segment, &e->height) != JB2_OK)
        return JB2_ERROR_INVALID_ARGUMENT;
    if (e->width == 0 || e->height == 0) return JB2_ERROR_INVALID_DATA;
    e->huffman = flags & 1;
    e->refine = flags & 2;
    e->refCorner = (flags >> 4) & 3u;
    e->transposed = flags & 0x40;
    e->refinementTemplate = (flags >> 15) & 1u;
    unsigned long strips = 0;
    long offset = 0;
    // A strip size of 0 is refused because Encode divides by it.
    if (JB2_Segment_Text_Region_Get_Strip_Size(e->segment, &strips) != JB2_OK || strips == 0)
        return fail(sink, JB2_ERROR_INVALID_ARGUMENT,
                    "Unable to access strip size field of text region!");
    if (JB2_Segment_Text_Region_Get_Offset_S(e->segment, &offset) != JB2_OK)
        return fail(sink, JB2_ERROR_INVALID_ARGUMENT,
                    "Unable to access offset S field of text region!");
    e->strips = static_cast<int64_t>(strips);
    // For strips 8 the mask is -8, which clears the low three bits: T 29 becomes 24 and T -3
    // becomes -8.
    e->stripMask = -e->strips;
    e->offsetS = offset;
    return JB2_OK;
}

}  // namespace

// On failure *encoder is left untouched and what was made so far is released, so the caller has
// nothing to delete.
long JB2_Encoder_Text_Region_New(JB2_Encoder_Text_Region_S** encoder, JB2_Memory_S* memory,
                                 JB2_Segment_S* segment, JB2_Message_S* sink) {
    if (!encoder || !segment) return JB2_ERROR_INVALID_ARGUMENT;
    auto* e = static_cast<JB2_Encoder_Text_Region_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Encoder_Text_Region_S)));
    if (!e) {
        JB2_REPORT_ERROR(sink, "Unable to allocate text region encoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *e = JB2_Encoder_Text_Region_S{};
    JB2_Segment_Add_Ref(segment);
    e->segment = segment;
    long status = readLayout(e, sink);
    JB2_Write_Data_S* write = nullptr;
    if (status == JB2_OK)
        status = JB2_Write_Data_New(&write, memory, JB2_Segment_Text_Region_Store_Data_Callback,
                                    segment, sink);
    if (status == JB2_OK)
        status = JB2_MQ_Encoder_New(&e->mq, memory, kJB2ContextCount, 0, write, sink);
    if (write) JB2_Write_Data_Delete(&write, memory);
    if (status != JB2_OK) {
        // Delete copes with a half-built encoder: the struct was zeroed, so mq is still null if
        // the layout or the write object failed.
        JB2_Encoder_Text_Region_Delete(&e, memory);
        return status;
    }
    *encoder = e;
    return JB2_OK;
}

long JB2_Encoder_Text_Region_Delete(JB2_Encoder_Text_Region_S** encoder, JB2_Memory_S* memory) {
    if (!encoder || !*encoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Encoder_Text_Region_S* e = *encoder;
    // The MQ encoder goes first, because its output callback was given the segment, which must
    // still be alive while the encoder is closed.
    long status = e->mq ? JB2_MQ_Encoder_Delete(&e->mq, memory) : JB2_OK;
    if (e->segment) JB2_Segment_Delete(&e->segment);
    JB2_Memory_Release(memory, encoder);
    return status;
}

// Writes each strip as its T difference, its instances and an out-of-band value as end mark. A
// strip ends at the first instance with another strip T, so unsorted input would open the same
// strip repeatedly.
long JB2_Encoder_Text_Region_Encode(JB2_Encoder_Text_Region_S* e, JB2_Memory_S* memory,
                                    JB2_Symbol_Instance_Array_S* a, JB2_Message_S* sink) {
    if (!e || !a) return JB2_ERROR_INVALID_ARGUMENT;
    if (e->huffman) return JB2_ERROR_NOT_SUPPORTED;
    if (a->count == 0) return JB2_Text_Encode_Integer(e->mq, kJB2ContextIADT, 0);
    if (JB2_Segment_Text_Region_Get_Length_Symbol_Codes(e->segment, &e->codeLength, 0, sink) !=
        JB2_OK)
        return fail(sink, JB2_ERROR_INVALID_ARGUMENT,
                    "Unable to get length of symbol codes for text region!");
    // The length is tested before the shift, so the shift cannot overflow.
    if (e->codeLength > 17 || (uint64_t{1} << e->codeLength) > kMaxCodedSymbols)
        return fail(sink, JB2_ERROR_INVALID_ARGUMENT,
                    "Maximum number of symbols exceeded for text region (implementation limit)!");
    uint64_t skipped = 0;
    uint64_t k = nextInstance(a, 0, &skipped);
    Placed p{};
    // This also fails when all instances are partners, as none would be left to code.
    if (k >= a->count || load(a, k, &p, sink) != JB2_OK)
        return fail(sink, JB2_ERROR_INVALID_ARGUMENT, "Unable to get first instance details!");
    e->firstS = 0;
    e->stripT = p.t & e->stripMask;
    // The decoder negates this value to get its starting strip T. With strips 8 and a first T of
    // 29, stripT is 24 and -3 is coded; the first pass of the loop then codes a difference of 0.
    long status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIADT, -e->stripT / e->strips);
    while (status == JB2_OK && k < a->count) {
        const int64_t strip = a->items[k].t & e->stripMask;
        status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIADT, (strip - e->stripT) / e->strips);
        if (status != JB2_OK)
            return fail(sink, status, "Unable to encode strip delta T value of text region!");
        e->stripT = strip;
        int64_t previousS = 0;
        for (bool first = true;
             status == JB2_OK && k < a->count && (a->items[k].t & e->stripMask) == e->stripT;
             first = false) {
            status = load(a, k, &p, sink);
            if (status != JB2_OK) return status;
            const int64_t s = p.s + cornerAdjust(e, p, true);
            status = codeInstance(e, memory, p, s, first, previousS, sink);
            previousS = s + cornerAdjust(e, p, false);
            k = nextInstance(a, k + 1, &skipped);
        }
        // The end mark uses the IADS contexts because the decoder meets it where it expects the
        // next S difference.
        if (status == JB2_OK) status = JB2_Text_Encode_OOB(e->mq, kJB2ContextIADS);
        if (status != JB2_OK)
            return fail(sink, status, "Unable to encode OOB at end of strip in text region!");
    }
    if (status != JB2_OK) return status;
    // Partners are not in the stream, so they come off the count: 10 instances with 2 partners
    // give 8.
    status = JB2_Segment_Text_Region_Set_Number_Of_Instances(
        e->segment, static_cast<uint32_t>(a->count - skipped));
    if (status != JB2_OK)
        return fail(sink, status, "Unable to set \"Number of Instances\" field of text region!");
    return JB2_OK;
}

long JB2_Segment_Text_Region_Encode(JB2_Segment_S* segment, JB2_Memory_S* memory,
                                    JB2_Symbol_Instance_Array_S* instances, JB2_Message_S* sink) {
    JB2_Encoder_Text_Region_S* encoder = nullptr;
    long status = JB2_Encoder_Text_Region_New(&encoder, memory, segment, sink);
    if (status != JB2_OK) return status;
    status = JB2_Encoder_Text_Region_Encode(encoder, memory, instances, sink);
    long deleted = JB2_Encoder_Text_Region_Delete(&encoder, memory);
    // The result of deletion matters after a successful encode as well, because closing the MQ
    // encoder is part of producing the data.
    return status == JB2_OK ? deleted : status;
}

// The layout is fixed: strip height 1, a left reference corner, S offset 0 and no refined parts.
// The caller's MQ encoder stays open, so its contexts carry over from one aggregate to the next.
long JB2_Encoder_Text_Region_Encode_Aggregation(JB2_Symbol_Dict_S* d, JB2_Symbol_S* aggregate,
                                                JB2_Memory_S*, JB2_MQ_Encoder_S* mq, void*,
                                                unsigned long huffmanFlag, JB2_Message_S* sink) {
    if (!d || !aggregate || !mq) return JB2_ERROR_INVALID_ARGUMENT;
    if (huffmanFlag) return JB2_ERROR_NOT_SUPPORTED;
    const unsigned long codeLength = JB2_Symbol_Dict_Get_Length_Symbol_Codes(d);
    const unsigned long parts = JB2_Symbol_Get_RefAgg_Num(aggregate);
    int64_t stripT = 0, firstS = 0, previousEnd = 0;
    long status = JB2_Text_Encode_Integer(mq, kJB2ContextIADT, 0);
    for (unsigned long k = 0; k < parts && status == JB2_OK; ++k) {
        signed char dx = 0, dy = 0;
        JB2_Symbol_S* part = JB2_Symbol_Get_Aggregated_Symbol(aggregate, k, &dx, &dy);
        if (!part || part->index == 0xFFFFFFFF) return JB2_ERROR_INVALID_ARGUMENT;
        // The first part opens a strip even when its dy is 0; later parts open one only when dy
        // changes.
        const bool newStrip = k == 0 || dy != stripT;
        if (k > 0 && newStrip) status = JB2_Text_Encode_OOB(mq, kJB2ContextIADS);
        if (status == JB2_OK && newStrip) {
            status = JB2_Text_Encode_Integer(mq, kJB2ContextIADT, dy - stripT);
            stripT = dy;
        }
        if (status == JB2_OK && newStrip) {
            status = JB2_Text_Encode_Integer(mq, kJB2ContextIAFS, dx - firstS);
            firstS = dx;
        } else if (status == JB2_OK) {
            // A part of width 10 at dx 0 ends at 9, so a next part at dx 12 with the same dy is
            // coded as 3.
            status = JB2_Text_Encode_Integer(mq, kJB2ContextIADS, dx - previousEnd);
        }
        previousEnd = dx + static_cast<int64_t>(part->width) - 1;
        if (status == JB2_OK && codeLength > 0)
            status =
                JB2_MQ_Encoder_Integer_IAID(mq, part->index, static_cast<unsigned>(codeLength));
        // The decoder reads an aggregate's parts with refinement switched on, so the bit must be
        // present even though it is 0 for each part.
        if (status == JB2_OK) status = JB2_Text_Encode_Integer(mq, kJB2ContextIARI, 0);
    }
    // Ends the last strip, since the loop closes a strip only when another one follows.
    if (status == JB2_OK) status = JB2_Text_Encode_OOB(mq, kJB2ContextIADS);
    if (status != JB2_OK)
        return fail(sink, status, "Unable to encode OOB at end of strip in text region!");
    return JB2_OK;
}
