// Symbol dictionary encoder: height classes of direct, refinement and
// aggregate symbols, then the export runs; and the dictionary's header.
#include <algorithm>
#include <cstring>

#include "encode/region_encoders.h"
#include "encode/text_encoders.h"
#include "segments/segment.h"

namespace {

// Output callback of the MQ encoder. That encoder counts its bytes from 0, and adding headerLength
// puts them behind the header: with a headerLength of 18, byte 0 lands at segment byte 18. The
// answer is the full count or 0, with no partial writes reported.
unsigned long storeDictionaryData(const unsigned char* buffer, unsigned long offset,
                                  unsigned long count, void* param) {
    auto* d = static_cast<JB2_Symbol_Dict_S*>(param);
    uint64_t stored = 0;
    return JB2_Segment_Store_Data(d->segment, d->headerLength + offset, count, &stored, buffer) ==
                   JB2_OK
               ? count
               : 0;
}

// Reports the text and hands back a status that is sure to be an error: JB2_OK is turned into an
// invalid argument. The text goes through "%s", so a percent sign in it would not be read as a
// format.
long fail(JB2_Message_S* sink, long status, const char* text) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status == JB2_OK ? JB2_ERROR_INVALID_ARGUMENT : status;
}

// Each symbol gets a context encoder of its own, sized to that symbol, while the bits all go into
// the dictionary's one MQ code stream.
long codeDirectBitmap(JB2_Encoder_Symbol_Dict_S* e, JB2_Memory_S* memory, JB2_Symbol_S* s,
                      JB2_Message_S* sink) {
    JB2_Context_Encoder_S* coder = nullptr;
    long status = JB2_Context_Encoder_New_Using_Existing_MQ(
        &coder, memory, s->width, s->height, e->dictionary->genericTemplate, e->mq, sink);
    for (uint64_t y = 0; y < s->height && status == JB2_OK; ++y)
        status = JB2_Context_Encoder_Add_Line(coder, JB2_Symbol_Get_Line(s, y));
    // The coder is null if its creation failed. Otherwise it is deleted even after a failed row,
    // and the row's error takes precedence.
    if (coder) {
        long deleted = JB2_Context_Encoder_Delete(&coder, memory);
        if (status == JB2_OK) status = deleted;
    }
    return status;
}

// Codes a symbol with a single reference: the instance count 1, the reference's ID, the offsets,
// then the refined bitmap. A decoder reads these in the same order, so the steps cannot be
// swapped.
long codeRefinementSymbol(JB2_Encoder_Symbol_Dict_S* e, JB2_Memory_S* memory, JB2_Symbol_S* s,
                          JB2_Message_S* sink) {
    JB2_Symbol_Dict_S* d = e->dictionary;
    signed char dx = 0, dy = 0;
    JB2_Symbol_S* reference = JB2_Symbol_Get_Refine_Symbol(s, &dx, &dy);
    // The ID written below is the reference's index, so a reference still holding 0xFFFFFFFF there
    // cannot be coded.
    if (!reference || reference->index == 0xFFFFFFFF) return JB2_ERROR_INVALID_ARGUMENT;
    long status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIAAI, 1);
    const unsigned long codeLength = JB2_Symbol_Dict_Get_Length_Symbol_Codes(d);
    // With a code length of 0 there are no ID bits to write.
    if (status == JB2_OK && codeLength > 0)
        status =
            JB2_MQ_Encoder_Integer_IAID(e->mq, reference->index, static_cast<unsigned>(codeLength));
    // Refinement symbols are made with horizontal offset 0.
    if (status == JB2_OK) status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIARDX, 0);
    if (status == JB2_OK) status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIARDY, dy);
    if (status != JB2_OK) return status;
    JB2_Context_Ref_Encoder_S* coder = nullptr;
    // The offsets 0 and dy must equal the ones just coded, or the decoder would line up the
    // reference differently and pick other contexts.
    status = JB2_Context_Ref_Encoder_New_Using_Existing_MQ(
        &coder, memory, s->width, s->height, d->refinementTemplate, reference->width,
        reference->height, reference->stride, 0, dy, reference->bitmap, e->mq, sink);
    for (uint64_t y = 0; y < s->height && status == JB2_OK; ++y)
        status = JB2_Context_Ref_Encoder_Add_Line(coder, JB2_Symbol_Get_Line(s, y));
    if (coder) {
        long deleted = JB2_Context_Ref_Encoder_Delete(&coder, memory);
        if (status == JB2_OK) status = deleted;
    }
    return status;
}

