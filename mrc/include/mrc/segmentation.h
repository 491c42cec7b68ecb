/*
 * MRC engine: streaming page segmentation.
 *
 * What it does
 *   A segmentation object takes a page one line at a time and, after a fixed
 *   delay, hands out through line callbacks: the bitonal mask (one byte per
 *   pixel, 0x00 text, 0xFF background) and two copies of it, a reduced
 *   foreground (text colour) layer, a reduced background layer, a thumbnail
 *   and a preview. It never holds the page: all work runs in rings of a few
 *   hundred lines allocated at the first line, plus region records that the
 *   region analysis grows and recycles.
 *
 * Use
 *   JPM_Segmentation_New, then the properties (width, height, colour space
 *   and bits per sample are required) and at least one output callback; then
 *   JPM_Segmentation_Image for each of the `height` lines followed by
 *   JPM_Segmentation_Get_Delay further calls with a null line, which drain the
 *   pipeline; then JPM_Segmentation_Delete. Each output row arrives exactly
 *   once, in order. After any error the object may only be deleted.
 *
 * Limits
 *   Region positions are 16-bit: a page wider or taller than 65535 pixels is
 *   refused at its first line (-50).
 *
 * Memory and threading
 *   Everything is allocated through the memory context passed to the call.
 *   One object serves one page on one thread; objects share no state.
 *
 * Status codes (mrc/mrc.h): -4 null callback or sensitivity above 100; -50
 * set-up or property error; -72 out of memory (also when the region records or
 * their run lists cannot grow mid-page). A callback's non-zero result aborts
 * the call and is returned unchanged.
 */
#ifndef PAPERON_MRC_SEGMENTATION_H
#define PAPERON_MRC_SEGMENTATION_H

#include "mrc/mrc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_ERROR_NULL_CALLBACK (-4L) /* null callback, or sensitivity above 100 */

#ifndef PAPERON_MRC_CALLBACK_LINE
#define PAPERON_MRC_CALLBACK_LINE
/*
 * One line of an engine image: `line` holds `count` pixels of interleaved
 * 8-bit samples (components first..last), starting at pixel `first_pixel` of
 * row `row`. The buffer is valid only during the call. Returns 0, or a status
 * that aborts the producer and is handed back to its caller.
 */
typedef long (*JPM_Callback_Line)(const unsigned char* line, uint64_t first_component,
                                  uint64_t last_component, uint64_t row, uint64_t first_pixel,
                                  uint64_t count, void* param);
#endif

typedef struct JPM_Segmentation_S JPM_Segmentation_S;

/* Property ids of JPM_Segmentation_Set_Property. */
#define JPM_SEGMENTATION_WIDTH 1
#define JPM_SEGMENTATION_HEIGHT 2
#define JPM_SEGMENTATION_RESOLUTION 3
#define JPM_SEGMENTATION_COLOURSPACE 4 /* 30 grey, 40 sRGB, 50 sYCC, 70 CIELab */
#define JPM_SEGMENTATION_BITS 5        /* 1..16 */
#define JPM_SEGMENTATION_SIGNED 6      /* non-zero: signed samples */
#define JPM_SEGMENTATION_BIG_ENDIAN 7  /* 16-bit samples most significant byte first */
#define JPM_SEGMENTATION_PREVIEW_FACTOR 8
#define JPM_SEGMENTATION_THUMBNAIL_FACTOR 9
#define JPM_SEGMENTATION_MASK_FACTOR 10 /* only 0 (off) versus non-zero matters */
#define JPM_SEGMENTATION_BACKGROUND_FACTOR 11
#define JPM_SEGMENTATION_FOREGROUND_FACTOR 12
#define JPM_SEGMENTATION_THRESHOLD 13   /* 0..255 fixed, 256 local adaptive */
#define JPM_SEGMENTATION_MODE 14        /* 1, 2 regions; 3 dark pixels; 4 none */
#define JPM_SEGMENTATION_SENSITIVITY 15 /* 0..100 */

/* Output ids of JPM_Segmentation_Set_Output_Callback. */
#define JPM_SEGMENTATION_OUTPUT_PREVIEW 30
#define JPM_SEGMENTATION_OUTPUT_THUMBNAIL 40
#define JPM_SEGMENTATION_OUTPUT_MASK 50
#define JPM_SEGMENTATION_OUTPUT_MASK_COPY 51
#define JPM_SEGMENTATION_OUTPUT_BACKGROUND 60
#define JPM_SEGMENTATION_OUTPUT_FOREGROUND 70
#define JPM_SEGMENTATION_OUTPUT_MASK_COPY_2 80

