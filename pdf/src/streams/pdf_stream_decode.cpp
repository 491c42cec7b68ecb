// Decoding the Flate and LZW stages of a stream with their predictors (and, for
// cross-reference and object streams, the ASCIIHex, ASCII85 and RunLength
// stages too), and Flate compression on writing. A decoded stream is held whole only up to what its
// consumer can justify (`PdfStreamDecodeCap`), and every stage's output by what
// the encoded bytes can justify.
#include <zlib.h>

#include <cstring>

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_decode_pieces.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

// Removes a decoded stage from Filter and, when it is an array, DecodeParms.
long RemoveStage(PDF_Stream_S* stream, uint64_t position, uint64_t count) {
    if (count == 1) {
        long status = PDF_Stream__Delete_Value(stream, "Filter");
        return status == PDF_OK ? PDF_Stream__Delete_Value(stream, "DecodeParms") : status;
    }
    PDF_Context_S* context = stream->file;
    auto* filters = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "Filter"), PDF_DATA_ARRAY));
    long status = filters
                      ? PDF_Array__Delete_Element(filters, context, position, PDF_DELETE_RELEASE)
                      : PDF_ERR_FILTER_MALFORMED;
    auto* parms = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "DecodeParms"), PDF_DATA_ARRAY));
    if (status == PDF_OK && parms && position < PDF_Array__Number_Of_Elements(parms))
        status = PDF_Array__Delete_Element(parms, context, position, PDF_DELETE_RELEASE);
    return status;
}

// Which filters a decode undoes: LZW and Flate for any stream, and for the
// streams the library reads itself (cross-reference and object streams) also
// the other general-purpose filters a writer may put on them.
enum class Undone { kCompression, kGeneral };

bool Undoes(Undone set, uint8_t filter) {
    if (filter == PDF_FILTER_LZW || filter == PDF_FILTER_FLATE) return true;
    return set == Undone::kGeneral &&
           (filter == PDF_FILTER_ASCII_HEX || filter == PDF_FILTER_ASCII85 ||
            filter == PDF_FILTER_RUN_LENGTH);
}

// The positions of the stages to decode: every stage of the set, or with
// `report` those before the first other filter, which *stop is set to.
size_t DecodableStages(const PDF_Filter_S* d, uint64_t count, Undone set, bool report,
                       uint64_t* positions, PDF_Filter_S* stages, const PDF_Filter_S** stop) {
    size_t found = 0;
    *stop = nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        if (Undoes(set, d[i].filter)) {
            positions[found] = i;
            stages[found++] = d[i];
        } else if (report) {
            *stop = &d[i];
            break;
        }
    }
    return found;
}

struct Filling {
    unsigned char* data;
    uint64_t size;
    uint64_t filled;
};

long CountPiece(const unsigned char*, size_t, void*) { return PDF_OK; }

long FillPiece(const unsigned char* bytes, size_t length, void* user) {
    auto* out = static_cast<Filling*>(user);
    if (length > out->size - out->filled) return PDF_ERR_ARGUMENT;
    std::memcpy(out->data + out->filled, bytes, length);
    out->filled += length;
    return PDF_OK;
}

// Decodes the stages into a block of exactly the decoded size: a first pass
// counts (holding nothing), so data beyond the cap is refused before anything
// is allocated for it.
long DecodeWhole(PDF_Stream_S* stream, const PDF_Filter_S* stages, size_t count, uint64_t cap,
                 bool report, unsigned char** out, uint64_t* length, bool* overCap) {
    PDF_Context_S* context = stream->file;
    PDF_Message_S* messages = report ? context->message : nullptr;
    PdfDecodeResult counted{};
    long status = PdfDecodePieces(context->memory, messages, stages, count, stream->data,
                                  stream->dataLength, cap, CountPiece, nullptr, &counted);
    if (counted.overCap && report) PdfStreamTellOverCap(stream, counted.limit);
    if (counted.overCap && overCap) *overCap = true;
    if (status != PDF_OK || counted.length == 0) {
        *out = nullptr;
        *length = 0;
        return status;
    }
    Filling filling{static_cast<unsigned char*>(PDF_Memory_Alloc(context->memory, counted.length)),
                    counted.length, 0};
    if (!filling.data) return PDF_ERR_OUT_OF_MEMORY;
    PdfDecodeResult filled{};
    status = PdfDecodePieces(context->memory, nullptr, stages, count, stream->data,
                             stream->dataLength, cap, FillPiece, &filling, &filled);
    if (status == PDF_OK && filling.filled != counted.length) status = PDF_ERR_ARGUMENT;
    if (status != PDF_OK) {
        PDF_Memory_Free(context->memory, &filling.data);
        return status;
    }
    *out = filling.data;
    *length = filling.filled;
    return PDF_OK;
}

long RemoveStages(PDF_Stream_S* stream, const uint64_t* positions, size_t found, uint64_t count) {
    long status = PDF_OK;
    for (size_t i = 0; i < found && status == PDF_OK; ++i)
        status = RemoveStage(stream, positions[i] - i, count);
    return status;
}

