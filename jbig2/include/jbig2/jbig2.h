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

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_JBIG2_JBIG2_H */
