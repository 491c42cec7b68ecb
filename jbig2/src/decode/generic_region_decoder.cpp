// Immediate generic regions: data header, unknown-length tail, and the MMR
// or arithmetic decoder behind it.
#include "decode/generic_region_decoder.h"

#include "segments/region_fields.h"
#include "segments/segment_data_copy.h"
#include "support/decode_limits.h"

namespace {

// Reports a message and passes the status through, so callers can fail in one statement. The text
// goes in as an argument, so a percent sign in it is not read as a format.
long fail(JB2_Message_S* sink, const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    return status;
}

// A region of unknown length ends with its end marker and a 4-byte row
// count; the decoders need neither the count nor, for MMR, the marker.
uint64_t trimUnknownLengthTail(const JB2_Segment_S* s, const unsigned char* data, uint64_t length,
                               bool mmr) {
    // Six bytes cover the 2-byte marker and the 4-byte row count. For 106 bytes, MMR data ending
    // in the 00 00 marker shrinks to 100, while arithmetic data keeps its FF AC and shrinks to
    // 102. Without the expected marker the length is left alone.
    if (!s->privatePart || length < 6) return length;
    const unsigned char* tail = data + length - 6;
    if (mmr && tail[0] == 0x00 && tail[1] == 0x00) return length - 6;
    if (!mmr && tail[0] == 0xFF && tail[1] == 0xAC) return length - 4;
    return length;
}

long readHeader(JB2_Segment_S* s, JB2_Message_S* sink, unsigned char* flags, uint32_t* width,
                uint32_t* height) {
    if (JB2_Segment_Generic_Region_Get_Flags(s, flags) != JB2_OK)
        return fail(sink, "Error getting generic region segment flags!", JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Region_Get_Width(s, width) != JB2_OK)
        return fail(sink, "Error getting region width!", JB2_ERROR_INVALID_DATA);
    if (JB2_Segment_Region_Get_Height(s, height) != JB2_OK)
        return fail(sink, "Error getting region height!", JB2_ERROR_INVALID_DATA);
    // Rejects unusable dimensions before any memory is taken for the decoder.
    if (!JB2_Bitmap_Size_Acceptable(*width, *height))
        return fail(sink, "Generic region size out of range!", JB2_ERROR_INVALID_DATA);
    return JB2_OK;
}

long readData(JB2_Segment_S* s, JB2_Memory_S* memory, JB2_Message_S* sink,
              JB2_Decoder_Generic_Region_S* d) {
    uint64_t total = JB2_Segment_Get_Data_Length(s);
    uint64_t header = 0;
    if (total == 0) return fail(sink, "Error getting segment data length!", JB2_ERROR_INVALID_DATA);
    long status = JB2_Segment_Generic_Region_Get_Data_Header_Length(s, &header);
    // Data that ends with its header is refused too, so the subtraction below gives at least one
    // coded byte.
    if (status != JB2_OK || header >= total)
        return fail(sink, "Invalid segment data length!", JB2_ERROR_INVALID_DATA);
    // The copy belongs to the decoder record from here on, so a later failure is cleaned up by
    // deleting that record.
    status = JB2_Segment_Copy_Data(s, memory, header, total - header, &d->data);
    // Running out of memory keeps its own status; other copy failures are reported as a short
    // read.
    if (status == JB2_ERROR_OUT_OF_MEMORY)
        return fail(sink, "Unable to allocate generic region decoder buffer!", status);
    if (status != JB2_OK)
        return fail(sink, "Unable to read generic region segment data!", JB2_ERROR_SHORT_READ);
    d->length = total - header;
    return JB2_OK;
}

// Picks the coder from the segment flags: bit 0 selects MMR, and otherwise bits 1 and 2 give the
// template number. Flags 0x0C mean arithmetic coding with template 2, and bit 3, read by the
// caller, turns typical prediction on.
long createCoder(JB2_Segment_S* s, const JB2_Render_Context_S* context, unsigned char flags,
                 JB2_Decoder_Generic_Region_S* d) {
    JB2_Message_S* sink = context->sink;
    if (flags & 1) {
        // The third size counts the zero padding as well, rounded down to a multiple of four. With
        // 7 padding bytes, 10 coded bytes give 17 & ~3 = 16, which stays inside the copy.
        return JB2_MMR_Decoder_New(&d->mmr, context->memory, d->width, d->height, d->data,
                                   d->length, (d->length + kJB2DataCopyPadding) & ~uint64_t{3},
                                   sink, context->counts);
    }
    int nominal = 0;
    if (JB2_Segment_Generic_Region_Check_Nominal_AT_Positions(s, &nominal) != JB2_OK)
        return fail(sink, "Error checking nominal AT positions!", JB2_ERROR_INVALID_DATA);
    signed char atx[4], aty[4];
    if (JB2_Segment_Generic_Region_Get_AT_Positions(s, atx, aty) != JB2_OK)
        return fail(sink, "Error getting AT positions!", JB2_ERROR_INVALID_DATA);
    return JB2_Context_Decoder_New(&d->context, context, d->width, d->height, (flags >> 1) & 3u,
                                   nominal, atx, aty, d->data, d->length);
}

}  // namespace

