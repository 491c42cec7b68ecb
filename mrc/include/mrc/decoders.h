/*
 * MRC engine: layer decoders.
 *
 * What it does
 *   Decodes the layer codestreams the coders (mrc/coders.h) write, and the
 *   image streams of PDF files, in two forms:
 *   - JPM_Decode reads a codestream held in a box (mrc/boxes.h) and writes it
 *     into decoded object images (mrc/object_image.h) at a window offset;
 *   - JPM_Decode_Buffer decodes a codestream held in memory and hands each
 *     decoded row to a line callback (the JPM_Callback_Line form of
 *     mrc/segmentation.h).
 *   Formats by coder id: 1, 2, 3 T.4 MH, T.4 MR and T.6 MMR; 6 baseline JPEG
 *   (libjpeg); 8 JBIG2 and 9 JPEG 2000 (the system's own codecs); 100 Flate
 *   (zlib) and 101 raw samples, both with TIFF and PNG predictors.
 *
 * Windows
 *   A codestream of width W and height H lands so that its pixel (x, y) is
 *   pixel (x - horizontal offset, y - vertical offset) of the target. The
 *   visible width is min(target width, W - horizontal offset) while the
 *   offset is below W, else 0; the visible height likewise. Every decoder
 *   into a target first fills the target outside the visible window with
 *   its base colour (JPM_Object_Image_Set_Base_Colour), so a decode that
 *   succeeds leaves every byte of the target written. The one exception is
 *   a JBIG2 object at a horizontal offset other than 0, which is not decoded
 *   at all (the target keeps its contents).
 *
 * Untrusted input
 *   Codestreams are untrusted. Sizes are computed in 64 bits and refused
 *   beyond JPM_DECODE_MAX_PIXELS; the bytes read into memory are capped by
 *   what the image can need; an inflated stream may not yield more than the
 *   image needs (or, for plain stream data, than the caller's cap). A
 *   damaged stream gives a status or a complete image, never a partly
 *   written one.
 *
 * Memory and threading
 *   Every call is self-contained: its buffers and codec handles come from the
 *   memory context and are released before it returns. libjpeg takes its
 *   working memory from the C runtime. The T.4/T.6 decoding tables are
 *   constant; any number of decodes may run on different threads, each with
 *   its own memory context.
 *
 * Status codes (besides those of mrc/mrc.h)
 *   -27 raw data shorter than the image; -31 a coder id or colour space the
 *   call cannot decode; -37 JPEG 2000 components of different sizes; -39 a
 *   raw colour space other than 10, 20, 30, 40; -52 a decoding failure of
 *   any kind (codec errors are not passed on), also an inflated stream
 *   longer than allowed; -72 memory; -99 a predictor with bitonal raw data;
 *   -106 a target missing or not allowed for the coder; -306 an unknown
 *   predictor; -500 data above 4 GiB. A line callback's non-zero status
 *   ends the decoding and is returned as it is.
 */
#ifndef PAPERON_MRC_DECODERS_H
#define PAPERON_MRC_DECODERS_H

#include "mrc/boxes.h"
#include "mrc/mrc.h"
#include "mrc/object_image.h"
#include "mrc/segmentation.h"

