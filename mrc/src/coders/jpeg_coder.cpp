// The JPEG layer coder: one baseline scanline per line, through the libjpeg
// shim (which keeps libjpeg's longjmp out of C++ frames).
#include "coders/coder_internal.h"
#include "coders/jpeg_shim.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::coders::ReducedSize;

constexpr uint64_t kLargestDimension = 65500;  // baseline JPEG's own limit

// One block: this record, then the shim's encoder.
struct JpegCoderState {
    JPM_Memory_S* memory;
    JPM_Layer_Props_S* layer;
    uint64_t width;
    uint64_t height;
    int components;
    // The next row LineIn will take. It also counts rows the encoder failed on.
    uint64_t rowsWritten;
    bool begun;  // the compressor was created; finish then reports how the image ended
    mrc_jpeg_encoder* encoder;
};

// The shim compares the returned count with the length it asked for, so an error status is
// reported as 0 bytes, which it records as a short write.
uint64_t WriteOut(const unsigned char* bytes, uint64_t offset, uint64_t length, void* param) {
    auto* state = static_cast<JpegCoderState*>(param);
    uint64_t written = 0;
    long status =
        mrc::coders::WriteLayerBytes(state->layer, state->memory, bytes, offset, length, &written);
    return status == 0 ? written : 0;
}

long LineIn(const unsigned char* line, uint64_t /*first_component*/, uint64_t /*last_component*/,
            uint64_t row, uint64_t first_pixel, uint64_t count, void* param) {
    auto* state = static_cast<JpegCoderState*>(param);
    // A line of the wrong width or out of sequence is skipped with status 0 and leaves the encoder
    // untouched.
    if (state == nullptr || line == nullptr || first_pixel != 0 || count != state->width ||
        row != state->rowsWritten)
        return 0;
    // Catches an encoder destroyed by an earlier error, rows past the end (height 100 takes rows 0
    // to 99), and a libjpeg that has suspended: its next scanline then lags behind rowsWritten.
    if (!mrc_jpeg_encoder_active(state->encoder) || row >= state->height ||
        row != mrc_jpeg_encoder_next_row(state->encoder))
        return JPM_ERROR_CODING;
    long status = mrc_jpeg_encoder_write_row(state->encoder, line);
    // Advances even on failure, so the following row reaches the encoder check above and gets an
    // error instead of being skipped as out of sequence.
    ++state->rowsWritten;
    return status;
}

}  // namespace

long JPM_Coder_jpg_Init(JPM_Coder_S* coder, uint64_t width, uint64_t height, long line_colourspace,
                        JPM_Callback_Line* callback, void** param, JPM_Layer_Props_S* layer,
                        unsigned long mode, JPM_Memory_S* memory) {
    if (callback == nullptr || param == nullptr || coder == nullptr || layer == nullptr ||
        memory == nullptr || mode < JPM_CODER_OUTPUT_JPM || mode > JPM_CODER_OUTPUT_OTHER)
        return 0;
    // An ICC-based layer does not say here how many components it has, so the colour space of the
    // incoming lines decides.
    long space = layer->colourspace == JPM_COLOURSPACE_ICC ? line_colourspace : layer->colourspace;
    uint64_t blockBytes = 0;
    if (!mrc::CheckedAdd(sizeof(JpegCoderState), mrc_jpeg_encoder_size(), &blockBytes))
        return JPM_ERROR_OUT_OF_MEMORY;
    auto* block = mrc::AllocZeroedArray<unsigned char>(memory, blockBytes);
    if (block == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    auto* state = reinterpret_cast<JpegCoderState*>(block);
    JPM_Coder_Set_Param(coder, memory, state);
    state->memory = memory;
    state->layer = layer;
    state->width = ReducedSize(width, layer->reduction);
    state->height = ReducedSize(height, layer->reduction);
    state->components = space == JPM_COLOURSPACE_GREY ? 1 : 3;
    state->encoder = reinterpret_cast<mrc_jpeg_encoder*>(block + sizeof(JpegCoderState));
    *callback = LineIn;
    *param = state;
    // From here on the state is registered, but `begun` is still false from the zeroed block, so
    // Finish returns 0 after these refusals.
    if (space != JPM_COLOURSPACE_GREY && space != JPM_COLOURSPACE_SRGB) return JPM_ERROR_CODING;
    // Has to come before the casts to uint32_t below, which could cut a larger size down to one
    // that looks valid.
    if (state->width > kLargestDimension || state->height > kLargestDimension)
        return JPM_ERROR_CODING;
    // Clamped to 0..100 before use: -5 becomes 0 and 250 becomes 100.
    int quality = static_cast<int>(layer->quality < 0     ? 0
                                   : layer->quality > 100 ? 100
                                                          : layer->quality);
    long status = mrc_jpeg_encoder_begin(state->encoder, static_cast<uint32_t>(state->width),
                                         static_cast<uint32_t>(state->height), state->components,
                                         quality, WriteOut, state);
    state->begun = status == 0;
    return status;
}

long JPM_Coder_jpg_Finish(JPM_Coder_S* coder, JPM_Memory_S* memory) {
    void* raw = nullptr;
    JPM_Coder_Get_Param(coder, memory, &raw);
    auto* state = static_cast<JpegCoderState*>(raw);
    // A failed begin was already reported by Init. A row error leaves `begun` set, so the
    // encoder's finish still runs and reports it.
    if (state == nullptr || !state->begun) return 0;
    return mrc_jpeg_encoder_finish(state->encoder);
}
