/*
 * JBIG2 codec: codes bitonal pages as JBIG2 and decodes JBIG2 data again.
 *
 * What it does
 *   The codec reads JBIG2 files and the embedded segment streams of PDF
 *   images, decodes their pages into packed rows, and codes bitonal pages
 *   (one row at a time) into JBIG2 segments. It uses only the C++ standard
 *   library internally and exposes plain C functions over opaque handles.
 *
 * Memory
 *   Every byte the codec holds is obtained through the caller's alloc
 *   callback and returned through the caller's free callback; there is no
 *   default allocator. The free callback receives exactly the pointer its
 *   alloc returned. A handle owns everything it allocated and releases it
 *   when it is ended.
 *
 * Threading
 *   The codec starts no threads and keeps no global mutable state. A handle
 *   is used by one thread at a time; separate handles share nothing.
 *
 * Status codes
 *   Every function returns a `long`: 0 on success, a negative JB2_ERROR_*
 *   value on failure. Texts that explain a failure go to the optional
 *   message callback (levels below); a failure is reported by its status
 *   whether or not a message callback exists.
 *
 * Messages
 *   The message callback receives texts of at most 67 characters; a longer
 *   text arrives in pieces cut at blanks. A message, or a group of messages
 *   that belong together, is followed by one empty text at the same level,
 *   which marks the end of the report.
 */
#ifndef PAPERON_JBIG2_JBIG2_H
#define PAPERON_JBIG2_JBIG2_H

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
#define JB2_OK 0L
#define JB2_ERROR_BAD_HANDLE (-1L)         /* null or foreign handle */
#define JB2_ERROR_OUT_OF_MEMORY (-5L)      /* alloc callback failed */
#define JB2_ERROR_RELEASE (-6L)            /* release failed or nothing to release */
#define JB2_ERROR_NULL_POINTER (-7L)       /* null pointer argument */
#define JB2_ERROR_UNKNOWN_PROPERTY (-8L)   /* unknown property key */
#define JB2_ERROR_VALUE_REFUSED (-11L)     /* property value refused */
#define JB2_ERROR_SHORT_WRITE (-12L)       /* fewer bytes written than asked */
#define JB2_ERROR_SHORT_READ (-13L)        /* fewer bytes read than asked, or the source ended */
#define JB2_ERROR_INVALID_HEADER (-14L)    /* invalid segment or file header */
#define JB2_ERROR_INDEX_RANGE (-16L)       /* page or slot index out of range */
#define JB2_ERROR_READ_ONLY_STORE (-17L)   /* write into a read-through store */
#define JB2_ERROR_EXPORT_FORMAT (-18L)     /* invalid export format */
#define JB2_ERROR_INVALID_DATA (-19L)      /* invalid or inconsistent data */
#define JB2_ERROR_FROZEN (-20L)            /* properties frozen after compression started */
#define JB2_ERROR_NOT_FINISHED (-21L)      /* compression not finished */
#define JB2_ERROR_NOT_SUPPORTED (-22L)     /* feature not supported */
#define JB2_ERROR_HUFFMAN_TABLE (-24L)     /* invalid Huffman table */
#define JB2_ERROR_INVALID_ARGUMENT (-500L) /* invalid argument or internal inconsistency */

/* Message levels. */
#define JB2_MESSAGE_INFORMATION 1L
#define JB2_MESSAGE_WARNING 11L
#define JB2_MESSAGE_ERROR 91L

/*
 * Callbacks. Each is a (function, user word) pair: the codec hands the user
 * word back unchanged on every call.
 */

/* Returns a block of at least `size` bytes, or null when none is left. */
typedef void* (*JB2_Callback_Alloc)(unsigned long size, void* param);

/* Releases a block returned by the alloc callback; returns 0 on success. */
typedef long (*JB2_Callback_Free)(void* pointer, void* param);

/*
 * Reads up to `size` bytes at the absolute `offset` of the source into
 * `buffer`; returns the number of bytes read (0 at the end of the source).
 * The buffer is valid only during the call.
 */
typedef unsigned long (*JB2_Callback_Read)(unsigned char* buffer, unsigned long offset,
                                           unsigned long size, void* param);

/*
 * Writes `size` bytes from `buffer` at the absolute `offset` of the output;
 * returns the number of bytes written. The buffer is valid only during the call.
 */
typedef unsigned long (*JB2_Callback_Write)(const unsigned char* buffer, unsigned long offset,
                                            unsigned long size, void* param);

/*
 * Receives one text (NUL-terminated, at most 67 characters, empty at the end
 * of a report) with its level (JB2_MESSAGE_*). The text is valid only during
 * the call. The callback must not call back into the codec.
 */
typedef void (*JB2_Callback_Message)(const char* text, long level, void* param);

/*
 * Receives one decoded row: packed, most significant bit first, 1 = black,
 * `width` pixels; `row_index` counts from 0 within the requested rectangle;
 * `bits_per_pixel` is always 1. Returns 0 to go on; any other value ends the
 * decoding with that value as its status.
 */
typedef long (*JB2_Callback_Output)(const unsigned char* row, unsigned long row_index,
                                    unsigned long width, unsigned long bits_per_pixel, void* param);

