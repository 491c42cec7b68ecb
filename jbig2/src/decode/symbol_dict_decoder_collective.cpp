// Collective bitmaps of Huffman-coded dictionaries: one bitmap per height
// class, MMR-coded or stored, cut row by row into the class's symbols.
#include <cstring>

#include "decode/symbol_dict_decoder.h"
#include "support/decode_limits.h"

namespace {

long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// Bits offset to offset + width of source into target from its bit 0, the
// bits past width cleared. REQUIRES: source has a spare byte behind them.
void copyBits(unsigned char* target, const unsigned char* source, uint64_t offset, uint64_t width) {
    // For offset 5 and width 10 this gives 2 bytes and a shift of 5: target byte 0 takes the low 3
    // bits of source byte 0 and the high 5 of source byte 1, and target byte 1 is built the same
    // way from source bytes 1 and 2.
    const uint64_t bytes = (width + 7) / 8;
    source += offset / 8;
    const unsigned s = static_cast<unsigned>(offset % 8);
    if (s == 0) {
        std::memcpy(target, source, bytes);
    } else {
        // Each target byte joins two neighbouring source bytes, so the last step reads one byte
        // beyond the count. This is what the spare byte is for.
        for (uint64_t j = 0; j < bytes; ++j)
            target[j] = static_cast<unsigned char>((source[j] << s) | (source[j + 1] >> (8 - s)));
    }
    // A width of 10 leaves 2 bits in the last byte, and the mask becomes 0xC0. The test also keeps
    // a width of 0 from reaching index -1.
    if (width % 8) target[bytes - 1] &= static_cast<unsigned char>(0xFF << (8 - width % 8));
}

}  // namespace

// Builds the decoder on a private copy of the block, so it does not depend on the caller's buffer
// afterwards. The output pointer receives the object only when every step has succeeded.
long JB2_Decoder_Collective_Bitmap_New(JB2_Decoder_Collective_Bitmap_S** decoder,
                                       JB2_Memory_S* memory, uint64_t totalWidth, uint64_t height,
                                       uint64_t first, uint64_t end, const unsigned char* data,
                                       uint64_t length, int compressed, JB2_Message_S* sink,
                                       JB2_Decode_Counts_S* counts) {
    if (!decoder || (!data && length) || first >= end ||
        !JB2_Bitmap_Size_Acceptable(totalWidth, height))
        return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t rowBytes = (totalWidth + 7) / 8;
    // Stored rows must fill the block exactly: 20 x 12 pixels need 3 bytes a row and 36 in all.
    // The size check above comes first and bounds this product.
    if (!compressed && length != rowBytes * height) return JB2_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    auto* c = static_cast<JB2_Decoder_Collective_Bitmap_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Decoder_Collective_Bitmap_S)));
    if (!c)
        return fail(sink, "Unable to allocate height class collective bitmap decoder object!",
                    JB2_ERROR_OUT_OF_MEMORY);
    *c = JB2_Decoder_Collective_Bitmap_S{totalWidth, height, first,      end,     nullptr,
                                         nullptr,    length, compressed, nullptr, 0};
    long status = JB2_OK;
    // The spare bytes are read when the last symbol starts inside a byte. In a row of 16 pixels, a
    // symbol at offset 13 with width 3 reads row bytes 1 and 2, and byte 2 is already past the
    // pixels.
    c->row = JB2_Memory_New_Array<unsigned char>(memory, rowBytes + 2);
    if (!c->row)
        status = fail(sink, "Unable to allocate height class collective bitmap line buffer!",
                      JB2_ERROR_OUT_OF_MEMORY);
    if (status == JB2_OK) {
        c->data = JB2_Memory_New_Array<unsigned char>(memory, length + 7);
        if (!c->data)
            status = fail(sink, "Unable to allocate height class collective bitmap data buffer!",
                          JB2_ERROR_OUT_OF_MEMORY);
    }
    if (status == JB2_OK) {
        // Data may be null when the length is 0, and memcpy must not be given a null pointer even
        // for no bytes.
        if (length) std::memcpy(c->data, data, length);
        std::memset(c->data + length, 0, 7);
        // The rounded size lies between length + 4 and length + 7, so it stays inside the zeroed
        // padding: 8 becomes 12, and 9 becomes 16.
        if (compressed)
            status = JB2_MMR_Decoder_New(&c->mmr, memory, totalWidth, height, c->data, length,
                                         (length + 7) & ~uint64_t{3}, sink, counts);
    }
    // Members not yet created are still null, so the normal delete can clear up after a failure at
    // any step.
    if (status != JB2_OK) {
        JB2_Decoder_Collective_Bitmap_Delete(&c, memory);
        return status;
    }
    *decoder = c;
    return JB2_OK;
}

