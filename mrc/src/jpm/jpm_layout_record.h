// The layout decoder record, shared by its decoding and merging halves.
#pragma once

#include <cstdint>

#include "mrc/jpm.h"

struct JPM_Layout_S {
    JPM_Box_S* lobj;
    // Line composition has no memory argument; the decoder's own is kept.
    JPM_Memory_S* memory;
    long mode;
    unsigned long status;
    uint64_t objects;
    JPM_Box_S* maskObject;
    JPM_Box_S* imageObject;
    JPM_Object_Image_S* mask;
    JPM_Object_Image_S* image;
    JPM_Scale_S* maskScaler;
    JPM_Scale_S* imageScaler;
    // The part of the output region the layout covers, in output pixels.
    uint64_t left;
    uint64_t right;
    uint64_t top;
    uint64_t bottom;
    uint64_t spanWidth;
    uint64_t spanOffset;
    uint64_t width;
    uint64_t height;
    uint64_t hOff;
    uint64_t vOff;
    unsigned char style;
    uint16_t id;
    int active;
    long coderSupport;
    // The scalers hold properties for the current rendering.
    int maskScaled;
    int imageScaled;
    // The image line brought to the output's samples, kept between lines.
    unsigned char* converted;
    uint64_t convertedSize;
};