#ifdef __cplusplus
extern "C" {
#endif

#define JPM_ERROR_RAW_SHORT (-27L)       /* raw data shorter than height x row bytes */
#define JPM_ERROR_COMPONENT_SIZE (-37L)  /* JPEG 2000 components of different sizes */
#define JPM_ERROR_RAW_COLOURSPACE (-39L) /* raw colour space not 10, 20, 30 or 40 */
#define JPM_ERROR_BITONAL_PREDICTOR (-99L)
#define JPM_ERROR_TARGET (-106L)    /* a target missing or not allowed for the coder */
#define JPM_ERROR_PREDICTOR (-306L) /* a predictor other than 0, 1, 2, 10..15 */

/* The most pixels one decode produces (width x height of the codestream). */
#define JPM_DECODE_MAX_PIXELS 0x100000000ull
/* The most bytes plain Flate stream data (colour space 10) inflates to when
 * the caller gives no cap of its own. */
#define JPM_DECODE_FLATE_DEFAULT_CAP 0x10000000ull

/* ------------------------------------------------------------------------ */
/* Dispatch. */

/*
 * Decodes the codestream in `box` (width `width`, height `height` as the
 * object header says) into `image` and/or `mask` at the window offsets.
 * `polarity` is set when the codestream's colour specification is the
 * enumerated bi-level one; `colourspace` and `channels` describe the
 * codestream; `profile` is the restricted ICC profile of an ICC-based
 * codestream, or null. Targets by coder id: 1, 2, 3 and 8 need a mask and no
 * image (-106 otherwise); 6 and 9 need at least one target (-106); a JPEG
 * codestream is decoded into the image target only. Other ids: -31.
 */
long JPM_Decode(JPM_Object_Image_S* image, JPM_Object_Image_S* mask, JPM_Memory_S* memory,
                JPM_Read_Data_S* read_data, uint64_t width, uint64_t height,
                uint64_t horizontal_offset, uint64_t vertical_offset, int polarity,
                long colourspace, long channels, long coder, JPM_Box_S* box,
                const unsigned char* profile);

/*
 * Decodes `size` bytes at `data` and hands row after row to `callback` as
 * (row, 0, last component, row index, 0, pixel count, param). By coder id:
 * 1-3 T.4/T.6 (packed rows, 1 = black; `byte_align` and `end_of_line` as the
 * PDF CCITT parameters EncodedByteAlign and EndOfLine; height 0 for T.4
 * counts the rows), 6 JPEG, 8 JBIG2, 9 JPEG 2000, 100 Flate, 101 raw
 * (`predictor` as the PDF Predictor). For Flate data in colour space 10
 * (plain stream data, delivered in one call) `capacity` caps the inflated
 * size (0: JPM_DECODE_FLATE_DEFAULT_CAP); other coders do not read it. The
 * data is never written. Other ids: -31.
 */
long JPM_Decode_Buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                       uint64_t capacity, uint64_t width, uint64_t height, int byte_align,
                       int end_of_line, long predictor, long coder, long colourspace,
                       JPM_Callback_Line callback, void* param);

/* ------------------------------------------------------------------------ */
/* JPEG (libjpeg), Flate (zlib) and raw samples. */

/*
 * Decodes the JPEG codestream in `box` into `image` (0 without decoding when
 * there is no image, a mask is given, or the image is empty). `channels` must
 * equal the JPEG's output components (1 grey, 3 RGB) and the image must hold
 * as many samples per pixel (a colour image for 3 channels; never a bitonal
 * one): -52 otherwise, and for any libjpeg error or a codestream that ends
 * early. The decoded window is then converted in place to the image's colour
 * space (JPM_Misc_Convert; a grey codestream in a colour image is expanded).
 * `polarity` is not read.
 */
long JPM_Decode_jpg(JPM_Object_Image_S* image, JPM_Object_Image_S* mask, JPM_Memory_S* memory,
                    JPM_Read_Data_S* read_data, uint64_t horizontal_offset,
                    uint64_t vertical_offset, int polarity, long colourspace, long channels,
                    JPM_Box_S* box, const unsigned char* profile);

/* A JPEG in memory whose size must be `width` x `height` (-52 otherwise); 0
 * without decoding for width or height 0. `unused` is not read. */
long JPM_Decode_jpg_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                           uint64_t width, uint64_t height, long unused, JPM_Callback_Line callback,
                           void* param);

/*
 * Inflates zlib data once, streaming, and decodes the result as raw samples
 * (JPM_Decode_raw_buffer). The inflated size may not exceed what the image
 * needs: height x row bytes, one more byte a row for PNG predictors; for
 * colour space 10 it may not exceed `output_cap` (0: the default cap). More
 * output, damaged or cut data: -52. 0 without decoding when data, width or
 * callback is missing; -500 for data above 4 GiB.
 */
long JPM_Decode_flate_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                             uint64_t width, uint64_t height, long predictor, long colourspace,
                             JPM_Callback_Line callback, void* param, uint64_t output_cap);

/*
 * Raw samples, rows top first. Colour space 10: the whole data in one call
 * (data, 0, 0, 0, 0, size, param). 20: packed rows whose bits arrive
 * complemented (a stored 1 is delivered as 0); a predictor above 1 gives -99.
 * 30 grey, 40 sRGB. Others: -39. The data must hold every row (-27).
 * Predictors: 0, 1 none; 2 TIFF horizontal differencing (8-bit samples, per
 * component); 10-15 PNG, each row led by its filter-type byte (0 None, 1
 * Sub, 2 Up, 3 Average, 4 Paeth; other bytes leave the row as stored);
 * others -306. The data is never written. `memory` serves the row buffers.
 */
