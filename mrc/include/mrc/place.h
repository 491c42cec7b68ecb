/*
 * MRC engine: affine image placement.
 *
 * What it does
 *   Draws a source image into a destination raster under a 2x3 matrix, one
 *   destination row at a time, with nearest-neighbour or bilinear sampling,
 *   area averaging when the image is shrunk by more than 1.5 source pixels
 *   per destination pixel, and optional composition through a one-component
 *   mask. The matrix maps the unit square of the source (u across the width,
 *   v down the height) to x = a u + c v + e, y = b u + d v + f. Pixels
 *   outside the placed image are left as they are, so the caller paints the
 *   background first.
 *
 * Calling order
 *   JPM_Transform_New; in any order JPM_Transform_Set_Destination_Region,
 *   JPM_Transform_Set_Interpolation, JPM_Transform_Set_Input,
 *   JPM_Transform_Set_Mask; then JPM_Transform_Get_Line for rows 0, 1, 2, ...
 *   of the region; JPM_Transform_Delete. Once a row is produced the region,
 *   interpolation, mask and alpha no longer change.
 *
 * Memory and threading
 *   A transform allocates through the memory context it is given. Source and
 *   mask rows come from the caller's line callbacks, each row once, in
 *   increasing order from 0. One thread at a time per transform.
 *
 * Status codes
 *   -28 singular matrix (or one that is not finite); -35 the placement covers
 *   no row or no column; -19 placement or region outside the destination, or
 *   region empty; -8, -9 zero input width or height; -10 input components
 *   other than 1 and 3; -5 a row out of order or beyond the region; -99
 *   unsupported sampling mode (alpha, or interpolation other than 0 and 1);
 *   -500 a region change after rows were produced; -72 memory; -9102
 *   (JPM_ERROR_PLACEMENT_RANGE) corners, a region or a source side beyond
 *   what 64-bit positions hold; or the status a line callback returned.
 */
#ifndef PAPERON_MRC_PLACE_H
#define PAPERON_MRC_PLACE_H

#include "mrc/mrc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef JPM_ERROR_REGION
#define JPM_ERROR_REGION (-19L) /* region empty or outside the image */
#endif
#define JPM_ERROR_ROW_ORDER (-5L)         /* row out of order or beyond the region */
#define JPM_ERROR_INPUT_WIDTH (-8L)       /* zero input width */
#define JPM_ERROR_INPUT_HEIGHT (-9L)      /* zero input height */
#define JPM_ERROR_INPUT_COMPONENTS (-10L) /* input components other than 1 and 3 */
#define JPM_ERROR_SINGULAR (-28L)         /* matrix with zero determinant */
#define JPM_ERROR_EMPTY_PLACEMENT (-35L)  /* placement covers no row or column */
#define JPM_ERROR_SAMPLING_MODE (-99L)    /* no line routine for the sampling mode */

/*
 * Blending table: ppsMergeTable[r][v + 255] = trunc(v * (255 - r) / 255) for
 * r in 0..255 and v in -255..255. Blending a towards b with weight r is
 * b + ppsMergeTable[r][a - b + 255]: r = 0 gives a, r = 255 gives b. 256
 * rows of 511 entries, constant, made at compile time; the page merger uses
 * it as well.
 */
extern const int16_t (*const ppsMergeTable)[511];

typedef struct JPM_Transform_S JPM_Transform_S;

/* Destination columns x0 .. x1-1 and rows y0 .. y1-1. */
typedef struct JPM_Transform_Region_S {
    int64_t x0;
    int64_t x1;
    int64_t y0;
    int64_t y1;
} JPM_Transform_Region_S;

/*
 * Fills `line` with the width x components bytes of source row `row`
 * (asked once each, from 0 upward). Returns 0, or a status that ends the
 * call that asked with that status.
 */
typedef long (*JPM_Transform_Line_Callback)(unsigned char* line, uint64_t row, void* param);

/*
 * Places the unit square under `matrix` {a, b, c, d, e, f}. The default
 * region is the placement's bounding box from column 0 and from row
 * max(top, 0). 0 without effect for a null output or memory context.
 */
long JPM_Transform_New(JPM_Transform_S** transform, JPM_Memory_S* memory, const double matrix[6]);

/* -500 once rows were produced; -19 when the region is empty, x1 or y1 is
 * negative, or it misses the placement's bounding box. */
long JPM_Transform_Set_Destination_Region(JPM_Transform_S* transform,
                                          JPM_Transform_Region_S region);

/* 0 nearest, 1 bilinear (-99 otherwise); ignored once rows were produced. */
long JPM_Transform_Set_Interpolation(JPM_Transform_S* transform, long mode);

/* The source: `width` x `height` pixels of 1 or 3 8-bit components, read
 * through `callback`. Reads row 0 at once. Replaces a previous input. */
long JPM_Transform_Set_Input(JPM_Transform_S* transform, JPM_Memory_S* memory, uint64_t width,
                             uint64_t height, long components, JPM_Transform_Line_Callback callback,
                             void* param);

/*
 * A one-component mask of its own size, placed under the same matrix: where
 * it is 0 the input shows, where 255 (or outside it) the destination stays.
 * Reads mask row 0 at once. Ignored once rows were produced.
 */
long JPM_Transform_Set_Mask(JPM_Transform_S* transform, JPM_Memory_S* memory, uint64_t width,
                            uint64_t height, JPM_Transform_Line_Callback callback, void* param);

/* Reserved: selects the alpha mode, which has no line routine (-99 when an
 * input is set). Ignored once rows were produced. */
long JPM_Transform_Set_Alpha(JPM_Transform_S* transform, long alpha);

/*
 * Writes the placed image's pixels on destination row y0 + `row` into
 * `buffer` (components bytes per pixel, column 0 = x0) and leaves every
 * other byte unchanged. `row` must equal the number of rows produced so far
 * and lie inside the region (-5). 0 without effect before an input is set.
 */
long JPM_Transform_Get_Line(JPM_Transform_S* transform, unsigned char* buffer, int64_t row);

/* The placement's bounding box and the current region (all outputs
 * required). */
long JPM_Transform_Get_Bounding_Box_And_Region(JPM_Transform_S* transform, int64_t* top,
                                               int64_t* left, int64_t* rows, int64_t* columns,
                                               JPM_Transform_Region_S* region);

/* Releases the row bounds, the rings, the mask and the record. */
long JPM_Transform_Delete(JPM_Transform_S** transform, JPM_Memory_S* memory);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_PLACE_H */
