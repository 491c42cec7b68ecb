// The JBIG2 layer coder: feeds the mask to the JBIG2 codec row by row and
// exports the coded page at finish, as a JBIG2 file for a JPM file or as the
// segments of a PDF JBIG2Decode image.
#include <cstring>

#include "coders/coder_internal.h"
#include "jbig2/jbig2.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::coders::PackedBytes;
using mrc::coders::ReducedSize;

// One block: this record, then the packed row.
struct Jbig2CoderState {
    // Also the parameter of both allocation callbacks, so the codec draws its memory from the
    // engine's allocator.
    JPM_Memory_S* memory;
    JPM_Layer_Props_S* layer;
    JB2_Handle_Compress handle;
    // Width after the layer's reduction; LineIn takes only lines of exactly this many pixels.
    uint64_t width;
    uint64_t height;
    // Points just past this record in the same block and is filled only when the incoming lines
    // are grey.
    unsigned char* row;
    unsigned long mode;
    long lineColourspace;
};

// Turns a codec status into an engine status. The two number ranges overlap, so a status must pass
// through here exactly once: codec -7 becomes -2, and a second pass would turn that into -80.
long Translate(long status) {
    switch (status) {
        case 0:
            return 0;
        case -1:
            return -1;
        case -2:
            return -80;
        case -3:
            return -81;
        case -4:
            return -82;
        case -5:
            return JPM_ERROR_OUT_OF_MEMORY;
        case -6:
            return JPM_ERROR_FREE_NULL;
        case -7:
            return -2;
        case -8:
            return -3;
        case -9:
            return -21;
        case -10:
            return -25;
        case -11:
            return -4;
        case -12:
            return JPM_ERROR_SHORT_WRITE;
        case -13:
            return JPM_ERROR_SHORT_READ;
        case -23:
            return -75;
        default:
            return JPM_ERROR_INVALID_ARGUMENT;  // -14..-22 and anything unknown
    }
}

void* AllocThrough(unsigned long size, void* param) {
    return JPM_Memory_Alloc(static_cast<JPM_Memory_S*>(param), size);
}

// JPM_Memory_Free wants the address of a pointer, so it gets that of the local parameter; the
// codec's own pointer is not changed.
long FreeThrough(void* block, void* param) {
    return JPM_Memory_Free(static_cast<JPM_Memory_S*>(param), &block);
}

// The codec is told a byte count, not a status, so the result of WriteLayerBytes reaches it only
// through `written`.
unsigned long WriteOut(const unsigned char* buffer, unsigned long offset, unsigned long size,
                       void* param) {
    auto* state = static_cast<Jbig2CoderState*>(param);
    if (state == nullptr) return 0;
    uint64_t written = 0;
    mrc::coders::WriteLayerBytes(state->layer, state->memory, buffer, offset, size, &written);
    return static_cast<unsigned long>(written);
}

long LineIn(const unsigned char* line, uint64_t first_component, uint64_t last_component,
            uint64_t /*row*/, uint64_t first_pixel, uint64_t count, void* param) {
    auto* state = static_cast<Jbig2CoderState*>(param);
    // A mask has one component, so both component indices must be 0. A line that does not fit is
    // skipped with status 0 and never reaches the codec.
    if (state == nullptr || line == nullptr || first_pixel != 0 || first_component != 0 ||
        last_component != 0 || count != state->width)
        return 0;
    const unsigned char* packed = line;
    if (state->lineColourspace == JPM_COLOURSPACE_GREY) {
        // This status comes from an engine helper, not from the codec, so it is returned without
        // Translate.
        if (long status = JPM_Misc_Convert_Grey_To_Min_Is_White(state->row, line, count))
            return status;
        packed = state->row;
    }
    // The codec call carries no row number, so rows are coded in the order they arrive.
    return Translate(JB2_Compress_Line(state->handle, packed));
}

