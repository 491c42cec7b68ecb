// The segmentation record shared by the segmentation's stages. The stages read
// the page geometry and tuning from it; only segmentation.cpp and
// segmentation_image.cpp change it.
#pragma once

#include <cstdint>

#include "mrc/segmentation.h"

struct JPM_Quantise_S;
struct JPM_Segmentation_Mask_S;
struct JPM_Segmentation_Layer_S;
struct JPM_Segmentation_Down_S;

struct JPM_Segmentation_Output {
    JPM_Callback_Line callback;
    void* param;
    uint64_t factor;
};

struct JPM_Segmentation_S {
    uint64_t width;
    uint64_t height;
    uint64_t resolution;
    uint64_t colourspace;
    uint64_t bits;
    uint64_t is_signed;
    uint64_t samples;  // per pixel: 1 grey, 3 otherwise (set at the first line)
    uint64_t big_endian;
    uint64_t line_count;
    JPM_Segmentation_Output preview;
    JPM_Segmentation_Output thumbnail;
    JPM_Segmentation_Output mask;
    JPM_Segmentation_Output mask_copy;
    JPM_Segmentation_Output mask_copy_2;
    JPM_Segmentation_Output background;
    JPM_Segmentation_Output foreground;
    uint64_t threshold;  // 256 = local adaptive
    uint64_t mode;
    uint64_t sensitivity;
    uint64_t delay;
    uint64_t quantiser_delay;
    uint64_t mask_delay;
    unsigned char* work;
    unsigned char*
        image_ring;  // two pixels into its block: one-pixel reads past a line stay inside
    uint64_t image_ring_lines;
    unsigned char* class_ring;
    uint64_t class_ring_lines;
    unsigned char* contrast_ring;
    uint64_t contrast_ring_lines;
    unsigned char* mask_line;
    JPM_Quantise_S* quantiser;
    JPM_Segmentation_Mask_S* mask_generator;
    JPM_Segmentation_Layer_S* background_generator;
    JPM_Segmentation_Layer_S* foreground_generator;
    JPM_Segmentation_Down_S* thumbnail_reducer;
    JPM_Segmentation_Down_S* preview_reducer;
};

// Largest page side: region positions are 16-bit.
constexpr uint64_t kSegmentationMaxSide = 65535;

namespace mrc::segment {

inline uint64_t SegmentationClampedDpi(uint64_t dpi) {
    return dpi < 75 ? 75 : (dpi > 1200 ? 1200 : dpi);
}

// Region delay m: how long a row may wait for its regions.
inline uint64_t SegmentationRegionDelay(uint64_t dpi, uint64_t height) {
    uint64_t m = dpi < 150 ? 150 : dpi;
    return m < height ? m : height;
}

}  // namespace mrc::segment
