/*
 * MRC engine: the mixed-raster-content engine under the compact-PDF route.
 *
 * What it does
 *   The engine splits a page image, line by line, into a bitonal mask, a
 *   reduced foreground layer and a reduced background layer, codes each layer,
 *   decodes layers again, scales and places decoded images and converts
 *   colours. This header holds the engine's runtime (memory context, strings,
 *   data sources and sinks, locations, URLs and data references), restricted
 *   ICC profiles and the pixel, colour and id conversions. Every further layer
 *   (scaler, placement, segmentation, coders, decoders) declares its functions
 *   in its own header `mrc/<layer>.h`, which includes this one.
 *
 * Memory
 *   Every engine object allocates through the memory context (JPM_Memory_S)
 *   it is given: the context wraps the caller's alloc and free callbacks and
 *   is reference counted, so several handles can share it. The free callback
 *   receives exactly the pointer its alloc returned. The context record itself
 *   is allocated and released through its own callbacks. The caller owns the
 *   handles it creates and ends them with their delete functions; a container
 *   owns what it holds (a data reference table its references, a reference
 *   its URL, a URL its string). Read and write wrappers are reference counted
 *   like the context; they never own or release the caller's callback param.
 *   Outside the memory context, the process heap (malloc and operator new)
 *   serves, from their start to their end:
 *   - the restricted ICC transforms' tables and row buffers, from their Init
 *     to their Finish call;
 *   - libjpeg's own working memory while a JPEG layer coder or decoder lives
 *     (the decoder's capped at 512 MB);
 *   - the PDF library's lookup caches over a PDF document's pages and the
 *     objects of a document made in memory, while the document lives
 *     (pdf/README.md says what that library takes);
 *   and, within one call and released before it returns, zlib's state while
 *   the Flate coder compresses a layer, the lists and image data of a page
 *   copied from one PDF document into another, and the catalog's language
 *   text being set.
 *
 * Threading
 *   The engine starts no threads and keeps no mutable global state. A memory
 *   context, a wrapper and everything reached from them are used by one
 *   thread at a time; reference counts are plain integers. Callbacks are
 *   called on the caller's thread.
 *
 * Conventions
 *   Every function returns a `long` status unless stated otherwise: 0 on
 *   success, negative on failure. Results come back through out-parameters
 *   placed first. A function given a null out-parameter does nothing and
 *   returns 0; a function given a null object returns 0 (getters return 0,
 *   null or the stated default). Delete functions take the address of the
 *   caller's pointer, release the object and set the pointer to null.
 *   Sizes, counts and offsets are unsigned 64-bit.
 *
 * Status codes
 *   The JPM_ERROR_* values below. Callback failures are not interpreted: a
 *   transfer returns the callback's byte count, a release returns the free
 *   callback's status, and a non-zero release status stops a delete chain at
 *   once (the remaining members are then not released).
 */
#ifndef PAPERON_MRC_MRC_H
#define PAPERON_MRC_MRC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
#define JPM_OK 0L
#define JPM_ERROR_ICC_UNUSABLE (-1L)       /* ICC profile cannot be prepared, or a row mismatch */
#define JPM_ERROR_ICC_PROFILE (-18L)       /* malformed or unsupported ICC profile */
#define JPM_ERROR_CODER (-31L)             /* coder id not usable */
#define JPM_ERROR_SEGMENTATION (-50L)      /* segmentation set-up or property error */
#define JPM_ERROR_CODING (-51L)            /* coding failure */
#define JPM_ERROR_DECODING (-52L)          /* decoding failure */
#define JPM_ERROR_SHORT_READ (-70L)        /* fewer bytes read than needed */
#define JPM_ERROR_SHORT_WRITE (-71L)       /* fewer bytes written than given */
#define JPM_ERROR_OUT_OF_MEMORY (-72L)     /* an allocation through the memory context failed */
#define JPM_ERROR_FREE_NULL (-73L)         /* the default free callback received null */
#define JPM_ERROR_BOX_TYPE (-91L)          /* box type not in the type tables */
#define JPM_ERROR_INVALID_ARGUMENT (-500L) /* invalid argument or state */
#define JPM_ERROR_NO_TABLE (-3000L)        /* data reference without a table */
/* Limits a file's numbers reach, not a lack of memory: a caller that goes on
 * after an image it cannot decode may go on after these as well. */
