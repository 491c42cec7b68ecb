/*
 * MRC engine: decoded object images.
 *
 * What it is
 *   The raster a layer decoder (mrc/decoders.h) writes a decoded mask,
 *   foreground or background image into: width, height, colour space and a
 *   base colour that stands for every pixel the decoder does not cover. The
 *   upper half creates one per layer it renders, prepares it with
 *   JPM_Object_Image_Set_Base_Colour (the decoders call it themselves), lets a
 *   decoder fill it and reads it row by row.
 *
 * Layout
 *   Rows follow each other without gaps, top row first:
 *     colour space 20 (bitonal)  (width + 7) / 8 bytes, 1 bit a pixel, most
 *                                significant bit first
 *     colour space 30 (grey)     width bytes
 *     colour space 40, 70        3 x width bytes, interleaved
 *   For colour spaces 20 and 30 only the first base byte is used (for 20 it is
 *   the fill byte of whole packed bytes); the other two are kept as zeros.
 *
 * Ownership
 *   The image owns its pixel buffer (when it was created with one) and is
 *   released with JPM_Object_Image_Delete through the memory context it was
 *   created with. An image has a single owner; no reference counting.
 *
 * Status codes
 *   -72 memory exhausted, or a buffer size beyond JPM_OBJECT_IMAGE_MAX_BYTES;
 *   -8 a three-component row size that does not fit the size type. Invalid
 *   arguments create nothing and report 0: callers test the output.
 */
#ifndef PAPERON_MRC_OBJECT_IMAGE_H
#define PAPERON_MRC_OBJECT_IMAGE_H

#include "mrc/mrc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_ERROR_IMAGE_ROW_SIZE (-8L) /* 3 x width beyond the size type */

/* The largest pixel buffer an object image allocates (4 GiB): a page of
 * 60000 x 60000 bitonal pixels, or a 24-bit image of about 37000 x 37000. */
#define JPM_OBJECT_IMAGE_MAX_BYTES 0x100000000ull

typedef struct JPM_Object_Image_S JPM_Object_Image_S;

/*
 * Creates an image of `width` x `height` pixels in `colourspace` (20, 30, 40
 * or 70) with the base colour `base` (3 bytes; only the first for 20 and 30).
 * Returns 0 and creates nothing when `image` or `base` is null, the width or
 * the height is 0, or the colour space is none of the four. With `allocate`
 * non-zero a buffer of height x row-size bytes is allocated, its contents
 * undefined until written; without it the buffer is null. On any failure
 * *image is null: -72 no memory or a buffer beyond the cap, -8 a row size
 * that overflows.
 */
long JPM_Object_Image_New(JPM_Object_Image_S** image, JPM_Memory_S* memory, uint64_t width,
                          uint64_t height, long colourspace, const unsigned char* base,
                          int allocate);

/* Releases the buffer (a failing release is returned at once, the image then
 * kept), then the record, and clears *image. */
long JPM_Object_Image_Delete(JPM_Object_Image_S** image, JPM_Memory_S* memory);

/*
 * Fills every pixel outside the top-left `covered_width` x `covered_height`
 * rectangle with the base colour, so that a decoder delivering only that
 * rectangle leaves a complete image. A bitonal image gets the base byte in
 * every byte (the decoder's bits are written afterwards). Nothing happens
 * without a buffer or when the rectangle is the whole image; larger values
 * are clamped to the image. Returns 0.
 */
long JPM_Object_Image_Set_Base_Colour(JPM_Object_Image_S* image, uint64_t covered_width,
                                      uint64_t covered_height);

/* 0 for a null image. */
uint64_t JPM_Object_Image_Get_Width(const JPM_Object_Image_S* image);
uint64_t JPM_Object_Image_Get_Height(const JPM_Object_Image_S* image);
/* 30 for a null image. */
long JPM_Object_Image_Get_Colourspace(const JPM_Object_Image_S* image);
/* The pixel buffer, or null (null image, or created without buffer). */
unsigned char* JPM_Object_Image_Get_Buffer(const JPM_Object_Image_S* image);
/* Copies the three base bytes (zeros for a null image) into `base`. */
long JPM_Object_Image_Get_Base(const JPM_Object_Image_S* image, unsigned char* base);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_OBJECT_IMAGE_H */
