// The fax layer coder: collects the bitonal layer and codes it with the
// T.4/T.6 encoder when its last row arrives.
#include <cstring>

#include "coders/coder_internal.h"
#include "coders/fax_groups.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::coders::PackedBytes;
using mrc::coders::ReducedSize;

// Buffers a bitonal layer in memory and hands it to the fax encoder in one go. Init allocates one
// block for the record and the image and gives the caller LineIn as its line callback. LineIn
// files rows by index, and the row with the highest index starts JPM_Fax_Encode_Image, which pulls
// the rows back through InputRow and pushes coded bytes out through WriteOut. That row must
// therefore come after the others. Finish codes nothing and just reports whether the encoder
// succeeded.
constexpr uint64_t kCodingResolution = mrc::coders::kFaxLayerResolution;
constexpr uint64_t kOutputBuffer = 2048;
// Must stay equal to kStatusNoMemory in fax_encoder.cpp, since LineIn uses it to tell lack of
// memory from other encoder failures.
constexpr long kEncoderNoMemory = -1;
constexpr long kMissingLayer = -7;

// One block: this record, then the image (height rows of rowBytes, 1 = black).
struct FaxCoderState {
    JPM_Layer_Props_S* layer;
    uint64_t width;
    uint64_t height;
    uint64_t rowBytes;
    long lineColourspace;
    bool coded;  // the encoder ran to completion
    JPM_Fax_Params_S params;
    // Points into the same block, right behind this record, so it must not be freed by itself.
    unsigned char* image;
};

long InputRow(unsigned char* row, uint64_t index, uint64_t /*width*/, void* param) {
    auto* state = static_cast<FaxCoderState*>(param);
    // The encoder was given the same width, so its row buffer holds rowBytes plus padding, and
    // this copy leaves the padding zero.
    std::memcpy(row, state->image + index * state->rowBytes, state->rowBytes);
    return 0;
}

long WriteOut(const unsigned char* bytes, uint64_t offset, uint64_t length, void* param) {
    auto* state = static_cast<FaxCoderState*>(param);
    if (state->layer == nullptr) return kMissingLayer;
    uint64_t written = 0;
    long status = mrc::coders::WriteLayerBytes(state->layer, state->layer->memory, bytes, offset,
                                               length, &written);
    if (status != 0) return status;
    return written == length ? 0 : JPM_ERROR_SHORT_WRITE;
}

void* AllocThrough(size_t size, void* param) {
    return JPM_Memory_Alloc(static_cast<JPM_Memory_S*>(param), size);
}

long FreeThrough(void* block, void* param) {
    return JPM_Memory_Free(static_cast<JPM_Memory_S*>(param), &block);
}

long LineIn(const unsigned char* line, uint64_t first_component, uint64_t last_component,
            uint64_t row, uint64_t first_pixel, uint64_t count, void* param) {
    auto* state = static_cast<FaxCoderState*>(param);
    // Lines that are not a whole single-component row of the reduced width are skipped with status
    // 0, so the sender sees no error.
    if (state == nullptr || line == nullptr || first_pixel != 0 || first_component != 0 ||
        last_component != 0 || count != state->width || row >= state->height)
        return 0;
    unsigned char* target = state->image + row * state->rowBytes;
    // Both branches store 1 = black. Packed lines are copied with their unused tail bits, which
    // the encoder ignores by clamping to the width.
    if (state->lineColourspace == JPM_COLOURSPACE_GREY)
        JPM_Misc_Convert_Grey_To_Min_Is_White(target, line, count);
    else
        std::memcpy(target, line, state->rowBytes);
    if (row + 1 != state->height) return 0;
    long status = JPM_Fax_Encode_Image(&state->params);
    if (status == kEncoderNoMemory) return JPM_ERROR_OUT_OF_MEMORY;
    if (status != 0) return JPM_ERROR_CODING;
    state->coded = true;
    return 0;
}

bool Suitable(JPM_Coder_S* coder, long line_colourspace, JPM_Callback_Line* callback, void** param,
              const JPM_Layer_Props_S* layer, unsigned long mode, JPM_Memory_S* memory) {
    return coder != nullptr && layer != nullptr && memory != nullptr && callback != nullptr &&
           param != nullptr && layer->colourspace == JPM_COLOURSPACE_BITONAL &&
           (line_colourspace == JPM_COLOURSPACE_GREY ||
            line_colourspace == JPM_COLOURSPACE_BITONAL) &&
           (mode == JPM_CODER_OUTPUT_JPM || mode == JPM_CODER_OUTPUT_PDF);
}

}  // namespace

long JPM_Coder_fax_Init(JPM_Coder_S* coder, uint64_t width, uint64_t height, long line_colourspace,
                        JPM_Callback_Line* callback, void** param, JPM_Layer_Props_S* layer,
                        unsigned long mode, JPM_Memory_S* memory) {
    // Returning 0 here leaves *callback and *param untouched and attaches no state.
    if (!Suitable(coder, line_colourspace, callback, param, layer, mode, memory)) return 0;
    uint64_t w = ReducedSize(width, layer->reduction);
    uint64_t h = ReducedSize(height, layer->reduction);
    uint64_t rowBytes = PackedBytes(w);
    uint64_t imageBytes = 0;
    uint64_t blockBytes = 0;
    // A 2480 by 3508 layer with no reduction needs 310 * 3508 = 1087480 image bytes plus the
    // record; a size that overflows is reported as out of memory.
    if (!mrc::CheckedMul(rowBytes, h, &imageBytes) ||
        !mrc::CheckedAdd(imageBytes, sizeof(FaxCoderState), &blockBytes))
        return JPM_ERROR_OUT_OF_MEMORY;
    auto* block = mrc::AllocArray<unsigned char>(memory, blockBytes);
    if (block == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // Rows that never arrive stay white instead of coding stale heap bytes.
    std::memset(block, 0, static_cast<size_t>(blockBytes));
    auto* state = reinterpret_cast<FaxCoderState*>(block);
    JPM_Coder_Set_Param(coder, memory, state);
    state->layer = layer;
    state->width = w;
    state->height = h;
    state->rowBytes = rowBytes;
    state->lineColourspace = line_colourspace;
    state->image = block + sizeof(FaxCoderState);
    // The fax type is derived from the numeric coder id, so the two sets of constants must keep
    // their distance. A type out of range is noticed by the encoder, when the last row arrives,
    // and not here.
    state->params = JPM_Fax_Params_S{
        w,        h,     kCodingResolution, kOutputBuffer, 4 - layer->coder, InputRow, state,
        WriteOut, state, AllocThrough,      memory,        FreeThrough,      memory};
    *callback = LineIn;
    *param = state;
    return 0;
}

// A layer whose last row never came was never coded: its codestream is
// missing, which the caller must hear about.
long JPM_Coder_fax_Finish(JPM_Coder_S* coder, JPM_Memory_S* memory) {
    void* state = nullptr;
    JPM_Coder_Get_Param(coder, memory, &state);
    if (state == nullptr) return 0;
    return static_cast<FaxCoderState*>(state)->coded ? 0 : JPM_ERROR_CODING;
}
