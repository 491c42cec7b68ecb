// The raw layer coder streams rows out unchanged (bitonal rows inverted to
// 1 = white, or packed from grey), and the PNG entry, which codes nothing.
#include "coders/coder_internal.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::coders::PackedBytes;
using mrc::coders::ReducedSize;

// One block: this record, then the packed row.
struct RawCoderState {
    JPM_Memory_S* memory;
    JPM_Layer_Props_S* layer;
    long lineColourspace;
    uint64_t offset;  // where the next row goes
    uint64_t width;
    unsigned char* row;  // PackedBytes(width) bytes
};

long WriteRow(RawCoderState* state, const unsigned char* bytes, uint64_t length) {
    uint64_t written = 0;
    long status = mrc::coders::WriteLayerBytes(state->layer, state->memory, bytes, state->offset,
                                               length, &written);
    if (status != 0) return status;
    if (written < length) return JPM_ERROR_CODING;
    state->offset += length;
    return 0;
}

long LineIn(const unsigned char* line, uint64_t first_component, uint64_t last_component,
            uint64_t /*row*/, uint64_t /*first_pixel*/, uint64_t count, void* param) {
    auto* state = static_cast<RawCoderState*>(param);
    if (state == nullptr || line == nullptr) return 0;
    if (state->layer->colourspace != JPM_COLOURSPACE_BITONAL)
        return WriteRow(state, line, (last_component - first_component + 1) * count);
    // The packed row holds the reduced width; a longer mask line has no room.
    if (count > state->width) return 0;
    uint64_t bytes = PackedBytes(count);
    mrc::coders::StoreBitonalRow(state->row, line, count, state->lineColourspace);
    return WriteRow(state, state->row, bytes);
}

}  // namespace

long JPM_Coder_raw_Init(JPM_Coder_S* coder, uint64_t width, uint64_t /*height*/,
                        long line_colourspace, JPM_Callback_Line* callback, void** param,
                        JPM_Layer_Props_S* layer, unsigned long /*mode*/, JPM_Memory_S* memory) {
    if (coder == nullptr || layer == nullptr || memory == nullptr || callback == nullptr ||
        param == nullptr)
        return 0;
    bool pair = layer->colourspace == JPM_COLOURSPACE_BITONAL
                    ? line_colourspace == JPM_COLOURSPACE_BITONAL ||
                          line_colourspace == JPM_COLOURSPACE_GREY
                    : line_colourspace == layer->colourspace;
    if (!pair) return 0;
    uint64_t w = ReducedSize(width, layer->reduction);
    uint64_t blockBytes = 0;
    if (!mrc::CheckedAdd(sizeof(RawCoderState), PackedBytes(w), &blockBytes))
        return JPM_ERROR_OUT_OF_MEMORY;
    auto* block = mrc::AllocZeroedArray<unsigned char>(memory, blockBytes);
    if (block == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    auto* state = reinterpret_cast<RawCoderState*>(block);
    JPM_Coder_Set_Param(coder, memory, state);
    state->memory = memory;
    state->layer = layer;
    state->lineColourspace = line_colourspace;
    state->width = w;
    state->row = block + sizeof(RawCoderState);
    *callback = LineIn;
    *param = state;
    return 0;
}

long JPM_Coder_raw_Finish(JPM_Coder_S* /*coder*/, JPM_Memory_S* /*memory*/) { return 0; }

long JPM_Coder_png_Init(JPM_Coder_S* /*coder*/, uint64_t /*width*/, uint64_t /*height*/,
                        long /*line_colourspace*/, JPM_Callback_Line* /*callback*/,
                        void** /*param*/, JPM_Layer_Props_S* /*layer*/, unsigned long /*mode*/,
                        JPM_Memory_S* /*memory*/) {
    return JPM_ERROR_CODER;
}

long JPM_Coder_png_Finish(JPM_Coder_S* /*coder*/, JPM_Memory_S* /*memory*/) {
    return JPM_ERROR_CODER;
}
