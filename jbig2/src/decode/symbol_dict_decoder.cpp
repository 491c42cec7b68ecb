// Symbol dictionary decoder objects and the decoding of a dictionary: height
// classes of new symbols, then the export flags.
#include "decode/symbol_dict_decoder.h"

#include "segments/segment.h"
#include "segments/segment_data_copy.h"
#include "support/decode_limits.h"
#include "support/render_context.h"

namespace {

// The status is the caller's choice, so a call site can pass on the code it received or put a more
// fitting one in its place.
long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Copies the segment's bytes after the dictionary header into d->data, which the decoder owns
// until JB2_Decoder_Symbol_Dict_Delete. Both entropy decoders are later built on this copy and on
// d->length.
long readData(JB2_Decoder_Symbol_Dict_S* d, JB2_Memory_S* memory, JB2_Message_S* sink) {
    JB2_Symbol_Dict_S* dict = d->dictionary;
    d->length = JB2_Symbol_Dict_Get_Data_Length(dict);
    long status =
        JB2_Segment_Copy_Data(dict->segment, memory, dict->headerLength, d->length, &d->data);
    // Out of memory keeps its own status. Every other failure of the copy is returned as
    // JB2_ERROR_SHORT_READ.
    if (status == JB2_ERROR_OUT_OF_MEMORY)
        return fail(sink, "Unable to allocate symbol dictionary decoder buffer!", status);
    if (status != JB2_OK)
        return fail(sink, "Unable to read symbol dictionary encoded data!", JB2_ERROR_SHORT_READ);
    return JB2_OK;
}

// Builds the Huffman decoder over d->data and the tables its integers are read with. A failure
// part way leaves the finished ones in d, to be freed with the decoder object.
long createHuffmanCoders(JB2_Decoder_Symbol_Dict_S* d, JB2_Memory_S* memory, JB2_Message_S* sink) {
    const JB2_Symbol_Dict_S* dict = d->dictionary;
    long status = JB2_Huffman_Decoder_New(&d->huffman, memory, d->data, d->length, sink);
    if (status == JB2_OK)
        status =
            JB2_Symbol_Dict_Create_Huffman_Table(dict, memory, JB2_SD_TABLE_DH, &d->tableDh, sink);
    if (status == JB2_OK)
        status =
            JB2_Symbol_Dict_Create_Huffman_Table(dict, memory, JB2_SD_TABLE_DW, &d->tableDw, sink);
    if (status == JB2_OK)
        status = JB2_Symbol_Dict_Create_Huffman_Table(dict, memory, JB2_SD_TABLE_BMSIZE,
                                                      &d->tableBmSize, sink);
    // Serves two cases: an earlier failure is returned, and a dictionary without refAgg ends here
    // with success. The three tables below then stay null, which Delete allows for.
    if (status != JB2_OK || !dict->refAgg) return status;
    status = JB2_Symbol_Dict_Create_Huffman_Table(dict, memory, JB2_SD_TABLE_AGGINST,
                                                  &d->tableAggInst, sink);
    if (status == JB2_OK)
        status = JB2_Symbol_Dict_Create_Huffman_Table(dict, memory, JB2_SD_TABLE_REFINEMENT_OFFSETS,
                                                      &d->tableRefinementOffsets, sink);
    if (status == JB2_OK)
        status = JB2_Symbol_Dict_Create_Huffman_Table(dict, memory, JB2_SD_TABLE_REFINEMENT_SIZE,
                                                      &d->tableRefinementSize, sink);
    return status;
}

// The data must be read first, because both entropy decoders receive its pointer and length.
long setUp(JB2_Decoder_Symbol_Dict_S* d, const JB2_Render_Context_S* context) {
    long status = readData(d, context->memory, context->sink);
    if (status == JB2_OK && d->dictionary->huffman)
        status = createHuffmanCoders(d, context->memory, context->sink);
    if (status == JB2_OK && d->dictionary->huffman)
        status = JB2_Huffman_Table_New_Standard(&d->tableExport, context->memory, 0, context->sink);
    if (status != JB2_OK) return status;
    // Huffman data needs MQ decoding only for refinement blocks, but the
    // decoder must exist for them; data too short for one is refused when used.
    bool arithmetic = !d->dictionary->huffman || d->dictionary->refAgg;
    // d->mq stays null in both cases. An arithmetic dictionary with a single data byte is
    // therefore still constructed, and fails with JB2_ERROR_INVALID_DATA at its first integer.
    if (!arithmetic || d->length < 2) return JB2_OK;
    return JB2_MQ_Decoder_New(&d->mq, context, kJB2ContextCount, d->iaidBase, d->data, d->length);
}

}  // namespace

