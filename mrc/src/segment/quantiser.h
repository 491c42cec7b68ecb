// Local adaptive quantiser: per pixel, dark (0) or light (252) against a
// threshold drawn from the darkest and lightest cells around it, and the local
// contrast. Works on a grid of A x A cells (A follows the resolution) and
// enlarges the grid's thresholds and contrasts back with two line scalers.
#pragma once

#include <cstdint>

#include "mrc/mrc.h"

struct JPM_Segmentation_S;
struct JPM_Quantise_S;

// REQUIRES: the segmentation's resolution is clamped and its samples per pixel set.
// -72 when memory runs out; a scaler's error is returned. In mode 4 nothing is made.
long JPM_Quantise_New(JPM_Quantise_S** quantiser, JPM_Memory_S* memory,
                      const JPM_Segmentation_S* segmentation);
long JPM_Quantise_Delete(JPM_Quantise_S** quantiser, JPM_Memory_S* memory);

// q = 8A - 1 lines; 0 for null.
uint64_t JPM_Quantise_Get_Delay(const JPM_Quantise_S* quantiser);
// The cell size A; 0 for null.
uint64_t JPM_Quantise_Get_D(const JPM_Quantise_S* quantiser);

// Called for every input line n = 0, 1, ... (also while draining). Every A
// lines it writes the classes and contrasts of image rows n - q .. n - q + A - 1
// into the segmentation's rings. REQUIRES: image line n is in its ring slot
// while n < height.
long JPM_Quantise_Image(JPM_Quantise_S* quantiser, const JPM_Segmentation_S* segmentation,
                        uint64_t n, const unsigned char* image_ring, uint64_t image_ring_lines,
                        unsigned char* class_ring, uint64_t class_ring_lines,
                        unsigned char* contrast_ring, uint64_t contrast_ring_lines);

namespace mrc::segment {

// The gradient threshold offset the quantiser uses for a sensitivity.
inline uint64_t QuantiseOffset(uint64_t sensitivity) { return (sensitivity * 40 / 2) / 25 + 10; }

}  // namespace mrc::segment