// Builds the decoder in a fixed order: header fields, record, data copy, tail trimming, coder. The
// result is handed over only at the end, so after a failure past the argument check *decoder is
// null.
long JB2_Decoder_Generic_Region_New(JB2_Decoder_Generic_Region_S** decoder,
                                    const JB2_Render_Context_S* context, JB2_Segment_S* s) {
    if (!decoder || !context || !s) return JB2_ERROR_INVALID_ARGUMENT;
    *decoder = nullptr;
    if (s->type != JB2_SEGMENT_IMMEDIATE_GENERIC_REGION &&
        s->type != JB2_SEGMENT_IMMEDIATE_LOSSLESS_GENERIC_REGION) {
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    JB2_Message_S* sink = context->sink;
    unsigned char flags = 0;
    uint32_t width = 0, height = 0;
    // Done before the record is allocated, so an error here needs no cleanup.
    long status = readHeader(s, sink, &flags, &width, &height);
    if (status != JB2_OK) return status;
    auto* d = static_cast<JB2_Decoder_Generic_Region_S*>(
        JB2_Memory_Alloc(context->memory, sizeof(JB2_Decoder_Generic_Region_S)));
    if (!d) return fail(sink, "Unable to allocate generic region decoder object!", -5);
    *d =
        JB2_Decoder_Generic_Region_S{nullptr, nullptr, (flags >> 3) & 1, width, height, nullptr, 0};
    status = readData(s, context->memory, sink, d);
    if (status == JB2_OK) {
        // Must happen before the coder is created, because the coder is given this length.
        d->length = trimUnknownLengthTail(s, d->data, d->length, flags & 1);
        status = createCoder(s, context, flags, d);
    }
    if (status != JB2_OK) {
        // Works on a partly built record, since members not yet created are still null and get
        // skipped.
        JB2_Decoder_Generic_Region_Delete(&d, context->memory);
        return status;
    }
    *decoder = d;
    return JB2_OK;
}

long JB2_Decoder_Generic_Region_Get_Line(JB2_Decoder_Generic_Region_S* d, unsigned char* row) {
    if (!d || !row) return JB2_ERROR_INVALID_ARGUMENT;
    // A finished decoder has just one of the two coders, so a null mmr means arithmetic coding.
    // Typical prediction applies only to that one.
    if (d->mmr) return JB2_MMR_Decode_Get_Line(d->mmr, row);
    return JB2_Context_Decoder_Get_Line(d->context, row, d->tpgdon, nullptr);
}

long JB2_Decoder_Generic_Region_Delete(JB2_Decoder_Generic_Region_S** decoder,
                                       JB2_Memory_S* memory) {
    if (!decoder || !*decoder) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Decoder_Generic_Region_S* d = *decoder;
    long status = JB2_OK;
    // Coders are deleted before the data buffer they were created on. Each step runs even if an
    // earlier one failed, and the first failure is returned.
    if (d->context) status = JB2_Context_Decoder_Delete(&d->context, memory);
    if (d->mmr) {
        long released = JB2_MMR_Decoder_Delete(&d->mmr, memory);
        if (status == JB2_OK) status = released;
    }
    if (d->data) {
        long released = JB2_Memory_Release(memory, &d->data);
        if (status == JB2_OK) status = released;
    }
    // Passes the caller's own pointer, not the local copy, and comes last because the members are
    // reached through this record.
    long released = JB2_Memory_Release(memory, decoder);
    return status == JB2_OK ? released : status;
}