long JPM_Decode_raw_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                           uint64_t width, uint64_t height, long predictor, long colourspace,
                           JPM_Callback_Line callback, void* param);

/* ------------------------------------------------------------------------ */
/* JPEG 2000 and JBIG2 (the system's codecs, mrc -> jp2, jbig2). */

/*
 * Decodes the JPEG 2000 codestream (or JP2/JPX file) in `box`. With an image
 * target its components below the target's count go to the image; the mask
 * target receives the last component when both targets are given, else
 * component 0. A bitonal image gets 1 bits where the sample is 0; a bitonal
 * mask gets the sample's bit when `polarity` is set, else 1 where it is 0.
 * 0 without decoding when both targets are empty. -52 codec failures and
 * fewer components than `channels`; -37 components of different sizes; else
 * the colour conversion's status.
 */
long JPM_Decode_jp2(JPM_Object_Image_S* image, JPM_Object_Image_S* mask, JPM_Memory_S* memory,
                    JPM_Read_Data_S* read_data, uint64_t horizontal_offset,
                    uint64_t vertical_offset, int polarity, long colourspace, long channels,
                    JPM_Box_S* box, const unsigned char* profile);

/*
 * A JPEG 2000 codestream in memory of exactly `width` x `height` (-52
 * otherwise). `colourspace` 10 takes the file's colour space, 40 with an sYCC
 * file converts to sRGB, 20 gives packed rows (1 where the sample is 0).
 */
long JPM_Decode_jp2_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                           uint64_t width, uint64_t height, long colourspace,
                           JPM_Callback_Line callback, void* param);

/* What the PDF reader learns of a JPEG 2000 image stream. */
typedef struct JPM_Decode_Image_Stream_S {
    uint64_t width;
    uint64_t height;
    long bit_depth;   /* out: component 0's depth; 0 when the stream cannot be opened */
    long colourspace; /* in/out PDF colour-space code: 50 (none given) becomes 1 grey,
                         2 RGB, 12 Lab or 0 */
} JPM_Decode_Image_Stream_S;

/* Fills `record` from the codestream; returns 0 always. */
long JPM_Decode_jp2_Buffer_Get_Details(JPM_Memory_S* memory, const unsigned char* data,
                                       uint64_t size, JPM_Decode_Image_Stream_S* record);

/* Receives why a JPEG 2000 decode failed: the codec's text (what in the
 * codestream or its boxes is wrong), or the engine's when the codestream
 * does not fit the image; valid during the call only. */
typedef void (*JPM_Callback_Codec_Message)(const char* text, void* param);

/* JPM_Decode_jp2_buffer and JPM_Decode_jp2_Buffer_Get_Details with the
 * reason of a failure handed to `message` (null: none). */
long JPM_Decode_jp2_buffer_Heard(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                                 uint64_t width, uint64_t height, long colourspace,
                                 JPM_Callback_Line callback, void* param,
                                 JPM_Callback_Codec_Message message, void* message_param);
long JPM_Decode_jp2_Buffer_Get_Details_Heard(JPM_Memory_S* memory, const unsigned char* data,
                                             uint64_t size, JPM_Decode_Image_Stream_S* record,
                                             JPM_Callback_Codec_Message message,
                                             void* message_param);

/*
 * Decodes the JBIG2 page in `box` into `mask`, whose size must equal the
 * page's (-52), as must every region be supported (-52). 0 without decoding
 * for a null mask or a horizontal offset other than 0. A grey mask gets
 * 0x00/0xFF per pixel (black is 0x00 with `polarity`, 0xFF without); a
 * bitonal mask the packed rows, complemented with `polarity`.
 */
long JPM_Decode_jb2(JPM_Object_Image_S* mask, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                    uint64_t horizontal_offset, uint64_t vertical_offset, int polarity,
                    JPM_Box_S* box);

/* A JBIG2 file or embedded stream in memory; packed rows, 1 = black.
 * `colourspace` must be 20 (-31). */