// The decoder takes a reference of its own to the dictionary, so the caller keeps its own.
// *decoder is set only after the setup has succeeded.
long JB2_Decoder_Symbol_Dict_New(JB2_Decoder_Symbol_Dict_S** decoder,
                                 const JB2_Render_Context_S* context, JB2_Symbol_Dict_S* dictionary,
                                 uint64_t iaidBase) {
    if (!decoder || !context || !dictionary) return JB2_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    auto* d = static_cast<JB2_Decoder_Symbol_Dict_S*>(
        JB2_Memory_Alloc(context->memory, sizeof(JB2_Decoder_Symbol_Dict_S)));
    if (!d)
        return fail(context->sink, "Unable to allocate symbol dictionary decoder object!",
                    JB2_ERROR_OUT_OF_MEMORY);
    *d = JB2_Decoder_Symbol_Dict_S{};
    // Taken before setUp can fail, so that Delete on the failure path gives back a reference that
    // was really added.
    JB2_Symbol_Dict_Add_Ref(dictionary);
    d->dictionary = dictionary;
    d->iaidBase = iaidBase;
    long status = setUp(d, context);
    if (status != JB2_OK) {
        JB2_Decoder_Symbol_Dict_Delete(&d, context->memory);
        return status;
    }
    *decoder = d;
    return JB2_OK;
}

