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
 *   when it is ended. One exception: the PDF export (JB2_EXPORT_PDF_FILE)
 *   puts its object texts and its cross-reference table together in
 *   temporary strings from the C++ library's heap, freed before it returns.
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

/*
 * Status codes: every value a public function returns is listed here, with two
 * exceptions that belong to the caller: JB2_Document_Decompress_Page passes on a
 * non-zero return of the output callback, and a function that releases a handle
 * passes on a non-zero return of the free callback.
 */
#define JB2_OK 0L
#define JB2_ERROR_BAD_HANDLE (-1L)         /* null or foreign handle, or null handle out-pointer */
#define JB2_ERROR_NULL_ALLOC (-2L)         /* start function without an alloc callback */
#define JB2_ERROR_NULL_FREE (-3L)          /* start function without a free callback */
#define JB2_ERROR_NULL_READ (-4L)          /* JB2_Document_Start without a read callback */
#define JB2_ERROR_OUT_OF_MEMORY (-5L)      /* alloc callback failed, or memory ran out inside */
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
 * Compression property keys (JB2_Compress_Set_Property and
 * JB2_Compress_Get_Property) and their values.
 */
#define JB2_PROP_COMPRESS_WIDTH 11UL            /* page width in pixels; must be set */
#define JB2_PROP_COMPRESS_HEIGHT 12UL           /* page height in rows; must be set */
#define JB2_PROP_COMPRESS_X_RESOLUTION 13UL     /* pixels per metre */
#define JB2_PROP_COMPRESS_Y_RESOLUTION 14UL     /* pixels per metre */
#define JB2_PROP_COMPRESS_BITMAP_CODER 30UL     /* JB2_BITMAP_CODER_* */
#define JB2_PROP_COMPRESS_GENERIC_TEMPLATE 40UL /* 0 to 3 */
#define JB2_PROP_COMPRESS_TEXT_TEMPLATE 41UL    /* 0 to 3 */
#define JB2_PROP_COMPRESS_SYMBOL_MATCHING 50UL  /* JB2_SYMBOL_MATCHING_* */
#define JB2_PROP_COMPRESS_MATCH_QUALITY 51UL    /* 0 to 10 */
#define JB2_PROP_COMPRESS_ENCODING_MODE 60UL    /* JB2_ENCODING_* */

#define JB2_BITMAP_CODER_MMR 10UL
#define JB2_BITMAP_CODER_ARITHMETIC 20UL
#define JB2_SYMBOL_MATCHING_NONE 0UL
#define JB2_SYMBOL_MATCHING_CLASS_BASED 1UL
#define JB2_SYMBOL_MATCHING_SEQUENTIAL 2UL
#define JB2_ENCODING_LOSSLESS 0UL
#define JB2_ENCODING_LOSSY 1UL

/*
 * Document property keys (JB2_Document_Get_Property; the last two also
 * JB2_Document_Set_Property) and the tolerance bits.
 */
#define JB2_PROP_DOCUMENT_PAGE_COUNT 10UL
#define JB2_PROP_DOCUMENT_PAGE_WIDTH 11UL            /* of the current page */
#define JB2_PROP_DOCUMENT_PAGE_HEIGHT 12UL           /* of the current page */
#define JB2_PROP_DOCUMENT_PAGE_X_RESOLUTION 13UL     /* of the current page, pixels per metre */
#define JB2_PROP_DOCUMENT_PAGE_Y_RESOLUTION 14UL     /* of the current page, pixels per metre */
#define JB2_PROP_DOCUMENT_ALL_REGIONS_SUPPORTED 70UL /* 1 when the decoder renders every region */
#define JB2_PROP_DOCUMENT_TEXT_REGION_SETTING 80UL   /* 1: text IAID contexts start at 0x8000 */
#define JB2_PROP_DOCUMENT_TOLERANCE 81UL             /* JB2_TOLERATE_* bits */

#define JB2_TOLERATE_END_OF_FILE 0x01UL /* also arithmetic data without its end marker */
#define JB2_TOLERATE_UNKNOWN_SEGMENTS 0x02UL
#define JB2_TOLERATE_MISSING_REFERENCES 0x04UL
#define JB2_TOLERATE_SYMBOL_FAILURES 0x08UL
#define JB2_TOLERATE_SEGMENT_FAILURES 0x10UL

/* Export formats (JB2_Document_Export_Document and JB2_Document_Export_Page). */
#define JB2_EXPORT_JBIG2_FILE 10UL
#define JB2_EXPORT_PDF_FILE 20UL
#define JB2_EXPORT_STREAM_FOR_PDF 100UL /* one page, no global segments but the end of file */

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
 * Keys are the JB2_PROP_COMPRESS_* values above. Defaults: width and height 0
 * (must be set), resolutions 0, arithmetic bitmap coder, both templates 0,
 * class-based symbol matching, match quality 5, lossless encoding.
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
 * callback, or the result of a compression. Keys: JB2_PROP_DOCUMENT_*, all
 * readable; the text region setting and the tolerance bits (default
 * JB2_TOLERATE_END_OF_FILE) can also be set. Export formats: JB2_EXPORT_*.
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
 * the call with that value. Tolerance bits (JB2_TOLERATE_*): 0x01 an end-of-file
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

/*
 * The largest page the decoder holds. A page is held whole, (width + 7) / 8
 * bytes a row, so a row of one pixel costs a byte. JB2_Document_Decompress_Page
 * refuses a page wider than JB2_MAX_PAGE_WIDTH pixels or taking more than
 * JB2_MAX_PAGE_BYTES with -19 and a text, before anything is allocated for it.
 * JB2_Document_Check_Page_Size applies the same test to width x height without
 * a handle: 0 when such a page is decoded, -19 when it is refused (also for a
 * width or height of 0). Callers that hold or write a page use it to stay
 * within what the decoder takes.
 */
#define JB2_MAX_PAGE_WIDTH 0x100000UL
#define JB2_MAX_PAGE_BYTES 0x20000000UL
long JB2_Document_Check_Page_Size(unsigned long width, unsigned long height);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_JBIG2_JBIG2_H */