/* Defaults: resolution 300, threshold 256, mode 2, sensitivity 50, factors
 * preview 0, thumbnail 0, mask 1, background 3, foreground 3. -72 when memory
 * runs out (*segmentation is then null). */
long JPM_Segmentation_New(JPM_Segmentation_S** segmentation, JPM_Memory_S* memory);

/* Frees the object and its stages and nulls the pointer; stops at and returns
 * the first failing free. */
long JPM_Segmentation_Delete(JPM_Segmentation_S** segmentation, JPM_Memory_S* memory);

/* -50 for an unknown id, a refused value or any call after the first line;
 * -4 for a sensitivity above 100. */
long JPM_Segmentation_Set_Property(JPM_Segmentation_S* segmentation, long id, uint64_t value);

/* Registers (or replaces) the callback of an output id: -4 for a null
 * callback, -50 for an unknown id. Stages exist only for the outputs
 * registered when the first line arrives. */
long JPM_Segmentation_Set_Output_Callback(JPM_Segmentation_S* segmentation, long id,
                                          JPM_Callback_Line callback, void* param);

/*
 * Feeds the next line: interleaved samples, one byte each up to 8 bits, two
 * above. `flags` (or null) holds one byte per pixel; non-zero forces that
 * pixel to background in the output row this same call emits. Once `height`
 * lines are in, pass null lines: each call advances the pipeline. Calls after
 * the last of height + delay do nothing. Before the end of the image a null
 * line consumes nothing and returns 0.
 * The first line checks the set-up (-50) and allocates the rings (-72).
 */
long JPM_Segmentation_Image(JPM_Segmentation_S* segmentation, JPM_Memory_S* memory,
                            const unsigned char* line, const unsigned char* flags);

/* Pass-through for pages that are already bitonal: the mask callback (which
 * must be registered) and then the first copy get (line, 0, 0, row, 0, width). */
long JPM_Segmentation_Bitonal_Callback(JPM_Segmentation_S* segmentation, const unsigned char* line,
                                       uint64_t row);
/* Feed one line to the thumbnail or preview reducer, creating it on first use;
 * 0 without a registered callback. */
long JPM_Segmentation_Thumbnail(JPM_Segmentation_S* segmentation, JPM_Memory_S* memory,
                                uint64_t row, const unsigned char* line);
long JPM_Segmentation_Preview(JPM_Segmentation_S* segmentation, JPM_Memory_S* memory, uint64_t row,
                              const unsigned char* line);

/* Getters: 0 for a null object. The resolution is the clamped one after the
 * first line; the delay is known after the first line. */
uint64_t JPM_Segmentation_Get_Line(const JPM_Segmentation_S* segmentation);
uint64_t JPM_Segmentation_Get_Width(const JPM_Segmentation_S* segmentation);
uint64_t JPM_Segmentation_Get_Height(const JPM_Segmentation_S* segmentation);
uint64_t JPM_Segmentation_Get_Resolution(const JPM_Segmentation_S* segmentation);
uint64_t JPM_Segmentation_Get_Delay(const JPM_Segmentation_S* segmentation);
uint64_t JPM_Segmentation_Get_Sensitivity(const JPM_Segmentation_S* segmentation);
uint64_t JPM_Segmentation_Get_Samples_Per_Pixel(const JPM_Segmentation_S* segmentation);
uint64_t JPM_Segmentation_Get_Seg_Mode(const JPM_Segmentation_S* segmentation);
uint64_t JPM_Segmentation_Get_Quant_Mode(const JPM_Segmentation_S* segmentation);
uint64_t JPM_Segmentation_Get_Input_Colourspace(const JPM_Segmentation_S* segmentation);
int JPM_Segmentation_Is_RGB(const JPM_Segmentation_S* segmentation);
int JPM_Segmentation_Has_Thumbnail(const JPM_Segmentation_S* segmentation);
int JPM_Segmentation_Has_Preview(const JPM_Segmentation_S* segmentation);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_SEGMENTATION_H */
