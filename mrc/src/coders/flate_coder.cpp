// The Flate layer coder: collects the whole layer and compresses it once,
// into one zlib stream, when the coder is deleted.
#include <zlib.h>

#include <climits>
#include <cstring>

#include "coders/coder_internal.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::coders::PackedBytes;
using mrc::coders::ReducedSize;

// Gathers a layer's rows in memory and writes them as one zlib stream at offset 0 of the layer's
// codestream. Init sizes and zeroes the image and gives the caller LineIn, which stores rows by
// index in whatever order they come. Finish does the compression, the write and the release of the
// image. An image size that overflows is merely noted in Init and turns into an error in Finish.
struct FlateCoderState {
    JPM_Memory_S* memory;
    JPM_Layer_Props_S* layer;
    long lineColourspace;
    uint64_t rowBytes;
    uint64_t height;
    uint64_t width;
    unsigned char* image;  // height * rowBytes bytes, or null when that does not fit
    bool imageTooLarge;
};

long LineIn(const unsigned char* line, uint64_t first_component, uint64_t last_component,
            uint64_t row, uint64_t /*first_pixel*/, uint64_t count, void* param) {
    auto* state = static_cast<FlateCoderState*>(param);
    // Lines that do not fit are dropped with status 0. The image is null for an empty or oversized
    // layer, so its lines end here as well.
    if (state == nullptr || line == nullptr || count != state->width || row >= state->height ||
        state->image == nullptr)
        return 0;
    unsigned char* target = state->image + row * state->rowBytes;
    if (state->layer->colourspace != JPM_COLOURSPACE_BITONAL) {
        // The component range is inclusive: components 0 to 2 of 100 pixels make 300 bytes. The
        // copy is capped at rowBytes so that a line with more components cannot run into the next
        // row.
        uint64_t bytes = (last_component - first_component + 1) * count;
        std::memcpy(target, line, bytes < state->rowBytes ? bytes : state->rowBytes);
    } else {
        mrc::coders::StoreBitonalRow(target, line, count, state->lineColourspace);
    }
    return 0;
}

bool ColourSpacesPair(long layerSpace, long lineSpace) {
    if (layerSpace == JPM_COLOURSPACE_BITONAL)
        return lineSpace == JPM_COLOURSPACE_BITONAL || lineSpace == JPM_COLOURSPACE_GREY;
    return lineSpace == layerSpace;
}

// Ten pixels take 2 bytes in a bitonal layer, 10 in a grey one and 30 in any other, which is
// treated as three components of one byte.
uint64_t RowBytes(long layerSpace, long lineSpace, uint64_t width) {
    if (layerSpace == JPM_COLOURSPACE_BITONAL) return PackedBytes(width);
    if (lineSpace == JPM_COLOURSPACE_GREY) return width;
    return width * 3;
}

long WriteCompressed(FlateCoderState* state, const unsigned char* bytes, uint64_t length) {
    uint64_t written = 0;
    long status =
        mrc::coders::WriteLayerBytes(state->layer, state->memory, bytes, 0, length, &written);
    // Tells the two write paths apart, because a short count means a short write on the direct
    // callback but a coding error on a box.
    bool direct = state->layer->box == nullptr && state->layer->write != nullptr;
    if (status != 0) return status;
    if (written == length) return 0;
    return direct ? JPM_ERROR_SHORT_WRITE : JPM_ERROR_CODING;
}

}  // namespace

long JPM_Coder_flate_Init(JPM_Coder_S* coder, uint64_t width, uint64_t height,
                          long line_colourspace, JPM_Callback_Line* callback, void** param,
                          JPM_Layer_Props_S* layer, unsigned long /*mode*/, JPM_Memory_S* memory) {
    if (coder == nullptr || layer == nullptr || memory == nullptr || callback == nullptr ||
        param == nullptr || !ColourSpacesPair(layer->colourspace, line_colourspace))
        return 0;
    auto* state = mrc::AllocRecord<FlateCoderState>(memory);
    if (state == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // Attached before the image is allocated, so that Finish still finds the record when that
    // allocation fails.
    JPM_Coder_Set_Param(coder, memory, state);
    state->memory = memory;
    state->layer = layer;
    state->lineColourspace = line_colourspace;
    state->width = ReducedSize(width, layer->reduction);
    state->height = ReducedSize(height, layer->reduction);
    state->rowBytes = RowBytes(layer->colourspace, line_colourspace, state->width);
    uint64_t imageBytes = 0;
    // The width test is needed besides the checked product: width * 3 may already have wrapped in
    // RowBytes to a small number that multiplies without overflow.
    if (!mrc::CheckedMul(state->rowBytes, state->height, &imageBytes) ||
        state->width > UINT64_MAX / 3) {
        state->imageTooLarge = true;  // reported at finish, where the size is checked
    } else if (imageBytes != 0) {
        state->image = mrc::AllocArray<unsigned char>(memory, imageBytes);
        if (state->image == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
        // Rows that never arrive are compressed as zero bytes, which means black in a bitonal
        // layer, where 1 = white.
        std::memset(state->image, 0, static_cast<size_t>(imageBytes));
    }
    *callback = LineIn;
    *param = state;
    return 0;
}

long JPM_Coder_flate_Finish(JPM_Coder_S* coder, JPM_Memory_S* memory) {
    void* raw = nullptr;
    JPM_Coder_Get_Param(coder, memory, &raw);
    auto* state = static_cast<FlateCoderState*>(raw);
    if (state == nullptr || state->layer == nullptr) return 0;
    if (state->imageTooLarge) return JPM_ERROR_FLATE_SIZE;
    uint64_t imageBytes = state->rowBytes * state->height;
    // Also keeps the casts to uLong from cutting the size off. Where unsigned long has 32 bits,
    // the limit is 2147483647 bytes.
    if (imageBytes > (ULONG_MAX >> 1)) return JPM_ERROR_FLATE_SIZE;  // room for the bound
    if (imageBytes != 0 && state->image == nullptr)
        return JPM_ERROR_OUT_OF_MEMORY;  // set-up failed
    // zlib's upper limit for the compressed size, so the single compress call cannot run out of
    // output space.
    uLong bound = compressBound(static_cast<uLong>(imageBytes));
    long status = 0;
    auto* compressed = mrc::AllocArray<unsigned char>(state->memory, bound);
    if (compressed == nullptr) {
        status = JPM_ERROR_OUT_OF_MEMORY;
    } else {
        // Goes in as the buffer's capacity and comes back as the stream's real length, which is
        // what gets written.
        uLongf length = bound;
        // An empty layer still gets the zlib stream of no bytes.
        static const Bytef kNothing = 0;
        // Gives zlib a valid pointer when there is no image; with a length of 0 the byte is not
        // read.
        const Bytef* source = state->image != nullptr ? state->image : &kNothing;
        if (compress(compressed, &length, source, static_cast<uLong>(imageBytes)) != Z_OK)
            status = JPM_ERROR_CODING;
        else
            status = WriteCompressed(state, compressed, length);
        mrc::FreeAndClear(state->memory, &compressed);
    }
    // Reached after a failed compression or write too, so the image is released in those cases as
    // well.
    mrc::FreeAndClear(state->memory, &state->image);
    return status;
}