// Picks the coding by dictionary kind and number of links. Without refAgg the bitmap is coded
// directly; with it, one link means refinement, two or more mean aggregation, and none is an
// error.
long codeSymbolBitmap(JB2_Encoder_Symbol_Dict_S* e, JB2_Memory_S* memory, JB2_Symbol_S* s,
                      JB2_Message_S* sink) {
    if (!e->dictionary->refAgg) return codeDirectBitmap(e, memory, s, sink);
    const unsigned long links = JB2_Symbol_Get_RefAgg_Num(s);
    if (links == 1) return codeRefinementSymbol(e, memory, s, sink);
    if (links < 2) return JB2_ERROR_INVALID_ARGUMENT;
    long status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIAAI, static_cast<int64_t>(links));
    if (status != JB2_OK) return status;
    // An aggregate's bitmap is composed only if it is not valid yet, and it must exist before the
    // aggregation is coded.
    if (!s->bitmapValid) {
        status = JB2_Symbol_Aggregation_Create_Bitmap(s, memory);
        if (status != JB2_OK) return status;
    }
    return JB2_Encoder_Text_Region_Encode_Aggregation(e->dictionary, s, memory, e->mq, nullptr, 0,
                                                      sink);
}

// Writes a height difference for each class, then a width difference and bitmap for each symbol,
// then an OOB. Symbols of 5x10, 7x10 and 6x12 (width x height) give height 10, widths 5 and 2,
// OOB, height 2, width 6, OOB. An empty or absent array writes nothing.
long codeHeightClasses(JB2_Encoder_Symbol_Dict_S* e, JB2_Memory_S* memory, JB2_Message_S* sink) {
    JB2_Symbol_Array_S* symbols = e->dictionary->newSymbols;
    const uint64_t count = symbols ? symbols->count : 0;
    uint64_t previousHeight = 0;
    // The inner loop advances k. It runs at least once per class, since the class takes its height
    // from symbol k, so the outer loop ends.
    for (uint64_t k = 0; k < count;) {
        const uint64_t height = symbols->items[k]->height;
        if (height == 0)
            return fail(sink, JB2_ERROR_INVALID_DATA, "Invalid height of 0 for dictionary symbol!");
        long status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIADH,
                                              static_cast<int64_t>(height - previousHeight));
        if (status != JB2_OK)
            return fail(sink, status,
                        "Unable to encode height class delta height for dictionary symbol!");
        previousHeight = height;
        // Widths restart from 0 in each class, so the first symbol's difference is its full width.
        uint64_t previousWidth = 0;
        for (; k < count && symbols->items[k]->height == height; ++k) {
            JB2_Symbol_S* s = symbols->items[k];
            if (s->width == 0)
                return fail(sink, JB2_ERROR_INVALID_DATA,
                            "Invalid width of 0 for dictionary symbol!");
            // Widths may shrink within a class, hence the signed subtraction: 7 followed by 5
            // codes -2.
            status = JB2_Text_Encode_Integer(
                e->mq, kJB2ContextIADW,
                static_cast<int64_t>(s->width) - static_cast<int64_t>(previousWidth));
            if (status != JB2_OK)
                return fail(sink, status, "Unable to encode delta width for dictionary symbol!");
            previousWidth = s->width;
            status = codeSymbolBitmap(e, memory, s, sink);
            if (status != JB2_OK) return status;
        }
        // The number of symbols in a class is not written, so this marker is what tells a decoder
        // that the class has ended.
        status = JB2_Text_Encode_OOB(e->mq, kJB2ContextIADW);
        if (status != JB2_OK)
            return fail(sink, status, "Unable to encode height class OOB for dictionary symbol!");
    }
    return JB2_OK;
}

// Alternating runs of not-exported and exported symbols over all the
// dictionary sees, starting with not exported. REQUIRES an ascending export map.
long codeExportRuns(JB2_Encoder_Symbol_Dict_S* e, JB2_Message_S* sink) {
    JB2_Symbol_Dict_S* d = e->dictionary;
    const uint64_t available = JB2_Symbol_Dict_Get_Number_Of_Available_Symbols(d);
    uint64_t k = 0;       // next symbol
    uint64_t listed = 0;  // next export map entry
    bool exported = false;
    long status = JB2_OK;
    // With 5 symbols and an export map of 2, 3 the runs are 2, 2, 1. If symbol 0 is exported the
    // first run is 0, and because the test comes last, a dictionary that sees no symbols still
    // writes one run of 0.
    do {
        uint64_t run = 0;
        // The run goes on while symbol k's state, exported or not, matches the kind of run being
        // counted. The bound on listed comes first, so the map is not read past its end.
        while (k < available &&
               (listed < d->exportedCount && d->exportMap[listed] == k) == exported) {
            if (exported) ++listed;
            ++run;
            ++k;
        }
        status = JB2_Text_Encode_Integer(e->mq, kJB2ContextIAEX, static_cast<int64_t>(run));
        exported = !exported;
    } while (status == JB2_OK && k < available);
    // Entries left over mean the map was unsorted, had duplicates or named a symbol out of range.
    // For the map 3, 2 only the 3 is matched, as k has passed 2 by then.
    if (status == JB2_OK && listed != d->exportedCount) status = JB2_ERROR_INVALID_ARGUMENT;
    if (status != JB2_OK)
        return fail(sink, status, "Unable to encode exported symbol bits for dictionary symbol!");
    return JB2_OK;
}

