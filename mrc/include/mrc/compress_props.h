/*
 * MRC engine: the compression property record and the page pipeline.
 *
 * What it does
 *   A compression property record (JPM_Props_Compress_S) describes one kind
 *   of page compression: the input image (size, colour space, sample format,
 *   resolutions, rotation, an optional ICC profile), one coding record per
 *   layer the segmentation can make (thumbnail, preview, mask, background,
 *   foreground and a second, T.6-coded mask copy for an export sink), the
 *   segmentation settings, the PDF/A conformance, the recoding settings and
 *   the PDF layering options. Settings are reached through numeric property
 *   ids (JPM_COMPRESS_PROP_*), each with its default, its accepted values and
 *   the status a refused value gives; a refused setting leaves the record as
 *   it was.
 *
 *   The page pipeline validates a record for one output mode and derives the
 *   per-layer values (JPM_Props_Compress_Check), opens one 'jp2c' box per
 *   active layer (JPM_PDF_Props_Compress_Setup_Page), then takes the page row
 *   by row from an input callback through the segmentation into one layer
 *   coder per active layer (JPM_Props_Compress_Add_Codestreams). The boxes
 *   stay with the record until a PDF page record takes them over (it reads
 *   them through JPM_PDF_Props_Compress_Get_Page_Boxes and clears the layer's
 *   box pointer) or JPM_PDF_Props_Compress_Free_Codestreams deletes them.
 *
 * Memory
 *   The record and everything it owns (the ICC copy, the second mask's box,
 *   the export sink, the layer coders while a page is coded) come from the
 *   memory context passed to the call; pass the same context to every call
 *   on one record. The caller's callbacks and their params are never owned.
 *
 * Threading
 *   None. A record is used by one thread at a time; callbacks run on the
 *   caller's thread.
 *
 * Conventions
 *   Every function returns a `long` status (0 success) unless stated. A null
 *   record makes a function return 0 without effect (getters leave their
 *   outputs alone); so does a null result pointer of JPM_Props_Compress_Get.
 *
 * Status codes (besides those of mrc/mrc.h and the layers called)
 *   -2 missing ICC profile; -3 property id not accepted (also a Set of a
 *   read-only id); -4 value out of range; -8 page width 0; -9 page height 0;
 *   -13 colour space unset; -14 a zero field in a resolution; -15 resolution
 *   kind other than 0 or 1; -18 ICC profile refused; -30 no coded layer
 *   (mask, background and foreground all off); -31 coder not usable for that
 *   layer or output mode; -32 the ICC-based colour space given as a property;
 *   -39 JPEG on a CIELab layer; -72 memory exhausted, also a line buffer whose
 *   size does not fit; -99 a rotation outside the PDF output mode; -331 JPEG
 *   2000 or a layering option under PDF/A-1; -500 output mode outside 1 to 3.
 *   Statuses of the callbacks, the segmentation, the coders and the boxes
 *   pass through unchanged.
 */
#ifndef PAPERON_MRC_COMPRESS_PROPS_H
#define PAPERON_MRC_COMPRESS_PROPS_H

#include "mrc/coders.h"
#include "mrc/mrc.h"
#include "mrc/segmentation.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_ERROR_NO_PROFILE (-2L)          /* null ICC profile */
#define JPM_ERROR_PROPERTY_ID (-3L)         /* id not accepted, or read only */
#define JPM_ERROR_PROPERTY_VALUE (-4L)      /* value out of range */
#define JPM_ERROR_PAGE_WIDTH (-8L)          /* page width 0 */
#define JPM_ERROR_PAGE_HEIGHT (-9L)         /* page height 0 */
#define JPM_ERROR_COLOURSPACE_UNSET (-13L)  /* input colour space never set */
#define JPM_ERROR_RESOLUTION_ZERO (-14L)    /* zero numerator or denominator */
#define JPM_ERROR_RESOLUTION_KIND (-15L)    /* resolution kind not 0 or 1 */
#define JPM_ERROR_NO_CODED_LAYER (-30L)     /* mask, background and foreground all off */
#define JPM_ERROR_ICC_AS_PROPERTY (-32L)    /* colour space 60 given as a property */
#define JPM_ERROR_JPEG_CIELAB (-39L)        /* JPEG coder on a CIELab layer */
#define JPM_ERROR_ROTATION_OUTPUT (-99L)    /* rotation outside PDF output */
#define JPM_ERROR_PDFA1_NOT_ALLOWED (-331L) /* JPEG 2000 or layering under PDF/A-1 */