long DecodeDescribed(PDF_Stream_S* stream, PDF_Filter_S* descriptors, uint64_t count, Undone set,
                     bool report, uint64_t cap, bool* overCap) {
    PDF_Context_S* context = stream->file;
    // Room for the stage list behind the descriptors, allocated with them.
    auto* positions = reinterpret_cast<uint64_t*>(descriptors + 2 * count);
    const PDF_Filter_S* stop = nullptr;
    size_t found =
        DecodableStages(descriptors, count, set, report, positions, descriptors + count, &stop);
    long status = PDF_OK;
    if (found > 0) {
        unsigned char* out = nullptr;
        uint64_t length = 0;
        status =
            DecodeWhole(stream, descriptors + count, found, cap, report, &out, &length, overCap);
        if (status != PDF_OK) {
            if (out) PDF_Memory_Free(context->memory, &out);
        } else {
            // The stream owns the block from here on, also when setting Length fails.
            status = PdfStreamAdoptData(stream, out, length);
            if (status == PDF_OK) status = RemoveStages(stream, positions, found, count);
        }
    }
    if (status == PDF_OK && stop) {
        PDF_Message_Set(context->message, PDF_ERR_FILTER_UNSUPPORTED, PDF_SEVERITY_WARNING,
                        "unsupported stream filter (%d)", static_cast<int>(stop->filter));
        status = PDF_ERR_FILTER_UNSUPPORTED;
    }
    return status;
}

}  // namespace

void PdfStreamTellOverCap(PDF_Stream_S* stream, uint64_t limit) {
    char subject[48];
    PdfStreamSubject(stream, subject, sizeof subject);
    PDF_Message_Set(stream && stream->file ? stream->file->message : nullptr, PDF_ERR_FLATE_DATA,
                    PDF_SEVERITY_ERROR, "%s: its decoded data would exceed %llu bytes", subject,
                    static_cast<unsigned long long>(limit));
}

namespace {

long Decompress(PDF_Stream_S* stream, Undone set, bool report, uint64_t cap, bool* overCap) {
    if (overCap) *overCap = false;
    if (!stream || !stream->file) return PDF_ERR_ARGUMENT;
    uint64_t count = 0;
    long counted = PDF_Stream__Number_Of_Filters(stream, &count);
    if (counted == PDF_ERR_FILTER_MALFORMED) return counted;  // a chain too long to read
    if (counted != PDF_OK || count == 0) return PDF_OK;
    PDF_Context_S* context = stream->file;
    if (count > 1 &&
        PDF_Data_Object__Type_Follow(PDF_Stream__Get_Value(stream, "Filter")) != PDF_DATA_ARRAY)
        return PDF_ERR_MISSING_BYTES;
    // Each filter: its descriptor, a copy among the stages to decode, and its position.
    const uint64_t entry = 2 * sizeof(PDF_Filter_S) + sizeof(uint64_t);
    if (count > SIZE_MAX / entry) return PDF_ERR_OUT_OF_MEMORY;
    auto* descriptors =
        static_cast<PDF_Filter_S*>(PDF_Memory_Alloc(context->memory, count * entry));
    if (!descriptors) return PDF_ERR_OUT_OF_MEMORY;
    std::memset(descriptors, 0, count * entry);
    long status = PDF_Stream__Get_Filters(stream, descriptors);
    if (status == PDF_OK) status = PdfStreamLoad(stream);
    if (status == PDF_OK)
        status = DecodeDescribed(stream, descriptors, count, set, report, cap, overCap);
    PDF_Memory_Free(context->memory, &descriptors);
    return status;
}

}  // namespace

long PdfStreamDecompressWithin(PDF_Stream_S* stream, bool report, uint64_t cap, bool* overCap) {
    return Decompress(stream, Undone::kCompression, report, cap, overCap);
}

long PdfStreamDecodeStructure(PDF_Stream_S* stream) {
    return Decompress(stream, Undone::kGeneral, true, PdfStreamDecodeCap(stream), nullptr);
}

unsigned char* PdfStreamStructureBuffer(PDF_Stream_S* stream) {
    if (!stream || PdfStreamLoad(stream) != PDF_OK || PdfStreamDecodeStructure(stream) != PDF_OK)
        return nullptr;
    return stream->data;
}

long PDF_Stream__Decompress(PDF_Stream_S* stream, bool report) {
    return PdfStreamDecompressWithin(stream, report, PdfStreamDecodeCap(stream));
}

unsigned char* PDF_Stream__Get_Buffer(PDF_Stream_S* stream) {
    if (!stream || PdfStreamLoad(stream) != PDF_OK ||
        PDF_Stream__Decompress(stream, true) != PDF_OK)
        return nullptr;
    return stream->data;
}

long PDF_Stream__Compress(PDF_Stream_S* stream) {
    if (!stream || !stream->file) return PDF_ERR_ARGUMENT;
    uint64_t count = 0;
    if (PDF_Stream__Number_Of_Filters(stream, &count) != PDF_OK || count > 1) return PDF_OK;
    if (count == 1) {
        PDF_Filter_S d{};
        if (PDF_Stream__Get_Filters(stream, &d) != PDF_OK) return PDF_OK;
        if (d.filter != PDF_FILTER_CCITT_FAX && d.filter != PDF_FILTER_DCT) return PDF_OK;
    }
    long status = PdfStreamLoad(stream);
    if (status != PDF_OK) return status;
    if (stream->dataLength < 50) return PDF_OK;
    if (stream->dataLength > 0xFFFFFFFFu) return PDF_OK;  // beyond one zlib call
    uLong bound = compressBound(static_cast<uLong>(stream->dataLength));
    auto* out = static_cast<unsigned char*>(PDF_Memory_Alloc(stream->file->memory, bound));
    if (!out) return PDF_ERR_OUT_OF_MEMORY;
    uLongf size = bound;
    if (compress(out, &size, stream->data, static_cast<uLong>(stream->dataLength)) != Z_OK) {
        PDF_Memory_Free(stream->file->memory, &out);
        return PDF_ERR_FLATE_COMPRESS;
    }
    status = PdfStreamAdoptData(stream, out, size);
    return status == PDF_OK ? PdfStreamAppendFilter(stream, "FlateDecode") : status;
}
