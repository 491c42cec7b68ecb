/*
 * MRC engine: rendering PDF pages to raster lines.
 *
 * What it does
 *   The page decompressor examines the images a PDF page paints, chooses an
 *   output resolution (the finest any painted image needs) and colour space
 *   (grey, or sRGB as soon as one image has colour), decodes every visible
 *   image (mrc/pdf_image_decode.h) and composes them in painting order, each
 *   through its placement matrix and its mask, into one white page buffer
 *   that it delivers row by row through a line callback. Only raster images
 *   are drawn: text and vector graphics are not.
 *
 * Calling order
 *   JPM_PDF_Decompress_New; JPM_PDF_Decompress_Page_Init once for one page;
 *   optionally JPM_PDF_Decompress_Set_Region and _Set_Property; then any
 *   number of JPM_PDF_Decompress_Page; JPM_PDF_Decompress_Delete.
 *
 * Output geometry
 *   The page's rotation is the output orientation (quarter turns clockwise);
 *   the region {x0, x1, y0, y1} (x1 and y1 exclusive) is given in output
 *   pixels of that orientation, so for orientations 1 and 3 the page's
 *   height in pixels runs across the rows.
 *
 * Untrusted input
 *   A paint whose matrix has no extent along a side (zero a and b, or zero c
 *   and d) or no area paints nothing. The resolution is lowered until the
 *   page holds at most JPM_PDF_RENDER_MAX_PAGE_PIXELS pixels, so a tiny paint
 *   matrix cannot ask for a huge page; the page buffer is a checked product.
 *
 * Memory and threading
 *   Buffers come from the memory context given to each call; one thread at a
 *   time per decompressor.
 *
 * Statuses: -3 property id; -4 value out of range; -10 components not 1 or
 * 3; -11 depth not allowed for the source colour space; -13 output colour
 * space not 30 or 40; -19 region beyond the page (the old region stays);
 * -40 Decode of an Indexed image that is not the identity; -72 memory; -99
 * ICC mode 2 asked for through the property; -322 colour space that cannot
 * be rendered; -500 orientation above 3. Decoder and transform statuses
 * pass unchanged.
 *
 * This header compiles as C and as C++.
 */
#ifndef PAPERON_MRC_PDF_RENDER_H
#define PAPERON_MRC_PDF_RENDER_H

#include "mrc/mrc.h"
#include "mrc/pdf_image_decode.h"
#include "mrc/segmentation.h"
#include "pdf/pdf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_ERROR_RENDER_PROPERTY (-3L)
#define JPM_ERROR_RENDER_VALUE (-4L)
#define JPM_ERROR_RENDER_COMPONENTS (-10L)
#define JPM_ERROR_RENDER_BITS (-11L)
#define JPM_ERROR_RENDER_COLOURSPACE (-13L)
#define JPM_ERROR_RENDER_REGION (-19L)
#define JPM_ERROR_RENDER_INDEXED_DECODE (-40L)
#define JPM_ERROR_RENDER_ICC_MODE (-99L)
#define JPM_ERROR_RENDER_ORIENTATION (-500L)

/* The most pixels of a page at the estimated resolution (A4 at 800 dpi). */
#define JPM_PDF_RENDER_MAX_PAGE_PIXELS 0x4000000ull

/* JPM_PDF_Decompress_Property ids. */
#define JPM_PDF_DECOMPRESS_RESOLUTION 8201L  /* dpi x 1000 */
#define JPM_PDF_DECOMPRESS_COLOURSPACE 8202L /* 30 grey or 40 sRGB */
#define JPM_PDF_DECOMPRESS_ORIENTATION 8203L /* quarter turns 0..3 */
#define JPM_PDF_DECOMPRESS_ICC_MODE 8204L    /* set 0 or 1 (2, the default, gives -99) */
#define JPM_PDF_DECOMPRESS_SKIP 8205L        /* 1: undecodable images are left out */
#define JPM_PDF_DECOMPRESS_WIDTH 8206L       /* page width in pixels, unrotated */
#define JPM_PDF_DECOMPRESS_HEIGHT 8207L      /* page height in pixels, unrotated */
#define JPM_PDF_DECOMPRESS_IMAGES 8208L      /* painted images */
#define JPM_PDF_DECOMPRESS_ESTIMATED 8209L   /* images in the resolution estimate */
#define JPM_PDF_DECOMPRESS_DRAWN 8210L       /* images drawn by the last rendering */
#define JPM_PDF_DECOMPRESS_ICC_FLAGS 8211L
#define JPM_PDF_DECOMPRESS_PLAIN_COLOUR 8212L
#define JPM_PDF_DECOMPRESS_INTERPOLATION 8213L