/* Property ids of JPM_Props_Compress_Set and _Get: default, accepted values,
 * and the status a refused value gives. "selects quality (size) mode": the
 * layer is coded by quality (target size) from then on. */
#define JPM_COMPRESS_PROP_WIDTH 10                /* 0; non-zero; -4 */
#define JPM_COMPRESS_PROP_HEIGHT 11               /* 0; non-zero; -4 */
#define JPM_COMPRESS_PROP_COLOURSPACE 12          /* 10; 20, 30, 40, 50, 70; -32 for 60, else -4 */
#define JPM_COMPRESS_PROP_BITS 13                 /* 0 (8 at the check); 1..16; -4 */
#define JPM_COMPRESS_PROP_SIGNED 14               /* 0; any, non-zero = signed */
#define JPM_COMPRESS_PROP_ROTATION 15             /* 0; 0..360000 thousandths of a degree; -4 */
#define JPM_COMPRESS_PROP_BIG_ENDIAN 30           /* native order; any, stored as 0 or 1 */
#define JPM_COMPRESS_PROP_PREVIEW_FACTOR 31       /* 0 = no preview; any */
#define JPM_COMPRESS_PROP_PREVIEW_CODER 32        /* 9; 0 or an image coder; -31 */
#define JPM_COMPRESS_PROP_PREVIEW_SIZE 33         /* 0; any; selects size mode */
#define JPM_COMPRESS_PROP_PREVIEW_QUALITY 2033    /* 60; 0..100; -4; selects quality mode */
#define JPM_COMPRESS_PROP_THUMBNAIL_FACTOR 40     /* 0 = no thumbnail; any */
#define JPM_COMPRESS_PROP_THUMBNAIL_CODER 41      /* 9; 0 or an image coder; -31 */
#define JPM_COMPRESS_PROP_THUMBNAIL_SIZE 42       /* 0; any; selects size mode */
#define JPM_COMPRESS_PROP_THUMBNAIL_QUALITY 2042  /* 60; 0..100; -4; selects quality mode */
#define JPM_COMPRESS_PROP_MASK_CODER 50           /* 3; 0 or a mask coder; -31 */
#define JPM_COMPRESS_PROP_BACKGROUND_CODER 51     /* 9; 0 or an image coder; -31 */
#define JPM_COMPRESS_PROP_BACKGROUND_FACTOR 52    /* 3; non-zero; -4 */
#define JPM_COMPRESS_PROP_BACKGROUND_SIZE 53      /* 0; any; selects size mode */
#define JPM_COMPRESS_PROP_BACKGROUND_QUALITY 2053 /* 35; 0..100; -4; selects quality mode */
#define JPM_COMPRESS_PROP_FOREGROUND_CODER 55     /* 9; 0 or an image coder; -31 */
#define JPM_COMPRESS_PROP_FOREGROUND_FACTOR 56    /* 3; non-zero; -4 */
#define JPM_COMPRESS_PROP_FOREGROUND_SIZE 57      /* 0; any; selects size mode */
#define JPM_COMPRESS_PROP_FOREGROUND_QUALITY 2057 /* 15; 0..100; -4; selects quality mode */
#define JPM_COMPRESS_PROP_THRESHOLD 59            /* 256 (adaptive); 0..256; -4 */
#define JPM_COMPRESS_PROP_SEGMENTATION_MODE 60    /* 2; 1..4 (4: no mask); -4 */
#define JPM_COMPRESS_PROP_TEXT_SENSITIVITY 61     /* 50; 0..100; -4 */
#define JPM_COMPRESS_PROP_JBIG2_MATCHING 3001     /* 1; 0 none, 1 class-based, 2 sequential; -4 */
#define JPM_COMPRESS_PROP_JBIG2_LOSSY 3002        /* 0; 0, 1; -4 */
#define JPM_COMPRESS_PROP_BACKGROUND_WIDTH 6001   /* read only: ceil(width / factor) */
#define JPM_COMPRESS_PROP_BACKGROUND_HEIGHT 6002  /* read only */
#define JPM_COMPRESS_PROP_FOREGROUND_WIDTH 6003   /* read only; 0 in segmentation mode 4 */
#define JPM_COMPRESS_PROP_FOREGROUND_HEIGHT 6004  /* read only; 0 in mode 4 */
#define JPM_COMPRESS_PROP_MASK_WIDTH 6005         /* read only: the page width; 0 in mode 4 */
#define JPM_COMPRESS_PROP_MASK_HEIGHT 6006        /* read only; 0 in mode 4 */
#define JPM_COMPRESS_PROP_EFFECTIVE_COLOURSPACE 6007 /* read only: 20 as 30, 60 as 30 or 40 */
#define JPM_COMPRESS_PROP_OC_BACKGROUND 8003       /* 0; 0 no group, 1 group on, 2 group off; -4 */
#define JPM_COMPRESS_PROP_OC_TEXT_COLOUR 8004      /* 0; as 8003; -4 */
#define JPM_COMPRESS_PROP_USER_UNIT 8005           /* 1; 0, 1; -4 */
#define JPM_COMPRESS_PROP_RECODE_TREATMENT 8400    /* 20; 10, 20, 30; -4 */
#define JPM_COMPRESS_PROP_RECODE_OPTION 8401       /* 10; 10, 20; -4 */
#define JPM_COMPRESS_PROP_RECODE_QUALITY_MODE 8500 /* 1; read only */
#define JPM_COMPRESS_PROP_RECODE_CODER 8501        /* 9; 0 or an image coder; -31 */
#define JPM_COMPRESS_PROP_RECODE_QUALITY 8502      /* 50; 0..100; -4; selects quality mode */
#define JPM_COMPRESS_PROP_RECODE_SIZE 8503         /* 0; any; selects size mode */