// Returns raw codec statuses, which Init translates. After a refused property the handle stays in
// the state, where Finish picks it up.
long OpenCodec(Jbig2CoderState* state) {
    long status = JB2_Compress_Start(&state->handle, AllocThrough, state->memory, FreeThrough,
                                     state->memory, nullptr, nullptr);
    if (status != 0) return status;
    const unsigned long settings[][2] = {
        {JB2_PROP_COMPRESS_WIDTH, static_cast<unsigned long>(state->width)},
        {JB2_PROP_COMPRESS_HEIGHT, static_cast<unsigned long>(state->height)},
        {JB2_PROP_COMPRESS_BITMAP_CODER, JB2_BITMAP_CODER_ARITHMETIC},
        {JB2_PROP_COMPRESS_SYMBOL_MATCHING, state->layer->jbig2_symbol_matching},
        {JB2_PROP_COMPRESS_ENCODING_MODE, state->layer->jbig2_lossy},
    };
    for (const auto& setting : settings) {
        status = JB2_Compress_Set_Property(state->handle, setting[0], setting[1]);
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace

long JPM_Coder_jb2_Init(JPM_Coder_S* coder, uint64_t width, uint64_t height, long line_colourspace,
                        JPM_Callback_Line* callback, void** param, JPM_Layer_Props_S* layer,
                        unsigned long mode, JPM_Memory_S* memory) {
    // These refusals return 0 before anything is allocated and leave *callback and *param as they
    // were.
    if (coder == nullptr || layer == nullptr || memory == nullptr || callback == nullptr ||
        param == nullptr || layer->colourspace != JPM_COLOURSPACE_BITONAL ||
        (line_colourspace != JPM_COLOURSPACE_GREY && line_colourspace != JPM_COLOURSPACE_BITONAL) ||
        (mode != JPM_CODER_OUTPUT_JPM && mode != JPM_CODER_OUTPUT_PDF))
        return 0;
    uint64_t w = ReducedSize(width, layer->reduction);
    uint64_t blockBytes = 0;
    // The record and the packed row share one allocation; the sum is checked so that a huge width
    // ends as out of memory, not as a block too small for its row.
    if (!mrc::CheckedAdd(sizeof(Jbig2CoderState), PackedBytes(w), &blockBytes))
        return JPM_ERROR_OUT_OF_MEMORY;
    // Zeroed memory makes the handle start as null, which Finish relies on to tell that no codec
    // was opened.
    auto* block = mrc::AllocZeroedArray<unsigned char>(memory, blockBytes);
    if (block == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    auto* state = reinterpret_cast<Jbig2CoderState*>(block);
    // Registered before the codec is opened, so Finish can reach the handle even when OpenCodec
    // stops halfway.
    JPM_Coder_Set_Param(coder, memory, state);
    state->memory = memory;
    state->layer = layer;
    state->width = w;
    state->height = ReducedSize(height, layer->reduction);
    state->row = block + sizeof(Jbig2CoderState);
    state->mode = mode;
    state->lineColourspace = line_colourspace;
    *callback = LineIn;
    *param = state;
    return Translate(OpenCodec(state));
}

long JPM_Coder_jb2_Finish(JPM_Coder_S* coder, JPM_Memory_S* memory) {
    void* raw = nullptr;
    JPM_Coder_Get_Param(coder, memory, &raw);
    auto* state = static_cast<Jbig2CoderState*>(raw);
    if (state == nullptr || state->layer == nullptr || state->handle == nullptr) return 0;
    JB2_Handle_Document document = nullptr;
    // A failed end may still have produced a document, which has to be released here because
    // nothing else holds it.
    if (JB2_Compress_End(&state->handle, &document) != 0) {
        if (document != nullptr) JB2_Document_End(&document);
        return JPM_ERROR_CODING;
    }
    // Init admits only the JPM and PDF modes, so whatever is not JPM here is PDF.
    unsigned long format =
        state->mode == JPM_CODER_OUTPUT_JPM ? JB2_EXPORT_JBIG2_FILE : JB2_EXPORT_STREAM_FOR_PDF;
    // The coded bytes leave only now, through WriteOut, so the layer and its output target must
    // still be alive at finish.
    long exportStatus = JB2_Document_Export_Document(document, WriteOut, state, format);
    long endStatus = JB2_Document_End(&document);
    // The document is ended even after a failed export, and the export's status wins: -12 from the
    // export and 0 from the end gives JPM_ERROR_SHORT_WRITE.
    return Translate(exportStatus != 0 ? exportStatus : endStatus);
}
