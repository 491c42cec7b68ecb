// Line intake of the segmentation: the first line sets up the rings and
// stages, every line is normalised to 8 bits (and YUV for RGB), and every call
// advances the stages in order: quantiser, mask, then the finished row to the
// layer generators, reducers and mask outputs.
#include <cstring>

#include "runtime/memory_helpers.h"
#include "segment/layers.h"
#include "segment/mask.h"
#include "segment/quantiser.h"
#include "segment/reducer.h"
#include "segment/segmentation_object.h"

using mrc::segment::SegmentationClampedDpi;
using mrc::segment::SegmentationRegionDelay;

namespace {

// Limits the factor to the shorter page side. A factor of 0 clears the callback, which the later
// set-up reads as an output nobody asked for.
void ClampFactor(JPM_Segmentation_Output& output, uint64_t side) {
    if (output.factor > side) output.factor = side;
    if (output.factor == 0) output.callback = nullptr;
}

// Makes the mask stage in each mode and the other stages where an output has a callback. A stage
// pointer left null is what tells EmitRow to skip that output. On failure the stages already made
// stay in the record for JPM_Segmentation_Delete. The rings must exist before this runs, as their
// addresses are passed on.
long CreateStages(JPM_Segmentation_S* seg, JPM_Memory_S* memory) {
    long status = JPM_Segmentation_Mask_New(&seg->mask_generator, memory, seg, seg->class_ring,
                                            seg->class_ring_lines, seg->contrast_ring,
                                            seg->contrast_ring_lines);
    if (status == 0 && seg->background.callback != nullptr)
        status = JPM_Segmentation_Back_New(&seg->background_generator, memory, seg,
                                           seg->background.callback, seg->background.param,
                                           seg->background.factor);
    // Mode 4 defines no foreground: such an output receives nothing.
    if (status == 0 && seg->foreground.callback != nullptr && seg->mode != 4)
        status = JPM_Segmentation_Fore_New(&seg->foreground_generator, memory, seg,
                                           seg->foreground.callback, seg->foreground.param,
                                           seg->foreground.factor);
    // This must match the test in Normalise, which decides whether the ring rows really hold YUV.
    const int yuv = seg->colourspace == JPM_COLOURSPACE_SRGB && seg->mode != 4;
    if (status == 0 && seg->thumbnail.callback != nullptr)
        status = JPM_Segmentation_Down_New(&seg->thumbnail_reducer, memory, seg->thumbnail.callback,
                                           seg->thumbnail.param, seg->thumbnail.factor, yuv,
                                           seg->samples, seg->width, seg->height);
    if (status == 0 && seg->preview.callback != nullptr)
        status = JPM_Segmentation_Down_New(&seg->preview_reducer, memory, seg->preview.callback,
                                           seg->preview.param, seg->preview.factor, yuv,
                                           seg->samples, seg->width, seg->height);
    return status;
}

// Cuts one block into image ring, class ring, contrast ring and mask line, in that order, so a
// single release frees them all.
long AllocateRings(JPM_Segmentation_S* seg, JPM_Memory_S* memory) {
    const uint64_t width = seg->width, spp = seg->samples;
    // The 4 extra pixels are two in front of the ring and two behind it. With 2 lines of 100 RGB
    // pixels this is (200 + 4) * 3 = 612 bytes before alignment: 6 in front, 600 of rows, 6
    // behind.
    const uint64_t image = JPM_Memory_Align((seg->image_ring_lines * width + 4) * spp);
    const uint64_t classes = JPM_Memory_Align(seg->class_ring_lines * width);
    const uint64_t contrasts = JPM_Memory_Align(seg->contrast_ring_lines * width);
    seg->work = mrc::AllocZeroedArray<unsigned char>(
        memory, image + classes + contrasts + JPM_Memory_Align(width));
    if (seg->work == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    seg->image_ring = seg->work + 2 * spp;
    seg->class_ring = seg->work + image;
    seg->contrast_ring = seg->class_ring + classes;
    seg->mask_line = seg->contrast_ring + contrasts;
    return 0;
}

// Checks the settings, fixes the derived ones, then makes quantiser, rings and stages in that
// order. The quantiser comes first because its delay decides how many lines the rings need.
long FirstLine(JPM_Segmentation_S* seg, JPM_Memory_S* memory) {
    // A failed set-up leaves the object to be deleted, not set up twice.
    if (seg->work != nullptr || seg->quantiser != nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    if (seg->width == 0 || seg->height == 0 || seg->bits == 0 ||
        seg->colourspace == JPM_COLOURSPACE_UNSET)
        return JPM_ERROR_SEGMENTATION;
    if (seg->width > kSegmentationMaxSide || seg->height > kSegmentationMaxSide)
        return JPM_ERROR_SEGMENTATION;
    seg->samples = seg->colourspace == JPM_COLOURSPACE_GREY ? 1 : 3;
    const uint64_t side = seg->width < seg->height ? seg->width : seg->height;
    // Clamping comes before the tests below, since a factor of 0 removes an output and may leave
    // none.
    ClampFactor(seg->background, side);
    ClampFactor(seg->foreground, side);
    ClampFactor(seg->mask, side);
    ClampFactor(seg->thumbnail, side);
    ClampFactor(seg->preview, side);
    // EmitRow serves the copies after the mask itself, so without a mask callback they could
    // receive nothing.
    if (seg->mask.callback == nullptr)
        seg->mask_copy.callback = seg->mask_copy_2.callback = nullptr;
    if (seg->background.callback == nullptr && seg->foreground.callback == nullptr &&
        seg->mask.callback == nullptr && seg->thumbnail.callback == nullptr &&
        seg->preview.callback == nullptr)
        return JPM_ERROR_SEGMENTATION;
    // The region delay is computed from the resolution, so the clamped value has to be in place
    // first.
    seg->resolution = SegmentationClampedDpi(seg->resolution);
    if (seg->mode != 4) {
        long status = JPM_Quantise_New(&seg->quantiser, memory, seg);
        if (status != 0) return status;
    }
    // In mode 4 the quantiser is still null here. The mask delay set at the end needs q to be 0
    // then, because 0 - q would wrap around.
    const uint64_t q = JPM_Quantise_Get_Delay(seg->quantiser);
    const uint64_t a = JPM_Quantise_Get_D(seg->quantiser);
    // For 300 dpi and 2000 rows m is 300; with 200 rows it is 200, as a row cannot wait for more
    // rows than the page has.
    const uint64_t m = SegmentationRegionDelay(seg->resolution, seg->height);
    seg->quantiser_delay = q;
    if (seg->mode == 4) {
        seg->delay = 0;
        // Nothing is delayed in this mode, yet two lines keep the previous row beside the current
        // one.
        seg->image_ring_lines = 2;
        seg->class_ring_lines = seg->contrast_ring_lines = 0;
    } else if (seg->mode == 3) {
        // With q = 10 a row leaves 18 calls after it came in, and the 23 ring lines still hold it
        // together with the 4 rows above it. Fewer lines would let new input overwrite rows that
        // are still needed.
        seg->delay = q + 8;
        seg->image_ring_lines = q + 13;
        seg->class_ring_lines = q + 1;
        seg->contrast_ring_lines = a;
    } else {
        // The class and contrast rings are as long as the image ring here. With q = 10 and m = 300
        // the delay is 318 and the rings hold 323 lines.
        seg->delay = q + m + 8;
        seg->image_ring_lines = seg->class_ring_lines = seg->contrast_ring_lines = q + m + 13;
    }
    long status = AllocateRings(seg, memory);
    if (status == 0) status = CreateStages(seg, memory);
    // The part of the delay that follows the quantiser: 8 in mode 3, m + 8 in modes 1 and 2, 0 in
    // mode 4.
    seg->mask_delay = seg->delay - q;
    return status;
}

void Normalise(const JPM_Segmentation_S* seg, const unsigned char* line, unsigned char* slot) {
    const uint64_t count = seg->width * seg->samples, bits = seg->bits;
    // Adding half the range moves signed samples to start at 0. At 8 bits, -128 arrives as 128;
    // 128 + 128 = 256, which the cast cuts to 0, while 127 becomes 255.
    const uint64_t offset = seg->is_signed ? 1ull << (bits - 1) : 0;
    const bool yuv = seg->colourspace == JPM_COLOURSPACE_SRGB && seg->mode != 4;
    if (bits == 8 && offset == 0) {
        if (yuv) {  // straight into the ring
            JPM_Misc_RGB_to_YUV(line, slot, seg->width);
            return;
        }
        std::memcpy(slot, line, count);
    } else if (bits <= 8) {
        // Stretches the range so that its top value becomes 255: an unsigned 4-bit 5 gives 5 * 255
        // / 15 = 85, and a 1-bit 1 gives 255.
        const uint64_t top = (1ull << bits) - 1;
        for (uint64_t i = 0; i < count; ++i)
            slot[i] = static_cast<unsigned char>((line[i] + offset) * 255 / top);
    } else {
        // Each sample takes two bytes, and the shift keeps its top 8 bits: a 12-bit 4095 becomes
        // 4095 >> 4 = 255.
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t hi = line[2 * i], lo = line[2 * i + 1];
            const uint64_t value = seg->big_endian ? (hi << 8 | lo) : (lo << 8 | hi);
            slot[i] = static_cast<unsigned char>((value + offset) >> (bits - 8));
        }
    }
    // Converts in place. The 8-bit unsigned case has returned above, so no row is converted twice.
    if (yuv) JPM_Misc_RGB_to_YUV(slot, slot, seg->width);
}

// Delivers finished row r. The layer stages read the classes in mask_line, which is then
// overwritten with the mask, so they have to run before the mask callbacks.
long EmitRow(JPM_Segmentation_S* seg, uint64_t r, const unsigned char* flags) {
    const uint64_t width = seg->width;
    unsigned char* classes = seg->mask_line;
    // The flags are applied to row r, the row leaving now, and not to the line passed in the same
    // call. Class 32 has bit 0x80 clear, so a flagged pixel comes out as 0xFF in the mask.
    if (flags != nullptr)
        for (uint64_t x = 0; x < width; ++x)
            if (flags[x] != 0) classes[x] = 32;
    const unsigned char* image =
        seg->image_ring + (r % seg->image_ring_lines) * width * seg->samples;
    long status = 0;
    if (seg->background_generator != nullptr)
        status = JPM_Segmentation_Back_Generate(seg->background_generator, seg, r, image, classes);
    if (status == 0 && seg->foreground_generator != nullptr)
        status = JPM_Segmentation_Fore_Generate(seg->foreground_generator, r, image, classes);
    if (status == 0 && seg->thumbnail_reducer != nullptr)
        status = JPM_Segmentation_Down_Generate(seg->thumbnail_reducer, r, image);
    if (status == 0 && seg->preview_reducer != nullptr)
        status = JPM_Segmentation_Down_Generate(seg->preview_reducer, r, image);
    if (status != 0 || seg->mask.callback == nullptr) return status;
    // Bit 0x80 of the class decides the pixel: set gives 0x00, clear gives 0xFF, one byte per
    // pixel.
    for (uint64_t x = 0; x < width; ++x) classes[x] = (classes[x] & 0x80) != 0 ? 0x00 : 0xFF;
    status = seg->mask.callback(classes, 0, 0, r, 0, width, seg->mask.param);
    if (status == 0 && seg->mask_copy.callback != nullptr)
        status = seg->mask_copy.callback(classes, 0, 0, r, 0, width, seg->mask_copy.param);
    if (status == 0 && seg->mask_copy_2.callback != nullptr)
        status = seg->mask_copy_2.callback(classes, 0, 0, r, 0, width, seg->mask_copy_2.param);
    return status;
}

}  // namespace

// Has to be called height + delay times: first with the page's lines, then with a line that is not
// read and may be null, to drain the rows still waiting. With height 1000 and delay 18, call 18
// (counted from 0) delivers row 0 and call 1017 delivers row 999.
long JPM_Segmentation_Image(JPM_Segmentation_S* seg, JPM_Memory_S* memory,
                            const unsigned char* line, const unsigned char* flags) {
    if (seg == nullptr) return 0;
    const uint64_t n = seg->line_count;
    // A missing line before the page is complete is ignored and does not advance the count.
    if (n < seg->height && line == nullptr) return 0;
    if (n == 0) {
        long status = FirstLine(seg, memory);
        if (status != 0) return status;
    }
    // Tested after FirstLine, which sets the delay. Calls beyond the last row do nothing.
    if (n >= seg->height + seg->delay) return 0;
    if (n < seg->height)
        Normalise(seg, line,
                  seg->image_ring + (n % seg->image_ring_lines) * seg->width * seg->samples);
    const uint64_t q = seg->quantiser_delay;
    // Runs during draining too, with n past the last row. In mode 4 the quantiser passed here is
    // null.
    long status = JPM_Quantise_Image(seg->quantiser, seg, n, seg->image_ring, seg->image_ring_lines,
                                     seg->class_ring, seg->class_ring_lines, seg->contrast_ring,
                                     seg->contrast_ring_lines);
    // The mask stage works q rows behind the input, on rows the quantiser is done with, and leaves
    // its result in mask_line for EmitRow.
    if (status == 0 && n >= q)
        status = JPM_Segmentation_Mask_Generate(seg->mask_generator, n - q, seg->image_ring,
                                                seg->image_ring_lines, seg->mask_line);
    if (status == 0 && n >= q + seg->mask_delay)
        status = EmitRow(seg, n - q - seg->mask_delay, flags);
    if (status != 0) return status;
    // The count advances after all stages have succeeded, so after an error the next call works on
    // the same n again. For n = 0 that leads back into FirstLine, which refuses once a quantiser
    // or rings exist.
    seg->line_count = n + 1;
    return 0;
}