/* Kinds of JPM_Props_Compress_Resolution_Set. */
#define JPM_RESOLUTION_CAPTURE 0L
#define JPM_RESOLUTION_DISPLAY 1L

typedef struct JPM_Props_Compress_S JPM_Props_Compress_S;

/*
 * Fills one input row into the engine's buffer `line`: `count` pixels from
 * `first_pixel` of row `row`, samples of components first..last interleaved,
 * each in (bits + 7) / 8 bytes. A force-background flag row is one byte per
 * pixel (components 0..0): non-zero keeps that pixel out of the text. Returns
 * 0, or a status that ends the page with it.
 */
typedef long (*JPM_Callback_Line_Input)(unsigned char* line, uint64_t first_component,
                                        uint64_t last_component, uint64_t row, uint64_t first_pixel,
                                        uint64_t count, void* param);

/* ------------------------------------------------------------------------ */
/* The record. */

/* A record with every default; -72 (and null) when memory runs out. */
long JPM_Props_Compress_New(JPM_Props_Compress_S** record, JPM_Memory_S* memory);

/*
 * Frees the ICC copy, finishes and deletes every layer coder still held (all
 * are attempted), deletes the second mask's box and the export sink, frees
 * the record and clears *record. Returns the first failure; a failing free
 * stops the chain there.
 */
long JPM_Props_Compress_Delete(JPM_Props_Compress_S** record, JPM_Memory_S* memory);

/*
 * Copies every setting of `source` into `target`, but only when the source
 * owns nothing (no ICC copy, no layer box, no export sink, no coder);
 * otherwise the target is left as it was. The target keeps its own memory
 * context in its layers. Returns 0 either way.
 */
long JPM_Props_Compress_Copy(JPM_Props_Compress_S* target, const JPM_Props_Compress_S* source);

