/*
 * MRC engine: recoding the images of an existing PDF document.
 *
 * What it does
 *   Every image XObject of a document is decoded (mrc/pdf_image_decode.h),
 *   coded again through the page pipeline (mrc/compress_props.h) as one layer
 *   or as mask, foreground and background layers, and the image object is
 *   replaced in place, or by the new images, when that pays off. A decision
 *   callback sees a description of each image (a PDF image handle) and may
 *   change the recoding properties before the image is coded; a progress
 *   callback follows the run.
 *
 * Recoding properties (of the property record handed in)
 *   8400 method of the current image: 10 layered, 20 single layer, 30 keep;
 *   8401 replacement rule: 10 only when smaller (Flate or LZW sources: by more
 *   than 20 percent, and such sources under 51201 bytes are kept), 20 always;
 *   8501-8503 coder and quality of a single 8-bit layer; 8003, 8004 the
 *   "Background" and "Text Color" groups of layered results.
 *
 * Untrusted input
 *   Image sizes, stream lengths and inflated data come from the file: the
 *   decoding layer checks them (pixel and inflate caps); an image it cannot
 *   decode, or one declared beyond the pixel cap (-9101), is kept, not an
 *   error; a lack of memory (-72) still ends the run.
 *
 * Memory and threading
 *   Everything comes from the memory context given and is released before a
 *   call returns. One thread at a time per document.
 *
 * Statuses (besides those of the layers called)
 *   -1 a bad PDF image handle; -2 a null result slot; -3 an unknown property
 *   id; -4 a value out of range; -5 a placement index beyond the arrays; -31
 *   a coder that is no image or mask coder; -72 memory; -307 layered
 *   recoding of an image that is not a page image without segmentation mode
 *   4; -310 a coded layer read back short.
 *
 * This header compiles as C and as C++.
 */
#ifndef PAPERON_MRC_RECODE_H
#define PAPERON_MRC_RECODE_H

#include "mrc/compress_props.h"
#include "mrc/mrc.h"
#include "mrc/pdf_document.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The engine PDF document handle (mrc/handles.h), declared at file scope: a
 * first mention inside a parameter list would declare a type of its own in C. */
struct JPM_Handle_PDF_Document_S;

#define JPM_ERROR_RECODE_NOT_PAGE_IMAGE (-307L) /* layered recoding refused for the image */
#define JPM_ERROR_RECODE_SHORT_LAYER (-310L)    /* a coded layer shorter than its box */
#define JPM_ERROR_PDF_IMAGE_BAD_HANDLE (-1L)    /* null PDF image handle or wrong tag */
#define JPM_ERROR_PDF_IMAGE_NULL_RESULT (-2L)   /* null result slot */
#define JPM_ERROR_PDF_IMAGE_INDEX (-5L)         /* placement index beyond the arrays */

/* Values of the recoding properties. */
#define JPM_RECODE_METHOD_LAYERED 10L
#define JPM_RECODE_METHOD_SINGLE 20L
#define JPM_RECODE_METHOD_KEEP 30L
#define JPM_RECODE_RULE_SMALLER 10L
#define JPM_RECODE_RULE_ALWAYS 20L

/* Property ids of a PDF image handle. */
#define JPM_PDF_IMAGE_PROP_PLACEMENTS 8600L  /* read only: number of placements */
#define JPM_PDF_IMAGE_PROP_COLOURSPACE 8601L /* engine colour space 20, 30, 40, 50, 70 */
#define JPM_PDF_IMAGE_PROP_BITS 8602L        /* bits per component 0..16 */
#define JPM_PDF_IMAGE_PROP_WIDTH 8603L       /* non-zero */
#define JPM_PDF_IMAGE_PROP_HEIGHT 8604L      /* non-zero */
#define JPM_PDF_IMAGE_PROP_CODER 8605L       /* coder of the final filter */
#define JPM_PDF_IMAGE_PROP_CODED_SIZE 8606L  /* stream length in bytes */
#define JPM_PDF_IMAGE_PROP_RATIO 8607L       /* read only: ceil(raw size / coded size) */
#define JPM_PDF_IMAGE_PROP_PAGE_IMAGE 8608L  /* 0 or 1: the image may be split into layers */
#define JPM_PDF_IMAGE_PROP_FIRST_PAGE 8704L  /* first page using the image (caller's word) */
/* Per placement (doubles): */
#define JPM_PDF_IMAGE_REF_RESOLUTION 8700L
#define JPM_PDF_IMAGE_REF_AREA 8701L
#define JPM_PDF_IMAGE_REF_HORIZONTAL_DENSITY 8702L
#define JPM_PDF_IMAGE_REF_VERTICAL_DENSITY 8703L

#define JPM_PDF_IMAGE_TAG 0x697367ULL

/* The description of one image handed to the decision callback. */
typedef struct JPM_Handle_PDF_Image_S JPM_Handle_PDF_Image_S;

