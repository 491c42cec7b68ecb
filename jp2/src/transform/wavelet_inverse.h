// Line-based inverse wavelet transform of one tile-component: each output
// line is synthesised on demand from the subband lines of the levels below,
// and every level keeps only the few rows its lifting steps still need.
// Levels may be left out at the top (resolution reduction): the output is
// then the low-pass image of the last synthesised level.
#pragma once

#include <cstdint>

#include "support/memory.h"
#include "transform/wavelet_forward.h"

// Fills `line` with `count` samples (the path's sample type) of row `row` of
// the band `band` (JP2_Subband) of resolution `resolution` (0 holds only LL;
// r > 0 holds HL, LH, HH), from column `first`; rows and columns count from
// the band's own first ones. Rows of one band are asked for top to bottom,
// each at most once: a windowed transform passes over the rows above its
// window. Returns 0, or a status that stops the transform.
typedef long (*JP2_Band_Line_Source)(void* param, unsigned resolution, unsigned band, uint64_t row,
                                     uint64_t first, void* line, uint64_t count);

struct JP2_Wavelet_Decomp_S;

// The tile-component's full-size rectangle (x0, y0 on its own grid), its
// `levels` decomposition levels (0..32) and the `dropped` top levels that are
// not synthesised (0..levels). -1 memory, -100 bad arguments.
long JP2_Wavelet_Decomp_New(JP2_Wavelet_Decomp_S** object, JP2_Memory_S* memory, int path,
                            uint64_t x0, uint64_t y0, uint64_t width, uint64_t height,
                            unsigned levels, unsigned dropped, JP2_Band_Line_Source source,
                            void* param);

// The part of the synthesised level a caller keeps: columns [x0, x1) and the
// rows from y0 on (counted from the level's first column and row).
struct JP2_Wavelet_Window_S {
    uint64_t x0, x1, y0;
};

// The same transform limited to a window (clipped to the level; an empty one
// means the whole level): every level synthesises only the columns its part
// of the window depends on, with a margin that keeps the window's samples
// equal to the whole transform's, and starts at the first rows they need.
// Lines then hold the window's x1 - x0 samples and start at row y0.
long JP2_Wavelet_Decomp_New_Window(JP2_Wavelet_Decomp_S** object, JP2_Memory_S* memory, int path,
                                   uint64_t x0, uint64_t y0, uint64_t width, uint64_t height,
                                   unsigned levels, unsigned dropped,
                                   const JP2_Wavelet_Window_S* window, JP2_Band_Line_Source source,
                                   void* param);
long JP2_Wavelet_Decomp_Delete(JP2_Wavelet_Decomp_S** object, JP2_Memory_S* memory);

// Samples of a line (the window's width), the synthesised level's height and
// the first row produced (the window's top, 0 without a window).
uint64_t JP2_Wavelet_Decomp_Width(const JP2_Wavelet_Decomp_S* object);
uint64_t JP2_Wavelet_Decomp_Height(const JP2_Wavelet_Decomp_S* object);
uint64_t JP2_Wavelet_Decomp_First_Line(const JP2_Wavelet_Decomp_S* object);

// The next output line, valid until the next call; null once the last row
// has been produced. A source failure is returned unchanged.
long JP2_Wavelet_Decomp_Next_Line(JP2_Wavelet_Decomp_S* object, const void** line);
