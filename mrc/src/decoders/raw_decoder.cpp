// Raw samples from memory, with TIFF and PNG predictors.
#include "decoders/raw_rows.h"

// Feeds raw samples in memory through RawRows to a line callback, row by row from the top,
// stopping at the first nonzero status; an unset colour space hands over the whole block in one
// call.
long JPM_Decode_raw_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                           uint64_t width, uint64_t height, long predictor, long colourspace,
                           JPM_Callback_Line callback, void* param) {
    if (data == nullptr || width == 0 || callback == nullptr) return 0;
    if (colourspace == JPM_COLOURSPACE_UNSET) return callback(data, 0, 0, 0, 0, size, param);
    mrc::decode::RawRows rows(memory, callback, param);
    if (long status = rows.Setup(width, height, predictor, colourspace); status != 0) return status;
    // Dividing avoids the overflow that height x StoredBytes() could cause; surplus bytes after
    // the last row are ignored.
    if (size / rows.StoredBytes() < height) return JPM_ERROR_RAW_SHORT;
    for (uint64_t y = 0; y < height; ++y)
        if (long status = rows.Deliver(data + y * rows.StoredBytes()); status != 0) return status;
    return 0;
}
