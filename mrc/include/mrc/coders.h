/*
 * MRC engine: layer coders.
 *
 * What it does
 *   Each active layer of a page (mask, background, foreground, preview,
 *   thumbnail) is coded by one layer coder, chosen by the coder id of its
 *   layer record: T.4 one-dimensional (MH), T.4 two-dimensional (MR), T.6
 *   (MMR), JBIG2 and JPEG 2000 through the engine's own codecs, baseline JPEG,
 *   Flate and raw samples. A coder is created for a layer, fed lines through
 *   the line callback it hands back (the JPM_Callback_Line form of
 *   mrc/segmentation.h, so that it can be registered directly as an output of
 *   the segmentation), and ended with JPM_Coder_Delete, which completes the
 *   codestream.
 *
 * Where the bytes go
 *   When the layer record has a codestream box, or has no direct write
 *   callback, the coder writes into the box (JPM_Box_Set_Data); only when
 *   there is no box and a direct callback is set does it call that callback
 *   with a null location. Offsets are absolute from the start of the layer's
 *   codestream; the JPEG 2000 coder may write an offset again (it patches
 *   lengths behind data it has written).
 *
 * Line input
 *   Lines arrive in row order. Every coder works on the reduced size
 *   ceil(width / factor) by ceil(height / factor), the factor taken from the
 *   layer record. The coders that keep a fixed width (T.4/T.6, JBIG2, JPEG
 *   2000, JPEG) ignore a line whose first pixel is not 0 or whose pixel count
 *   is not the reduced width; Flate checks the count only, raw neither. A
 *   bitonal layer takes packed lines (colour space 20, 1 = black, most
 *   significant bit first) or 8-bit grey mask lines (colour space 30), in
 *   which only a sample of exactly 0 is black.
 *
 * When the coding happens
 *   T.4/T.6 collect the whole layer and code it when its last row arrives;
 *   Flate codes it in JPM_Coder_Delete; JBIG2 codes the page at its last row
 *   and writes it at delete; JPEG 2000, JPEG and raw write as lines arrive.
 *   A layer that did not receive all its rows is reported at delete (-51).
 *
 * Memory and threading
 *   A coder allocates its state from the memory context given at creation;
 *   JPM_Coder_Delete frees it, also when the finish fails. libjpeg allocates
 *   its own working memory from the C runtime. One coder is used by one
 *   thread at a time.
 *
 * Status codes (mrc/mrc.h): -31 coder id not usable in the output mode; -51
 * coding failure (also a layer with rows missing at delete); -71 a short
 * write; -72 out of memory; -8 a Flate image too large to address. The JBIG2
 * and JPEG 2000 coders translate their codec's statuses into these codes.
 */
#ifndef PAPERON_MRC_CODERS_H
#define PAPERON_MRC_CODERS_H

#include "mrc/mrc.h"
#include "mrc/segmentation.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_ERROR_FLATE_SIZE (-8L) /* a Flate image whose size does not fit in 64 bits */

/* Output modes. */
#define JPM_CODER_OUTPUT_JPM 1   /* the layer goes into a JPM file */
#define JPM_CODER_OUTPUT_PDF 2   /* the layer goes into a PDF file */
#define JPM_CODER_OUTPUT_OTHER 3 /* accepted by the JPEG, Flate, raw and PNG coders only */

typedef struct JPM_Box_S JPM_Box_S;
typedef struct JPM_Coder_S JPM_Coder_S;

/* The per-layer record, owned by the caller and read by the coder for its
 * whole life (the JPEG 2000 coder also raises target_size, see below). */
typedef struct JPM_Layer_Props_S {
    long coder;               /* JPM_CODER_* id */
    long colourspace;         /* JPM_COLOURSPACE_*: 20 bitonal, 30 grey, 40 sRGB, ... */
    JPM_Box_S* box;           /* 'jp2c' box receiving the codestream, or null */
    JPM_Callback_Write write; /* direct write callback, used only without a box */
    void* write_param;        /* its parameter */
    long segmentation_output; /* JPM_SEGMENTATION_OUTPUT_* the coder is registered for */
    uint64_t reduction;       /* the layer is ceil(width / reduction) pixels wide; 0 acts as 1 */
    long quality;             /* JPEG quality; JPEG 2000 quality 1..100 */
    uint64_t target_size;     /* JPEG 2000 byte target (0 none); raised in steps of 256 while the
                                 codec finds it too small for the headers */
    int quality_given;        /* JPEG 2000: non-zero codes by quality, not by target size */
    unsigned long jbig2_symbol_matching; /* passed to the JBIG2 codec unchanged */
    unsigned long jbig2_lossy;           /* passed to the JBIG2 codec unchanged */
    JPM_Memory_S* memory;                /* context of the T.4/T.6 coder's box writes */
} JPM_Layer_Props_S;