long JB2_Decoder_Collective_Bitmap_Line_To_Symbols(JB2_Decoder_Collective_Bitmap_S* c,
                                                   JB2_Symbol_Dict_S* dictionary, uint64_t row) {
    // MMR rows are coded against the row before them and cannot be fetched out of order. Comparing
    // with rowsDone holds stored bitmaps to the same rule.
    if (!c || !dictionary || row != c->rowsDone || row >= c->height)
        return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t rowBytes = (c->totalWidth + 7) / 8;
    if (c->compressed) {
        long status = JB2_MMR_Decode_Get_Line(c->mmr, c->row);
        if (status != JB2_OK) return status;
    } else {
        std::memcpy(c->row, c->data + row * rowBytes, rowBytes);
    }
    // Cleared for every row, so that a copy reaching past the last pixel byte picks up zeros.
    std::memset(c->row + rowBytes, 0, 2);
    // Counted before the cutting starts: if a symbol below fails, the row has still been consumed
    // and cannot be asked for again.
    ++c->rowsDone;
    // Each symbol's bits are read at their offset in the row, which stays as
    // decoded: shifting the rest of the row after every symbol made a class
    // of n symbols cost n times its width.
    uint64_t offset = 0;
    // The offset is the sum of the widths already cut. Symbols of widths 5, 10 and 9 start at bits
    // 0, 5 and 15 of a 24-pixel row.
    for (uint64_t k = c->first; k < c->end; ++k) {
        JB2_Symbol_S* symbol = nullptr;
        if (JB2_Symbol_Dict_Get_New_Symbol(dictionary, k, &symbol) != JB2_OK)
            return JB2_ERROR_INVALID_ARGUMENT;
        uint64_t width = symbol->width;
        unsigned char* target = JB2_Symbol_Get_Line(symbol, row);
        // The offset never passes totalWidth, so the subtraction cannot wrap, and a symbol wider
        // than what is left of the row is refused before copying.
        if (!target || width > c->totalWidth - offset) return JB2_ERROR_INVALID_ARGUMENT;
        copyBits(target, c->row, offset, width);
        offset += width;
    }
    return JB2_OK;
}

long JB2_Decoder_Collective_Bitmap_Delete(JB2_Decoder_Collective_Bitmap_S** decoder,
                                          JB2_Memory_S* memory) {
    if (!decoder || !*decoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Decoder_Collective_Bitmap_S* c = *decoder;
    // The MMR decoder was given a pointer into the data copy, so it goes before that buffer.
    if (c->mmr) JB2_MMR_Decoder_Delete(&c->mmr, memory);
    if (c->row) JB2_Memory_Release(memory, &c->row);
    if (c->data) JB2_Memory_Release(memory, &c->data);
    return JB2_Memory_Release(memory, decoder);
}

// Called once a height class has all its widths. It takes the class's block from the Huffman data
// and fills the already allocated bitmaps of symbols first to end - 1, one row across all of them
// at a time.
long JB2_Decoder_Symbol_Dict_Decode_Collective(JB2_Decoder_Symbol_Dict_S* d,
                                               const JB2_Render_Context_S* context,
                                               uint64_t totalWidth, uint64_t height, uint64_t first,
                                               uint64_t end) {
    if (!d || !context) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Message_S* sink = context->sink;
    if (first < end && !JB2_Bitmap_Size_Acceptable(totalWidth, height))
        return fail(sink, "Height class collective bitmap too large!", JB2_ERROR_INVALID_DATA);
    const unsigned char* block = nullptr;
    uint64_t size = 0;
    int compressed = 0;
    long status = JB2_Huffman_Decoder_Get_Collective_Buffer(
        d->huffman, d->tableBmSize, totalWidth, height, &block, &size, &compressed, sink);
    if (status != JB2_OK) return fail(sink, "Error getting collective bitmap buffer!", status);
    // An empty class has nothing to draw, but its block is fetched above all the same, which keeps
    // the Huffman decoder in step with the data. New would refuse the empty range.
    if (first == end) return JB2_OK;
    JB2_Decoder_Collective_Bitmap_S* c = nullptr;
    status = JB2_Decoder_Collective_Bitmap_New(&c, context->memory, totalWidth, height, first, end,
                                               block, size, compressed, sink, context->counts);
    for (uint64_t row = 0; status == JB2_OK && row < height; ++row)
        status = JB2_Decoder_Collective_Bitmap_Line_To_Symbols(c, d->dictionary, row);
    // The decoder lives only for this class and is freed after a failed row as well.
    if (c) JB2_Decoder_Collective_Bitmap_Delete(&c, context->memory);
    if (status != JB2_OK) return fail(sink, "Error rendering collective bitmap buffer!", status);
    return JB2_OK;
}
