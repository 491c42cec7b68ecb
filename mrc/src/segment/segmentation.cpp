// The segmentation object: properties, output registry, getters, deletion
// and the pass-through operations for pages that are already bitonal.
#include <cstring>

#include "runtime/memory_helpers.h"
#include "segment/layers.h"
#include "segment/mask.h"
#include "segment/quantiser.h"
#include "segment/reducer.h"
#include "segment/segmentation_object.h"

namespace {

// Returns a pointer into the record itself, so Set_Output_Callback writes straight to the chosen
// output. An unknown id gives null, which that caller turns into JPM_ERROR_SEGMENTATION.
JPM_Segmentation_Output* OutputById(JPM_Segmentation_S* seg, long id) {
    switch (id) {
        case JPM_SEGMENTATION_OUTPUT_PREVIEW:
            return &seg->preview;
        case JPM_SEGMENTATION_OUTPUT_THUMBNAIL:
            return &seg->thumbnail;
        case JPM_SEGMENTATION_OUTPUT_MASK:
            return &seg->mask;
        case JPM_SEGMENTATION_OUTPUT_MASK_COPY:
            return &seg->mask_copy;
        case JPM_SEGMENTATION_OUTPUT_BACKGROUND:
            return &seg->background;
        case JPM_SEGMENTATION_OUTPUT_FOREGROUND:
            return &seg->foreground;
        case JPM_SEGMENTATION_OUTPUT_MASK_COPY_2:
            return &seg->mask_copy_2;
        default:
            return nullptr;
    }
}

// Creates a reducer for a pass-through output on first use.
long Reduce(JPM_Segmentation_S* seg, JPM_Memory_S* memory, JPM_Segmentation_Output& output,
            JPM_Segmentation_Down_S** reducer, uint64_t row, const unsigned char* line) {
    // An output without a callback was not asked for, so its rows are dropped and the call still
    // succeeds.
    if (seg == nullptr || output.callback == nullptr) return 0;
    // The set-up runs while the pointer is null, so colour space, mode, factor and page size have
    // to be set before the first row. This path leaves line_count alone, so Set_Property still
    // accepts later changes, but they do not reach an existing reducer.
    if (*reducer == nullptr) {
        // The reducer needs the sample count, and FirstLine, which otherwise derives it, is not
        // run on this path.
        seg->samples = seg->colourspace == JPM_COLOURSPACE_GREY ? 1 : 3;
        // The factor may not exceed the shorter page side: on a 100 by 40 page a factor of 64
        // becomes 40.
        uint64_t side = seg->width < seg->height ? seg->width : seg->height;
        if (output.factor > side) output.factor = side;
        // A factor of 0 turns the output off. No reducer is made, so later rows come through here
        // again and also return 0.
        if (output.factor == 0) return 0;
        int yuv = seg->colourspace == JPM_COLOURSPACE_SRGB && seg->mode != 4;
        long status =
            JPM_Segmentation_Down_New(reducer, memory, output.callback, output.param, output.factor,
                                      yuv, seg->samples, seg->width, seg->height);
        if (status != 0) return status;
    }
    return JPM_Segmentation_Down_Generate(*reducer, row, line);
}

}  // namespace

