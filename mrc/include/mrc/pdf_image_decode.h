/*
 * MRC engine: decoding the image XObjects of a PDF document.
 *
 * What it does
 *   Reads an image XObject through the PDF library's image queries (its
 *   description, filters, stream, Decode array, Indexed palette and ICC
 *   profile) and decodes it with the layer decoders (mrc/decoders.h) into one
 *   buffer of rows: grey or RGB with 8 bits per sample, or packed bitonal
 *   rows. Also lists the images a page paints with their matrices, and reads
 *   a page's size for rendering. Page rendering (mrc/pdf_render.h) and image
 *   recoding use these functions.
 *
 * Decodable images
 *   Filter chains: every stage but the last none or FlateDecode without
 *   predictor; the last none, FlateDecode (predictors 1, 2, 10..15),
 *   CCITTFaxDecode, JBIG2Decode (with its globals), DCTDecode or JPXDecode;
 *   else -324 (also for an empty stream). 8 bits: DeviceGray, CalGray,
 *   DeviceRGB, CalRGB, ICCBased over a grey or RGB profile, Indexed over
 *   those; 1 bit: DeviceGray, an image mask (no colour space), Indexed;
 *   everything else -322. A 1-bit FlateDecode image with a predictor: -99.
 *
 * Bitonal rows
 *   Rows of engine colour space 20 are the decoders' packed rows: a set bit
 *   is the PDF sample 0, except after CCITTFaxDecode with BlackIs1 true,
 *   where it is the sample 1. The Decode values handed out by
 *   JPM_PDF_Handle_Decode_Image already account for that (their first pair
 *   is swapped where a set bit is the sample 0), so a set bit maps to
 *   decode[1] and a clear bit to decode[0].
 *
 * Untrusted input
 *   Width x height x components is a checked 64-bit product, refused above
 *   JPM_PDF_IMAGE_MAX_PIXELS pixels with JPM_ERROR_IMAGE_TOO_LARGE (-9101,
 *   told to the document's listener; -72 for a buffer that cannot be held);
 *   Flate stages never inflate beyond what the image needs (and ICC
 *   profiles and JBIG2 globals beyond JPM_PDF_IMAGE_MAX_SIDE_DATA bytes);
 *   palette indices above the highest index give -13.
 *
 * Memory and threading
 *   Buffers come from the memory context; pixels handed out belong to the
 *   caller (JPM_Memory_Free). One thread at a time per document.
 *
 * Statuses: library statuses are translated (JPM_PDF_Handle_Translate_Error);
 * decoder statuses pass unchanged.
 */
#ifndef PAPERON_MRC_PDF_IMAGE_DECODE_H
#define PAPERON_MRC_PDF_IMAGE_DECODE_H

#include "mrc/mrc.h"
#include "pdf/pdf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_ERROR_IMAGE_PALETTE (-13L)       /* palette index above the highest index */
#define JPM_ERROR_IMAGE_NOT_DECODABLE (-99L) /* a 1-bit Flate image with a predictor */
#define JPM_ERROR_IMAGE_COLOURSPACE (-322L)  /* colour space or depth not decodable */
#define JPM_ERROR_IMAGE_FILTERS (-324L)      /* filter chain not decodable, or empty stream */

/* The most pixels (width x height) one decoded image may have. */
#define JPM_PDF_IMAGE_MAX_PIXELS 0x10000000ull
/* The most bytes an ICC profile or a JBIG2 globals stream inflates to. */
#define JPM_PDF_IMAGE_MAX_SIDE_DATA 0x4000000ull

/* PDF colour-space codes beyond those pdf/pdf.h names. */
#define JPM_PDF_COLORSPACE_LAB 12u
#define JPM_PDF_COLORSPACE_INDEXED 20u

/* One image of a document: its object ID, description and stream record
 * (the image entry of the recoding). */
typedef struct JPM_PDF_Image_Entry_S {
    uint64_t imageId;
    PDF_Image_Properties_S properties;
    PDF_Stream_Properties_S stream;
} JPM_PDF_Image_Entry_S;

