// Decoding the Flate and LZW stages of a stream with their predictors, and Flate
// compression on writing. Every decoded size is capped by what the encoded bytes
// can justify, once for the whole chain of filters.
#include <zlib.h>

#include <cstring>

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_lzw.h"
#include "streams/pdf_stream.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

// Deflate cannot expand beyond about 1032:1 and LZW beyond 1365:1; one budget
// derived from the encoded bytes bounds every stage of a chain together.
constexpr uint64_t kMaxExpansion = 1365;
constexpr uint64_t kBudgetFloor = 1 << 20;
constexpr uint64_t kBudgetCeiling = uint64_t{1} << 31;

uint64_t outputBudget(uint64_t encoded) {
    uint64_t budget = encoded > kBudgetCeiling / kMaxExpansion
                          ? kBudgetCeiling
                          : encoded * kMaxExpansion + kBudgetFloor;
    return budget > kBudgetCeiling ? kBudgetCeiling : budget;
}

// Streaming inflate into a buffer that grows by half, never beyond the budget.
// Failures are told to `messages` (null: to no one).
long inflateData(PDF_File_S* file, PDF_Message_S* messages, const unsigned char* in,
                 uint64_t inLength, uint64_t budget, unsigned char** out, uint64_t* outLength) {
    if (inLength == 0) {  // an empty Flate stage holds an empty stream
        *out = nullptr;
        *outLength = 0;
        return PDF_OK;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return PDF_ERR_FLATE_DATA;
    uint64_t capacity = 0, size = 0;
    unsigned char* buffer = nullptr;
    long status = PDF_OK;
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(inLength > 0xFFFFFFFFu ? 0xFFFFFFFFu : inLength);
    for (int result = Z_OK; result != Z_STREAM_END && status == PDF_OK;) {
        if (size == capacity) {
            uint64_t grown =
                capacity ? capacity + capacity / 2 : (inLength * 2 > 64 ? inLength * 2 : 64);
            if (grown > budget) grown = budget;
            if (grown <= capacity) {
                PDF_Message_Set(messages, PDF_ERR_FLATE_DATA, PDF_SEVERITY_ERROR,
                                "decoded stream exceeds %llu bytes",
                                static_cast<unsigned long long>(budget));
                status = PDF_ERR_FLATE_DATA;
                break;
            }
            auto* bigger = static_cast<unsigned char*>(PDF_Memory_Alloc(file->memory, grown));
            if (!bigger) {
                status = PDF_ERR_OUT_OF_MEMORY;
                break;
            }
            if (size) std::memcpy(bigger, buffer, size);
            if (buffer) PDF_Memory_Free(file->memory, &buffer);
            buffer = bigger;
            capacity = grown;
        }
        z.next_out = buffer + size;
        z.avail_out =
            static_cast<uInt>(capacity - size > 0xFFFFFFFFu ? 0xFFFFFFFFu : capacity - size);
        uInt before = z.avail_out;
        result = inflate(&z, Z_NO_FLUSH);
        size += before - z.avail_out;
        if (result == Z_BUF_ERROR && z.avail_out != 0) {
            PDF_Message_Set(messages, PDF_ERR_FLATE_DATA, PDF_SEVERITY_ERROR,
                            "Flate data ends before its end marker");
            status = PDF_ERR_FLATE_DATA;
        } else if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            PDF_Message_Set(messages, PDF_ERR_FLATE_DATA, PDF_SEVERITY_ERROR,
                            "Flate data is damaged (zlib %d)", result);
            status = PDF_ERR_FLATE_DATA;
        }
    }
    inflateEnd(&z);
    if (status != PDF_OK) {
        if (buffer) PDF_Memory_Free(file->memory, &buffer);
        return status;
    }
    *out = buffer;
    *outLength = size;
    return PDF_OK;
}

