// The codestream boxes of a page's layers, and what a PDF page record reads
// of a checked record: its layers, its size and resolution, its profile.
#include <initializer_list>

#include "mrc/boxes.h"
#include "pipeline/props_record.h"

namespace {

using Record = JPM_Props_Compress_S;

long NewLayerBox(JPM_Layer_Props_S& layer, JPM_Memory_S* memory) {
    // A box left from an earlier page would hand its old bytes on.
    if (long status = JPM_Box_Delete(&layer.box, memory)) return status;
    // The layer remembers the memory record its box was created with.
    layer.memory = memory;
    return JPM_Box_New_Create(&layer.box, memory, JPM_BOX_TYPE_JP2C);
}

// Dots per inch of one direction in single precision: 10^e x n x 0.0254 / d.
float Dpi(uint16_t numerator, uint16_t denominator, int8_t exponent) {
    // A zero denominator gives 0 dpi instead of a division by zero.
    if (denominator == 0) return 0.0f;
    // The fraction is dots per metre, and 0.0254 is the metres in an inch. With numerator 300,
    // denominator 254 and exponent 4 this is 10000 x 300 x 0.0254 / 254 = 300 dpi.
    return JPM_Misc_Power_10(exponent) * static_cast<float>(numerator) * 0.0254f /
           static_cast<float>(denominator);
}

// A resolution with only one direction set counts as absent. Denominators are not looked at here;
// Dpi handles a zero one.
bool BothNumerators(const JPM_DPM_Resolution& r) {
    return r.vertical_numerator != 0 && r.horizontal_numerator != 0;
}

// A null output pointer means the caller does not want that value.
template <typename T, typename V>
void Put(T* out, V value) {
    if (out != nullptr) *out = static_cast<T>(value);
}

}  // namespace

// Run it after JPM_Props_Compress_Check, which sets output_mode and switches off coders that do
// not apply; both decide here which layers get a box. If a box fails, those already made stay in
// the record until JPM_PDF_Props_Compress_Free_Codestreams.
long JPM_PDF_Props_Compress_Setup_Page(JPM_Props_Compress_S* record, JPM_Memory_S* memory) {
    if (record == nullptr) return 0;
    Record& r = *record;
    const bool preview = r.output_mode != JPM_CODER_OUTPUT_PDF && r.preview.coder != 0;
    // The foreground is placed through the mask, and AddLayerNodes refuses one without the other,
    // so it gets no box unless both have a coder.
    const bool foreground = r.foreground.coder != 0 && r.mask.coder != 0;
    const struct {
        JPM_Layer_Props_S& layer;
        bool active;
    } layers[] = {
        {r.preview, preview},
        {r.thumbnail, r.thumbnail.coder != 0},
        {r.background, r.background.coder != 0},
        {r.foreground, foreground},
        {r.mask, r.mask.coder != 0},
        {r.second_mask, r.second_mask.coder != 0},
    };
    for (const auto& entry : layers)
        if (entry.active)
            if (long status = NewLayerBox(entry.layer, memory)) return status;
    return 0;
}

// Goes through every layer whatever its coder, so a box is also found when its layer was switched
// off after the box was made. Boxes a PDF page took over are no longer in the record and stay with
// the page.
long JPM_PDF_Props_Compress_Free_Codestreams(JPM_Props_Compress_S* record, JPM_Memory_S* memory) {
    if (record == nullptr) return 0;
    Record& r = *record;
    for (JPM_Layer_Props_S* layer :
         {&r.thumbnail, &r.background, &r.foreground, &r.mask, &r.second_mask, &r.preview})
        if (long status = JPM_Box_Delete(&layer->box, memory)) return status;
    return 0;
}

// The pointers lead into the record itself, so they last only as long as it does, and a caller
// that takes a box through them changes the record. With a null record the outputs are left
// unwritten although 0 is returned.
long JPM_PDF_Props_Compress_Get_Page_Boxes(JPM_Props_Compress_S* record,
                                           JPM_Layer_Props_S** background,
                                           JPM_Layer_Props_S** foreground, JPM_Layer_Props_S** mask,
                                           JPM_Layer_Props_S** thumbnail,
                                           JPM_Layer_Props_S** preview) {
    if (record == nullptr) return 0;
    Put(background, &record->background);
    Put(foreground, &record->foreground);
    Put(mask, &record->mask);
    Put(thumbnail, &record->thumbnail);
    Put(preview, &record->preview);
    return 0;
}

long JPM_PDF_Props_Compress_Get_Page_Dimensions(const JPM_Props_Compress_S* record, uint64_t* width,
                                                uint64_t* height, float* horizontal_dpi,
                                                float* vertical_dpi, long* bits, long* components,
                                                long* colourspace, long* rotation) {
    if (record == nullptr) return 0;
    const Record& r = *record;
    Put(width, r.width);
    Put(height, r.height);
    Put(bits, r.bits);
    Put(components, r.components);
    Put(colourspace, r.colourspace);
    Put(rotation, r.rotation);
    // The capture resolution wins over the display resolution, and both directions come from the
    // same one. A capture resolution of 300 by 0 is therefore skipped as a whole.
    const JPM_DPM_Resolution* resolution =
        BothNumerators(r.capture_resolution)   ? &r.capture_resolution
        : BothNumerators(r.display_resolution) ? &r.display_resolution
                                               : nullptr;
    // These zeros are what the caller receives when neither resolution is usable.
    float horizontal = 0.0f, vertical = 0.0f;
    if (resolution != nullptr) {
        horizontal = Dpi(resolution->horizontal_numerator, resolution->horizontal_denominator,
                         resolution->horizontal_exponent);
        vertical = Dpi(resolution->vertical_numerator, resolution->vertical_denominator,
                       resolution->vertical_exponent);
    }
    Put(horizontal_dpi, horizontal);
    Put(vertical_dpi, vertical);
    return 0;
}

// Returns the length and lends the record's own bytes without copying them. Without a profile the
// result is 0 and *profile is not touched.
long JPM_PDF_Props_Compress_Get_ICC_Profile(const JPM_Props_Compress_S* record,
                                            const unsigned char** profile) {
    if (record == nullptr || record->icc_profile == nullptr || record->icc_length == 0) return 0;
    if (profile != nullptr) *profile = record->icc_profile;
    return static_cast<long>(record->icc_length);
}