/* an image declared larger than JPM_PDF_IMAGE_MAX_PIXELS (mrc/pdf_image_decode.h) */
#define JPM_ERROR_IMAGE_TOO_LARGE (-9101L)
/* placement corners, region or source sides beyond what the placement's
 * 64-bit positions hold (mrc/place.h) */
#define JPM_ERROR_PLACEMENT_RANGE (-9102L)

/* ------------------------------------------------------------------------ */
/* Callbacks. Each is a (function, user word) pair: the engine hands the user
 * word back unchanged on every call. */

/* Returns a block of at least `size` bytes (contents undefined), or null. */
typedef void* (*JPM_Callback_Alloc)(size_t size, void* param);

/* Releases a block the alloc callback returned; returns 0 on success. */
typedef long (*JPM_Callback_Free)(void* pointer, void* param);

/*
 * Reads up to `length` bytes at the absolute `offset` of the file named by
 * `location` (null for the main file) into `buffer`; returns the number of
 * bytes read. The buffer and the text are valid only during the call.
 */
typedef uint64_t (*JPM_Callback_Read)(unsigned char* buffer, uint64_t offset, uint64_t length,
                                      const char* location, void* param);

/*
 * Writes `length` bytes from `buffer` at the absolute `offset` of the file
 * named by `location` (null for the main file); returns the number of bytes
 * written. The buffer and the text are valid only during the call.
 */
typedef uint64_t (*JPM_Callback_Write)(const unsigned char* buffer, uint64_t offset,
                                       uint64_t length, const char* location, void* param);

/* Opaque records. */
typedef struct JPM_Memory_S JPM_Memory_S;
typedef struct JPM_String_S JPM_String_S;
typedef struct JPM_Read_Data_S JPM_Read_Data_S;
typedef struct JPM_Write_Data_S JPM_Write_Data_S;
typedef struct JPM_Location_S JPM_Location_S;
typedef struct JPM_URL_S JPM_URL_S;
typedef struct JPM_Data_Reference_S JPM_Data_Reference_S;
typedef struct JPM_Data_Reference_Table_S JPM_Data_Reference_Table_S;

/* ------------------------------------------------------------------------ */
/* Memory context. */

/*
 * Creates a context with one reference. Nothing is created and 0 is returned
 * when `memory`, `alloc` or `free_callback` is null. The record is allocated
 * through `alloc`; on failure *memory is null and -72 is returned.
 */
long JPM_Memory_New(JPM_Memory_S** memory, JPM_Callback_Alloc alloc, void* alloc_param,
                    JPM_Callback_Free free_callback, void* free_param);

/*
 * Drops one reference. While references remain it returns 0 and leaves
 * *memory unchanged; at the last one the record is released through the free
 * callback, *memory becomes null and the callback's status is returned.
 */
long JPM_Memory_Delete(JPM_Memory_S** memory);

/* Adds one reference; returns 0. */
long JPM_Memory_Add_Ref(JPM_Memory_S* memory);

/* A block of `size` bytes from the alloc callback (not cleared), or null. */
void* JPM_Memory_Alloc(JPM_Memory_S* memory, size_t size);

/*
 * Grows `block` (of `old_size` bytes; null when `old_size` is 0) to
 * `new_size` bytes: the first `old_size` bytes are copied, the rest is zero,
 * and the old block is released. Returns null and leaves the block untouched
 * when `new_size` is not larger than `old_size`, the context is null, or the
 * new allocation fails; on that failure the caller still owns `block`.
 */
void* JPM_Memory_Realloc(JPM_Memory_S* memory, void* block, size_t old_size, size_t new_size);

/* Releases *pointer through the free callback and sets it to null; returns
 * the callback's status (0 without effect when *pointer is null). */
long JPM_Memory_Free(JPM_Memory_S* memory, void** pointer);

/* `size` rounded up to a multiple of 4. */
size_t JPM_Memory_Align(size_t size);

/* The C runtime's allocator, for callers without callbacks of their own.
 * The free callback answers -73 for a null pointer. */
void* JPM_Memory_Standard_Callback_Alloc(size_t size, void* param);
long JPM_Memory_Standard_Callback_Free(void* pointer, void* param);

/* ------------------------------------------------------------------------ */
/* Strings: a NUL-terminated text whose buffer only ever grows. */