/* -72 when memory is exhausted; a null memory context leaves *handle null
 * and returns 0. */
long JPM_Handle_PDF_Image_New(JPM_Handle_PDF_Image_S** handle, JPM_Memory_S* memory);
/* Frees the arrays and the handle; *handle becomes null. */
long JPM_Handle_PDF_Image_Delete(JPM_Handle_PDF_Image_S** handle, JPM_Memory_S* memory);
long JPM_Handle_PDF_Image_Set_Property(JPM_Handle_PDF_Image_S* handle, long id, uint64_t value);
/* -2 for a null result; 8607 is 0 while the coded size is 0. */
long JPM_PDF_Image_Get_Property(const JPM_Handle_PDF_Image_S* handle, long id, uint64_t* value);
/*
 * Stores one double of placement `index` (ids 8700-8703). At or beyond the
 * capacity the arrays grow (max(100, twice the capacity), doubled until the
 * index fits) when `memory` is given, else -5. The number of placements
 * becomes at least index + 1.
 */
long JPM_Handle_PDF_Image_Set_Reference_Property(JPM_Handle_PDF_Image_S* handle,
                                                 JPM_Memory_S* memory, long id, uint64_t index,
                                                 double value);
/* -2 null result, -5 index at or beyond the placements, -3 other ids; 0
 * without writing while no arrays exist. */
long JPM_PDF_Image_Get_Reference_Property(const JPM_Handle_PDF_Image_S* handle, long id,
                                          uint64_t index, double* value);
/*
 * One placement per box {x0, y0, x1, y1}: area (x1 - x0)(y1 - y0),
 * `resolution`, and the image's width and height over the box's (0 for an
 * empty side). A count of 0 or no boxes does nothing.
 */
long JPM_Handle_PDF_Image_Add_Layout_Areas(JPM_Handle_PDF_Image_S* handle, JPM_Memory_S* memory,
                                           uint64_t width, uint64_t height, const double* boxes,
                                           uint64_t count, double resolution);

/* Asked before each image with the owner's handle (an engine PDF document
 * handle) and the image's description; non-zero stops the run with it. */
typedef long (*JPM_PDF_Callback_Recode_Decision)(struct JPM_Handle_PDF_Document_S* handle,
                                                 JPM_Handle_PDF_Image_S* image, void* param);
/* After each image: the percentage done; non-zero stops the run with it. */
typedef long (*JPM_PDF_Callback_Recode_Progress)(void* param, double percent);

/* What happened to one image; told to an optional observer (the command
 * line prints it). `new_size` is the coded size of the new layers, 0 when
 * nothing was coded. */
#define JPM_RECODE_REPLACED 0L
#define JPM_RECODE_KEPT_UNDECODABLE 1L /* filters, colour space or depth not decodable */
#define JPM_RECODE_KEPT_TINY 2L        /* a stream of at most 99 bytes */
#define JPM_RECODE_KEPT_COLOUR_KEY 3L  /* a colour-key mask */
#define JPM_RECODE_KEPT_METHOD 4L      /* method 30 */
#define JPM_RECODE_KEPT_SMALL_FLATE 5L /* a Flate or LZW stream under 51201 bytes */
#define JPM_RECODE_KEPT_NO_GAIN 6L     /* the new layers would not be (enough) smaller */
typedef void (*JPM_PDF_Callback_Recode_Report)(uint64_t image_id, long outcome, uint64_t old_size,
                                               uint64_t new_size, uint64_t layers, void* param);

/*
 * Recodes every image of `pdf` under the recoding properties of `record`
 * (8400 and 8401 may change from image to image; 8401 returns to the value
 * it had at the start before each image). `handle` is passed to the
 * decision callback as it is. `conformance` is the document's PDF/A level
 * (0..8): PDF/A-1 forces JPX images to be recoded, and any level makes the
 * mask of layered results a stencil. A null document or record returns 0.
 * The first error stops the run; images already replaced stay replaced.
 */
long JPM_PDF_Handle_Recode_Images(PDF_Document_S* pdf, JPM_Memory_S* memory,
                                  JPM_Props_Compress_S* record,
                                  struct JPM_Handle_PDF_Document_S* handle, long conformance,
                                  JPM_PDF_Callback_Recode_Decision decision, void* decision_param,
                                  JPM_PDF_Callback_Recode_Progress progress, void* progress_param);

/* As JPM_PDF_Handle_Recode_Images, telling `report` the outcome of every
 * image. */
long JPM_PDF_Handle_Recode_Images_Reported(
    PDF_Document_S* pdf, JPM_Memory_S* memory, JPM_Props_Compress_S* record,
    struct JPM_Handle_PDF_Document_S* handle, long conformance,
    JPM_PDF_Callback_Recode_Decision decision, void* decision_param,
    JPM_PDF_Callback_Recode_Progress progress, void* progress_param,
    JPM_PDF_Callback_Recode_Report report, void* report_param);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_RECODE_H */
