// Text region decoder objects: the region's flags, size, refinement pixels,
// bitmap and coded data, and the entropy coders and tables behind them.
#include "decode/text_region_decoder.h"

#include <cstring>

#include "segments/region_fields.h"
#include "segments/segment_data_copy.h"
#include "support/decode_limits.h"

namespace {

// SBSYMCODELEN above this would put IAID contexts outside the context array.
constexpr unsigned long kMaxSymbolCodeLength = 17;
// Spare bytes after each row of the region's bitmap, counted in its size.
constexpr uint64_t kSpareRowBytes = 4;

long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Unpacks the flag word from bit 0 upwards. For 0x0016 the result is no Huffman coding, refinement
// on, logStrips 1 and refCorner 1. Bits 10 to 14 are passed over here; they hold the signed S
// offset, which readCounts fetches separately.
void takeFlags(JB2_Decoder_Text_Region_S* d, uint16_t flags) {
    d->sbHuff = flags & 1;
    d->sbRefine = (flags >> 1) & 1;
    d->logStrips = (flags >> 2) & 3u;
    d->refCorner = (flags >> 4) & 3u;
    d->transposed = (flags >> 6) & 1;
    d->combOp = (flags >> 7) & 3u;
    d->defaultPixel = (flags >> 9) & 1u;
    d->refinementTemplate = (flags >> 15) & 1u;
}

// Must run before allocateBitmap, which multiplies height by stride without a check of its own. A
// zero width or height is refused, so later steps can count on at least one pixel.
long readSize(JB2_Decoder_Text_Region_S* d, JB2_Segment_S* s, JB2_Message_S* sink) {
    uint32_t width = 0, height = 0;
    if (JB2_Segment_Region_Get_Width(s, &width) != JB2_OK)
        return fail(sink, "Unable to get text region width for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    if (width == 0)
        return fail(sink, "Invalid text region width of 0 for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Region_Get_Height(s, &height) != JB2_OK)
        return fail(sink, "Unable to get text region height for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    if (height == 0)
        return fail(sink, "Invalid text region height of 0 for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    // The spare bytes of each row are part of the test, so the limit covers the buffer that is
    // really allocated and not just its pixels.
    if (!JB2_Bitmap_Size_Acceptable(width, height, kSpareRowBytes))
        return fail(sink, "Text region size out of range for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    d->width = width;
    d->height = height;
    d->stride = JB2_Bitmap_Row_Bytes(d->width, kSpareRowBytes);
    return JB2_OK;
}

long readRefinementPixels(JB2_Decoder_Text_Region_S* d, JB2_Segment_S* s, JB2_Message_S* sink) {
    d->nominalAt = 1;
    // Defaults are set before the early return, so the fields are defined even for a region
    // without refinement.
    d->ratx[0] = d->ratx[1] = d->raty[0] = d->raty[1] = -1;
    if (!d->sbRefine) return JB2_OK;
    if (JB2_Segment_Text_Region_Check_Nominal_AT_Positions(s, &d->nominalAt) != JB2_OK)
        return fail(sink, "Unable to get text region nominal flag for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    // Adaptive refinement pixels exist only for template 0; with template 1 the positions are not
    // read and stay at -1.
    if (d->refinementTemplate == 0 &&
        JB2_Segment_Text_Region_Get_AT_Positions(s, d->ratx, d->raty) != JB2_OK)
        return fail(sink, "Unable to get text region refinement pixels for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    return JB2_OK;
}

long allocateBitmap(JB2_Decoder_Text_Region_S* d, JB2_Memory_S* memory, JB2_Message_S* sink) {
    d->bitmap = JB2_Memory_New_Array<unsigned char>(memory, d->height * d->stride);
    if (!d->bitmap)
        return fail(sink, "Unable to allocate text region decoder bitmap buffer object!",
                    JB2_ERROR_OUT_OF_MEMORY);
    // One byte holds eight pixels, so a default pixel of 1 becomes 0xFF. The fill covers the spare
    // bytes of each row too.
    std::memset(d->bitmap, d->defaultPixel ? 0xFF : 0x00, d->height * d->stride);
    return JB2_OK;
}

// Copies the coded data that follows the region's header into a buffer the decoder owns. The
// entropy coders are created on this buffer, so it has to be filled before them and outlive them.
// A length of 0 is an error, not an empty region.
long readData(JB2_Decoder_Text_Region_S* d, JB2_Segment_S* s, JB2_Memory_S* memory,
              JB2_Message_S* sink) {
    uint64_t header = 0;
    d->length = JB2_Segment_Text_Region_Get_Data_Length(s);
    if (d->length == 0 || JB2_Segment_Text_Region_Get_Header_Length(s, &header) != JB2_OK)
        return fail(sink, "Unable to read text region encoded data!", JB2_ERROR_INVALID_DATA);
    long status = JB2_Segment_Copy_Data(s, memory, header, d->length, &d->data);
    // Lack of memory keeps its own status, while every other copy failure is reported as data that
    // ends early.
    if (status == JB2_ERROR_OUT_OF_MEMORY)
        return fail(sink, "Unable to allocate text region decoder data buffer!", status);
    if (status != JB2_OK)
        return fail(sink, "Text region encoded data ends early!", JB2_ERROR_SHORT_READ);
    return JB2_OK;
}

// The symbol ID table is itself coded at the start of the region's data, so it is read through the
// new Huffman decoder before anything else. That leaves the decoder at the first strip.
long createHuffmanCoders(JB2_Decoder_Text_Region_S* d, JB2_Segment_S* s,
                         const JB2_Render_Context_S* context) {
    JB2_Memory_S* memory = context->memory;
    long status = JB2_Huffman_Decoder_New(&d->huffman, memory, d->data, d->length, context->sink);
    if (status != JB2_OK) return status;
    uint64_t symbols = 0;
    status = JB2_Segment_Text_Region_Get_Number_Of_Dictionary_Symbols(
        s, &symbols, context->tolerance, context->sink);
    if (status != JB2_OK) return status;
    // The limit is 2^17 = 131072 symbols, the same bound that readCounts sets through the code
    // length. It is checked before a table with one entry per symbol is built.
    if (symbols > (uint64_t{1} << kMaxSymbolCodeLength))
        return fail(context->sink,
                    "Maximum number of symbols exceeded for text region (implementation limit)!",
                    JB2_ERROR_NOT_SUPPORTED);
    // Without symbols there is no ID table to read, and symbolIdTable stays null.
    if (symbols != 0) {
        status = JB2_Huffman_Decoder_Symbol_Table(d->huffman, memory, &d->symbolIdTable, symbols,
                                                  context->sink);
        if (status != JB2_OK) return status;
    }
    // The index is inclusive. Tables after JB2_TR_TABLE_DELTA_S serve refinement only; without it
    // their slots stay null, and the delete function skips them. The loop thus depends on the
    // order of the table constants.
    unsigned last = d->sbRefine ? JB2_TR_TABLE_RSIZE : JB2_TR_TABLE_DELTA_S;
    for (unsigned index = 0; index <= last && status == JB2_OK; ++index)
        status = JB2_Segment_Text_Region_Create_Huffman_Table(s, memory, index, &d->tables[index],
                                                              context->sink);
    return status;
}

// The flags come first because the later steps use them: refinement decides which pixels are read,
// the default pixel how the bitmap is filled, and the Huffman flag which coder is made. A failure
// leaves a half-built object for the caller to delete.
long setUp(JB2_Decoder_Text_Region_S* d, JB2_Segment_S* s, const JB2_Render_Context_S* context) {
    JB2_Message_S* sink = context->sink;
    uint16_t flags = 0;
    if (JB2_Segment_Text_Region_Get_Flags(s, &flags) != JB2_OK)
        return fail(sink, "Unable to get text region flags for decoder object!",
                    JB2_ERROR_INVALID_DATA);
    takeFlags(d, flags);
    long status = readSize(d, s, sink);
    if (status == JB2_OK) status = readRefinementPixels(d, s, sink);
    if (status == JB2_OK) status = allocateBitmap(d, context->memory, sink);
    if (status == JB2_OK) status = readData(d, s, context->memory, sink);
    if (status != JB2_OK) return status;
    // Only one kind of entropy coder is created here, and the other pointer stays null.
    if (d->sbHuff) return createHuffmanCoders(d, s, context);
    return JB2_MQ_Decoder_New(&d->mq, context, kJB2ContextCount, d->iaidBase, d->data, d->length);
}

}  // namespace

long JB2_Decoder_Text_Region_New(JB2_Decoder_Text_Region_S** decoder,
                                 const JB2_Render_Context_S* context, JB2_Segment_S* s,
                                 uint64_t iaidBase) {
    // Intermediate text regions are refused even though they pass the type test for text regions.
    if (!decoder || !context || !s || !JB2_Segment_Type_Is_Text_Region(s->type) ||
        s->type == JB2_SEGMENT_INTERMEDIATE_TEXT_REGION)
        return JB2_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    auto* d = static_cast<JB2_Decoder_Text_Region_S*>(
        JB2_Memory_Alloc(context->memory, sizeof(JB2_Decoder_Text_Region_S)));
    if (!d)
        return fail(context->sink, "Unable to allocate text region decoder object!",
                    JB2_ERROR_OUT_OF_MEMORY);
    *d = JB2_Decoder_Text_Region_S{};
    // The reference is taken before setUp, so the delete call after a failure has exactly one
    // reference to give back.
    JB2_Segment_Add_Ref(s);
    d->segment = s;
    d->iaidBase = iaidBase;
    long status = setUp(d, s, context);
    if (status != JB2_OK) {
        JB2_Decoder_Text_Region_Delete(&d, context->memory);
        return status;
    }
    *decoder = d;
    return JB2_OK;
}

namespace {

// Gathers the values the instance loop needs. It runs only after the referred-to dictionaries are
// decoded, and fills the fields that setUp left at zero.
long readCounts(JB2_Decoder_Text_Region_S* d, const JB2_Render_Context_S* context) {
    JB2_Segment_S* s = d->segment;
    JB2_Message_S* sink = context->sink;
    uint32_t instances = 0;
    if (JB2_Segment_Text_Region_Get_Number_Of_Instances(s, &instances) != JB2_OK)
        return fail(sink, "Unable to access \"Number of Instances\" field of text region!",
                    JB2_ERROR_INVALID_DATA);
    d->numInstances = instances;
    if (JB2_Segment_Text_Region_Get_Length_Symbol_Codes(s, &d->symCodeLength, context->tolerance,
                                                        sink) != JB2_OK)
        return fail(sink, "Unable to get length of symbol codes for text region!",
                    JB2_ERROR_INVALID_DATA);
    // IAID contexts grow as a power of two with the code length, so 17 bits already take 2^17 of
    // them. A longer code must stop here, before the first ID is decoded.
    if (d->symCodeLength > kMaxSymbolCodeLength)
        return fail(sink,
                    "Maximum number of symbols exceeded for text region (implementation limit)!",
                    JB2_ERROR_NOT_SUPPORTED);
    JB2_Segment_Text_Region_Get_Number_Of_Dictionary_Symbols(s, &d->symbolCount, context->tolerance,
                                                             nullptr);
    long offset = 0;
    if (JB2_Segment_Text_Region_Get_Offset_S(s, &offset) != JB2_OK)
        return fail(sink, "Unable to access offset S field of text region!",
                    JB2_ERROR_INVALID_DATA);
    // The offset is signed and may move instances backwards along S.
    d->dsOffset = offset;
    // The value is not kept. The call only makes decoding fail early when the field cannot be
    // read; the strip size that stays in the object is logStrips from the flags.
    unsigned long strips = 0;
    if (JB2_Segment_Text_Region_Get_Strip_Size(s, &strips) != JB2_OK)
        return fail(sink, "Unable to access strip size field of text region!",
                    JB2_ERROR_INVALID_DATA);
    return JB2_OK;
}

}  // namespace

long JB2_Decoder_Text_Region_Decode(JB2_Decoder_Text_Region_S* d,
                                    const JB2_Render_Context_S* context,
                                    JB2_Symbol_Instance_Array_S** instances) {
    // A decoder in aggregate mode draws into a symbol of a dictionary and is not driven through
    // this function, which works from a segment.
    if (!d || !context || d->aggregate) return JB2_ERROR_INVALID_ARGUMENT;
    if (instances)
        return fail(context->sink, "Recording symbol instances of text regions is not supported!",
                    JB2_ERROR_NOT_SUPPORTED);
    // Instances are drawn from the bitmaps of these dictionaries, so they must be complete before
    // the counts are read and the first instance is placed.
    long status = JB2_Segment_Decode_Referred_To_Symbol_Dicts(d->segment, context, d->iaidBase);
    if (status == JB2_OK) status = readCounts(d, context);
    if (status == JB2_OK) status = JB2_Decoder_Text_Region_Decode_Instances(d, context);
    return status;
}

// The pointer leads into the decoder's own bitmap and is not a copy, so for a region it is valid
// only until the decoder is deleted. Rows past the end give null.
unsigned char* JB2_Decoder_Text_Region_Get_Line(JB2_Decoder_Text_Region_S* d, uint64_t row) {
    if (!d || !d->bitmap || row >= d->height) return nullptr;
    return d->bitmap + row * d->stride;
}

// Every member is tested before it is freed, so this also serves objects whose set-up stopped
// halfway. A null or already cleared decoder pointer gives an error status and frees nothing.
long JB2_Decoder_Text_Region_Delete(JB2_Decoder_Text_Region_S** decoder, JB2_Memory_S* memory) {
    if (!decoder || !*decoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Decoder_Text_Region_S* d = *decoder;
    // The loop variable is a reference to the array slot, so the delete call gets the address of
    // the slot itself and not that of a copy.
    for (JB2_Huffman_Table_S*& table : d->tables)
        if (table) JB2_Huffman_Table_Delete(&table, memory);
    if (d->symbolIdTable) JB2_Huffman_Table_Delete(&d->symbolIdTable, memory);
    if (d->mq) JB2_MQ_Decoder_Delete(&d->mq, memory);
    if (!d->aggregate) {
        // In aggregate mode the bitmap is the symbol's and the Huffman decoder the dictionary's.
        if (d->huffman) JB2_Huffman_Decoder_Delete(&d->huffman, memory);
        if (d->bitmap) JB2_Memory_Release(memory, &d->bitmap);
    }
    // Freed after the entropy coders, which were created on this buffer.
    if (d->data) JB2_Memory_Release(memory, &d->data);
    if (d->row) JB2_Memory_Release(memory, &d->row);
    // Gives back the reference taken when the decoder was created.
    if (d->segment) JB2_Segment_Delete(&d->segment);
    return JB2_Memory_Release(memory, decoder);
}