/*
 * Creates the coder of `layer` for lines of `width` pixels, `height` rows and
 * colour space `line_colourspace`, and returns its line callback and the
 * parameter to call it with. Returns 0 and creates nothing for a null
 * `coder`, `layer`, `callback` or `param` or a mode outside 1..3. -31 when
 * the layer's coder id is not usable in `mode`; -72 when the handle cannot
 * be allocated. Otherwise the coder's set-up runs and its status is
 * returned; the handle then exists even when the set-up failed, and the
 * caller deletes it. A set-up that finds the layer unsuitable for the coder
 * (say a colour layer given to the T.4/T.6 coder) returns 0 with a null
 * callback: such a coder codes nothing.
 */
long JPM_Coder_New(JPM_Coder_S** coder, uint64_t width, uint64_t height, long line_colourspace,
                   JPM_Callback_Line* callback, void** param, JPM_Layer_Props_S* layer,
                   unsigned long mode, JPM_Memory_S* memory);

/*
 * As JPM_Coder_New, sized like `segmentation` and registered as the callback
 * of the layer's segmentation output. A bitonal layer receives the mask as
 * 8-bit grey lines; other layers the segmentation's input colour space.
 * Returns the registration's status: -4 when the coder's set-up found the
 * layer unsuitable and so gave no callback.
 */
long JPM_Coder_Segmentation_New(JPM_Coder_S** coder, JPM_Segmentation_S* segmentation,
                                JPM_Layer_Props_S* layer, unsigned long mode, JPM_Memory_S* memory);

/* Replaces the coder's state, freeing the one held before; returns 0 or the
 * free's status. A null coder is ignored. */
long JPM_Coder_Set_Param(JPM_Coder_S* coder, JPM_Memory_S* memory, void* state);
/* The coder's state into *state (untouched for a null coder or output). */
long JPM_Coder_Get_Param(const JPM_Coder_S* coder, JPM_Memory_S* memory, void** state);

/*
 * Completes the codestream, frees the coder and clears *coder. Returns the
 * finish's status when it failed (the coder is freed all the same), else the
 * status of the frees; -31 (nothing freed) for an unknown coder id.
 */
long JPM_Coder_Delete(JPM_Coder_S** coder, JPM_Memory_S* memory);

/* ------------------------------------------------------------------------ */
/* The T.4/T.6 encoder under the fax coder, usable on its own. */

#define JPM_FAX_TYPE_T6 1    /* MMR */
#define JPM_FAX_TYPE_T4_2D 2 /* MR: EOL and tag bit before every row */
#define JPM_FAX_TYPE_T4_1D 3 /* MH: EOL before every row, rows padded to a byte */

/* Fills `row` with row `index` of the image: `width` pixels packed most
 * significant bit first, 1 = black. Returns 0, or a status that ends the coding. */
typedef long (*JPM_Fax_Callback_Input)(unsigned char* row, uint64_t index, uint64_t width,
                                       void* param);
/* Writes `length` bytes at absolute `offset`; returns 0 or a status that ends the coding. */
typedef long (*JPM_Fax_Callback_Write)(const unsigned char* bytes, uint64_t offset, uint64_t length,
                                       void* param);

typedef struct JPM_Fax_Params_S {
    uint64_t width;
    uint64_t height;
    uint64_t resolution;  /* vertical dpi: MR codes K = 2 rows a group up to 200, else 4 */
    uint64_t buffer_size; /* output buffer bytes; 0 means 1024 */
    long fax_type;        /* JPM_FAX_TYPE_* */
    JPM_Fax_Callback_Input input;
    void* input_param;
    JPM_Fax_Callback_Write write;
    void* write_param;
    JPM_Callback_Alloc alloc;
    void* alloc_param;
    JPM_Callback_Free free;
    void* free_param;
} JPM_Fax_Params_S;

/*
 * Codes the image row by row and flushes the bytes through the write
 * callback whenever the buffer fills, and once at the end. No RTC and no
 * EOFB are written; the last byte is padded with 0 bits. -7 a missing
 * callback; -2 height 0; -3 width 0; -6 fax type 4, -5 any other type outside
 * 1..3; -1 an allocation failed; else 0 or the first failing status of the
 * input or write callback. Every buffer is freed before it returns.
 */
long JPM_Fax_Encode_Image(const JPM_Fax_Params_S* params);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_CODERS_H */
