// Region renderers: a region segment decoded and combined onto the page
// bitmap (rows of (page width + 7) / 8 bytes) with the region's operator,
// clipped to the page on every side.
#pragma once

#include <cstdint>

#include "decode/generic_region_decoder.h"
#include "support/memory.h"

struct JB2_Render_Region_S {
    JB2_Decoder_Generic_Region_S* decoder;
    unsigned char op;
    uint32_t x;
    uint32_t y;
    uint32_t height;
    uint32_t width;
    unsigned char* row;  // (width + 7) / 8 + 4 bytes
};

// defaultOperator 128 lets the region's own external operator apply.
long JB2_Render_Generic_Region_New(JB2_Render_Region_S** renderer,
                                   const JB2_Render_Context_S* context, JB2_Segment_S* segment,
                                   unsigned char defaultOperator);
long JB2_Render_Generic_Region_On_Page(JB2_Render_Region_S* renderer, unsigned char* page,
                                       uint64_t pageWidth, uint64_t pageHeight);
long JB2_Render_Generic_Region_Delete(JB2_Render_Region_S** renderer, JB2_Memory_S* memory);

// Shared by the renderers: the segment's status, -22 for a region they do
// not render.
long JB2_Render_Region_Require_Supported(JB2_Segment_S* segment, JB2_Message_S* sink);
// Shared by the renderers: the operator and the region rectangle.
long JB2_Render_Region_Read_Placement(JB2_Render_Region_S* renderer, JB2_Segment_S* segment,
                                      unsigned char defaultOperator, JB2_Message_S* sink);
// Bytes of a line buffer for a region `width` pixels wide: its row and 4
// spare bytes.
inline uint64_t JB2_Render_Region_Row_Buffer_Bytes(uint32_t width) {
    return (uint64_t{width} + 7) / 8 + 4;
}
// Allocates that line buffer; `failure` is the message when it cannot be had.
long JB2_Render_Region_New_Row_Buffer(JB2_Memory_S* memory, uint32_t width, unsigned char** row,
                                      const char* failure, JB2_Message_S* sink);
// Releases a renderer's line buffer, then the renderer itself (whose decoder
// is already gone); the first failure, `status` included, is the result.
template <typename Renderer>
long JB2_Render_Region_Release(JB2_Memory_S* memory, unsigned char** row, Renderer** renderer,
                               long status) {
    if (*row) {
        long released = JB2_Memory_Release(memory, row);
        if (status == JB2_OK) status = released;
    }
    long released = JB2_Memory_Release(memory, renderer);
    return status == JB2_OK ? released : status;
}
// Combines one region row (with 4 spare bytes) into page row r over the
// visible columns; the row buffer is changed.
long JB2_Render_Region_Combine_Row(const JB2_Render_Region_S* renderer, unsigned char* page,
                                   uint64_t pageWidth, uint64_t pageRow, unsigned char* row);
// Combines every visible row of a decoded region bitmap straight from the
// row `line` gives for region row r (null ends with -500). `scratch`
// (scratchBytes, more than the row's bytes) is no longer written.
typedef const unsigned char* (*JB2_Region_Line_Source)(void* source, uint64_t row);
long JB2_Render_Region_Combine_Bitmap(const JB2_Render_Region_S* placement, unsigned char* page,
                                      uint64_t pageWidth, uint64_t pageHeight,
                                      JB2_Region_Line_Source line, void* source,
                                      unsigned char* scratch, uint64_t scratchBytes);