/* Creates a string holding a copy of `text` (empty for null); -72 on failure. */
long JPM_String_New(JPM_String_S** string, JPM_Memory_S* memory, const char* text);

/*
 * Replaces the text. Null empties it and keeps the buffer. A longer text
 * than the buffer holds gets a new buffer of exactly its size; when that
 * allocation fails the string is left empty without buffer and -72 returned.
 */
long JPM_String_Set(JPM_String_S* string, JPM_Memory_S* memory, const char* text);

long JPM_String_Delete(JPM_String_S** string, JPM_Memory_S* memory);

/* The text, or null for a null record, no buffer or an empty text. Valid
 * until the next change of the string. */
const char* JPM_String_Get(const JPM_String_S* string);

/* Characters without the NUL (0 for null). */
uint64_t JPM_String_Length(const JPM_String_S* string);

/* ------------------------------------------------------------------------ */
/* Read and write wrappers around the caller's positional callbacks. */

/* Creates a wrapper with one reference; a null callback creates nothing. */
long JPM_Read_Data_New(JPM_Read_Data_S** read_data, JPM_Memory_S* memory,
                       JPM_Callback_Read callback, void* param);
long JPM_Read_Data_Delete(JPM_Read_Data_S** read_data, JPM_Memory_S* memory);
long JPM_Read_Data_Add_Ref(JPM_Read_Data_S* read_data);

/*
 * A listener for the reader's reasons: when the bytes read through
 * `read_data` make a call fail, `message` hears level 2, the status the call
 * returns, a sentence saying what in the data is wrong (valid during the call
 * only) and `param`. A null `message` hears nothing; a null wrapper is
 * ignored. The signature is JPM_PDF_Callback_Message's, so one listener
 * serves both.
 */
typedef long (*JPM_Callback_Data_Message)(long level, long code, const char* text, void* param);
void JPM_Read_Data_Set_Listener(JPM_Read_Data_S* read_data, JPM_Callback_Data_Message message,
                                void* param);

/*
 * Calls the read callback once with the location text of `reference` (null
 * for the main file: a null reference, no URL, or a null or empty URL text)
 * and returns its result unchanged. Short reads are not retried.
 * REQUIRES: `read_data` is not null.
 */
uint64_t JPM_Read_Data_Array(JPM_Read_Data_S* read_data, unsigned char* buffer, uint64_t offset,
                             uint64_t length, const JPM_Data_Reference_S* reference);

/* Reads a big-endian 32-bit value: returns 4 when four bytes came, else 0
 * with *value unchanged. */
long JPM_Read_Data_ULong(JPM_Read_Data_S* read_data, uint32_t* value, uint64_t offset,
                         const JPM_Data_Reference_S* reference);

long JPM_Write_Data_New(JPM_Write_Data_S** write_data, JPM_Memory_S* memory,
                        JPM_Callback_Write callback, void* param);
long JPM_Write_Data_Delete(JPM_Write_Data_S** write_data, JPM_Memory_S* memory);
long JPM_Write_Data_Add_Ref(JPM_Write_Data_S* write_data);

/* The twin of JPM_Read_Data_Array. REQUIRES: `write_data` is not null. */
uint64_t JPM_Write_Data_Array(JPM_Write_Data_S* write_data, const unsigned char* buffer,
                              uint64_t offset, uint64_t length,
                              const JPM_Data_Reference_S* reference);

/* ------------------------------------------------------------------------ */
/* Locations: where a run of bytes lies (reference null = the main file;
 * length 0 = to the end of the file). A location does not own its reference. */

long JPM_Location_New(JPM_Location_S** location, JPM_Memory_S* memory);
long JPM_Location_Delete(JPM_Location_S** location, JPM_Memory_S* memory);
/* Writes all three outputs only when all are non-null; a null location
 * yields null, 0, 0. */
long JPM_Location_Get(const JPM_Location_S* location, JPM_Data_Reference_S** reference,
                      uint64_t* offset, uint64_t* length);
long JPM_Location_Set(JPM_Location_S* location, JPM_Memory_S* memory,
                      JPM_Data_Reference_S* reference, uint64_t offset, uint64_t length);

/* ------------------------------------------------------------------------ */
/* URLs: the contents of a URL box (8-bit version, 24-bit flags, location). */

