// The layer generator record and what its stages share: the rings of image
// and class lines, the cell rows of the two fills, and scratch rows.
#pragma once

#include <cstdint>

#include "mrc/segmentation.h"

struct JPM_Segmentation_Layer_S {
    uint64_t layer_width;
    uint64_t layer_height;
    uint64_t layer_bytes;
    uint64_t samples;
    int yuv;
    int foreground;
    int plain_means;  // background in mode 4: block means only
    uint64_t width;
    uint64_t height;
    uint64_t line_bytes;
    uint64_t delay;
    uint64_t factor;
    uint64_t factor4;
    uint64_t fill_floor;  // 255 / factor^4: a foreground fill needs more weight than this
    uint64_t ring_lines;
    unsigned char* image_ring;
    unsigned char* class_ring;
    unsigned char* value1;
    unsigned char* weight1;
    unsigned char* value2;
    unsigned char* weight2;
    unsigned char* out;
    const unsigned char** block_images;   // factor: the image lines of a cell row
    const unsigned char** block_classes;  // factor: its class lines
    uint32_t* column_weights;             // layer_width: a fill's window summed down each column
    uint32_t* column_sums;                // layer_bytes
    uint32_t* carry_weights;   // layer_width: the foreground's second-fill window down each column,
    uint32_t* carry_sums;      // layer_bytes: carried from one cell row to the next
    uint64_t carry_next;       // the cell row the carried sums are ready for, but for its last row
    uint32_t* carry1_weights;  // the same for the foreground's first fill
    uint32_t* carry1_sums;
    uint64_t carry1_next;
    unsigned char* count_weight;  // block weight by clean-pixel count; null for big blocks
    JPM_Callback_Line callback;
    void* param;
    unsigned char* block;
};

namespace mrc::segment {

using Layer = JPM_Segmentation_Layer_S;

constexpr uint64_t kFirstRows = 3;
constexpr uint64_t kSecondRows = 5;

inline const unsigned char* ImageRow(const Layer* g, uint64_t y) {
    return g->image_ring + (y % g->ring_lines) * g->line_bytes;
}
inline const unsigned char* ClassRow(const Layer* g, uint64_t y) {
    return g->class_ring + (y % g->ring_lines) * g->width;
}
inline unsigned char* Value1(Layer* g, uint64_t r) {
    return g->value1 + (r % kFirstRows) * g->layer_bytes;
}
inline unsigned char* Weight1(Layer* g, uint64_t r) {
    return g->weight1 + (r % kFirstRows) * g->layer_width;
}
inline unsigned char* Value2(Layer* g, uint64_t r) {
    return g->value2 + (r % kSecondRows) * g->layer_bytes;
}
inline unsigned char* Weight2(Layer* g, uint64_t r) {
    return g->weight2 + (r % kSecondRows) * g->layer_width;
}

// Rows above or below the layer read its first or last row.
inline uint64_t ClampLayerRow(int64_t r, uint64_t rows) {
    if (r < 0) return 0;
    return static_cast<uint64_t>(r) >= rows ? rows - 1 : static_cast<uint64_t>(r);
}

// Stage 2: first fill of cell row r from its 3x3 neighbourhood (layer_fills.cpp).
template <bool kForeground, uint64_t kSpp>
void FirstFill(Layer* g, uint64_t r);

// Stage 3: second fill of cell row h in place, from its 5x5 window (layer_fills.cpp).
template <bool kForeground, uint64_t kSpp>
void SecondFill(Layer* g, uint64_t h);

}  // namespace mrc::segment
