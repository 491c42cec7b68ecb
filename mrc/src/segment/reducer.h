// Thumbnail and preview reducer: rounded means of factor x factor blocks,
// one reduced line every factor input lines.
#pragma once

#include <cstdint>

#include "mrc/segmentation.h"

struct JPM_Segmentation_Down_S;

// -72 when memory runs out. REQUIRES: factor >= 1, samples 1 or 3.
long JPM_Segmentation_Down_New(JPM_Segmentation_Down_S** reducer, JPM_Memory_S* memory,
                               JPM_Callback_Line callback, void* param, uint64_t factor, int yuv,
                               uint64_t samples, uint64_t width, uint64_t height);
long JPM_Segmentation_Down_Delete(JPM_Segmentation_Down_S** reducer, JPM_Memory_S* memory);

// Feeds input row b (0, 1, ... in order; `line` may be null at or beyond the
// height). The last row flushes the partial last block row. Returns 0 or the
// callback's status.
long JPM_Segmentation_Down_Generate(JPM_Segmentation_Down_S* reducer, uint64_t b,
                                    const unsigned char* line);
