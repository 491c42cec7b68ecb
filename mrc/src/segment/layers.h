// Foreground and background layer generators: one layer pixel (cell) per
// f x f block, from the clean pixels of the layer's class only, then filled
// from stronger neighbours so that the coder sees smooth colour.
#pragma once

#include <cstdint>

#include "mrc/segmentation.h"

struct JPM_Segmentation_Layer_S;

// -72 when memory runs out. The foreground generator serves modes 1 to 3.
long JPM_Segmentation_Back_New(JPM_Segmentation_Layer_S** generator, JPM_Memory_S* memory,
                               const JPM_Segmentation_S* segmentation, JPM_Callback_Line callback,
                               void* param, uint64_t factor);
long JPM_Segmentation_Fore_New(JPM_Segmentation_Layer_S** generator, JPM_Memory_S* memory,
                               const JPM_Segmentation_S* segmentation, JPM_Callback_Line callback,
                               void* param, uint64_t factor);
long JPM_Segmentation_Back_Delete(JPM_Segmentation_Layer_S** generator, JPM_Memory_S* memory);
long JPM_Segmentation_Fore_Delete(JPM_Segmentation_Layer_S** generator, JPM_Memory_S* memory);

// Rows 0 .. height-1 in order; the last one flushes every remaining layer
// row. Layer row h leaves when page row (h + 4) f arrives. Returns 0 or the
// callback's status.
long JPM_Segmentation_Back_Generate(JPM_Segmentation_Layer_S* generator,
                                    const JPM_Segmentation_S* segmentation, uint64_t row,
                                    const unsigned char* image_line,
                                    const unsigned char* class_line);
long JPM_Segmentation_Fore_Generate(JPM_Segmentation_Layer_S* generator, uint64_t row,
                                    const unsigned char* image_line,
                                    const unsigned char* class_line);
