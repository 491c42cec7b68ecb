// The pieces of recoding one image, shared by the files of src/recode/.
#pragma once

#include <cstdint>

#include "mrc/pdf_image_decode.h"
#include "mrc/recode.h"

namespace mrc::recode {

// What the loop knows of the image being recoded.
struct ImageJob {
    PDF_Document_S* pdf = nullptr;
    JPM_Memory_S* memory = nullptr;
    const JPM_PDF_Image_Entry_S* entry = nullptr;
    JPM_PDF_Image_Decode_Info_S info{};
    long conformance = 0;
    long rule = JPM_RECODE_RULE_SMALLER;
    uint64_t oc_background = 0;
    uint64_t oc_text_colour = 0;
};

// Outcome of ReplaceWithLayers: whether the image was replaced, the coded
// size of the new layers and how many there were.
struct LayerResult {
    bool replaced = false;
    uint64_t new_size = 0;
    uint64_t layers = 0;
};

// Builds the new images from the coded layers of `record` and replaces the
// source image when that pays off (the replacement rule of `job`). -310 for
// a layer read back short.
long ReplaceWithLayers(const ImageJob& job, JPM_Props_Compress_S* record, LayerResult* result);

// True for a final filter whose small streams are kept (Flate and LZW).
inline bool IsFlateOrLzw(const PDF_Filter_S& filter) {
    return filter.filter == 11 || filter.filter == 10;
}

// PDF filter codes used here.
constexpr uint8_t kFilterNone = 1;
constexpr uint8_t kFilterLzw = 10;
constexpr uint8_t kFilterFlate = 11;
constexpr uint8_t kFilterCcitt = 13;
constexpr uint8_t kFilterJpx = 16;

}  // namespace mrc::recode
