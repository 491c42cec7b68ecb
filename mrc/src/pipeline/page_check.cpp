// Validation of a compression record for one output mode, and the values it
// derives for the coders and the JPM headers.
#include <algorithm>
#include <initializer_list>

#include "pipeline/props_record.h"

namespace {

using Record = JPM_Props_Compress_S;

// Steps that only derive values; they never fail.
void Derive(Record& r) {
    // Masks are bitonal whatever the caller set.
    r.mask.colourspace = JPM_COLOURSPACE_BITONAL;
    r.second_mask.colourspace = JPM_COLOURSPACE_BITONAL;
    // No reduction may exceed the shorter side. On a page of 2480 x 3508 a factor of 5000 becomes
    // 2480, which AddLayerNodes turns into an image of 1 x 2.
    const uint64_t side = std::min(r.width, r.height);
    // The thumbnail and preview of a bitonal page are made in grey; its background and foreground
    // are switched off below.
    const long imageSpace =
        r.colourspace == JPM_COLOURSPACE_BITONAL ? JPM_COLOURSPACE_GREY : r.colourspace;
    for (JPM_Layer_Props_S* layer : {&r.thumbnail, &r.preview, &r.background, &r.foreground}) {
        layer->reduction = std::min(layer->reduction, side);
        layer->colourspace = imageSpace;
    }
    r.bitonal_shortcut = 0;
    if (r.colourspace == JPM_COLOURSPACE_BITONAL) {
        r.background.coder = 0;
        r.foreground.coder = 0;
        r.bitonal_shortcut = r.segmentation_mode == 3 ? 1 : 0;
    }
    // The order matters: dropping the mask must come before the next test, which drops the
    // foreground with it, and before the second mask's coder is derived from the mask's.
    if (r.segmentation_mode == 4) r.mask.coder = 0;
    if (r.mask.coder == 0) r.foreground.coder = 0;
    // The page sides are not zero here, so a factor of 0 comes from the caller and means the layer
    // is not wanted.
    if (r.thumbnail.reduction == 0) r.thumbnail.coder = 0;
    if (r.preview.reduction == 0) r.preview.coder = 0;
    // The second mask is always T.6, and only made for an export sink.
    r.second_mask.coder = r.mask.coder != 0 && r.export_sink != nullptr ? JPM_CODER_T6_MMR : 0;
    r.jp2_compatible = 0;
    r.jpx_compatible = 0;
    if (r.preview.coder == JPM_CODER_JPEG2000) {
        r.jpx_compatible = 1;
        r.jp2_compatible = imageSpace != JPM_COLOURSPACE_CIELAB ? 1 : 0;
    }
    // The foreground is not counted, because it shares an object with the mask: background, mask
    // and foreground together give 2.
    r.layout_objects =
        static_cast<uint16_t>((r.thumbnail.coder != 0 ? 1 : 0) + (r.background.coder != 0 ? 1 : 0) +
                              (r.mask.coder != 0 ? 1 : 0));
    r.mask_coding_bits = r.mask.coder != 0 ? JPM_Misc_Mask__Coder_To_Bit(r.mask.coder) : 0;
    r.image_coding_bits = JPM_Misc_Image_Coder_To_Bit(r.background.coder) |
                          JPM_Misc_Image_Coder_To_Bit(r.foreground.coder);
    // Unset bits default to 8.
    if (r.bits == 0) r.bits = 8;
}

bool NotInJpm(long coder) {
    return coder == JPM_CODER_FLATE || coder == JPM_CODER_RAW || coder == JPM_CODER_PNG;
}

// The tests that can refuse the record, in order.
long Validate(const Record& r, unsigned long mode) {
    // The second mask is left out, as its coder is chosen by Derive and not by the caller.
    const JPM_Layer_Props_S* const coded[] = {&r.thumbnail, &r.preview, &r.background,
                                              &r.foreground, &r.mask};
    if (mode == JPM_CODER_OUTPUT_JPM)
        for (const JPM_Layer_Props_S* layer : coded)
            if (NotInJpm(layer->coder)) return JPM_ERROR_CODER;
    for (const JPM_Layer_Props_S* layer : coded)
        if (layer->coder == JPM_CODER_JPEG && layer->colourspace == JPM_COLOURSPACE_CIELAB)
            return JPM_ERROR_JPEG_CIELAB;
    // A thumbnail or preview alone does not make a page.
    if (r.foreground.coder == 0 && r.background.coder == 0 && r.mask.coder == 0)
        return JPM_ERROR_NO_CODED_LAYER;
    // PDF/A-1 builds on PDF 1.4, which has neither JPEG 2000 images nor a user unit.
    if (JPM_PDF_Handle_Is_PdfA1(r.pdfa_conformance)) {
        for (const JPM_Layer_Props_S* layer : coded)
            if (layer->coder == JPM_CODER_JPEG2000) return JPM_ERROR_PDFA1_NOT_ALLOWED;
        if (r.oc_background != 0 || r.oc_text_colour != 0 || r.user_unit != 0)
            return JPM_ERROR_PDFA1_NOT_ALLOWED;
    }
    if (r.rotation != 0 && mode != JPM_CODER_OUTPUT_PDF) return JPM_ERROR_ROTATION_OUTPUT;
    return 0;
}

}  // namespace

// The early refusals leave the record unchanged, but a refusal by Validate comes after Derive has
// already written to it. Coders switched off there stay off: after a check in segmentation mode 4,
// a new check in another mode still finds no mask until its coder is set again.
long JPM_Props_Compress_Check(JPM_Props_Compress_S* record, unsigned long mode) {
    if (record == nullptr) return 0;
    if (record->width == 0) return JPM_ERROR_PAGE_WIDTH;
    if (record->height == 0) return JPM_ERROR_PAGE_HEIGHT;
    if (record->colourspace == JPM_COLOURSPACE_UNSET) return JPM_ERROR_COLOURSPACE_UNSET;
    if (mode < JPM_CODER_OUTPUT_JPM || mode > JPM_CODER_OUTPUT_OTHER)
        return JPM_ERROR_INVALID_ARGUMENT;
    record->output_mode = mode;
    Derive(*record);
    return Validate(*record, mode);
}

// Has to be called before JPM_PDF_Props_Compress_Setup_Page: once any of the three layers has a
// box, the callbacks are ignored and 0 is still returned. All three are replaced together, so a
// null callback clears an earlier one.
long JPM_Props_Compress_Set_Codestream_Callbacks(JPM_Props_Compress_S* record,
                                                 JPM_Callback_Write background,
                                                 void* background_param,
                                                 JPM_Callback_Write foreground,
                                                 void* foreground_param, JPM_Callback_Write mask,
                                                 void* mask_param) {
    if (record == nullptr) return 0;
    if (record->background.box != nullptr || record->foreground.box != nullptr ||
        record->mask.box != nullptr)
        return 0;
    record->background.write = background;
    record->background.write_param = background_param;
    record->foreground.write = foreground;
    record->foreground.write_param = foreground_param;
    record->mask.write = mask;
    record->mask.write_param = mask_param;
    return 0;
}