long JPM_URL_New(JPM_URL_S** url, JPM_Memory_S* memory, const char* text);
long JPM_URL_Delete(JPM_URL_S** url, JPM_Memory_S* memory);
long JPM_URL_Set_Location(JPM_URL_S* url, JPM_Memory_S* memory, const char* text);
/* Version = bits 24 to 31 of `word`, flags = its low 24 bits. */
long JPM_URL_Set_Flag(JPM_URL_S* url, JPM_Memory_S* memory, uint32_t word);
/* Null when the URL has no text or an empty one. */
const char* JPM_URL_Get_Location(const JPM_URL_S* url);
uint32_t JPM_URL_Get_Flag(const JPM_URL_S* url);
uint64_t JPM_URL_Get_Length(const JPM_URL_S* url);

/* ------------------------------------------------------------------------ */
/* Data references: an external file named by a URL. */

/* Takes ownership of `url` on success. */
long JPM_Data_Reference_New(JPM_Data_Reference_S** reference, JPM_Memory_S* memory, JPM_URL_S* url);
/* Deletes the URL, then an attached table, then the record. */
long JPM_Data_Reference_Delete(JPM_Data_Reference_S** reference, JPM_Memory_S* memory);
long JPM_Data_Reference_Set_Index(JPM_Data_Reference_S* reference, uint16_t index);
long JPM_Data_Reference_Get_Index(const JPM_Data_Reference_S* reference, uint16_t* index);
JPM_URL_S* JPM_Data_Reference_Get_URL(const JPM_Data_Reference_S* reference);
/* *table = the attached table; -3000 (and null) when none is attached. */
long JPM_Data_Reference_Get_Table(const JPM_Data_Reference_S* reference, JPM_Memory_S* memory,
                                  JPM_Read_Data_S* read_data, JPM_Data_Reference_Table_S** table);

/* ------------------------------------------------------------------------ */
/* Data reference tables: 1-based lists of references (index 0 is the main
 * file and resolved by the caller), owning their references. */

/* `capacity` entries allocated and cleared up front; the out-parameter is
 * required. -72 (and null) on any allocation failure. */
long JPM_Data_Reference_Table_New(JPM_Data_Reference_Table_S** table, uint16_t capacity,
                                  JPM_Memory_S* memory);
long JPM_Data_Reference_Table_Delete(JPM_Data_Reference_Table_S** table, JPM_Memory_S* memory);
uint16_t JPM_Data_Reference_Table_Get_Size(const JPM_Data_Reference_Table_S* table);
/* Writes *reference only when 1 <= index <= count. */
long JPM_Data_Reference_Table_Get_Entry(const JPM_Data_Reference_Table_S* table, uint16_t index,
                                        JPM_Data_Reference_S** reference);
/*
 * Appends `reference`, which the table then owns; the caller sets its index
 * to the new count. A full array grows by 16 entries: -72 when that fails,
 * the table then keeping its entries. -500 when the table already holds
 * 65535 references.
 */
long JPM_Data_Reference_Table_Append(JPM_Data_Reference_Table_S* table, JPM_Memory_S* memory,
                                     JPM_Data_Reference_S* reference);

/* ------------------------------------------------------------------------ */
/* Restricted ICC profiles: a monochrome profile with a grey tone curve, or a
 * three-component matrix profile with three colorants and three tone curves,
 * both with the XYZ connection space. Profile values are big-endian. The
 * engine never writes the caller's profile bytes. */

/* The 128-byte profile header. Signatures are held as host-order words
 * ('acsp' = 0x61637370). */
typedef struct JPM_ICC_Header_S {
    uint32_t profile_size;
    uint32_t preferred_cmm;
    uint32_t version;
    uint32_t device_class;
    uint32_t colour_space;
    uint32_t connection_space;
    uint16_t creation_date[6]; /* year, month, day, hours, minutes, seconds */
    uint32_t file_signature;
    uint32_t platform;
    uint32_t flags;
    uint32_t manufacturer;
    uint32_t model;
    uint32_t attributes[2];
    uint32_t rendering_intent;
    int32_t illuminant[3]; /* X, Y, Z in signed 15.16 fixed point */
    uint32_t creator;
    unsigned char bytes_84_to_99[16];
} JPM_ICC_Header_S;

