// A stream's content undone stage by stage: only Flate and empty stages,
// which is all that metadata, profiles, attachments and invoices use.
#include <cstring>

#include "metadata/metadata_internal.h"
#include "mrc/decoders.h"
#include "runtime/memory_helpers.h"

using mrc::metadata::Pdf;

namespace {

// Values of PDF_Filter_S::filter that are accepted here; CheckStages refuses every other one.
constexpr uint8_t kFilterNone = 1;
constexpr uint8_t kFilterFlate = 11;

// The output of one stage, grown as the decoder delivers it.
struct Collected {
    // Used to grow data, which must therefore be released through the same memory.
    JPM_Memory_S* memory;
    unsigned char* data = nullptr;
    // Bytes filled so far, never more than capacity; data stays null until the first bytes arrive.
    uint64_t length = 0;
    uint64_t capacity = 0;
};

// Decoder callback that appends count bytes of line to the Collected behind param. The position
// arguments are ignored, so the bytes end up in the order of delivery.
long Collect(const unsigned char* line, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t count,
             void* param) {
    auto* out = static_cast<Collected*>(param);
    uint64_t needed = 0;
    // The margin of 8 keeps the rounding below from wrapping and the grown size within size_t.
    if (!mrc::CheckedAdd(out->length, count, &needed) || needed > SIZE_MAX - 8)
        return JPM_ERROR_OUT_OF_MEMORY;
    if (needed > out->capacity) {
        // Rounds to a multiple of 4 with 4 to 7 bytes to spare: 5 needed bytes give 12, and so do
        // 8.
        const uint64_t grown = (needed + 7) & ~uint64_t{3};
        void* bigger = JPM_Memory_Realloc(
            out->memory, out->data, static_cast<size_t>(out->capacity), static_cast<size_t>(grown));
        // out still holds its earlier block here; Decode releases it when it sees the failure.
        if (bigger == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        out->data = static_cast<unsigned char*>(bigger);
        out->capacity = grown;
    }
    // An empty delivery may come while data is still null, and memcpy must not be given a null
    // pointer even for 0 bytes.
    if (count != 0) std::memcpy(out->data + out->length, line, static_cast<size_t>(count));
    out->length = needed;
    return 0;
}

// Every stage must be one this file undoes: Flate without predictor, or none.
// A predictor would leave its row tags in the bytes, so it is refused too.
long CheckStages(const PDF_Filter_S* filters, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        // The predictor of an empty stage is not looked at.
        if (filters[i].filter == kFilterNone) continue;
        if (filters[i].filter != kFilterFlate || filters[i].predictor > 1)
            return JPM_ERROR_METADATA_UNSUPPORTED;
    }
    return 0;
}

// Runs the stages over *data (owned), replacing it with each stage's output.
long Decode(JPM_Memory_S* memory, const PDF_Filter_S* filters, uint64_t count, unsigned char** data,
            uint64_t* length) {
    // Stops early once a stage yields nothing, as there is no input left for the next one. Filters
    // must have passed CheckStages, because anything other than Flate is run as raw here.
    for (uint64_t i = 0; i < count && *length != 0; ++i) {
        Collected out{memory};
        const long coder = filters[i].filter == kFilterFlate ? JPM_CODER_FLATE : JPM_CODER_RAW;
        long status = JPM_Decode_Buffer(memory, *data, *length, 0, *length, 1, 0, 0, 0, coder,
                                        JPM_COLOURSPACE_UNSET, Collect, &out);
        // The input is released whether or not the stage worked, which also clears *data. After a
        // failure the caller therefore holds no stale pointer.
        const long freed = mrc::FreeAndClear(memory, data);
        if (status == 0) status = freed;
        if (status != 0) {
            mrc::FreeAndClear(memory, &out.data);
            *length = 0;
            return status;
        }
        *data = out.data;
        *length = out.length;
    }
    return 0;
}

// size must be the stream's stored dataLength: the library is told no limit and writes the whole
// stream into the block.
long ReadStored(PDF_Document_S* pdf, JPM_Memory_S* memory, uint64_t id, uint64_t size,
                unsigned char** data) {
    *data = mrc::AllocArray<unsigned char>(memory, size);
    if (*data == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    const long status = Pdf(PDF_Document_Get_Stream(pdf, id, *data));
    if (status != 0) mrc::FreeAndClear(memory, data);
    return status;
}

// count must be the stream's own filterCount, for the same reason. On success the caller owns
// *filters; on failure, a refused stage included, it is already released.
long ReadFilters(PDF_Document_S* pdf, JPM_Memory_S* memory, uint64_t id, uint64_t count,
                 PDF_Filter_S** filters) {
    *filters = mrc::AllocZeroedArray<PDF_Filter_S>(memory, count);
    if (*filters == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    long status = Pdf(PDF_Document_Get_Stream_Filters(pdf, id, *filters));
    if (status == 0) status = CheckStages(*filters, count);
    if (status != 0) mrc::FreeAndClear(memory, filters);
    return status;
}

}  // namespace

// On success the caller owns *data and releases it through memory. Every other outcome, including
// null arguments, stream id 0 and an empty stream, leaves null and 0; apart from real errors these
// return 0.
extern "C" long JPM_PDF_Handle_Object_Get_Data(PDF_Document_S* pdf, JPM_Memory_S* memory,
                                               uint64_t stream_id, unsigned char** data,
                                               uint64_t* length) {
    if (data != nullptr) *data = nullptr;
    if (length != nullptr) *length = 0;
    if (pdf == nullptr || memory == nullptr || data == nullptr || length == nullptr) return 0;
    if (stream_id == 0) return 0;
    PDF_Stream_Properties_S properties{};
    if (long status = Pdf(PDF_Document_Get_Stream_Properties(pdf, stream_id, &properties)))
        return status;
    // Comes before the filter check, so an empty stream succeeds even with a filter that would be
    // refused.
    if (properties.dataLength == 0) return 0;
    // The filters are checked before the data is read: a refused stream costs nothing.
    PDF_Filter_S* filters = nullptr;
    if (properties.filterCount != 0) {
        if (long status = ReadFilters(pdf, memory, stream_id, properties.filterCount, &filters))
            return status;
    }
    unsigned char* bytes = nullptr;
    uint64_t size = properties.dataLength;
    long status = ReadStored(pdf, memory, stream_id, size, &bytes);
    if (status == 0 && filters != nullptr)
        status = Decode(memory, filters, properties.filterCount, &bytes, &size);
    // The filter list is released before the status is examined, so that both outcomes pass
    // through it.
    const long freed = mrc::FreeAndClear(memory, &filters);
    if (status == 0) status = freed;
    // A failed release of the filters also lands here, so the decoded bytes are dropped and not
    // handed out beside an error.
    if (status != 0) {
        mrc::FreeAndClear(memory, &bytes);
        return status;
    }
    *data = bytes;
    *length = size;
    return 0;
}