// Writes the header at the start of the segment's data. Its length varies with the templates, so
// offset tracks the position: with arithmetic coding, both templates 0 and refAgg set, it is 2 + 8
// + 4 + 8 = 22 bytes.
long storeHeader(JB2_Symbol_Dict_S* d, JB2_Message_S* sink) {
    JB2_Segment_S* s = d->segment;
    // The fields are not masked, so each must fit its bits or it spills into its neighbour. With
    // only refAgg 1, genericTemplate 2 and refinementTemplate 1 set, the value is 2 + 2048 + 4096
    // = 0x1802.
    const uint16_t flags = static_cast<uint16_t>(
        d->huffman | d->refAgg << 1 | d->huffDh << 2 | d->huffDw << 4 | d->huffBmSize << 6 |
        d->huffAggInst << 7 | d->contextUsed << 8 | d->contextRetained << 9 |
        d->genericTemplate << 10 | d->refinementTemplate << 12);
    long status = JB2_Segment_Store_UShort(s, 0, flags);
    if (status != JB2_OK)
        return fail(sink, status, "Symbol dictionary header - unable to store flags!");
    uint64_t offset = 2;
    if (!d->huffman) {
        // Generic template 0 has four adaptive pixels and the other templates have one.
        // Coordinates are stored as single bytes in two's complement, so -1 becomes 0xFF.
        const unsigned pairs = d->genericTemplate == 0 ? 4 : 1;
        for (unsigned k = 0; k < pairs; ++k, offset += 2) {
            status = JB2_Segment_Store_UChar(s, offset, static_cast<unsigned char>(d->atx[k]));
            if (status != JB2_OK)
                return fail(sink, status,
                            "Symbol dictionary header - unable to store SDATX field!");
            status = JB2_Segment_Store_UChar(s, offset + 1, static_cast<unsigned char>(d->aty[k]));
            if (status != JB2_OK)
                return fail(sink, status,
                            "Symbol dictionary header - unable to store SDATY field!");
        }
    }
    // Refinement adaptive pixels exist only for refinement template 0, and the fields are left out
    // entirely otherwise, which moves the counts forward.
    if (d->refAgg && d->refinementTemplate == 0) {
        for (unsigned k = 0; k < 2; ++k, offset += 2) {
            status = JB2_Segment_Store_UChar(s, offset, static_cast<unsigned char>(d->ratx[k]));
            if (status != JB2_OK)
                return fail(sink, status,
                            "Symbol dictionary header - unable to store SDRATX field!");
            status = JB2_Segment_Store_UChar(s, offset + 1, static_cast<unsigned char>(d->raty[k]));
            if (status != JB2_OK)
                return fail(sink, status,
                            "Symbol dictionary header - unable to store SDRATY field!");
        }
    }
    status = JB2_Segment_Store_UInt(s, offset, static_cast<uint32_t>(d->exportedCount));
    if (status != JB2_OK)
        return fail(sink, status,
                    "Symbol dictionary header - unable to store number of exported symbols!");
    status = JB2_Segment_Store_UInt(
        s, offset + 4, static_cast<uint32_t>(JB2_Symbol_Dict_Get_Number_Of_New_Symbols(d)));
    if (status != JB2_OK)
        return fail(sink, status,
                    "Symbol dictionary header - unable to store number of new symbols!");
    return JB2_OK;
}

}  // namespace

// Splits a value into magnitude and sign, so -3 becomes 3 with the negative flag. Negating in
// unsigned arithmetic keeps even the smallest int64_t well defined.
long JB2_Text_Encode_Integer(JB2_MQ_Encoder_S* mq, uint64_t base, int64_t value) {
    const uint64_t magnitude =
        value < 0 ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return JB2_MQ_Encoder_Integer(mq, base, magnitude, value < 0);
}

// Out-of-band is coded as negative zero. JB2_Text_Encode_Integer cannot produce it by accident,
// since a value of 0 is passed there as not negative.
long JB2_Text_Encode_OOB(JB2_MQ_Encoder_S* mq, uint64_t base) {
    return JB2_MQ_Encoder_Integer(mq, base, 0, 1);
}