/*
 * ICC flags (8211): 1 the ICC-based images use one restricted profile; 5 one
 * profile that is not restricted; + 2 more than one profile or not every
 * image uses it; + 4 a profile that is not restricted was met; + 8 a profile
 * neither grey nor RGB. The profile is kept for JPM_PDF_Decompress_Get_ICC_Data
 * only for flags 1 and 5.
 */

typedef struct JPM_PDF_Decompress_S JPM_PDF_Decompress_S;

/* Output pixels x0 .. x1-1, rows y0 .. y1-1, in the output orientation. */
typedef struct JPM_PDF_Decompress_Region_S {
    uint64_t x0;
    uint64_t x1;
    uint64_t y0;
    uint64_t y1;
} JPM_PDF_Decompress_Region_S;

/* A null decompressor or a null required argument returns 0 without effect. */

/* A new decompressor: skip flag 1, ICC mode 2, interpolation 1. -72. */
long JPM_PDF_Decompress_New(JPM_PDF_Decompress_S** decompressor, JPM_Memory_S* memory);

/* Examines page `page` of `document`: resolution, colour space, ICC flags,
 * orientation, the whole page as region. -500 for a page rotation that is
 * no multiple of 90 degrees. */
long JPM_PDF_Decompress_Page_Init(JPM_PDF_Decompress_S* decompressor, JPM_Memory_S* memory,
                                  PDF_Document_S* document, uint64_t page);

/* -500 orientation above 3; -19 when x1 or y1 lies beyond the page in the
 * output orientation or the region is empty; the old region stays then. */
long JPM_PDF_Decompress_Set_Region(JPM_PDF_Decompress_S* decompressor,
                                   const JPM_PDF_Decompress_Region_S* region);
long JPM_PDF_Decompress_Get_Region(const JPM_PDF_Decompress_S* decompressor,
                                   JPM_PDF_Decompress_Region_S* region);

/* The property table of the ids above; `memory` and `document` are not read. */
long JPM_PDF_Decompress_Set_Property(JPM_PDF_Decompress_S* decompressor, JPM_Memory_S* memory,
                                     PDF_Document_S* document, long id, uint64_t value);
long JPM_PDF_Decompress_Get_Property(const JPM_PDF_Decompress_S* decompressor, long id,
                                     uint64_t* value);

/*
 * Renders the region and delivers its rows in order through
 * out(row, 0, components - 1, row index, 0, region width, param); a
 * non-zero answer ends the delivery and is returned. -13 before a
 * successful Page_Init.
 */
long JPM_PDF_Decompress_Page(JPM_PDF_Decompress_S* decompressor, JPM_Memory_S* memory,
                             PDF_Document_S* document, uint64_t page, JPM_Callback_Line out,
                             void* param);

/* The retained profile's data (null and 0 when none), read on the first
 * call and owned by the decompressor. */
long JPM_PDF_Decompress_Get_ICC_Data(JPM_PDF_Decompress_S* decompressor, JPM_Memory_S* memory,
                                     PDF_Document_S* document, const unsigned char** data,
                                     uint64_t* length);

/* Frees the lists, the profile data and the record; *decompressor becomes null. */
long JPM_PDF_Decompress_Delete(JPM_PDF_Decompress_S** decompressor, JPM_Memory_S* memory);

/* ---- The image composer ---------------------------------------------------- */

/* A decoded image for the composer. */
typedef struct JPM_PDF_Render_Source_S {
    uint64_t width;
    uint64_t height;
    uint64_t bitsPerComponent; /* 1 or 8 */
    uint64_t pdfColourspace;   /* PDF_Colorspace_Type code of the image */
    const unsigned char* pixels;
    long colourspace; /* engine colour space of the pixels: 20, 30 or 40 */
    double decode[6];
} JPM_PDF_Render_Source_S;

/*
 * Draws `image` into `destination` (rows of components x region width
 * bytes, region height rows) under `matrix` {A, B, C, D, E, F} (the image's
 * first pixel at (E, F), one width along its rows adds (A, B), one height
 * down adds (C, D)), through `mask` when given: mask 0 shows the image, 255
 * keeps the page. An image that misses the region draws nothing and
 * answers 0.
 */
long JPM_PDF_Render_Image(unsigned char* destination, long components,
                          const JPM_PDF_Decompress_Region_S* region, const double matrix[6],
                          const JPM_PDF_Render_Source_S* image, const JPM_PDF_Render_Source_S* mask,
                          long interpolation, JPM_Memory_S* memory);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_PDF_RENDER_H */