// Stores the new record, or null when the allocation fails, in the caller's variable before
// reporting the error. Fields without a default below keep what AllocRecord leaves in them; other
// code takes a zero width, height, bits or stage pointer as not set.
long JPM_Segmentation_New(JPM_Segmentation_S** segmentation, JPM_Memory_S* memory) {
    if (segmentation == nullptr) return 0;
    auto* seg = mrc::AllocRecord<JPM_Segmentation_S>(memory);
    *segmentation = seg;
    if (seg == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    seg->resolution = 300;
    // FirstLine refuses to start while this value stands, so the caller has to name a colour
    // space.
    seg->colourspace = JPM_COLOURSPACE_UNSET;
    // Until the property changes it, two-byte samples are taken to be in the host's own byte
    // order.
    seg->big_endian = static_cast<uint64_t>(JPM_Misc_Is_Native_Big_Endian());
    // Preview and thumbnail get no default factor here, and a factor of 0 switches an output off.
    seg->mask.factor = 1;
    seg->background.factor = 3;
    seg->foreground.factor = 3;
    seg->threshold = 256;
    seg->mode = 2;
    seg->sensitivity = 50;
    return 0;
}

// Frees the parts first and the record last, since the parts are reached through it. If a part
// fails, the chain stops: later parts and the record stay allocated and the caller's pointer is
// kept.
long JPM_Segmentation_Delete(JPM_Segmentation_S** segmentation, JPM_Memory_S* memory) {
    if (segmentation == nullptr || *segmentation == nullptr) return 0;
    JPM_Segmentation_S* seg = *segmentation;
    // This one block holds the image, class and contrast rings and the mask line. Those are
    // pointers into it and must not be freed on their own.
    long status = mrc::FreeAndClear(memory, &seg->work);
    if (status == 0) status = JPM_Quantise_Delete(&seg->quantiser, memory);
    if (status == 0) status = JPM_Segmentation_Mask_Delete(&seg->mask_generator, memory);
    if (status == 0) status = JPM_Segmentation_Back_Delete(&seg->background_generator, memory);
    if (status == 0) status = JPM_Segmentation_Fore_Delete(&seg->foreground_generator, memory);
    if (status == 0) status = JPM_Segmentation_Down_Delete(&seg->thumbnail_reducer, memory);
    if (status == 0) status = JPM_Segmentation_Down_Delete(&seg->preview_reducer, memory);
    if (status == 0) status = mrc::FreeAndClear(memory, segmentation);
    return status;
}

long JPM_Segmentation_Set_Property(JPM_Segmentation_S* seg, long id, uint64_t value) {
    if (seg == nullptr) return 0;
    // Once a line is taken, the rings and stages have been sized from these values, and a change
    // would no longer match them.
    if (seg->line_count > 0) return JPM_ERROR_SEGMENTATION;
    switch (id) {
        case JPM_SEGMENTATION_WIDTH:
        case JPM_SEGMENTATION_HEIGHT:
        case JPM_SEGMENTATION_RESOLUTION:
            // Zero is refused here. Upper limits come at the first line, where sides above 65535
            // fail and the resolution is clamped to 75 to 1200.
            if (value == 0) return JPM_ERROR_SEGMENTATION;
            (id == JPM_SEGMENTATION_WIDTH    ? seg->width
             : id == JPM_SEGMENTATION_HEIGHT ? seg->height
                                             : seg->resolution) = value;
            return 0;
        case JPM_SEGMENTATION_COLOURSPACE:
            if (value != JPM_COLOURSPACE_GREY && value != JPM_COLOURSPACE_SRGB &&
                value != JPM_COLOURSPACE_SYCC && value != JPM_COLOURSPACE_CIELAB)
                return JPM_ERROR_SEGMENTATION;
            seg->colourspace = value;
            return 0;
        case JPM_SEGMENTATION_BITS:
            // Normalise reads samples of up to 8 bits from one byte and wider ones from two, so 16
            // is the most it can take.
            if (value < 1 || value > 16) return JPM_ERROR_SEGMENTATION;
            seg->bits = value;
            return 0;
        case JPM_SEGMENTATION_SIGNED:
            seg->is_signed = value;
            return 0;
        case JPM_SEGMENTATION_BIG_ENDIAN:
            seg->big_endian = value != 0;
            return 0;
        case JPM_SEGMENTATION_PREVIEW_FACTOR:
            // The factors are stored unchecked, since the page size may not be known yet; they are
            // limited when the first row arrives.
            seg->preview.factor = value;
            return 0;
        case JPM_SEGMENTATION_THUMBNAIL_FACTOR:
            seg->thumbnail.factor = value;
            return 0;
        case JPM_SEGMENTATION_MASK_FACTOR:
            seg->mask.factor = value;
            return 0;
        case JPM_SEGMENTATION_BACKGROUND_FACTOR:
            seg->background.factor = value;
            return 0;
        case JPM_SEGMENTATION_FOREGROUND_FACTOR:
            seg->foreground.factor = value;
            return 0;
        case JPM_SEGMENTATION_THRESHOLD:
            if (value > 256) return JPM_ERROR_SEGMENTATION;
            seg->threshold = value;
            return 0;
        case JPM_SEGMENTATION_MODE:
            // Mode 4 runs without quantiser, foreground layer, YUV conversion or delay; mode 3
            // leaves the region delay out.
            if (value < 1 || value > 4) return JPM_ERROR_SEGMENTATION;
            seg->mode = value;
            return 0;
        case JPM_SEGMENTATION_SENSITIVITY:
            if (value > 100) return JPM_ERROR_NULL_CALLBACK;
            seg->sensitivity = value;
            return 0;
        default:
            return JPM_ERROR_SEGMENTATION;
    }
}

// Background, foreground, thumbnail and preview callbacks are handed to their stages when those
// are created, so they must be registered before the first line. The mask callbacks are read from
// the record again for each row.
long JPM_Segmentation_Set_Output_Callback(JPM_Segmentation_S* seg, long id,
                                          JPM_Callback_Line callback, void* param) {
    if (seg == nullptr) return 0;
    if (callback == nullptr) return JPM_ERROR_NULL_CALLBACK;
    JPM_Segmentation_Output* output = OutputById(seg, id);
    if (output == nullptr) return JPM_ERROR_SEGMENTATION;
    output->callback = callback;
    output->param = param;
    return 0;
}

long JPM_Segmentation_Bitonal_Callback(JPM_Segmentation_S* seg, const unsigned char* line,
                                       uint64_t row) {
    if (seg == nullptr) return 0;
    // The mask is the required output of a bitonal page; the copy is optional and is served after
    // the mask callback has succeeded.
    if (seg->mask.callback == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    long status = seg->mask.callback(line, 0, 0, row, 0, seg->width, seg->mask.param);
    if (status == 0 && seg->mask_copy.callback != nullptr)
        status = seg->mask_copy.callback(line, 0, 0, row, 0, seg->width, seg->mask_copy.param);
    return status;
}

long JPM_Segmentation_Thumbnail(JPM_Segmentation_S* seg, JPM_Memory_S* memory, uint64_t row,
                                const unsigned char* line) {
    // The check has to stand here as well as in Reduce, because the arguments below already reach
    // into the record.
    if (seg == nullptr) return 0;
    return Reduce(seg, memory, seg->thumbnail, &seg->thumbnail_reducer, row, line);
}

// Preview has its own reducer, so it can run beside the thumbnail on the same rows with another
// factor.
long JPM_Segmentation_Preview(JPM_Segmentation_S* seg, JPM_Memory_S* memory, uint64_t row,
                              const unsigned char* line) {
    if (seg == nullptr) return 0;
    return Reduce(seg, memory, seg->preview, &seg->preview_reducer, row, line);
}

// Counts completed calls, not delivered rows: it runs on past the height while delayed rows are
// drained, up to height plus delay.
uint64_t JPM_Segmentation_Get_Line(const JPM_Segmentation_S* s) { return s ? s->line_count : 0; }
uint64_t JPM_Segmentation_Get_Width(const JPM_Segmentation_S* s) { return s ? s->width : 0; }
uint64_t JPM_Segmentation_Get_Height(const JPM_Segmentation_S* s) { return s ? s->height : 0; }
// After the first line this is the clamped value: 40 set by the caller reads back as 75.
uint64_t JPM_Segmentation_Get_Resolution(const JPM_Segmentation_S* s) {
    return s ? s->resolution : 0;
}
// Computed at the first line, so it says nothing useful before that.
uint64_t JPM_Segmentation_Get_Delay(const JPM_Segmentation_S* s) { return s ? s->delay : 0; }
uint64_t JPM_Segmentation_Get_Sensitivity(const JPM_Segmentation_S* s) {
    return s ? s->sensitivity : 0;
}
// Derived from the colour space at the first line or when a pass-through reducer is made, not when
// the property is set.
uint64_t JPM_Segmentation_Get_Samples_Per_Pixel(const JPM_Segmentation_S* s) {
    return s ? s->samples : 0;
}
uint64_t JPM_Segmentation_Get_Seg_Mode(const JPM_Segmentation_S* s) { return s ? s->mode : 0; }
uint64_t JPM_Segmentation_Get_Quant_Mode(const JPM_Segmentation_S* s) {
    return s ? s->threshold : 0;
}
uint64_t JPM_Segmentation_Get_Input_Colourspace(const JPM_Segmentation_S* s) {
    return s ? s->colourspace : 0;
}
int JPM_Segmentation_Is_RGB(const JPM_Segmentation_S* s) {
    return s && s->colourspace == JPM_COLOURSPACE_SRGB;
}
// Turns to 0 at the first line when the factor is 0, because ClampFactor then clears the callback.
// The preview test behaves alike.
int JPM_Segmentation_Has_Thumbnail(const JPM_Segmentation_S* s) {
    return s && s->thumbnail.callback != nullptr;
}
int JPM_Segmentation_Has_Preview(const JPM_Segmentation_S* s) {
    return s && s->preview.callback != nullptr;
}