/*
 * Checks the profile of `length` bytes and fills `header` (when not null).
 * *restricted becomes 1 for a restricted profile (device class 'scnr', or
 * 'mntr' with `display` 0; 1 or 3 channels; connection space 'XYZ '; the
 * grey or the six matrix tags present and well formed), else 0; *channels
 * the colour space's channel count. Outputs are cleared first; null outputs
 * are skipped. -18 for a malformed or unsupported header or a tag table
 * beyond `length`.
 */
long JPM_ICC_Check(JPM_ICC_Header_S* header, const unsigned char* profile, uint64_t length,
                   int display, int* restricted, int* channels);

/*
 * A prepared transform. Zero the record before the first Init; Init fills it,
 * Finish releases what Init built and clears it again (Finish of a zeroed
 * record does nothing).
 */
typedef struct JPM_ICC_Restricted_S {
    void* transform; /* internal */
    uint64_t width;
} JPM_ICC_Restricted_S;

/*
 * Prepares a grey transform for rows of `width` samples: -1 when the profile
 * is unusable (a matrix profile's red curve serves as its grey curve) or the
 * tables cannot be allocated. The profile's own size field bounds every read.
 * REQUIRES: `profile` holds at least 128 bytes and at least as many as its
 * size field says (JPM_ICC_Check verifies both).
 */
long JPM_ICC_Restricted_Init_Grey(JPM_ICC_Restricted_S* state, const unsigned char* profile,
                                  uint64_t width);
/* Converts `count` 8-bit samples of one row; -1 on a mismatch. */
long JPM_ICC_Restricted_to_Grey(JPM_ICC_Restricted_S* state, const unsigned char* input,
                                unsigned char* output, uint64_t count);
long JPM_ICC_Restricted_Finish_Grey(JPM_ICC_Restricted_S* state);

/* As the grey Init, for a matrix profile only (-1 otherwise). */
long JPM_ICC_Restricted_Init_RGB(JPM_ICC_Restricted_S* state, const unsigned char* profile,
                                 uint64_t width);
/*
 * Converts `count` pixels of interleaved 8-bit rows (sample step 3): each
 * pointer addresses the first sample of its channel. `count` may not exceed
 * the prepared width (-1). Input and output may be the same row.
 */
long JPM_ICC_Restricted_to_RGB(JPM_ICC_Restricted_S* state, const unsigned char* red_in,
                               const unsigned char* green_in, const unsigned char* blue_in,
                               unsigned char* red_out, unsigned char* green_out,
                               unsigned char* blue_out, uint64_t count);
long JPM_ICC_Restricted_Finish_RGB(JPM_ICC_Restricted_S* state);

/* ------------------------------------------------------------------------ */
/* Pixel, colour and id conversions. None allocates or keeps state. */

/* Coder ids. */
#define JPM_CODER_T4_MH 1
#define JPM_CODER_T4_MR 2
#define JPM_CODER_T6_MMR 3
#define JPM_CODER_JPEG 6
#define JPM_CODER_JBIG2 8
#define JPM_CODER_JPEG2000 9
#define JPM_CODER_FLATE 100
#define JPM_CODER_RAW 101
#define JPM_CODER_PNG 200

/* Colour-space ids. */
#define JPM_COLOURSPACE_UNSET 10
#define JPM_COLOURSPACE_BITONAL 20
#define JPM_COLOURSPACE_GREY 30
#define JPM_COLOURSPACE_SRGB 40
#define JPM_COLOURSPACE_SYCC 50
#define JPM_COLOURSPACE_ICC 60
#define JPM_COLOURSPACE_CIELAB 70

/* Resolution in pixels per metre: numerator / denominator * 10^exponent. */
typedef struct JPM_DPM_Resolution {
    uint16_t vertical_numerator;
    uint16_t vertical_denominator;
    int8_t vertical_exponent;
    uint16_t horizontal_numerator;
    uint16_t horizontal_denominator;
    int8_t horizontal_exponent;
} JPM_DPM_Resolution;

