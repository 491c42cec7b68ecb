/*
 * MRC engine: the line scaler.
 *
 * What it does
 *   Produces, one destination row at a time, a rectangular region of a raster
 *   image turned by a multiple of a quarter turn and scaled by a rational
 *   factor d/e. The source is a whole raster in memory (bitonal packed most
 *   significant bit first, grey, or three 8-bit components), or any source a
 *   caller reads through its own row-fetch routine. Output lines hold the
 *   region's width in 8-bit samples (1 per pixel for bitonal and grey sources,
 *   3 otherwise); a bitonal source comes out as 255 for set bits, 0 for clear
 *   ones.
 *
 * Modes
 *   The factor is reduced by its greatest common divisor first. At 1:1 each
 *   line is one fetch of the rotated source. Reductions average boxes of
 *   J = floor(e/d) source samples (a partial last box over the samples it
 *   has) and then interpolate between box centres; enlargements interpolate
 *   bilinearly. Pixel centres are aligned; weights come from a table of at
 *   most a few dozen phases, so every step is integer.
 *
 * Geometry
 *   Orientation k turns the source k quarter turns clockwise: destination
 *   pixel (x, y) is source (x, y) for 0, (column y, row height-1-x) for 1,
 *   (column width-1-x, row height-1-y) for 2 and (column width-1-y, row x)
 *   for 3. The scaled image is W' x H' with W' = d * (extent along a row) / e
 *   and H' = d * (extent along a column) / e, integer division, the extents
 *   being width and height for orientations 0 and 2 and swapped for 1 and 3.
 *   The region holds columns x0 .. x1-1 and rows y0 .. y1-1 of it; x0 and y0
 *   may be negative (pixels before the source repeat its first row or
 *   column), except at 1:1 where a region must not start before the source
 *   along a direction read backwards: x0 and y0 >= 0 for orientations 1 and
 *   2, y0 >= 0 for orientation 3.
 *
 * Memory and threading
 *   A scaler allocates through the memory context it is given and does not
 *   own the source raster, which must outlive every JPM_Scale_Line call. One
 *   thread at a time per scaler.
 *
 * Status codes
 *   0 success; -19 empty region, region outside the scaled image, or a zero
 *   size or factor; -72 memory, or a size that does not fit in 64 bits;
 *   -500 a call in the wrong state (lines before properties, a 1:1 row
 *   outside the region, a bitonal copy the scaler cannot make).
 */
#ifndef PAPERON_MRC_SCALE_H
#define PAPERON_MRC_SCALE_H

#include "mrc/mrc.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef JPM_ERROR_REGION
#define JPM_ERROR_REGION (-19L) /* region empty or outside the image */
#endif

typedef struct JPM_Scale_S JPM_Scale_S;

/* Destination columns x0 .. x1-1 and rows y0 .. y1-1. */
typedef struct JPM_Scale_Region_S {
    int64_t x0;
    int64_t x1;
    int64_t y0;
    int64_t y1;
} JPM_Scale_Region_S;

/*
 * Row-fetch routine: fills `line` with end - first samples (1 or 3 bytes
 * each, as the output pixel) of source row `index` (Row routines) or source
 * column `index` (Column routines), one per position first .. end-1, in
 * destination order. `source` and `row_size` are what the scaler was given
 * (row size in bytes). The scaler always passes an index inside the source;
 * `first` may be negative, and positions below 0 then repeat the sample at
 * position 0. Reverse routines store position end-1 first and need
 * first >= 0.
 */
typedef void (*JPM_Scale_Fetch)(unsigned char* line, int64_t index, int64_t first, int64_t end,
                                const unsigned char* source, uint64_t row_size);

/* A zeroed scaler; -72 (and null) on failure; 0 without effect for a null
 * output. */
long JPM_Scale_New(JPM_Scale_S** scaler, JPM_Memory_S* memory);

/* Releases the line buffers, the weight table, the per-column arrays and the
 * record; a failing release is returned at once. */
long JPM_Scale_Delete(JPM_Scale_S** scaler, JPM_Memory_S* memory);

/*
 * Sets the source (`width` x `height` pixels of `colour_space` 20 bitonal,
 * 30 grey or any other value three components; rows of (width+7)/8, width or
 * 3*width bytes), the orientation 0 to 3, the factor numerator/denominator
 * and the region, and builds the tables and buffers for it. May be called
 * again; the previous buffers are released first, and after a failure the
 * scaler has no properties until the next successful call.
 * -19 unless y0 < y1, x0 < x1, x1 <= W', y1 <= H' (and the 1:1 start rules
 * above hold), or when a size or the factor is 0; -500 for an orientation
 * outside 0..3; -72 memory. `source` may be null when a fetch routine is
 * installed before the first line.
 */