/* 0 when `id` is one a compression handle accepts (10-15, 30-33, 40-42,
 * 50-53, 55-57, 59-61, 2033, 2042, 2053, 2057, 3001, 3002, 6001-6007,
 * 8003-8005), else -3. */
long JPM_Props_Compress_Check_Compression_Property(long id);
/* 0 when `id` is one recoding accepts (50-52, 55, 56, 59-61, 2053, 2057,
 * 3001, 3002, 6001-6007, 8003, 8004, 8400, 8401, 8501-8503), else -3. */
long JPM_Props_Compress_Check_Recoding_Property(long id);

/*
 * Sets or reads one property of the table above; neither tests the two id
 * lists (callers do). Under PDF/A-1 (conformance 1 or 2) Set first refuses
 * the value 9 for the coder ids 32, 41, 50, 51, 55, 8501 and any non-zero
 * value for 8003, 8004, 8005 with -331. Get of 6001-6007 computes from the
 * current settings; an id outside the table gives -3.
 */
long JPM_Props_Compress_Set(JPM_Props_Compress_S* record, long id, uint64_t value);
long JPM_Props_Compress_Get(const JPM_Props_Compress_S* record, long id, uint64_t* value);

/* Copies all six fields into the capture (kind 0) or display (1)
 * resolution. -14 for a zero numerator or denominator, then -15 for another
 * kind; a null resolution does nothing. */
long JPM_Props_Compress_Resolution_Set(JPM_Props_Compress_S* record,
                                       const JPM_DPM_Resolution* resolution, long kind);

/*
 * Stores the PDF/A conformance (0 none, 1 to 8 the PDF library's level
 * codes, not range-tested here). For PDF/A-1 the image coders (thumbnail,
 * preview, background, foreground, recoding) at JPEG 2000 become JPEG, a
 * JPEG 2000 mask coder becomes JBIG2 and 8003, 8004, 8005 are cleared.
 */
long JPM_Props_Compress_Set_PDF_A_Conform(JPM_Props_Compress_S* record, long conformance);
/* The stored conformance itself (0 for a null record). */
long JPM_Props_Compress_Get_PDF_A_Conform(const JPM_Props_Compress_S* record);
long JPM_Props_Compress_Unset_PDF_A_Conform(JPM_Props_Compress_S* record);
/* 1 for the PDF/A-1 levels (1 = 1a, 2 = 1b), else 0. */
int JPM_PDF_Handle_Is_PdfA1(long conformance);

/*
 * Installs the sink that receives the T.6 copy of the next page's mask: a
 * sink installed before is deleted first (its failure is returned). The sink
 * serves one page: the page that writes to it deletes it.
 */
long JPM_Props_Compress_Set_Export_Fax(JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                       JPM_Callback_Write callback, void* param);

/* A callback that receives a copy of every mask row of the following pages
 * (null removes it). */
long JPM_Props_Compress_Set_Mask_Callback(JPM_Props_Compress_S* record, JPM_Callback_Line callback,
                                          void* param);

/*
 * Makes the input ICC-based (colour space 60) with a copy of the profile;
 * its channel count becomes the component count. -2 for a null profile; -18
 * for a profile JPM_ICC_Check refuses or whose colour space has other than 1
 * or 3 channels (the segmentation reads grey or three-sample pixels); -72.
 * A refused profile leaves the record as it was.
 */
long JPM_Props_Compress_Set_ICC(JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                const unsigned char* data, uint64_t length);

/* ------------------------------------------------------------------------ */
/* The page pipeline. */

/*
 * Validates the record for output `mode` (JPM_CODER_OUTPUT_JPM, _PDF or
 * _OTHER) and derives the layer colour spaces, limits the reduction factors
 * to the page, switches off the layers the page cannot have, and sets the
 * JPM header values. The derived values stay even when a later test fails.
 */
long JPM_Props_Compress_Check(JPM_Props_Compress_S* record, unsigned long mode);

/* One empty 'jp2c' box in each active layer (the preview only outside PDF
 * output, the foreground only with a mask); a box a layer still held from an
 * earlier page is deleted first. Returns the first failure. */