/* Opaque handles. */
typedef struct JB2_Handle_Compress_S* JB2_Handle_Compress;
typedef struct JB2_Handle_Document_S* JB2_Handle_Document;

/*
 * Compression: one bitonal page becomes one JBIG2 document.
 *
 * Calling order: JB2_Compress_Start; JB2_Compress_Set_Property (keys 11 and
 * 12 at least); JB2_Compress_Line once per row, top row first; then
 * JB2_Compress_End with a document out-pointer, JB2_Document_Export_Document
 * and JB2_Document_End. The first row freezes the properties (-20 for any
 * later change, even to the same value) and is refused with -11 when width or
 * height is 0, or when lossy coding is asked for without symbol matching.
 *
 * Keys (default): 11 width, 12 height (0: must be set); 13, 14 x and y
 * resolution in pixels per metre (0); 30 bitmap coder, 10 MMR or 20
 * arithmetic (20); 40 generic template 0-3 (0); 41 text template 0-3 (0);
 * 50 symbol matching, 0 none, 1 class-based, 2 sequential (1); 51 match
 * quality 0-10 (5); 60 encoding mode, 0 lossless, 1 lossy (0).
 * Symbol matching is not available yet: with key 50 at 1 or 2 the last row
 * fails with -22; the engine sets it to 0.
 */
long JB2_Compress_Start(JB2_Handle_Compress* handle, JB2_Callback_Alloc alloc, void* alloc_param,
                        JB2_Callback_Free free, void* free_param, JB2_Callback_Message message,
                        void* message_param);
long JB2_Compress_Set_Property(JB2_Handle_Compress handle, unsigned long key, unsigned long value);
long JB2_Compress_Get_Property(JB2_Handle_Compress handle, unsigned long key, unsigned long* value);
/* One packed row of (width + 7) / 8 bytes, most significant bit first, 1 = black. */
long JB2_Compress_Line(JB2_Handle_Compress handle, const unsigned char* row);
/*
 * Releases the handle and clears *handle, also on failure. With a document
 * out-pointer the coded page first becomes a document (-21 while rows are
 * missing); the caller ends that document with JB2_Document_End.
 */
long JB2_Compress_End(JB2_Handle_Compress* handle, JB2_Handle_Document* document);

/*
 * Documents: a JBIG2 file or embedded segment stream read through the read
 * callback, or the result of a compression. Keys: 10 page count, 11 width,
 * 12 height, 13 and 14 resolutions of the current page, 70 (1 when every
 * region is supported by the decoder) read-only; 80 text region setting and
 * 81 tolerance bits (default 1) read and write. Export formats: 10 JBIG2
 * file, 20 PDF file, 100 segment stream of a PDF image (one page, no global
 * segments other than the end of file).
 */
long JB2_Document_Start(JB2_Handle_Document* handle, JB2_Callback_Alloc alloc, void* alloc_param,
                        JB2_Callback_Free free, void* free_param, JB2_Callback_Read read,
                        void* read_param, JB2_Callback_Message message, void* message_param);
long JB2_Document_End(JB2_Handle_Document* handle);
long JB2_Document_Set_Page(JB2_Handle_Document handle, unsigned long page);
long JB2_Document_Get_Property(JB2_Handle_Document handle, unsigned long key, unsigned long* value);
long JB2_Document_Set_Property(JB2_Handle_Document handle, unsigned long key, unsigned long value);
long JB2_Document_Export_Document(JB2_Handle_Document handle, JB2_Callback_Write write, void* param,
                                  unsigned long format);
long JB2_Document_Export_Page(JB2_Handle_Document handle, unsigned long page,
                              JB2_Callback_Write write, void* param, unsigned long format);
/*
 * Decodes the current page and hands the rectangle x0 <= x < x1, y0 <= y < y1
 * (all four 0: the whole page) to `output`, one row per call, top row first.
 * The page is decoded once per page selection; later calls for the same page
 * only deliver rows. scale_up and scale_down must be equal and non-zero (-22
 * otherwise); the output is always at 1:1. A null output gives -7; a
 * rectangle outside the page gives -22; a non-zero return of `output` ends
 * the call with that value. Tolerance bits (key 81): 0x01 an end-of-file
 * segment inside the page and arithmetic data without its end marker are
 * warnings; 0x02 unknown segment types and regions the decoder does not
 * render are skipped; 0x04 missing referred-to segments and symbol
 * dictionaries that fail are warnings; 0x08 text symbols that fail are
 * skipped; 0x10 a segment that fails is skipped with a warning.
 */
long JB2_Document_Decompress_Page(JB2_Handle_Document handle, unsigned long scale_up,
                                  unsigned long scale_down, JB2_Callback_Output output, void* param,
                                  unsigned long x0, unsigned long x1, unsigned long y0,
                                  unsigned long y1);
/* Inserts the source's page before page `destination` (page count: append). */
long JB2_Document_Insert_Page(JB2_Handle_Document handle, unsigned long destination,
                              JB2_Handle_Document source, unsigned long source_page);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_JBIG2_JBIG2_H */