// Removes a decoded stage from Filter and, when it is an array, DecodeParms.
long removeStage(PDF_Stream_S* stream, uint64_t position, uint64_t count) {
    if (count == 1) {
        long status = PDF_Stream__Delete_Value(stream, "Filter");
        return status == PDF_OK ? PDF_Stream__Delete_Value(stream, "DecodeParms") : status;
    }
    PDF_File_S* file = stream->file;
    auto* filters = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "Filter"), PDF_DATA_ARRAY));
    long status = filters ? PDF_Array__Delete_Element(filters, file, position, PDF_DELETE_RELEASE)
                          : PDF_ERR_FILTER_MALFORMED;
    auto* parms = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Stream__Get_Value(stream, "DecodeParms"), PDF_DATA_ARRAY));
    if (status == PDF_OK && parms && position < PDF_Array__Number_Of_Elements(parms))
        status = PDF_Array__Delete_Element(parms, file, position, PDF_DELETE_RELEASE);
    return status;
}

long decodeStage(PDF_Stream_S* stream, const PDF_Filter_S* d, uint64_t budget, bool report) {
    unsigned char* out = nullptr;
    uint64_t length = 0;
    long status = PDF_OK;
    if (d->filter == PDF_FILTER_LZW) {
        size_t outLength = 0;
        status = PDF_LZW_Decode_Capped(stream->file->memory, stream->data, stream->dataLength,
                                       budget, &out, &outLength);
        length = outLength;
    } else {
        status = inflateData(stream->file, report ? stream->file->message : nullptr, stream->data,
                             stream->dataLength, budget, &out, &length);
    }
    if (status == PDF_OK && d->predictor != 1) {
        status =
            d->bitsPerComponent != 8 ? PDF_ERR_NO_COMPONENTS : PDF_Predictor_Undo(out, &length, d);
    }
    if (status != PDF_OK) {
        if (out) PDF_Memory_Free(stream->file->memory, &out);
        return status;
    }
    return PdfStreamAdoptData(stream, out, length);
}

}  // namespace

long PDF_Stream__Decompress(PDF_Stream_S* stream, bool report) {
    if (!stream || !stream->file) return PDF_ERR_ARGUMENT;
    uint64_t count = 0;
    if (PDF_Stream__Number_Of_Filters(stream, &count) != PDF_OK || count == 0) return PDF_OK;
    PDF_File_S* file = stream->file;
    if (count > 1 &&
        PDF_Data_Object__Type_Follow(PDF_Stream__Get_Value(stream, "Filter")) != PDF_DATA_ARRAY)
        return PDF_ERR_MISSING_BYTES;
    if (count > SIZE_MAX / sizeof(PDF_Filter_S)) return PDF_ERR_OUT_OF_MEMORY;
    auto* descriptors =
        static_cast<PDF_Filter_S*>(PDF_Memory_Alloc(file->memory, count * sizeof(PDF_Filter_S)));
    if (!descriptors) return PDF_ERR_OUT_OF_MEMORY;
    std::memset(descriptors, 0, count * sizeof(PDF_Filter_S));
    long status = PDF_Stream__Get_Filters(stream, descriptors);
    if (status == PDF_OK) status = PdfStreamLoad(stream);
    uint64_t budget = outputBudget(stream->dataLength), removed = 0;
    for (uint64_t i = 0; i < count && status == PDF_OK; ++i) {
        const PDF_Filter_S& d = descriptors[i];
        if (d.filter == PDF_FILTER_LZW || d.filter == PDF_FILTER_FLATE) {
            status = decodeStage(stream, &d, budget, report);
            if (status == PDF_OK) status = removeStage(stream, i - removed, count);
            ++removed;
        } else if (report) {
            PDF_Message_Set(file->message, PDF_ERR_FILTER_UNSUPPORTED, PDF_SEVERITY_WARNING,
                            "unsupported stream filter (%d)", static_cast<int>(d.filter));
            status = PDF_ERR_FILTER_UNSUPPORTED;
        }
    }
    PDF_Memory_Free(file->memory, &descriptors);
    return status;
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