/* What the filter and colour check learns of an image. */
typedef struct JPM_PDF_Image_Decode_Info_S {
    long coder;       /* engine coder of the final filter (JPM_Coder_Type; 101 without filter) */
    long colourspace; /* engine colour space of the decoded rows: 20, 30 or 40 */
    long components;  /* 1 or 3 */
    long bits;        /* 1 or 8 */
    uint64_t width;   /* of the decoded image (a JPX codestream's own size) */
    uint64_t height;
    PDF_Filter_S finalFilter;        /* filter 1 (none) without filters */
    unsigned char indexed;           /* an Indexed image (decoded through its palette) */
    unsigned char iccBased;          /* an ICCBased image (or an Indexed one over ICCBased) */
    unsigned char restrictedProfile; /* its profile is restricted (JPM_ICC_Check) */
} JPM_PDF_Image_Decode_Info_S;

/*
 * Page size for rendering: *resolution = 72 / user unit (user-space units
 * per inch), *width and *height in inches, *right and *top the upper-right
 * corner of the page area in inches. A null document gives resolution 72
 * and 0; null outputs are skipped.
 */
long JPM_PDF_Handle_Get_Page_Dimension(PDF_Document_S* document, uint64_t page, double* resolution,
                                       double* width, double* height, double* right, double* top);

/*
 * Every image paint of the page in painting order (through forms too), the
 * painted image's entry and, for an image with a mask object, the mask's
 * entry (zeroed otherwise). Three arrays of *count records from the memory
 * context, each null when the page paints nothing; the caller frees them.
 * -72 memory.
 */
long JPM_PDF_Handle_Page_Get_ImageLayouts(PDF_Document_S* document, JPM_Memory_S* memory,
                                          uint64_t page, uint64_t* count,
                                          PDF_Page_Painted_Image_S** painted,
                                          JPM_PDF_Image_Entry_S** images,
                                          JPM_PDF_Image_Entry_S** masks);

/*
 * For an ICCBased image (else -13): the profile's base, 1 DeviceGray for a
 * 'GRAY' profile, 2 DeviceRGB for 'RGB ', else 13; and whether it is a
 * restricted profile.
 */
long JPM_PDF_Handle_Get_Image_ICC_Props(PDF_Document_S* document, JPM_Memory_S* memory,
                                        const JPM_PDF_Image_Entry_S* image, long* base,
                                        int* restricted);

/*
 * The decoded ICC profile (Flate stages removed) of the stream `icc_id`, in
 * a buffer from the memory context that the caller frees. -324 other
 * filters.
 */
long JPM_PDF_Handle_Object_Get_Profile(PDF_Document_S* document, JPM_Memory_S* memory,
                                       uint64_t icc_id, unsigned char** data, uint64_t* length);

/* Checks the image's filters and colour space (statuses above) and fills
 * `info`. */
long JPM_PDF_Handle_Decode_Image_Check(PDF_Document_S* document, JPM_Memory_S* memory,
                                       const JPM_PDF_Image_Entry_S* image,
                                       JPM_PDF_Image_Decode_Info_S* info);

/*
 * Decodes the image into *pixels (rows top first, width x components bytes,
 * or (width + 7) / 8 for colour space 20) with its engine colour space in
 * *colourspace. `mode` is the ICC mode: 0 refuses ICCBased images (-322), 1
 * decodes them without conversion, 2 converts a restricted profile to grey
 * or sRGB. `decode` receives `decode_length` Decode values ((0, 1) pairs
 * where the image gives none; for ICCBased images always (0, 1) pairs),
 * adjusted for bitonal rows as told above. `info` (may be null) receives
 * the check's findings.
 */
long JPM_PDF_Handle_Decode_Image(PDF_Document_S* document, JPM_Memory_S* memory,
                                 const JPM_PDF_Image_Entry_S* image, long mode,
                                 unsigned char** pixels, long* colourspace, double* decode,
                                 uint64_t decode_length, JPM_PDF_Image_Decode_Info_S* info);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_PDF_IMAGE_DECODE_H */
