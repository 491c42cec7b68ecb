// Segment data copied in growing chunks.
#include "segments/segment_data_copy.h"

#include <cstring>

namespace {

// Reads segment data piece by piece into a buffer that doubles when full, up to the requested
// count, and ends it with zero padding. The caller owns the result and releases it through the
// same memory object.
constexpr uint64_t kFirstChunk = 64 * 1024;

}  // namespace

long JB2_Segment_Copy_Data(JB2_Segment_S* s, JB2_Memory_S* memory, uint64_t offset, uint64_t count,
                           unsigned char** buffer) {
    // Keeps count plus padding from wrapping round to a tiny allocation.
    if (!s || !buffer || count > UINT64_MAX - kJB2DataCopyPadding)
        return JB2_ERROR_INVALID_ARGUMENT;
    *buffer = nullptr;
    uint64_t capacity = (count < kFirstChunk ? count : kFirstChunk) + kJB2DataCopyPadding;
    auto* data = static_cast<unsigned char*>(JB2_Memory_Alloc(memory, capacity));
    if (!data) return JB2_ERROR_OUT_OF_MEMORY;
    uint64_t done = 0;
    while (done < count) {
        if (capacity - kJB2DataCopyPadding == done) {
            // For 200000 bytes the data room goes from 65536 to 131072 and then to 200000, capped
            // by count.
            uint64_t grown = done * 2 < count ? done * 2 : count;
            data = static_cast<unsigned char*>(
                JB2_Memory_Realloc(memory, data, capacity, grown + kJB2DataCopyPadding));
            if (!data) return JB2_ERROR_OUT_OF_MEMORY;
            capacity = grown + kJB2DataCopyPadding;
        }
        uint64_t want = capacity - kJB2DataCopyPadding - done;
        uint64_t got = 0;
        long status = JB2_Segment_Read_Data(s, offset + done, want, &got, data + done);
        done += got;
        // A successful read of no bytes means the data has ended; without this test the loop would
        // not finish.
        if (status != JB2_OK || got == 0) {
            JB2_Memory_Release(memory, &data);
            return status == JB2_OK ? JB2_ERROR_SHORT_READ : status;
        }
    }
    std::memset(data + count, 0, kJB2DataCopyPadding);
    *buffer = data;
    return JB2_OK;
}