long JPM_Scale_Set_Properties(JPM_Scale_S* scaler, JPM_Memory_S* memory,
                              const unsigned char* source, uint64_t width, uint64_t height,
                              long orientation, long colour_space, uint64_t numerator,
                              uint64_t denominator, JPM_Scale_Region_S region);

/* Replaces the row-fetch routine (after JPM_Scale_Set_Properties, for
 * sources that are not a raster in memory); nothing for null arguments. */
long JPM_Scale_Set_Get_Function(JPM_Scale_S* scaler, JPM_Scale_Fetch fetch);

/*
 * Produces the next destination row; *line points at it (owned by the
 * scaler, valid until the next call). At 1:1, `row` is the destination row
 * counted from y0 (-500 outside the region). When scaling, rows come in
 * order: row 0 starts the sequence, any other value asks for the next row.
 */
long JPM_Scale_Line(JPM_Scale_S* scaler, int64_t row, const unsigned char** line);

/* *flag = 1 when the factor is 1:1, the orientation 0 and x0 a non-negative
 * multiple of 8 (rows can then be copied packed), else 0. */
long JPM_Scale_Check_For_Bitonal_Copy(JPM_Scale_S* scaler, int* flag);

/*
 * Copies source row y0 + row of a bitonal source packed, bytes x0/8 to
 * (x1+7)/8 - 1, each inverted (1 = black). -500 unless the copy check above
 * gives 1, the source is bitonal and the row is inside the region.
 */
long JPM_Scale_Copy_Bitonal(JPM_Scale_S* scaler, int64_t row, unsigned char* destination);

/*
 * The row-fetch family (see JPM_Scale_Fetch). Grey: one byte per pixel;
 * Colour: three; Bitonal_MIB: bit 1 -> 255, bit 0 -> 0; Bitonal: bit 1 -> 0,
 * bit 0 -> 255. Normal routines read an index below 0 as index 0; Reverse
 * routines need index and first >= 0.
 */
void JPM_Scale_Get_Row_Normal_Grey(unsigned char*, int64_t, int64_t, int64_t, const unsigned char*,
                                   uint64_t);
void JPM_Scale_Get_Column_Normal_Grey(unsigned char*, int64_t, int64_t, int64_t,
                                      const unsigned char*, uint64_t);
void JPM_Scale_Get_Row_Reverse_Grey(unsigned char*, int64_t, int64_t, int64_t, const unsigned char*,
                                    uint64_t);
void JPM_Scale_Get_Column_Reverse_Grey(unsigned char*, int64_t, int64_t, int64_t,
                                       const unsigned char*, uint64_t);
void JPM_Scale_Get_Row_Normal_Colour(unsigned char*, int64_t, int64_t, int64_t,
                                     const unsigned char*, uint64_t);
void JPM_Scale_Get_Column_Normal_Colour(unsigned char*, int64_t, int64_t, int64_t,
                                        const unsigned char*, uint64_t);
void JPM_Scale_Get_Row_Reverse_Colour(unsigned char*, int64_t, int64_t, int64_t,
                                      const unsigned char*, uint64_t);
void JPM_Scale_Get_Column_Reverse_Colour(unsigned char*, int64_t, int64_t, int64_t,
                                         const unsigned char*, uint64_t);
void JPM_Scale_Get_Row_Normal_Bitonal_MIB(unsigned char*, int64_t, int64_t, int64_t,
                                          const unsigned char*, uint64_t);
void JPM_Scale_Get_Column_Normal_Bitonal_MIB(unsigned char*, int64_t, int64_t, int64_t,
                                             const unsigned char*, uint64_t);
void JPM_Scale_Get_Row_Reverse_Bitonal_MIB(unsigned char*, int64_t, int64_t, int64_t,
                                           const unsigned char*, uint64_t);
void JPM_Scale_Get_Column_Reverse_Bitonal_MIB(unsigned char*, int64_t, int64_t, int64_t,
                                              const unsigned char*, uint64_t);
void JPM_Scale_Get_Row_Normal_Bitonal(unsigned char*, int64_t, int64_t, int64_t,
                                      const unsigned char*, uint64_t);
void JPM_Scale_Get_Column_Normal_Bitonal(unsigned char*, int64_t, int64_t, int64_t,
                                         const unsigned char*, uint64_t);
void JPM_Scale_Get_Row_Reverse_Bitonal(unsigned char*, int64_t, int64_t, int64_t,
                                       const unsigned char*, uint64_t);
void JPM_Scale_Get_Column_Reverse_Bitonal(unsigned char*, int64_t, int64_t, int64_t,
                                          const unsigned char*, uint64_t);
/* Copies bytes first/8 .. (end+7)/8 - 1 of row `index` (below 0: row 0),
 * each inverted, to the start of `line`. */
void JPM_Scale_Get_Row_Normal_Bitonal_MIB_Packed(unsigned char*, int64_t, int64_t, int64_t,
                                                 const unsigned char*, uint64_t);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_SCALE_H */
