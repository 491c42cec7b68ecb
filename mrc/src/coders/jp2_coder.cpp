// The JPEG 2000 layer coder: pushes the layer's lines into the JPEG 2000
// codec, a bare codestream for a JPM file (which carries the boxes) or a JPX
// file labelled grey or sRGB for a PDF file.
#include "coders/coder_internal.h"
#include "jp2/jp2.h"
#include "runtime/memory_helpers.h"

namespace {

using mrc::coders::ReducedSize;

// Codec property values the coder sets.
constexpr JP2_Property_Value kFormatCodestream = 0;
constexpr JP2_Property_Value kFormatJpx = 2;
constexpr JP2_Property_Value kProgressionRlcp = 1;
constexpr long kAll = -1;

constexpr long kUnsupportedColourspace = -39;
constexpr long kBadColourspace = -13;
constexpr uint64_t kTargetStep = 256;

// One block: this record, then the gather buffer (absent for grey layers).
struct Jp2CoderState {
    JPM_Memory_S* memory;
    JPM_Layer_Props_S* layer;
    JP2_Compress_Handle handle;
    uint64_t width;
    uint64_t height;
    uint16_t components;
    uint64_t lineBytes;
    long colourspace;  // the layer's, or the line's for an ICC-based layer
    long lineColourspace;
    unsigned long mode;
    unsigned char* gather;  // 3 * floor(width / factor) + 3 bytes
};

long Translate(long status) {
    switch (status) {
        case 0:
            return 0;
        case -1:
            return JPM_ERROR_OUT_OF_MEMORY;
        case -2:
            return JPM_ERROR_SHORT_READ;
        case -3:
            return JPM_ERROR_SHORT_WRITE;
        case -4:
            return -1;
        case -5:
            return -2;
        case -8:
            return -4;
        case -9:
            return -3;
        case -30:
            return -82;
        case -90:
            return -21;
        default:
            return JPM_ERROR_CODING;
    }
}

void* AllocThrough(size_t size, void* param) {
    return JPM_Memory_Alloc(static_cast<JPM_Memory_S*>(param), size);
}

long FreeThrough(void* block, void* param) {
    return JPM_Memory_Free(static_cast<JPM_Memory_S*>(param), &block);
}

long WriteOut(const unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    auto* state = static_cast<Jp2CoderState*>(param);
    if (state == nullptr) return JP2_ERR_NO_WRITE_CALLBACK;
    if (state->layer->box == nullptr && state->layer->write == nullptr)
        return JP2_ERR_NO_WRITE_CALLBACK;
    uint64_t written = 0;
    long status =
        mrc::coders::WriteLayerBytes(state->layer, state->memory, buffer, offset, length, &written);
    return status == 0 && written == length ? 0 : JP2_ERR_WRITE;
}

// A packed bitonal line (1 = black) becomes samples whose low bit is the
// mask's (0 text, 1 background), as the segmentation's grey mask lines are.
void UnpackBitonal(unsigned char* samples, const unsigned char* packed, uint64_t count) {
    for (uint64_t x = 0; x < count; ++x)
        samples[x] = ((packed[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 0x00 : 0xFF;
}

long LineIn(const unsigned char* line, uint64_t first_component, uint64_t last_component,
            uint64_t row, uint64_t first_pixel, uint64_t count, void* param) {
    auto* state = static_cast<Jp2CoderState*>(param);
    if (state == nullptr || line == nullptr || first_pixel != 0 || count != state->width) return 0;
    if (state->handle == nullptr || last_component < first_component) return JPM_ERROR_CODING;
    if (state->colourspace == JPM_COLOURSPACE_BITONAL &&
        state->lineColourspace == JPM_COLOURSPACE_BITONAL) {
        UnpackBitonal(state->gather, line, count);
        line = state->gather;
    }
    if (first_component == last_component) {
        // a single-component line goes to the codec as it is
        long status = JP2_Compress_Image_Middle(state->handle, line,
                                                static_cast<uint16_t>(first_component), row);
        return status == 0 ? 0 : JPM_ERROR_CODING;
    }
    if (state->gather == nullptr) return JPM_ERROR_CODING;  // a grey layer has one component
    uint64_t step = last_component - first_component + 1;
    for (uint64_t c = first_component; c <= last_component; ++c) {
        for (uint64_t x = 0; x < count; ++x)
            state->gather[x] = line[x * step + (c - first_component)];
        if (JP2_Compress_Image_Middle(state->handle, state->gather, static_cast<uint16_t>(c), row))
            return JPM_ERROR_CODING;
    }
    return 0;
}

// The PDF route labels the JPX file: grey for bitonal and grey layers, sRGB
// for sRGB ones; other colour spaces have no label there.
long PdfColourLabel(long colourspace, JP2_Property_Value* label) {
    if (colourspace < JPM_COLOURSPACE_UNSET || colourspace > JPM_COLOURSPACE_CIELAB)
        return kBadColourspace;
    switch (colourspace) {
        case JPM_COLOURSPACE_BITONAL:
        case JPM_COLOURSPACE_GREY:
            *label = JP2_COLOURSPACE_GREY;
            return 0;
        case JPM_COLOURSPACE_SRGB:
            *label = JP2_COLOURSPACE_SRGB;
            return 0;
        case JPM_COLOURSPACE_UNSET:
        case JPM_COLOURSPACE_SYCC:
        case JPM_COLOURSPACE_ICC:
        case JPM_COLOURSPACE_CIELAB:
            return kUnsupportedColourspace;
        default:
            return kBadColourspace;
    }
}

long SetAll(JP2_Compress_Handle handle, long id, JP2_Property_Value value) {
    return JP2_Compress_SetProp(handle, id, value, kAll, kAll);
}

// Properties in the order the codec expects them; an engine status out of
// the colour check, a codec status otherwise.
long Configure(Jp2CoderState* state, bool* engineStatus) {
    JP2_Compress_Handle h = state->handle;
    const JPM_Layer_Props_S* layer = state->layer;
    long status = 0;
    if (state->mode == JPM_CODER_OUTPUT_PDF) {
        JP2_Property_Value label = 0;
        if ((status = PdfColourLabel(state->colourspace, &label)) != 0) {
            *engineStatus = true;
            return status;
        }
        if ((status = SetAll(h, JP2_PROP_WRAPPER, kFormatJpx)) != 0) return status;
        if ((status = SetAll(h, JP2_PROP_COLOURSPACE, label)) != 0) return status;
    } else if ((status = SetAll(h, JP2_PROP_WRAPPER, kFormatCodestream)) != 0) {
        return status;
    }
    if ((status = SetAll(h, JP2_PROP_HEIGHT, state->height)) != 0) return status;
    if ((status = SetAll(h, JP2_PROP_WIDTH, state->width)) != 0) return status;
    bool bitonal = state->colourspace == JPM_COLOURSPACE_BITONAL;
    if ((status = SetAll(h, JP2_PROP_BIT_DEPTH, bitonal ? 1 : 8)) != 0) return status;
    if ((status = SetAll(h, JP2_PROP_LEVELS, bitonal ? 0 : 5)) != 0) return status;
    if ((status = SetAll(h, JP2_PROP_PROGRESSION, kProgressionRlcp)) != 0) return status;
    if (state->colourspace == JPM_COLOURSPACE_SRGB &&
        (status = SetAll(h, JP2_PROP_COLOURSPACE, JP2_COLOURSPACE_SRGB)) != 0)
        return status;
    if (bitonal || (layer->quality_given == 0 && layer->target_size == 0)) {
        status = SetAll(h, JP2_PROP_REVERSIBLE, 1);
    } else if (layer->quality_given != 0) {
        if ((status = SetAll(h, JP2_PROP_REVERSIBLE, 0)) == 0)
            status = SetAll(h, JP2_PROP_QUALITY, static_cast<JP2_Property_Value>(layer->quality));
    } else if ((status = SetAll(h, JP2_PROP_REVERSIBLE, 0)) == 0) {
        status = SetAll(h, JP2_PROP_TARGET_BYTES, layer->target_size);
    }
    if (status != 0) return status;
    if ((status = SetAll(h, JP2_PROP_WRITE_PARAM, reinterpret_cast<JP2_Property_Value>(state))) !=
        0)
        return status;
    return SetAll(h, JP2_PROP_WRITE_CALLBACK, reinterpret_cast<JP2_Property_Value>(&WriteOut));
}

// Opens the codec and begins the image; while the byte target is too small
// for the headers it is raised by 256 and everything starts again.
long OpenCodec(Jp2CoderState* state) {
    for (;;) {
        long status = JP2_Compress_Start(&state->handle, AllocThrough, state->memory, FreeThrough,
                                         state->memory, state->components);
        if (status != 0) return Translate(status);
        bool engineStatus = false;
        status = Configure(state, &engineStatus);
        if (engineStatus) return status;
        if (status == 0) status = JP2_Compress_Image_Begin(state->handle);
        if (status != JP2_ERR_TARGET_TOO_SMALL) return Translate(status);
        JPM_Layer_Props_S* layer = state->layer;
        if (layer->target_size > UINT64_MAX - kTargetStep) return JPM_ERROR_CODING;
        layer->target_size += kTargetStep;
        long endStatus = JP2_Compress_End(state->handle);
        state->handle = nullptr;
        if (endStatus != 0) return Translate(endStatus);
    }
}

}  // namespace

long JPM_Coder_jp2_Init(JPM_Coder_S* coder, uint64_t width, uint64_t height, long line_colourspace,
                        JPM_Callback_Line* callback, void** param, JPM_Layer_Props_S* layer,
                        unsigned long mode, JPM_Memory_S* memory) {
    if (coder == nullptr || layer == nullptr || memory == nullptr || callback == nullptr ||
        param == nullptr || (mode != JPM_CODER_OUTPUT_JPM && mode != JPM_CODER_OUTPUT_PDF))
        return 0;
    long space = layer->colourspace == JPM_COLOURSPACE_ICC ? line_colourspace : layer->colourspace;
    uint64_t w = ReducedSize(width, layer->reduction);
    uint64_t gatherBytes = 0;
    if (space != JPM_COLOURSPACE_GREY &&
        (!mrc::CheckedMul(w, 3, &gatherBytes) || !mrc::CheckedAdd(gatherBytes, 3, &gatherBytes)))
        return JPM_ERROR_OUT_OF_MEMORY;
    uint64_t blockBytes = 0;
    if (!mrc::CheckedAdd(sizeof(Jp2CoderState), gatherBytes, &blockBytes))
        return JPM_ERROR_OUT_OF_MEMORY;
    auto* block = mrc::AllocZeroedArray<unsigned char>(memory, blockBytes);
    if (block == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    auto* state = reinterpret_cast<Jp2CoderState*>(block);
    JPM_Coder_Set_Param(coder, memory, state);
    state->memory = memory;
    state->layer = layer;
    state->width = w;
    state->height = ReducedSize(height, layer->reduction);
    state->colourspace = space;
    state->lineColourspace = line_colourspace;
    state->components = space == JPM_COLOURSPACE_BITONAL || space == JPM_COLOURSPACE_GREY ? 1 : 3;
    state->lineBytes = w * state->components;
    state->mode = mode;
    state->gather = gatherBytes != 0 ? block + sizeof(Jp2CoderState) : nullptr;
    *callback = LineIn;
    *param = state;
    return OpenCodec(state);
}

// The handle is ended even when the last packets could not be written, so
// that nothing the codec holds outlives the coder.
long JPM_Coder_jp2_Finish(JPM_Coder_S* coder, JPM_Memory_S* memory) {
    void* raw = nullptr;
    JPM_Coder_Get_Param(coder, memory, &raw);
    auto* state = static_cast<Jp2CoderState*>(raw);
    if (state == nullptr || state->handle == nullptr) return 0;
    long finishStatus = JP2_Compress_Image_Finish(state->handle);
    long endStatus = JP2_Compress_End(state->handle);
    state->handle = nullptr;
    return finishStatus != 0 || endStatus != 0 ? JPM_ERROR_CODING : 0;
}
