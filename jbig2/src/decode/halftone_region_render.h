// Halftone region rendering: the region is decoded whole when its renderer is
// made, then combined onto the page row by row, clipped to the page. Where
// the operators allow it, the patterns are drawn straight onto the page
// instead, which ends the same without a region bitmap.
#pragma once

#include <cstdint>

#include "decode/halftone_region_decoder.h"
#include "decode/region_render.h"

struct JB2_Render_Halftone_Region_S {
    JB2_Decoder_Halftone_Region_S* decoder;
    JB2_Render_Region_S placement;  // operator and rectangle; its generic decoder stays null
    unsigned char* row;             // (width + 7) / 8 + 4 bytes
};

// -22 for a region the decoder does not render; defaultOperator 128 lets the
// region's own external operator apply.
long JB2_Render_Halftone_Region_New(JB2_Render_Halftone_Region_S** renderer,
                                    const JB2_Render_Context_S* context, JB2_Segment_S* segment,
                                    unsigned char defaultOperator);
long JB2_Render_Halftone_Region_On_Page(JB2_Render_Halftone_Region_S* renderer, unsigned char* page,
                                        uint64_t pageWidth, uint64_t pageHeight);
long JB2_Render_Halftone_Region_Delete(JB2_Render_Halftone_Region_S** renderer,
                                       JB2_Memory_S* memory);

// Whether drawing the patterns straight onto the page (the visible region
// first set to the default pixel under replace) leaves the page as combining
// the region bitmap onto it would.
int JB2_Halftone_Region_Draws_On_Page(unsigned char regionOperator,
                                      unsigned char combinationOperator,
                                      unsigned char defaultPixel);

// Decodes the region and combines it onto the page, straight where it can.
long JB2_Segment_Halftone_Region_Render(JB2_Segment_S* segment, const JB2_Render_Context_S* context,
                                        unsigned char* page, uint64_t pageWidth,
                                        uint64_t pageHeight, unsigned char defaultOperator);
