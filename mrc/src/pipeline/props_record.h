// The compression property record, its layer records and the derived values
// the page pipeline and the JPM and PDF page writers read.
#pragma once

#include <cstdint>

#include "mrc/compress_props.h"

// The six layer coders a record holds while a page is coded, in the order
// they are finished.
enum JPM_Props_Coder_Slot {
    JPM_PROPS_CODER_THUMBNAIL,
    JPM_PROPS_CODER_PREVIEW,
    JPM_PROPS_CODER_MASK,
    JPM_PROPS_CODER_SECOND_MASK,
    JPM_PROPS_CODER_BACKGROUND,
    JPM_PROPS_CODER_FOREGROUND,
    JPM_PROPS_CODER_COUNT
};

struct JPM_Props_Compress_S {
    unsigned long output_mode;  // JPM_CODER_OUTPUT_*, written by the check
    long pdfa_conformance;      // 0 none, 1..8 the PDF library's level codes
    long mask_coding_bits;      // JPM compound image header, derived
    long image_coding_bits;     // likewise
    uint64_t width;
    uint64_t height;
    uint16_t components;  // 1 for 20 and 30, 3 for 40, 50, 70, the profile's for 60
    uint64_t bits;        // 0 until set; the check makes it 8
    uint64_t is_signed;
    long page_colour;  // always 0
    JPM_DPM_Resolution capture_resolution;
    JPM_DPM_Resolution display_resolution;
    unsigned char big_endian;
    long colourspace;  // JPM_COLOURSPACE_*
    unsigned char* icc_profile;
    uint64_t icc_length;
    unsigned char ipr;  // always 0
    uint64_t rotation;  // thousandths of a degree
    JPM_Layer_Props_S thumbnail;
    unsigned char jp2_compatible;  // derived
    unsigned char jpx_compatible;  // derived
    JPM_Layer_Props_S preview;
    unsigned char bitonal_shortcut;  // derived: bitonal page in segmentation mode 3
    JPM_Layer_Props_S mask;
    JPM_Layer_Props_S background;
    JPM_Layer_Props_S foreground;
    JPM_Layer_Props_S second_mask;
    uint64_t threshold;
    uint64_t segmentation_mode;
    uint64_t inverted_sensitivity;               // 100 minus the text sensitivity
    uint16_t layout_objects;                     // derived
    JPM_Write_Data_S* export_sink;               // owned; serves one page
    JPM_Coder_S* coders[JPM_PROPS_CODER_COUNT];  // owned while a page is coded
    JPM_Callback_Line mask_callback;
    void* mask_callback_param;
    long recode_coder;
    uint64_t recode_target_size;
    long recode_quality;
    int recode_quality_mode;  // 1 when the quality was set last
    long recode_treatment;
    long recode_option;
    unsigned char oc_background;   // 0 none, 1 group on, 2 group off
    unsigned char oc_text_colour;  // likewise
    unsigned char user_unit;       // 0 or 1
};

namespace mrc::pipeline {

// ceil(size / factor) without overflow; a factor of 0 counts as 1.
inline uint64_t ReducedSize(uint64_t size, uint64_t factor) {
    if (factor <= 1) return size;
    return size / factor + (size % factor != 0 ? 1 : 0);
}

// The colour space the segmentation reads: bitonal pages arrive inverted as
// grey, an ICC-based page as grey or RGB by its channel count.
inline long SegmentationColourspace(const JPM_Props_Compress_S& record) {
    if (record.colourspace == JPM_COLOURSPACE_BITONAL) return JPM_COLOURSPACE_GREY;
    if (record.colourspace == JPM_COLOURSPACE_ICC)
        return record.components == 1 ? JPM_COLOURSPACE_GREY : JPM_COLOURSPACE_SRGB;
    return record.colourspace;
}

}  // namespace mrc::pipeline
