// The decoded object image record, shared by the decoders that fill it.
#pragma once

#include <cstdint>

#include "mrc/object_image.h"

struct JPM_Object_Image_S {
    unsigned char* buffer;  // owned; null when created without one
    uint64_t width;
    uint64_t height;
    long colourspace;
    unsigned char base[3];  // second and third byte zero for one-component images
};

namespace mrc {

// Bytes of one row of `width` pixels in `colourspace` (20, 30, 40 or 70);
// false when 3 x width does not fit.
inline bool ObjectImageRowBytes(long colourspace, uint64_t width, uint64_t* bytes) {
    switch (colourspace) {
        case JPM_COLOURSPACE_BITONAL:
            *bytes = width / 8 + (width % 8 != 0);
            return true;
        case JPM_COLOURSPACE_GREY:
            *bytes = width;
            return true;
        default:
            return !__builtin_mul_overflow(width, uint64_t{3}, bytes);
    }
}

inline uint64_t RowBytes(const JPM_Object_Image_S* image) {
    uint64_t bytes = 0;
    ObjectImageRowBytes(image->colourspace, image->width, &bytes);
    return bytes;
}

// Samples per pixel of a non-bitonal image (1 grey, else 3); 1 for bitonal.
inline uint64_t Components(const JPM_Object_Image_S* image) {
    return image->colourspace == JPM_COLOURSPACE_SRGB ||
                   image->colourspace == JPM_COLOURSPACE_CIELAB
               ? 3
               : 1;
}

}  // namespace mrc