// Ties an MQ encoder with the full context layout to the dictionary's segment through
// storeDictionaryData. The caller's pointer is set only on success.
long JB2_Encoder_Symbol_Dict_New(JB2_Encoder_Symbol_Dict_S** encoder, JB2_Memory_S* memory,
                                 JB2_Symbol_Dict_S* dictionary, JB2_Message_S* sink) {
    if (!encoder || !dictionary || !dictionary->segment) return JB2_ERROR_INVALID_ARGUMENT;
    auto* e = static_cast<JB2_Encoder_Symbol_Dict_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Encoder_Symbol_Dict_S)));
    if (!e) {
        JB2_REPORT_ERROR(sink, "Unable to allocate symbol dictionary encoder object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *e = JB2_Encoder_Symbol_Dict_S{};
    JB2_Write_Data_S* write = nullptr;
    long status = JB2_Write_Data_New(&write, memory, storeDictionaryData, dictionary, sink);
    // The start offset is 0 because the callback adds the header length itself.
    if (status == JB2_OK)
        status = JB2_MQ_Encoder_New(&e->mq, memory, kJB2ContextCount, 0, write, sink);
    // The local reference to the writer is given up on success and failure alike.
    if (write) JB2_Write_Data_Delete(&write, memory);
    // No reference to the dictionary has been taken at this point, so only the structure itself
    // has to be released.
    if (status != JB2_OK) {
        JB2_Memory_Release(memory, &e);
        return status;
    }
    // The callback holds the dictionary as a bare pointer, so this counted reference keeps it
    // alive as long as the encoder.
    JB2_Symbol_Dict_Add_Ref(dictionary);
    e->dictionary = dictionary;
    *encoder = e;
    return JB2_OK;
}

// Export runs follow the symbols in the code stream and are skipped if a symbol failed.
long JB2_Encoder_Symbol_Dict_Encode(JB2_Encoder_Symbol_Dict_S* e, JB2_Memory_S* memory,
                                    JB2_Message_S* sink) {
    if (!e) return JB2_ERROR_INVALID_ARGUMENT;
    long status = codeHeightClasses(e, memory, sink);
    return status == JB2_OK ? codeExportRuns(e, sink) : status;
}

long JB2_Encoder_Symbol_Dict_Delete(JB2_Encoder_Symbol_Dict_S** encoder, JB2_Memory_S* memory) {
    if (!encoder || !*encoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Encoder_Symbol_Dict_S* e = *encoder;
    // The MQ encoder goes before the dictionary, because output it still passes to
    // storeDictionaryData needs the dictionary and its segment.
    long status = e->mq ? JB2_MQ_Encoder_Delete(&e->mq, memory) : JB2_OK;
    if (e->dictionary) JB2_Symbol_Dict_Delete(&e->dictionary, memory);
    JB2_Memory_Release(memory, encoder);
    return status;
}

// Checks the dictionary, writes its header, then codes its data through a temporary encoder.
long JB2_Symbol_Dict_Encode(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory, JB2_Message_S* sink) {
    if (!d || d->processed) return JB2_ERROR_INVALID_ARGUMENT;
    // Set before the remaining checks, so a dictionary gets one attempt: after a failure a second
    // call is refused too.
    d->processed = 1;
    if (!d->segment || d->segment->type != JB2_SEGMENT_SYMBOL_DICTIONARY)
        return JB2_ERROR_INVALID_ARGUMENT;
    int supported = 0;
    // A failed check and a negative answer are treated alike, as not supported.
    if (JB2_Symbol_Dict_Check_Supported(d, &supported, sink) != JB2_OK || !supported) {
        JB2_REPORT_ERROR(sink, "Failure writing symbol dictionary header!");
        JB2_REPORT_ERROR(sink, "Symbol dictionary contains unsupported features!");
        return JB2_ERROR_NOT_SUPPORTED;
    }
    if (d->huffman) return JB2_ERROR_NOT_SUPPORTED;  // the encoders code arithmetically only
    long status = storeHeader(d, sink);
    if (status != JB2_OK) return status;
    JB2_Encoder_Symbol_Dict_S* encoder = nullptr;
    status = JB2_Encoder_Symbol_Dict_New(&encoder, memory, d, sink);
    if (status != JB2_OK) return status;
    status = JB2_Encoder_Symbol_Dict_Encode(encoder, memory, sink);
    // The encoder is deleted whether or not coding worked. A failure in deletion fails the call,
    // but a coding error is reported first.
    long deleted = JB2_Encoder_Symbol_Dict_Delete(&encoder, memory);
    return status == JB2_OK ? deleted : status;
}