// Also accepts a half-built decoder, which is why each part is tested before it is deleted. The
// entropy decoders go before the data they were built on. Only the release of the object itself
// decides the result.
long JB2_Decoder_Symbol_Dict_Delete(JB2_Decoder_Symbol_Dict_S** decoder, JB2_Memory_S* memory) {
    if (!decoder || !*decoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Decoder_Symbol_Dict_S* d = *decoder;
    JB2_Huffman_Table_S** tables[] = {&d->tableDh,
                                      &d->tableDw,
                                      &d->tableBmSize,
                                      &d->tableAggInst,
                                      &d->tableRefinementOffsets,
                                      &d->tableRefinementSize,
                                      &d->tableExport};
    for (JB2_Huffman_Table_S** table : tables)
        if (*table) JB2_Huffman_Table_Delete(table, memory);
    if (d->mq) JB2_MQ_Decoder_Delete(&d->mq, memory);
    if (d->huffman) JB2_Huffman_Decoder_Delete(&d->huffman, memory);
    if (d->data) JB2_Memory_Release(memory, &d->data);
    if (d->dictionary) JB2_Symbol_Dict_Delete(&d->dictionary, memory);
    return JB2_Memory_Release(memory, decoder);
}

// Lets the decoding steps ignore which coding is in use. Callers pass both a table and a context
// base: Huffman dictionaries use the first, arithmetic ones the second. Value and oob are cleared
// up front, so they are defined even when the call fails.
long JB2_Decoder_Symbol_Dict_Integer(JB2_Decoder_Symbol_Dict_S* d, const JB2_Huffman_Table_S* table,
                                     uint64_t base, int64_t* value, int* oob) {
    *value = 0;
    *oob = 0;
    if (d->dictionary->huffman) return JB2_Huffman_Decoder_Integer(d->huffman, table, value, oob);
    if (!d->mq) return JB2_ERROR_INVALID_DATA;
    return JB2_MQ_Decoder_Signed_Integer(d->mq, base, value, oob);
}

namespace {

// Symbol counts are checked against the data before anything is allocated for them.
long prepareSymbols(JB2_Decoder_Symbol_Dict_S* d, const JB2_Render_Context_S* context) {
    JB2_Symbol_Dict_S* dict = d->dictionary;
    JB2_Message_S* sink = context->sink;
    // Both counts are only declared by the dictionary, so they are bounded before they size
    // anything. For Huffman data the bound also follows the length: 10 bytes allow at most 80 new
    // symbols.
    uint64_t added = dict->newCount, exported = dict->exportedCount;
    if (added > kJB2MaxDictionarySymbols || exported > kJB2MaxDictionarySymbols)
        return fail(sink, "Too many symbols in symbol dictionary (implementation limit)!",
                    JB2_ERROR_NOT_SUPPORTED);
    // Every new symbol takes at least one bit of a width code.
    if (dict->huffman && added > d->length * 8)
        return fail(sink, "More new symbols than the symbol dictionary data can hold!",
                    JB2_ERROR_INVALID_DATA);
    // Must come before the comparison below, because the exported symbols may be chosen from the
    // new ones as well as from those of referred-to dictionaries.
    long status = JB2_Symbol_Dict_Declare_New_Symbols(dict, context->memory, added, sink);
    if (status != JB2_OK) return status;
    if (exported > JB2_Symbol_Dict_Get_Number_Of_Available_Symbols(dict))
        return fail(sink, "More exported symbols than available symbols in symbol dictionary!",
                    JB2_ERROR_INVALID_DATA);
    status = JB2_Symbol_Dict_Set_Number_Of_Exported_Symbols(dict, context->memory, exported, sink);
    // Marks each export slot as empty, since decodeExportFlags may fill fewer than declared. The
    // status test in the loop condition keeps exportMap untouched when setting the count failed.
    for (uint64_t k = 0; status == JB2_OK && k < exported; ++k) dict->exportMap[k] = kJB2NoSymbol;
    return status;
}

// Makes symbol number index and decodes it. Zero sizes are refused here, as the callers let a
// width or height of 0 through.
long decodeSymbol(JB2_Decoder_Symbol_Dict_S* d, const JB2_Render_Context_S* context, uint64_t index,
                  uint64_t width, uint64_t height) {
    JB2_Message_S* sink = context->sink;
    if (width == 0)
        return fail(sink, "Invalid width of 0 for dictionary symbol!", JB2_ERROR_INVALID_DATA);
    if (height == 0)
        return fail(sink, "Invalid height of 0 for dictionary symbol!", JB2_ERROR_INVALID_DATA);
    // A symbol 9 pixels wide counts (9 + 7) / 8 + 2 = 4 bytes per row, so 20 rows add 80 to
    // d->bytes. The limit below is tested by dividing the remaining bytes by the stride, which
    // avoids a product of height and stride that could overflow.
    uint64_t stride = (width + 7) / 8 + 2;
    if (!JB2_Bitmap_Size_Acceptable(width, height) ||
        height > (kJB2MaxDictionaryBytes - d->bytes) / stride)
        return fail(sink, "Dictionary symbols exceed the size limit!", JB2_ERROR_INVALID_DATA);
    JB2_Symbol_S* symbol = nullptr;
    long made =
        JB2_Symbol_Dict_Make_New_Symbol(d->dictionary, context->memory, index, &symbol, sink);
    if (made != JB2_OK) return fail(sink, "Unable to get dictionary symbol!", made);
    // The size has to be set before the bitmap is decoded, because that call gets the symbol and
    // no separate width or height.
    JB2_Symbol_Set_Width(symbol, width);
    JB2_Symbol_Set_Height(symbol, height);
    // A running total over the whole dictionary, so many small symbols meet the same limit as a
    // few large ones.
    d->bytes += height * stride;
    long status = JB2_Decoder_Symbol_Dict_Decode_Bitmap(d, context, symbol);
    if (status != JB2_OK) JB2_REPORT_ERROR(sink, "Unable to decode bitmap for dictionary symbol!");
    return status;
}

// What has to be remembered about a class until its widths are all known. The symbols from first
// up to the index reached, together with totalWidth, describe the collective bitmap that may
// follow.
struct HeightClass {
    uint64_t height;
    uint64_t first;  // index of its first symbol
    uint64_t totalWidth;
};

// The symbols of one height class, up to its OOB; *next is the index after them.
long decodeClassSymbols(JB2_Decoder_Symbol_Dict_S* d, const JB2_Render_Context_S* context,
                        HeightClass* hc, uint64_t* next) {
    JB2_Message_S* sink = context->sink;
    uint64_t total = d->dictionary->newCount;
    // The width starts from 0 in each class, so the first delta is the full width. Deltas of 5, 3
    // and -1 give widths 5, 8 and 7 and a totalWidth of 20.
    int64_t symbolWidth = 0, dw = 0;
    int oob = 0;
    // Read ahead of the loop, so a class that opens with OOB simply has no symbols and leaves
    // *next as it was.
    long status = JB2_Decoder_Symbol_Dict_Integer(d, d->tableDw, kJB2ContextIADW, &dw, &oob);
    while (status == JB2_OK && !oob) {
        // The sum is checked for overflow and for a negative result, which the cast below would
        // turn into a huge width. A sum of 0 passes and is refused by decodeSymbol.
        if (__builtin_add_overflow(symbolWidth, dw, &symbolWidth) || symbolWidth < 0)
            return fail(sink, "Invalid delta width for dictionary symbol!", JB2_ERROR_INVALID_DATA);
        // *next is below total here: decodeHeightClasses checks it before the first symbol, and
        // the test at the end of the loop before each further one.
        status = decodeSymbol(d, context, *next, static_cast<uint64_t>(symbolWidth), hc->height);
        // Returned directly, since decodeSymbol has already reported the cause and the message
        // after the loop is about delta widths.
        if (status != JB2_OK) return status;
        ++*next;
        hc->totalWidth += static_cast<uint64_t>(symbolWidth);
        status = JB2_Decoder_Symbol_Dict_Integer(d, d->tableDw, kJB2ContextIADW, &dw, &oob);
        // All declared symbols exist, yet another width came where OOB was due. The class ends
        // here whatever the context decides, so no symbol past the declared count is made. If the
        // result is JB2_OK, the surplus width is dropped and decoding goes on.
        if (status == JB2_OK && !oob && *next >= total)
            return JB2_Render_Context_Warn_Or_Fail(
                context, "OOB signal at end of last height class is missing!");
    }
    if (status != JB2_OK)
        return fail(sink, "Unable to decode delta width for dictionary symbol!", status);
    return JB2_OK;
}

// Height carries over from class to class, unlike the symbol width: deltas of 10 and 3 give
// classes 10 and 13 pixels high.
long decodeHeightClasses(JB2_Decoder_Symbol_Dict_S* d, const JB2_Render_Context_S* context) {
    JB2_Message_S* sink = context->sink;
    const JB2_Symbol_Dict_S* dict = d->dictionary;
    uint64_t height = 0, next = 0;
    // The count of symbols ends the loop, not a marker in the data. That is why an OOB in place of
    // a delta height is an error below.
    while (next < dict->newCount) {
        int64_t dh = 0;
        int oob = 0;
        long status = JB2_Decoder_Symbol_Dict_Integer(d, d->tableDh, kJB2ContextIADH, &dh, &oob);
        if (status != JB2_OK || oob)
            return fail(sink, "Unable to decode height class delta height for dictionary symbol!",
                        status != JB2_OK ? status : JB2_ERROR_INVALID_DATA);
        // The range check keeps height within 32 bits after each class, so the cast to a signed
        // value is exact. A height of 0 is accepted here, but fails in decodeSymbol as soon as the
        // class has a symbol.
        int64_t grown = static_cast<int64_t>(height) + dh;
        if (grown < 0 || grown > 0xFFFFFFFF)
            return fail(sink, "Invalid height class delta height for dictionary symbol!",
                        JB2_ERROR_INVALID_DATA);
        height = static_cast<uint64_t>(grown);
        HeightClass hc{height, next, 0};
        status = decodeClassSymbols(d, context, &hc, &next);
        // Only Huffman dictionaries without refAgg carry one bitmap for the whole class. It
        // follows the widths in the data, so it must be read before the next delta height.
        if (status == JB2_OK && dict->huffman && !dict->refAgg)
            status = JB2_Decoder_Symbol_Dict_Decode_Collective(d, context, hc.totalWidth, hc.height,
                                                               hc.first, next);
        if (status != JB2_OK) return status;
    }
    return JB2_OK;
}

// A run is a length, so OOB and negative values are refused and the cast to unsigned is exact.
// When the integer itself decoded properly, the error becomes JB2_ERROR_INVALID_DATA.
long readExportRun(JB2_Decoder_Symbol_Dict_S* d, uint64_t* run, JB2_Message_S* sink) {
    int64_t value = 0;
    int oob = 0;
    long status = JB2_Decoder_Symbol_Dict_Integer(d, d->tableExport, kJB2ContextIAEX, &value, &oob);
    if (status != JB2_OK || oob || value < 0)
        return fail(sink, "Unable to decode exported symbol bits for dictionary symbol!",
                    status != JB2_OK ? status : JB2_ERROR_INVALID_DATA);
    *run = static_cast<uint64_t>(value);
    return JB2_OK;
}

// Alternating runs of not exported and exported available symbols.
long decodeExportFlags(JB2_Decoder_Symbol_Dict_S* d, const JB2_Render_Context_S* context) {
    JB2_Symbol_Dict_S* dict = d->dictionary;
    uint64_t available = JB2_Symbol_Dict_Get_Number_Of_Available_Symbols(dict);
    uint64_t position = 0, filled = 0;
    // The first run counts symbols that are not exported, and a run of 0 just switches the state.
    // With 8 available symbols, runs of 3, 2 and 3 export positions 3 and 4 into exportMap[0] and
    // exportMap[1].
    for (bool exported = false; position < available; exported = !exported) {
        uint64_t run = 0;
        long status = readExportRun(d, &run, context->sink);
        if (status != JB2_OK) return status;
        // Cuts a run that is too long to what is left, so position ends exactly at available and
        // the subtraction cannot wrap.
        if (run > available - position) run = available - position;
        // The test on filled keeps writes inside exportMap. Exported symbols beyond the declared
        // count are passed over, while position still moves on by the whole run.
        for (uint64_t k = 0; exported && k < run && filled < dict->exportedCount; ++k)
            dict->exportMap[filled++] = position + k;
        position += run;
    }
    // Entries the flags never filled stay without a symbol: a text region
    // naming one fails instead of silently drawing another symbol.
    if (filled < dict->exportedCount)
        return JB2_Render_Context_Warn_Or_Fail(
            context, "Fewer symbols exported than the symbol dictionary declares!");
    return JB2_OK;
}

}  // namespace

// The steps depend on their order: prepareSymbols reads nothing from the data, then the height
// classes and the export flags are read one after the other. The dictionary is marked decoded only
// after all of them succeed. One already processed is refused here, whereas JB2_Symbol_Dict_Decode
// returns JB2_OK for it.
long JB2_Decoder_Symbol_Dict_Decode(JB2_Decoder_Symbol_Dict_S* d,
                                    const JB2_Render_Context_S* context) {
    if (!d || !context) return JB2_ERROR_INVALID_ARGUMENT;
    if (d->dictionary->processed) return JB2_ERROR_INVALID_ARGUMENT;
    long status = prepareSymbols(d, context);
    if (status == JB2_OK) status = decodeHeightClasses(d, context);
    if (status == JB2_OK) status = decodeExportFlags(d, context);
    if (status == JB2_OK) status = JB2_Symbol_Dict_Set_Decoded(d->dictionary);
    return status;
}

long JB2_Symbol_Dict_Decode(JB2_Symbol_Dict_S* dictionary, const JB2_Render_Context_S* context,
                            uint64_t iaidBase) {
    if (!dictionary || !context) return JB2_ERROR_INVALID_ARGUMENT;
    if (dictionary->processed) return JB2_OK;
    // A remembered failure is returned without decoding again, but only for the same tolerance and
    // iaidBase. Another tolerance may turn a failure into a warning, so such a call makes a fresh
    // attempt.
    if (dictionary->failedStatus != JB2_OK && dictionary->failedTolerance == context->tolerance &&
        dictionary->failedIaidBase == iaidBase)
        return dictionary->failedStatus;
    // Referred-to dictionaries come first, because their symbols count among those available to
    // this one.
    long status =
        JB2_Segment_Decode_Referred_To_Symbol_Dicts(dictionary->segment, context, iaidBase);
    JB2_Decoder_Symbol_Dict_S* decoder = nullptr;
    if (status == JB2_OK)
        status = JB2_Decoder_Symbol_Dict_New(&decoder, context, dictionary, iaidBase);
    if (status == JB2_OK) status = JB2_Decoder_Symbol_Dict_Decode(decoder, context);
    // The decoder is null when an earlier step failed. Deleting it gives back its reference, while
    // the caller's keeps the dictionary usable below.
    if (decoder) JB2_Decoder_Symbol_Dict_Delete(&decoder, context->memory);
    // Makes JB2_OK a promise that the dictionary is processed, so a decoding that left the flag
    // unset counts as a failure.
    if (status == JB2_OK && !dictionary->processed) status = JB2_ERROR_INVALID_ARGUMENT;
    if (status != JB2_OK) {
        // The three fields are stored together, since the test at the top compares the tolerance
        // and iaidBase before it reuses the status.
        dictionary->failedStatus = status;
        dictionary->failedTolerance = context->tolerance;
        dictionary->failedIaidBase = iaidBase;
    }
    return status;
}
