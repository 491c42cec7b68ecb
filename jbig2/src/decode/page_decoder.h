// Page decoding driver: the current page of a document rendered into the
// page bitmap of its decompression properties (once per page selection) and
// handed out, row by row, within a rectangle.
#pragma once

#include <cstdint>

#include "decode/document_props.h"

// Renders the current page unless it is rendered already, then calls output
// once per row of the rectangle (x1 and y1 exclusive; all four 0: the whole
// page) with (row, index within the rectangle, width, 1, param). A non-zero
// return of output ends the call with that value. Scale factors must be
// equal; the output is always 1:1.
long JB2_Props_Decompress_Page(JB2_Props_Decompress_S* props, JB2_Memory_S* memory,
                               unsigned long scaleUp, unsigned long scaleDown,
                               JB2_Callback_Output output, void* param, unsigned long x0,
                               unsigned long x1, unsigned long y0, unsigned long y1,
                               JB2_Message_S* sink);

// The segment walk (page_decoder_render.cpp). REQUIRES: the page size is in
// props and the page bitmap is allocated and filled with the default pixel.
long JB2_Page_Decoder_Render_Segments(JB2_Props_Decompress_S* props,
                                      const JB2_Render_Context_S* context, JB2_Message_S* sink);