/* Id mappings: 0 (or the value named) for anything not mapped. */
long JPM_Misc_Supported_C(long compression);          /* object-header C: 1, 2, 3, 5, 7, 8 */
long JPM_Misc_Supported_Mask__Coder(long coder);      /* 1 when usable for a mask */
long JPM_Misc_Supported_Image_Coder(long coder);      /* 1 when usable for an image */
long JPM_Misc_Mask__Coder_To_Bit(long coder);         /* capability bit of a mask coder */
long JPM_Misc_Image_Coder_To_Bit(long coder);         /* capability bit of an image coder */
long JPM_Misc_Coder_To_C(long coder);                 /* object-header compression type */
uint32_t JPM_Misc_Colourspace_To_EnumCS(long space);  /* 0xFFFFFFFF when none */
long JPM_Misc_EnumCS_To_Colourspace(uint32_t enumcs); /* 30 when not mapped */

/* 10^n in single precision by repeated multiplication. */
float JPM_Misc_Power_10(long n);
/* Dots per inch of both directions (0 for a zero denominator); returns 0. */
long JPM_Misc_Resolution_To_DPI(const JPM_DPM_Resolution* resolution, double* vertical_dpi,
                                double* horizontal_dpi);
long JPM_Misc_Is_Native_Big_Endian(void);
uint64_t JPM_Misc_GCD(uint64_t a, uint64_t b);
/* 0 when the `n` bytes are equal, else 1. */
long JPM_Misc_Buffer_Compare(const void* a, const void* b, uint64_t n);

/*
 * Colour conversions of `n` interleaved pixels; `src` and `dst` may be the
 * same buffer. The engine's YUV is integer with colour differences offset by
 * 127.
 */
long JPM_Misc_RGB_to_YUV(const unsigned char* src, unsigned char* dst, uint64_t n);
long JPM_Misc_YUV_to_RGB(const unsigned char* src, unsigned char* dst, uint64_t n);
long JPM_Misc_sRGB_YCC_to_sRGB(const unsigned char* src, unsigned char* dst, uint64_t n);
/* Grey to (g, g, g) or (g, 0, 0); `dst` holds 3n bytes and may equal `src`. */
long JPM_Misc_sGrey_to_sRGB(const unsigned char* src, unsigned char* dst, uint64_t n);
long JPM_Misc_sGrey_to_LAB(const unsigned char* src, unsigned char* dst, uint64_t n);
/* One row through a prepared transform; -500 when the transform fails. */
long JPM_Misc_ICC_1_to_sGrey(const unsigned char* src, unsigned char* dst,
                             JPM_ICC_Restricted_S* transform, uint64_t n);
long JPM_Misc_ICC_3_to_sRGB(const unsigned char* src, unsigned char* dst,
                            JPM_ICC_Restricted_S* transform, uint64_t n);

/*
 * Converts an image in place, row by row, towards `target` 40 (sRGB) or 70
 * (Lab); rows lie `components_per_pixel * row_length` bytes apart and the
 * buffer holds room for the target's components. `profile` (or null) serves
 * colour space 60: -18 when it cannot be prepared, -500 when a row fails.
 * -500 also when a conversion that writes three samples per pixel (or one)
 * meets fewer components per pixel or a row length below the width. Other
 * pairs leave the image as it is. REQUIRES for `profile`: as for
 * JPM_ICC_Restricted_Init_Grey.
 */
long JPM_Misc_Convert(long space, long components, long target, long components_per_pixel,
                      unsigned char* buffer, uint64_t width, uint64_t height, uint64_t row_length,
                      const unsigned char* profile);

/* Brings `n` samples of `bits` bits (one byte each up to 8 bits, big-endian
 * pairs above) to 8 bits, writing every `dst_step` bytes; -500 for a depth
 * outside 1 to 16. */
long JPM_Misc_Normalize_Image_Data(const unsigned char* src, unsigned char* dst, long bits,
                                   int is_signed, uint64_t dst_step, uint64_t n);
/* Packs grey samples, most significant bit first: 1 for a sample <= 150. */
long JPM_Misc_Pack_Grey(const unsigned char* src, unsigned char* dst, uint64_t n);
/* Packs samples: 1 where the sample is 0; a partial last byte is filled with 1 bits. */
long JPM_Misc_Convert_Grey_To_Min_Is_White(unsigned char* dst, const unsigned char* src,
                                           uint64_t n);
/* Packs samples: 1 where the sample is non-zero; a partial last byte is filled with 1 bits. */
long JPM_Misc_Convert_Grey_To_Min_Is_Black(unsigned char* dst, const unsigned char* src,
                                           uint64_t n);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_MRC_H */