long JPM_Decode_jb2_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                           uint64_t width, uint64_t height, long colourspace,
                           JPM_Callback_Line callback, void* param);

/* JPM_Decode_jb2_buffer with the reason of a failure handed to `message`
 * (null: none), once: the codec's last error report, its pieces joined, or
 * the engine's when the page does not fit the image. */
long JPM_Decode_jb2_buffer_Heard(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                                 uint64_t width, uint64_t height, long colourspace,
                                 JPM_Callback_Line callback, void* param,
                                 JPM_Callback_Codec_Message message, void* message_param);

/* ------------------------------------------------------------------------ */
/* T.4/T.6 (fax). */

#ifndef JPM_FAX_TYPE_T6
#define JPM_FAX_TYPE_T6 1    /* MMR */
#define JPM_FAX_TYPE_T4_2D 2 /* MR */
#define JPM_FAX_TYPE_T4_1D 3 /* MH */
#endif

/* The widest fax row the decoder accepts. */
#define JPM_FAX_MAX_WIDTH 268435450ull

/*
 * Receives one decoded row as run lengths: even positions white, odd black,
 * summing to the width, followed by a 0 (a row that starts black begins with
 * a white run of 0). The list is valid only during the call. Returns 0, or a
 * status that ends the decoding and is returned.
 */
typedef long (*JPM_Fax_Callback_Row)(const uint32_t* runs, uint64_t row, void* param);

typedef struct JPM_Fax_Decode_Params_S {
    uint64_t size;             /* data bytes */
    const unsigned char* data; /* every byte bit-reversed (read least significant bit first) */
    uint64_t width;            /* 0 means 1728 */
    uint64_t height;           /* 0: count the rows of T.4 data by their EOL codes */
    long fax_type;             /* JPM_FAX_TYPE_* */
    int byte_align;            /* rows start on byte boundaries */
    int end_of_line;           /* rows are preceded by EOL codes */
    JPM_Fax_Callback_Row row;
    void* row_param;
    JPM_Callback_Alloc alloc;
    void* alloc_param;
    JPM_Callback_Free free;
    void* free_param;
} JPM_Fax_Decode_Params_S;

/*
 * Decodes the rows of `params` and hands each to the row callback. Bytes past
 * `size` read as zeros; nothing beyond it is read. Damaged T.4 rows are
 * resynchronised at the next EOL (or cut short), and when the data or a T.6
 * stream ends early the remaining rows up to the height arrive white. -4 data
 * size 0; -2 T.6 without height, or T.4 without EOL rows; -7 a missing
 * callback; -1 the run lists cannot be allocated or the width exceeds
 * JPM_FAX_MAX_WIDTH; -5 a fax type outside 1..3; else 0 or the first
 * non-zero status of the row callback.
 */
long JPM_Fax_Decode_Image(const JPM_Fax_Decode_Params_S* params);

/*
 * Decodes the T.4/T.6 codestream in `box` (coder id 1..3, else -31) of width
 * x height into `mask`. With `polarity` set the decoded black runs are
 * painted (0 in a grey mask, 0 bits in a bitonal one) on a 255 / 1-bit
 * ground, without it the decoded white runs. -72 memory; read failures of
 * the box are returned; any decoder failure is -52.
 */
long JPM_Decode_fax(JPM_Object_Image_S* mask, JPM_Memory_S* memory, JPM_Read_Data_S* read_data,
                    uint64_t width, uint64_t height, uint64_t horizontal_offset,
                    uint64_t vertical_offset, int polarity, long coder, JPM_Box_S* box);

/*
 * T.4/T.6 data in memory; colour space must be 20 and the coder 1..3 (-31).
 * Rows arrive packed (1 = black, a partial last byte padded with 1 bits) as
 * (row, 0, 0, row index, 0, width, param). 0 for null data; -72 memory; -52
 * decoder failures; else the callback's status. `capacity` is not read: the
 * data is copied, never written.
 */
long JPM_Decode_fax_buffer(JPM_Memory_S* memory, const unsigned char* data, uint64_t size,
                           uint64_t capacity, uint64_t width, uint64_t height, int byte_align,
                           int end_of_line, long coder, long colourspace,
                           JPM_Callback_Line callback, void* param);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_DECODERS_H */