long JPM_PDF_Props_Compress_Setup_Page(JPM_Props_Compress_S* record, JPM_Memory_S* memory);

/* Deletes the layer boxes the record still holds (thumbnail, background,
 * foreground, mask, second mask, preview), clearing each; stops at the first
 * failure. */
long JPM_PDF_Props_Compress_Free_Codestreams(JPM_Props_Compress_S* record, JPM_Memory_S* memory);

/* Lends the layer records (null outputs are skipped). A caller that takes a
 * layer's box over sets the layer's box to null. */
long JPM_PDF_Props_Compress_Get_Page_Boxes(JPM_Props_Compress_S* record,
                                           JPM_Layer_Props_S** background,
                                           JPM_Layer_Props_S** foreground, JPM_Layer_Props_S** mask,
                                           JPM_Layer_Props_S** thumbnail,
                                           JPM_Layer_Props_S** preview);

/*
 * The page's size, resolution in dots per inch (single precision, from the
 * capture resolution when both its numerators are set, else the display
 * resolution likewise, else 0), bits per sample, components, colour space
 * and rotation. Null outputs are skipped.
 */
long JPM_PDF_Props_Compress_Get_Page_Dimensions(const JPM_Props_Compress_S* record, uint64_t* width,
                                                uint64_t* height, float* horizontal_dpi,
                                                float* vertical_dpi, long* bits, long* components,
                                                long* colourspace, long* rotation);

/* With an ICC profile: *profile = its bytes (owned by the record) and the
 * result is its length; else 0 and *profile untouched. */
long JPM_PDF_Props_Compress_Get_ICC_Profile(const JPM_Props_Compress_S* record,
                                            const unsigned char** profile);

/*
 * Codes one page into the layers' boxes or direct writers. REQUIRES: a
 * successful JPM_Props_Compress_Check (and, for boxes, the set-up).
 * `input` is asked for rows 0 to height - 1 in order; `flags` (or null) for
 * the force-background rows 0 to height - 1, each once, in order. Every row
 * of the mask also goes to the mask callback. The coders are finished before
 * it returns. With an export sink and a second-mask box, the box's bytes
 * then go to the sink and both are deleted. A null `input` does nothing.
 */
long JPM_Props_Compress_Add_Codestreams(JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                        JPM_Callback_Line_Input input, void* input_param,
                                        JPM_Callback_Line_Input flags, void* flag_param);

/* As Add_Codestreams for rows that are already mask rows (0 black,
 * non-zero white), handed to the mask outputs unchanged; no flags, no
 * export. */
long JPM_Props_Compress_Add_Bitonal_Codestream(JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                               JPM_Callback_Line_Input input, void* input_param);

/*
 * Segments one page without coding: the mask (one byte a pixel, 0x00 text,
 * 0xFF background; for a bitonal page in segmentation mode 3 the inverted
 * input, 0 black, 1 white), the background and the foreground rows go to the
 * given callbacks (null ones are skipped). A bitonal page in mode 3 never
 * asks for flags.
 */
long JPM_Props_Compress_Segment_Page(JPM_Props_Compress_S* record, JPM_Memory_S* memory,
                                     JPM_Callback_Line_Input input, void* input_param,
                                     JPM_Callback_Line_Input flags, void* flag_param,
                                     JPM_Callback_Line background, void* background_param,
                                     JPM_Callback_Line foreground, void* foreground_param,
                                     JPM_Callback_Line mask, void* mask_param);

/*
 * When none of the background, foreground and mask layers holds a box, the
 * three writers become their layers' direct writers (a null one leaves its
 * layer without writer, so a layer is never coded to a writer of an earlier
 * call); otherwise nothing changes.
 */
long JPM_Props_Compress_Set_Codestream_Callbacks(JPM_Props_Compress_S* record,
                                                 JPM_Callback_Write background,
                                                 void* background_param,
                                                 JPM_Callback_Write foreground,
                                                 void* foreground_param, JPM_Callback_Write mask,
                                                 void* mask_param);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_COMPRESS_PROPS_H */
