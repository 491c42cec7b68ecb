// Bitmaps of single dictionary symbols: generic-coded, refined from one
// available symbol, or aggregated from several.
#include "coders/context_decoder.h"
#include "decode/symbol_dict_decoder.h"
#include "decode/text_region_decoder.h"

namespace {

// The text goes in as an argument of "%s", so a percent sign in it is not read as a format
// directive. Handing the status back lets a caller report and return in one statement.
long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Rows are written straight into the symbol's bitmap, so it must be allocated before the call. The
// coder works on the dictionary's own MQ decoder, which moves on with each symbol; symbols must
// therefore be decoded in the order of the data.
long decodeGeneric(JB2_Decoder_Symbol_Dict_S* d, const JB2_Render_Context_S* context,
                   JB2_Symbol_S* symbol) {
    const JB2_Symbol_Dict_S* dict = d->dictionary;
    if (!d->mq)
        return fail(context->sink, "Symbol dictionary data too short!", JB2_ERROR_INVALID_DATA);
    int nominal = 0;
    signed char atx[4], aty[4];
    JB2_Symbol_Dict_Check_Nominal_AT_Positions(dict, &nominal);
    JB2_Symbol_Dict_Get_AT_Positions(dict, atx, aty);
    JB2_Context_Decoder_S* coder = nullptr;
    long status = JB2_Context_Decoder_New_Using_Existing_MQ(
        &coder, context->memory, symbol->width, symbol->height, dict->genericTemplate, nominal, atx,
        aty, d->mq, context->sink);
    // The status is tested first, so a coder that could not be created is never asked for a row,
    // and the first bad row ends the symbol.
    for (uint64_t row = 0; status == JB2_OK && row < symbol->height; ++row)
        status = JB2_Context_Decoder_Get_Line(coder, JB2_Symbol_Get_Line(symbol, row), 0, nullptr);
    if (coder) JB2_Context_Decoder_Delete(&coder, context->memory);
    return status;
}

// Reads the ID, then the x offset, then the y offset. All three come from the same coded stream,
// so the order is fixed by the data and a skipped field would shift everything after it.
long readReference(JB2_Decoder_Symbol_Dict_S* d, JB2_Message_S* sink, uint64_t* id, int64_t* dx,
                   int64_t* dy) {
    const JB2_Symbol_Dict_S* dict = d->dictionary;
    unsigned length = static_cast<unsigned>(JB2_Symbol_Dict_Get_Length_Symbol_Codes(dict));
    long status = JB2_OK;
    *id = 0;
    // A code length of 0 reads nothing and leaves the ID at 0, the first available symbol.
    // Huffman-coded dictionaries store the ID as plain bits of fixed length, not as a table code.
    if (length > 0 && dict->huffman) {
        uint32_t bits = 0;
        status = JB2_Huffman_Decoder_Bits(d->huffman, &bits, length);
        *id = bits;
    } else if (length > 0 && !JB2_MQ_Decoder_IAID_Fits(d->mq, length)) {
        // IAID picks its context by the bits decoded so far, with a leading 1, so an ID of n bits
        // needs about 2^n contexts: 3 bits use indices 1 to 7. The length must be checked before
        // decoding, or the index would leave the context array.
        JB2_REPORT_ERROR(sink,
                         "Symbol IDs of %u bits are longer than the symbol dictionary's coding "
                         "contexts hold: it and the dictionaries it uses give too many symbols!",
                         length);
        status = JB2_ERROR_INVALID_ARGUMENT;
    } else if (length > 0) {
        status = JB2_MQ_Decoder_Integer_IAID(d->mq, id, length);
        // An MQ decoder can go on giving bits after its data has ended, so a successful return
        // does not prove that the ID was really in the data.
        if (status == JB2_OK && JB2_MQ_Decoder_Exhausted(d->mq)) status = JB2_ERROR_INVALID_DATA;
    }
    if (status != JB2_OK)
        return fail(sink, "Unable to decode reference symbol id for dictionary symbol!", status);
    int oob = 0;
    // Both offsets share one Huffman table, while arithmetic coding keeps separate contexts for x
    // and y.
    status =
        JB2_Decoder_Symbol_Dict_Integer(d, d->tableRefinementOffsets, kJB2ContextIARDX, dx, &oob);
    // An out-of-band result arrives with JB2_OK but carries no offset, so it is turned into a data
    // error here.
    if (status != JB2_OK || oob)
        return fail(sink, "Unable to decode x offset for refined dictionary symbol!",
                    status != JB2_OK ? status : JB2_ERROR_INVALID_DATA);
    status =
        JB2_Decoder_Symbol_Dict_Integer(d, d->tableRefinementOffsets, kJB2ContextIARDY, dy, &oob);
    if (status != JB2_OK || oob)
        return fail(sink, "Unable to decode y offset for refined dictionary symbol!",
                    status != JB2_OK ? status : JB2_ERROR_INVALID_DATA);
    return JB2_OK;
}

// With Huffman coding the refinement is an MQ-coded block of its own.
long startRefinementBlock(JB2_Decoder_Symbol_Dict_S* d, const JB2_Render_Context_S* context) {
    // With arithmetic coding the refinement bits simply follow in the stream that d->mq is already
    // reading.
    if (!d->dictionary->huffman) return JB2_OK;
    const unsigned char* block = nullptr;
    uint64_t size = 0;
    long status = JB2_Huffman_Decoder_Get_Refinement_Buffer(d->huffman, d->tableRefinementSize,
                                                            &block, &size, context->sink);
    if (status != JB2_OK) return status;
    if (size == 0)
        return fail(context->sink, "Empty refinement bitmap data for dictionary symbol!",
                    JB2_ERROR_INVALID_DATA);
    // The first refined symbol of a Huffman dictionary creates the MQ decoder; later ones only
    // point it at their own block.
    if (d->mq) return JB2_MQ_Decoder_Set_Buffer(d->mq, block, size);
    return JB2_MQ_Decoder_New(&d->mq, context, kJB2ContextCount, kJB2ContextIAIDBase, block, size);
}

long findReference(JB2_Decoder_Symbol_Dict_S* d, uint64_t id, const JB2_Symbol_S* symbol,
                   JB2_Symbol_S** reference, JB2_Message_S* sink) {
    // The lookup status is tested before the pointer is used. The symbol being decoded already has
    // an allocated bitmap, so having a bitmap is not enough to qualify: the valid flag and the
    // comparison with the symbol itself are needed too.
    long status = JB2_Symbol_Dict_Get_Available_Symbol(d->dictionary, id, reference);
    // Only symbols decoded before this one can be referred to.
    if (status != JB2_OK || !(*reference)->bitmapValid || !(*reference)->bitmap ||
        *reference == symbol)
        return fail(sink, "Unable to access reference symbol for dictionary symbol!",
                    JB2_ERROR_INVALID_DATA);
    return JB2_OK;
}

long decodeRefined(JB2_Decoder_Symbol_Dict_S* d, const JB2_Render_Context_S* context,
                   JB2_Symbol_S* symbol) {
    JB2_Message_S* sink = context->sink;
    const JB2_Symbol_Dict_S* dict = d->dictionary;
    uint64_t id = 0;
    int64_t dx = 0, dy = 0;
    JB2_Symbol_S* reference = nullptr;
    // The ID and offsets come before the refinement block in the data, so they are read first.
    // Looking up the reference uses no coded data and can wait until both have succeeded.
    long status = readReference(d, sink, &id, &dx, &dy);
    if (status == JB2_OK) status = startRefinementBlock(d, context);
    if (status == JB2_OK) status = findReference(d, id, symbol, &reference, sink);
    if (status != JB2_OK) return status;
    if (!d->mq) return fail(sink, "Symbol dictionary data too short!", JB2_ERROR_INVALID_DATA);
    // The reference buffer keeps every row of the symbol with margins.
    if (symbol->height + 2 > kJB2MaxDictionaryBytes / (symbol->width / 8 + 33))
        return fail(sink, "Refined dictionary symbol too large!", JB2_ERROR_INVALID_DATA);
    int nominal = 0;
    signed char ratx[2] = {-1, -1}, raty[2] = {-1, -1};
    JB2_Symbol_Dict_Check_Nominal_Ref_AT_Positions(dict, &nominal);
    // Only template 0 has adaptive refinement pixels; with template 1 the arrays keep their -1
    // defaults.
    if (dict->refinementTemplate == 0) JB2_Symbol_Dict_Get_Ref_AT_Positions(dict, ratx, raty);
    JB2_Context_Ref_Decoder_S* coder = nullptr;
    // The reference brings its own width, height and stride because it may differ in size from the
    // new symbol; dx and dy place it relative to that symbol.
    status = JB2_Context_Ref_Decoder_New_Using_Existing_MQ(
        &coder, context->memory, symbol->width, symbol->height, dict->refinementTemplate, nominal,
        ratx, raty, reference->width, reference->height, reference->stride, dx, dy,
        reference->bitmap, d->mq, sink);
    for (uint64_t row = 0; status == JB2_OK && row < symbol->height; ++row)
        status = JB2_Context_Ref_Decoder_Get_Line(coder, JB2_Symbol_Get_Line(symbol, row));
    if (coder) JB2_Context_Ref_Decoder_Delete(&coder, context->memory);
    return status;
}

// The instance count selects the coding. Exactly one instance is stored in a short form, an ID,
// two offsets and a refinement bitmap; other counts, 0 included, are decoded as a small text
// region drawn into the symbol.
long decodeRefinedOrAggregate(JB2_Decoder_Symbol_Dict_S* d, const JB2_Render_Context_S* context,
                              JB2_Symbol_S* symbol) {
    int64_t instances = 0;
    int oob = 0;
    long status =
        JB2_Decoder_Symbol_Dict_Integer(d, d->tableAggInst, kJB2ContextIAAI, &instances, &oob);
    if (status != JB2_OK)
        return fail(context->sink, "Unable to decode number of symbol instances in aggregation!",
                    status);
    if (oob || instances < 0)
        return fail(context->sink,
                    "Invalid number of symbol instances in aggregation in symbol dictionary!",
                    JB2_ERROR_INVALID_DATA);
    if (instances == 1) return decodeRefined(d, context, symbol);
    // Dividing the limit avoids an overflowing product. A width of 800 gives 800 / 8 + 33 = 133
    // bytes a row, and 2^29 / 133 is 4036623, so heights up to 4036621 pass.
    if (symbol->height + 2 > kJB2MaxDictionaryBytes / (symbol->width / 8 + 33))
        return fail(context->sink, "Aggregate dictionary symbol too large!",
                    JB2_ERROR_INVALID_DATA);
    return JB2_Decode_Aggregate_Symbol(symbol, context, static_cast<uint64_t>(instances),
                                       d->dictionary, d->mq, d->huffman);
}

}  // namespace

long JB2_Decoder_Symbol_Dict_Decode_Bitmap(JB2_Decoder_Symbol_Dict_S* d,
                                           const JB2_Render_Context_S* context,
                                           JB2_Symbol_S* symbol) {
    if (!d || !context || !symbol) return JB2_ERROR_INVALID_ARGUMENT;
    // The bitmap is allocated in every mode, because the collective decoder later writes into rows
    // that must already exist.
    long status = JB2_Symbol_Allocate_Bitmap(symbol, context->memory);
    if (status != JB2_OK)
        return fail(context->sink, "Unable to allocate dictionary symbol bitmap!", status);
    const JB2_Symbol_Dict_S* dict = d->dictionary;
    // This test comes before the Huffman one, since refined and aggregate symbols occur with both
    // codings. For a Huffman dictionary without refinement, JB2_OK below means only that the
    // bitmap is allocated; its pixels are filled in at the end of the height class.
    if (dict->refAgg) return decodeRefinedOrAggregate(d, context, symbol);
    // Huffman symbols without refinement come from their class's collective bitmap.
    return dict->huffman ? JB2_OK : decodeGeneric(d, context, symbol);
}
