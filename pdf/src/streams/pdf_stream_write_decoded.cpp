// Writing a stream with its Flate and LZW stages decoded, in pieces: the
// decoded data is never held whole, however far it inflates.
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "streams/pdf_decode_pieces.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_write_data.h"

namespace {

// Decodes a stream's data twice: one pass only measures it, the other sends each piece to the
// sink. The dictionary precedes the data and has to state the decoded length, so the measuring
// pass must finish before anything is written. In between, the filter entries are removed and
// Length is replaced. Streams without filters take the ordinary write path instead.
constexpr uint64_t kMaxStages = 16;

struct Writing {
    PDF_Write_Data_S* sink;
    uint64_t offset;
};

// Moves the offset on by each piece, so the pieces land back to back and the offset ends up where
// the closing keyword belongs.
long WritePiece(const unsigned char* bytes, size_t length, void* user) {
    auto* out = static_cast<Writing*>(user);
    long status = PDF_Write_Data_All(out->sink, bytes, out->offset, length, nullptr);
    out->offset += length;
    return status;
}

// Accepts each piece and drops it; the total comes from the decoder's result, not from here.
long CountPiece(const unsigned char*, size_t, void*) { return PDF_OK; }

// Every stage must be one decoded here; another filter is refused, and since
// that ends the write it is told as an error, not the whole decoder's warning.
long DecodableFilters(PDF_Stream_S* stream, PDF_Filter_S* stages, uint64_t* count) {
    long status = PDF_Stream__Number_Of_Filters(stream, count);
    if (status != PDF_OK) return status;
    // Checked before the stages are fetched, because the caller's array has room for exactly this
    // many.
    if (*count > kMaxStages) return PDF_ERR_FILTER_MALFORMED;
    // Several filters are accepted only from an array, which may be reached through a reference.
    if (*count > 1 &&
        PDF_Data_Object__Type_Follow(PDF_Stream__Get_Value(stream, "Filter")) != PDF_DATA_ARRAY)
        return PDF_ERR_MISSING_BYTES;
    if (*count && (status = PDF_Stream__Get_Filters(stream, stages)) != PDF_OK) return status;
    // One unsupported stage anywhere in the chain refuses the whole stream, before any byte
    // reaches the sink.
    for (uint64_t i = 0; i < *count; ++i) {
        if (stages[i].filter == PDF_FILTER_LZW || stages[i].filter == PDF_FILTER_FLATE) continue;
        char subject[48];
        PdfStreamSubject(stream, subject, sizeof subject);
        PDF_Message_Set(stream->file->message, PDF_ERR_FILTER_UNSUPPORTED, PDF_SEVERITY_ERROR,
                        "%s: its data cannot be written decoded through %s", subject,
                        PdfFilterText(stages[i].filter));
        return PDF_ERR_FILTER_UNSUPPORTED;
    }
    return PDF_OK;
}

}  // namespace

long PdfStreamWriteDecoded(PDF_Stream_S* stream, PDF_Context_S* context, PDF_Write_Data_S* sink,
                           uint64_t offset, uint64_t* length) {
    if (!stream || !context || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    PDF_Filter_S stages[kMaxStages] = {};
    uint64_t count = 0;
    long status = DecodableFilters(stream, stages, &count);
    // Both passes decode from the bytes in memory, so the data is loaded before either begins.
    if (status == PDF_OK) status = PdfStreamLoad(stream);
    if (status != PDF_OK) return status;
    // With nothing to decode, the stream is written as it stands; the null owner keeps it
    // unencrypted.
    if (count == 0) return PDF_Stream__Write(stream, context, nullptr, sink, offset, length);
    // A first pass learns the decoded length, which the dictionary gives before the data.
    PdfDecodeResult decoded{};
    // The measuring pass is given the largest possible limit, since the decoded size is not known
    // yet.
    status = PdfDecodePieces(context->memory, context->message, stages, count, stream->data,
                             stream->dataLength, UINT64_MAX, CountPiece, nullptr, &decoded);
    if (decoded.overCap) PdfStreamTellOverCap(stream, decoded.limit);
    // The stages were already read into the local array, so the second pass does not look these
    // entries up again.
    if (status == PDF_OK) status = PDF_Stream__Delete_Value(stream, "Filter");
    if (status == PDF_OK) status = PDF_Stream__Delete_Value(stream, "DecodeParms");
    if (status == PDF_OK)
        status = PDF_Stream__Set_Number(stream, "Length", 0, static_cast<double>(decoded.length));
    uint64_t n = 0;
    if (status == PDF_OK)
        status = PDF_Dictionary__Write(stream->dictionary, context, nullptr, sink, offset, &n);
    if (status == PDF_OK) status = PDF_Write_Data_All(sink, "\nstream\n", offset + n, 8, nullptr);
    // Data starts after the dictionary and the 8-byte keyword. At offset 500 with a 40-byte
    // dictionary and 1000 decoded bytes, it starts at 548, the closing keyword goes to 1548 and
    // the length is 1058.
    Writing writing{sink, offset + n + 8};
    PdfDecodeResult written{};
    if (status == PDF_OK)
        status =
            PdfDecodePieces(context->memory, context->message, stages, count, stream->data,
                            stream->dataLength, decoded.length, WritePiece, &writing, &written);
    // A second pass that comes out shorter or longer than the first would contradict the Length
    // already written, so it fails here before the closing keyword.
    if (status == PDF_OK && written.length != decoded.length) status = PDF_ERR_BAD_LENGTH;
    if (status == PDF_OK)
        status = PDF_Write_Data_All(sink, "\nendstream", writing.offset, 10, nullptr);
    if (status == PDF_OK) *length = n + decoded.length + 18;
    return status;
}
