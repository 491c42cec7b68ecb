// Aggregate symbols of a symbol dictionary: a one-strip text region of
// refined or plain instances drawn into the symbol's own bitmap, on the
// dictionary decoder's coders.
#include <cstring>

#include "decode/text_region_decoder.h"

namespace {

// Builds a symbol by running the shared strip and instance loop with the symbol's own bitmap as
// the region. JB2_Decode_Aggregate_Symbol makes a short-lived decoder, setUp lends it the
// dictionary, coders and bitmap, and the loop then draws into that bitmap. Fields that setUp
// leaves alone keep the zero of their value-initialisation, so strips are one row high and nothing
// is transposed.
long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Standard tables of aggregate instances (numbers 0 to 14 stand for B.1 to B.15).
long createStandardTables(JB2_Decoder_Text_Region_S* d, JB2_Memory_S* memory, JB2_Message_S* sink) {
    // Indexed by JB2_Text_Region_Table: delta T uses B.11, first S B.6, delta S B.8, the four
    // refinement deltas B.15 and the refinement size B.1.
    static const unsigned long kTable[JB2_TR_TABLE_COUNT] = {10, 5, 7, 14, 14, 14, 14, 0};
    for (unsigned index = 0; index < JB2_TR_TABLE_COUNT; ++index) {
        long status =
            JB2_Huffman_Table_New_Standard(&d->tables[index], memory, kTable[index], sink);
        if (status != JB2_OK) return status;
    }
    return JB2_OK;
}

long setUp(JB2_Decoder_Text_Region_S* d, JB2_Symbol_S* symbol, const JB2_Render_Context_S* context,
           uint64_t instanceCount, JB2_Symbol_Dict_S* dictionary, JB2_MQ_Decoder_S* mq,
           JB2_Huffman_Decoder_S* huffman) {
    d->aggregate = 1;
    d->dictionary = dictionary;
    d->huffman = huffman;
    d->sbHuff = huffman != nullptr;
    // The temporary decoder holds a counted reference of its own. The IAID base comes along
    // because it has to match the context layout of this very coder.
    if (mq) {
        JB2_MQ_Decoder_Add_Ref(mq);
        d->mq = mq;
        d->iaidBase = mq->iaidBase;
    }
    d->bitmap = symbol->bitmap;
    d->width = symbol->width;
    d->height = symbol->height;
    d->stride = symbol->stride;
    std::memset(d->bitmap, 0, d->height * d->stride);
    d->numInstances = instanceCount;
    d->sbRefine = 1;
    d->refCorner = 1;  // top left
    d->refinementTemplate = dictionary->refinementTemplate;
    d->symCodeLength = JB2_Symbol_Dict_Get_Length_Symbol_Codes(dictionary);
    d->symbolCount = JB2_Symbol_Dict_Get_Number_Of_Available_Symbols(dictionary);
    JB2_Symbol_Dict_Check_Nominal_Ref_AT_Positions(dictionary, &d->nominalAt);
    // The adaptive pixels start at (-1, -1); the dictionary's positions replace them just for
    // template 0 with refAgg set.
    d->ratx[0] = d->ratx[1] = d->raty[0] = d->raty[1] = -1;
    if (d->refinementTemplate == 0 && dictionary->refAgg)
        JB2_Symbol_Dict_Get_Ref_AT_Positions(dictionary, d->ratx, d->raty);
    // Huffman mode may start without an MQ decoder, since a refined instance sets one up for its
    // block; arithmetic mode has no other coder.
    if (!d->sbHuff && !d->mq) return JB2_ERROR_INVALID_ARGUMENT;
    return d->sbHuff ? createStandardTables(d, context->memory, context->sink) : JB2_OK;
}

}  // namespace

long JB2_Decode_Aggregate_Symbol(JB2_Symbol_S* symbol, const JB2_Render_Context_S* context,
                                 uint64_t instanceCount, JB2_Symbol_Dict_S* dictionary,
                                 JB2_MQ_Decoder_S* mq, JB2_Huffman_Decoder_S* huffman) {
    if (!symbol || !context || !dictionary || !symbol->bitmap || !symbol->bitmapValid)
        return JB2_ERROR_INVALID_ARGUMENT;
    auto* d = static_cast<JB2_Decoder_Text_Region_S*>(
        JB2_Memory_Alloc(context->memory, sizeof(JB2_Decoder_Text_Region_S)));
    if (!d)
        return fail(context->sink, "Unable to initialise aggregate decoder!",
                    JB2_ERROR_OUT_OF_MEMORY);
    *d = JB2_Decoder_Text_Region_S{};
    long status = setUp(d, symbol, context, instanceCount, dictionary, mq, huffman);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(context->sink, "Unable to initialise aggregate decoder!");
    } else {
        status = JB2_Decoder_Text_Region_Decode_Instances(d, context);
        if (status != JB2_OK) JB2_REPORT_ERROR(context->sink, "Failure decoding aggregate symbol!");
    }
    // Also reached after a failed setUp, when some tables may still be null. The deletion's result
    // is dropped in favour of the decoding status.
    JB2_Decoder_Text_Region_Delete(&d, context->memory);
    return status;
}
