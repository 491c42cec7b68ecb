/*
 * jp2 — JPEG 2000 codec.
 *
 * What it does
 *   Codes images as JPEG 2000 codestreams, optionally wrapped as JP2 or JPX
 *   files. A caller starts a compressor handle for a fixed number of
 *   components, describes the image, its tiling and its coding options through
 *   numbered properties (JP2_Compress_SetProp), attaches optional colour and
 *   metadata settings, and receives the output through a positional write
 *   callback.
 *
 *   Lines are pushed by the caller for a one-tile image
 *   (JP2_Compress_Image_Begin, _Middle, _Finish) or pulled through the
 *   line-input callback for any tiling (JP2_Compress_Image). Without a byte
 *   target every coding pass of every code-block goes into the codestream
 *   (reversible images are lossless; a quality acts through the step sizes).
 *   A byte target (property 63) shares the bytes among the tiles and their
 *   layers and keeps the passes that fit: the codestream comes close to the
 *   target without passing it (-33 when the target cannot hold the boxes,
 *   headers and one byte per packet).
 *
 * Memory
 *   Everything a handle holds from one call to the next comes from the alloc
 *   callback given at its start (JP2_Compress_Start, JP2_Decompress_Start,
 *   JP2_Transcode_Start and their variants) and goes back through the free
 *   callback, which receives exactly the pointer the alloc callback returned.
 *   Null callbacks mean the C library's malloc and free (their param words are
 *   then null). Within one call, a few working lists take memory from the
 *   process heap (operator new) and give it back before the call returns: the
 *   marker segments and boxes being written, the progression order's
 *   counters, the transcoder's list of patches, and the lists the
 *   quantisation norms are derived from (once a process: the norms are then
 *   constant tables). Buffers the caller passes in (profiles, palettes,
 *   metadata) are copied; the caller keeps ownership of its own buffers. Each
 *   End function releases everything of its handle.
 *
 * Threading
 *   The codec holds no global state and starts no threads. A handle and
 *   everything it owns is used by one thread at a time; distinct handles may
 *   be used concurrently.
 *
 * Status codes
 *   Every function returns a long: 0 success, negative failure. Shared codes:
 *   -1 memory exhausted, -2 short read, -4 null or foreign handle, -5 null
 *   pointer argument, -9 unknown property, -19 malformed data, -29 no write
 *   callback, -30 no read callback, -100 internal inconsistency. Each function
 *   lists its further codes below. No C++ exception ever crosses a function
 *   of this header.
 *
 * Messages
 *   A handle may carry a message callback (JP2_Callback_Message: property 56
 *   and its param 57 on every handle, or given at the start with
 *   JP2_Decompress_StartHeard and JP2_Transcode_StartHeard, so that the start
 *   itself is heard). When a call fails on something in the data, the
 *   callback receives one text saying what is wrong and where (the marker or
 *   box, its offset, the field, the value and the limit it broke), with the
 *   status the call then returns. A call calls it at most once, only when it
 *   fails, and not at all for failures the status says everything about (a
 *   null argument, a bad handle, a caller's callback's own value). Statuses do
 *   not depend on whether a callback is set.
 *   A warning callback (the same type: property 58, handed param 57) hears,
 *   during the call, each damage a decode passes over and goes on: data that
 *   ends inside a tile-part (the tile and the first packet missing), tiles
 *   the data never reaches, a codestream that ends without its end marker
 *   (EOC), packet headers that contradict themselves (once per tile, the
 *   first place named), a comment segment of an unknown registration.
 *   `status` is what the damage would have given; the call's own status and
 *   its message callback are unchanged by it. Damage met before the warning
 *   callback is set (a start passing over a damaged box the picture does not
 *   need: resolution, XML, UUID, IPR, association) is kept, the first four
 *   texts, and told when the callback is set, with the param then set.
 *   JP2_Transcode_Image tells the bytes behind the input's codestream box it
 *   leaves out (what is no whole box, or a box that cannot stand in front of
 *   the new codestream).
 *
 * Tiles and components are addressed by index; -1 addresses all of them
 * where the property allows it.
 */
#ifndef JP2_JP2_H
#define JP2_JP2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- status codes ---------------------------------------------------- */
enum {
    JP2_OK = 0,
    JP2_ERR_MEMORY = -1,
    JP2_ERR_SHORT_READ = -2,
    JP2_ERR_WRITE = -3,
    JP2_ERR_HANDLE = -4,
    JP2_ERR_NULL_ARGUMENT = -5,
    JP2_ERR_COMPONENT_COUNT = -6,
    JP2_ERR_COMPONENT_INDEX = -7,
    JP2_ERR_VALUE = -8,
    JP2_ERR_UNKNOWN_PROPERTY = -9,
    JP2_ERR_COMPONENT_WIDTH = -10,
    JP2_ERR_COMPONENT_HEIGHT = -11,
    JP2_ERR_BIT_DEPTH_ZERO = -12,
    JP2_ERR_IMAGE_OFFSET = -13,
    JP2_ERR_COLOURSPACE = -14,
    JP2_ERR_SUBSAMPLING_MISMATCH = -15, /* colour transform over components of unlike subsampling */
    JP2_ERR_TILE_INDEX = -16,
    JP2_ERR_PRECINCT_RESOLUTION = -17,
    JP2_ERR_SRGB_REVERSIBILITY = -18,
    JP2_ERR_MALFORMED = -19,
    JP2_ERR_NEEDS_ALL_COMPONENTS = -20,
    JP2_ERR_NEEDS_ALL_TILES = -21,
    JP2_ERR_READ_ONLY = -22,
    JP2_ERR_RATE_MODE_BYTES = -24,
    JP2_ERR_DECOMPRESSOR_PROPERTY = -25,
    JP2_ERR_COMPRESSOR_PROPERTY = -26,
    JP2_ERR_BIT_DEPTH = -27,
    JP2_ERR_NO_INPUT_CALLBACK = -28,
    JP2_ERR_NO_WRITE_CALLBACK = -29,
    JP2_ERR_NO_READ_CALLBACK = -30,
    JP2_ERR_IMAGE_SIZE = -31,
    JP2_ERR_RATE_MODE_QUALITY = -32,
    JP2_ERR_TARGET_TOO_SMALL = -33,
    JP2_ERR_SUBSAMPLING = -34,
    JP2_ERR_LIMIT = -35,
    JP2_ERR_QUANT_STYLE = -37,
    JP2_ERR_PRECINCT = -38,
    JP2_ERR_ROI_SHIFT = -39,
    JP2_ERR_LEVEL_CHANGE = -40, /* also: a scaling the decoded sizes cannot take */
    JP2_ERR_ZERO_RESOLUTION = -41,
    JP2_ERR_RESOLUTION_UNIT = -42,
    JP2_ERR_RESOLUTION_WHICH = -43,
    JP2_ERR_TOO_MANY_ROIS = -45,
    JP2_ERR_DATA_ENDED = -50,
    JP2_ERR_ABORTED = -51,
    JP2_ERR_NEEDS_WRAPPER = -52,
    JP2_ERR_NEEDS_JPX = -53,
    JP2_ERR_METADATA_INDEX = -54,
    JP2_ERR_CSPEC_INDEX = -55,
    JP2_ERR_ICC = -56,
    JP2_ERR_USE_SETICC = -57,
    JP2_ERR_USE_SETLAB = -58,
    JP2_ERR_MAPPING_WITHOUT_PALETTE = -59,
    JP2_ERR_PALETTE = -60,
    JP2_ERR_COMPONENT_MAPPING = -62,
    JP2_ERR_CHANNEL_DEFS = -63,
    JP2_ERR_PALETTE_LABEL = -64,
    JP2_ERR_TRANSCODED = -65,
    JP2_ERR_PALETTE_LEVELS = -66,
    JP2_ERR_EMPTY_REGION = -67,
    JP2_ERR_RATE_MODE_NONE = -68,
    JP2_ERR_BOX_SIZE = -69,
    JP2_ERR_LABEL = -70,
    JP2_ERR_SIGNATURE = -71,
    JP2_ERR_WRAPPER = -72,
    JP2_ERR_ZERO_SUBSAMPLING = -73,
    JP2_ERR_ZERO_STEP = -74,     /* also: packet data beyond the end of its tile-part */
    JP2_ERR_COC_COMPONENT = -75, /* also: a codeword segment beyond the block's */
    JP2_ERR_SIZE_OVERFLOW = -76,
    JP2_ERR_DECODE_LIMIT = -77,
    JP2_ERR_HEADER_MISMATCH = -78, /* the image header box and the codestream disagree on the
                                      image size or the component count */
    JP2_ERR_HIGH_THROUGHPUT = -79, /* high-throughput (HT) block coding, which this codec does
                                      not decode: a CAP marker asking for it, code-block style
                                      bit 0x40 in COD or COC, or a file type box that names
                                      'jph ' (a JPH file) and neither JP2 nor JPX */
    JP2_ERR_INTERNAL = -100,
    JP2_ERR_RESOLUTION_BOX = -999
};

/* Handle tags (first word of each handle record). */
enum { JP2_TAG_COMPRESS = 12345, JP2_TAG_DECOMPRESS = 67890, JP2_TAG_TRANSCODE = 24680 };

/* Colour spaces (property 20 and the colour setters). */
enum {
    JP2_COLOURSPACE_GREY = 10,
    JP2_COLOURSPACE_SRGB = 20,
    JP2_COLOURSPACE_SYCC = 30,
    JP2_COLOURSPACE_ICC = 40,
    JP2_COLOURSPACE_CMYK = 50,
    JP2_COLOURSPACE_CIELAB = 60
};

/* Property ids (JP2_Property) of JP2_Compress_SetProp/GetProp,
 * JP2_Decompress_SetProp/GetProp and JP2_Transcode_SetProp/GetProp: one
 * numbering for the three handles; an id of another handle kind gives -25
 * (a decompressor id) or -26 (a compressor id). */
typedef enum JP2_Property {
    JP2_PROP_WIDTH = 1,                /* component width in samples */
    JP2_PROP_HEIGHT = 2,               /* component height */
    JP2_PROP_COMPONENTS = 3,           /* number of components */
    JP2_PROP_BIT_DEPTH = 4,            /* bit depth (absolute) */
    JP2_PROP_SIGNED = 5,               /* 1 for signed samples */
    JP2_PROP_TILE_WIDTH = 6,           /* XTsiz */
    JP2_PROP_TILE_HEIGHT = 7,          /* YTsiz */
    JP2_PROP_TILE_COUNT = 8,           /* number of tiles */
    JP2_PROP_WRAPPER = 9,              /* 0 codestream, 1 JP2, 2 JPX */
    JP2_PROP_GRID_WIDTH = 10,          /* Xsiz */
    JP2_PROP_GRID_HEIGHT = 11,         /* Ysiz */
    JP2_PROP_IMAGE_X_OFFSET = 12,      /* XOsiz */
    JP2_PROP_IMAGE_Y_OFFSET = 13,      /* YOsiz */
    JP2_PROP_TILE_X_OFFSET = 14,       /* XTOsiz */
    JP2_PROP_TILE_Y_OFFSET = 15,       /* YTOsiz */
    JP2_PROP_WIDE_SAMPLES = 16,        /* 32-bit samples for every tile-component */
    JP2_PROP_COLOURSPACE = 20,         /* JP2_COLOURSPACE_* (+1 with a palette when read) */
    JP2_PROP_BYTE_ORDER = 21,          /* samples wider than 8 bits: 0 little, 1 big endian */
    JP2_PROP_REDUCE = 23,              /* reduce by 2^n */
    JP2_PROP_ENLARGE = 24,             /* enlarge by 2^n */
    JP2_PROP_INPUT_CACHE = 25,         /* cache the decompressor's input in memory blocks */
    JP2_PROP_EXPAND_1BIT = 26,         /* unsigned 1-bit samples delivered as 0 or 255 */
    JP2_PROP_INPUT_LINE_CALLBACK = 40, /* JP2_Callback_Input_Line */
    JP2_PROP_INPUT_LINE_PARAM = 41,
    JP2_PROP_WRITE_CALLBACK = 42, /* JP2_Callback_Write */
    JP2_PROP_WRITE_PARAM = 43,
    JP2_PROP_DECODED_LINE_CALLBACK = 50, /* JP2_Callback_Decoded_Line */
    JP2_PROP_DECODED_LINE_PARAM = 51,
    JP2_PROP_ABORT_CALLBACK = 52, /* JP2_Callback_Abort */
    JP2_PROP_ABORT_PARAM = 53,
    JP2_PROP_MESSAGE_CALLBACK = 56, /* JP2_Callback_Message, every handle (set only) */
    JP2_PROP_MESSAGE_PARAM = 57,
    JP2_PROP_WARNING_CALLBACK = 58, /* JP2_Callback_Message for damage passed over; param 57 */
    JP2_PROP_MARKERS = 60,          /* bit 0 SOP, bit 1 EPH markers */
    JP2_PROP_PROGRESSION = 61,      /* 0 LRCP, 1 RLCP, 2 RPCL, 3 PCRL, 4 CPRL */
    JP2_PROP_LAYERS = 62,           /* quality layers */
    JP2_PROP_TARGET_BYTES = 63,     /* byte target of the codestream (0 = off) */
    JP2_PROP_QUALITY = 64,          /* quality 1..100 */
    JP2_PROP_VISUAL_WEIGHTING = 65, /* 0 none, 1 to 5, 8, 9 */
    JP2_PROP_QUANT_OPTION = 66,     /* quantisation option (1 = on) */
    JP2_PROP_TLM = 67,              /* write a TLM marker */
    JP2_PROP_GUARD_BITS = 70,
    JP2_PROP_REVERSIBLE = 71,   /* 1 reversible 5/3, 0 irreversible 9/7 */
    JP2_PROP_LEVELS = 72,       /* decomposition levels */
    JP2_PROP_BLOCK_WIDTH = 73,  /* code-block width */
    JP2_PROP_BLOCK_HEIGHT = 74, /* code-block height */
    JP2_PROP_BLOCK_STYLE = 75,  /* code-block style bits */
    JP2_PROP_QUANT_STYLE = 76   /* 0 none, 1 scalar derived, 2 scalar expounded */
} JP2_Property;

/* ---- callbacks --------------------------------------------------------
 * Every callback is a (function, param) pair; the param word is handed back
 * unchanged on every call.
 */

/* Returns a block of at least `size` bytes, or null when memory is exhausted. */
typedef void* (*JP2_Callback_Malloc)(size_t size, void* param);
/* Releases a block the matching alloc callback returned; returns 0 on success. */
typedef long (*JP2_Callback_Free)(void* block, void* param);
/* Reads up to `length` bytes at the absolute `offset` into `buffer`; returns the
 * number of bytes read (fewer at the end of the data). */
typedef size_t (*JP2_Callback_Read)(unsigned char* buffer, uint64_t offset, size_t length,
                                    void* param);
/* Writes `length` bytes at the absolute `offset`; returns 0 on success, any other
 * value aborts the operation and is returned upwards. Offsets are not always
 * increasing: length fields are patched after the data behind them. */
typedef long (*JP2_Callback_Write)(const unsigned char* buffer, uint64_t offset, size_t length,
                                   void* param);
/* Pull mode: fills `buffer` with `count` samples of `component`, row `row`
 * (component samples from the image's first row), starting at `first_column`
 * (from the image's first column). Samples are 1 byte for depths up to 8,
 * 2 bytes up to 16, else 4 bytes, in the byte order of property 21.
 * Returns 0 to go on; any other value aborts coding with that value. */
typedef long (*JP2_Callback_Input_Line)(unsigned char* buffer, uint16_t component, uint64_t row,
                                        uint64_t first_column, uint64_t count, void* param);

/* The reason of a failure: `text` (NUL-terminated, at most 255 characters,
 * valid during the call only) and the status the failing call returns. The
 * callback must not call back into the codec. */
typedef void (*JP2_Callback_Message)(const char* text, long status, void* param);

/* ---- records passed to the setters ----------------------------------- */

/* Explicit capture or display resolution (numerator, denominator, exponent of 10
 * in pixels per metre), vertical first. */
typedef struct JP2_Explicit_Resolution_S {
    uint16_t vertical_numerator;
    uint16_t vertical_denominator;
    int8_t vertical_exponent;
    uint16_t horizontal_numerator;
    uint16_t horizontal_denominator;
    int8_t horizontal_exponent;
} JP2_Explicit_Resolution_S;

/* CIELab parameters of a JPX colour specification. */
typedef struct JP2_Lab_Params_S {
    uint32_t rl, ol, ra, oa, rb, ob, il;
} JP2_Lab_Params_S;

/* One channel definition: channel i is described by entry i. */
typedef struct JP2_Channel_Def_S {
    uint16_t type;
    uint16_t association;
} JP2_Channel_Def_S;

/* Palette: `entries` rows of `columns` values; column c has depth depth[c]
 * (1..38 bits), signed[c] 0 or 1, and its values at values[c][0 .. entries-1]. */
typedef struct JP2_Palette_S {
    uint16_t entries;
    uint8_t columns;
    const uint8_t* depth;
    const uint8_t* is_signed;
    const int64_t* const* values;
} JP2_Palette_S;

/* A label and an XML text for a labelled-XML association box (JPX). */
typedef struct JP2_Labeled_XML_S {
    const unsigned char* label;
    size_t label_length;
    const unsigned char* xml;
    size_t xml_length;
} JP2_Labeled_XML_S;

/* ---- compressor ------------------------------------------------------- */

typedef struct JP2_Handle_Compress_S* JP2_Compress_Handle;

/* Property values travel as one word wide enough for a pointer; callbacks
 * (properties 40, 42) and params (41, 43) are passed as their integer value. */
typedef uintptr_t JP2_Property_Value;

/* Starts a compressor for `components` components (1..16384, else -6).
 * -5 for a null handle pointer; -1 out of memory. On failure *handle is null. */
long JP2_Compress_Start(JP2_Compress_Handle* handle, JP2_Callback_Malloc alloc, void* alloc_param,
                        JP2_Callback_Free free_fn, void* free_param, uint16_t components);

/* Sets property `id` for tile `tile` and component `component` (-1 = all where
 * allowed; the message callback 56 and its param 57 ignore both). Code-block
 * style (75) accepts bits 1, 2, 3 and 5 only: arithmetic bypass (bit 0) and predictable termination
 * (bit 4) are not coded. After the image is finished the call is accepted and ignored. Codes: -4,
 * -7 component, -16 tile, -9 unknown id, -8 bad value, -20/-21 the id needs component/tile -1, -22
 * read-only, -25 decompressor id, -27 bit depth above 28, -31 image size unknown, -35 above the
 * coder's limits, -37 quantisation style against reversibility, -57/-58/-64 colour spaces that need
 * a setter or are palette labels, -1 memory. */
long JP2_Compress_SetProp(JP2_Compress_Handle handle, long id, JP2_Property_Value value, long tile,
                          long component);

/* Reads property `id` into *value (cleared first). -5 null value; -7/-16 index;
 * -9 unknown; -25 decompressor id; -24, -32, -68 rate-mode mismatches of 63/64. */
long JP2_Compress_GetProp(JP2_Compress_Handle handle, long id, JP2_Property_Value* value, long tile,
                          long component);

/* Capture (which 0) or display (which 1) resolution. With `explicit_record`
 * its values are taken; else both values must be non-zero (-41) and unit is
 * 0 dots per inch, 1 per centimetre, 2 per metre (-42 otherwise); -43 bad which. */
long JP2_Compress_SetResolution(JP2_Compress_Handle handle, uint32_t vertical, uint32_t horizontal,
                                const JP2_Explicit_Resolution_S* explicit_record, long unit,
                                long which);

/* Adds a reader-requirement feature (JPX only, -53); at most 1024 are kept. */
long JP2_Compress_SetFeature(JP2_Compress_Handle handle, uint16_t feature);

/* Precinct exponents (0..15, -38) for `resolution` (0..32, -17; -1 = all);
 * zero exponents only at resolution 0 (-38). */
long JP2_Compress_SetPrecinct(JP2_Compress_Handle handle, unsigned long ppx, unsigned long ppy,
                              long tile, long component, long resolution);

/* Region of interest in thousandths of the image size; at most 16 (-45). */
long JP2_Compress_SetROI(JP2_Compress_Handle handle, unsigned long x, unsigned long y,
                         unsigned long width, unsigned long height);
long JP2_Compress_SetROI_Enhance(JP2_Compress_Handle handle, unsigned long value);

/* Keeps coded code-block bytes in the caller's store instead of memory.
 * -29 without write callback, -30 without read callback. */
long JP2_Compress_UseExternalCache(JP2_Compress_Handle handle, JP2_Callback_Write write_fn,
                                   void* write_param, JP2_Callback_Read read_fn, void* read_param);

/* Checks an ICC profile: usable = 1 for a restricted profile or a GRAY, RGB or
 * YCbCr colour space; restricted 0/1; channels 1..15. -56 unusable, -5 null. */
long JP2_General_CheckICC(const unsigned char* profile, size_t length, long* usable,
                          long* restricted, long* channels);

/* The 128-byte header of an ICC profile, each big-endian field widened. */
typedef struct JP2_ICC_Header_S {
    uint64_t size, cmm, version, device_class, colour_space, connection_space;
    uint64_t date_time[6];
    uint64_t signature, platform, flags, manufacturer, model;
    uint64_t attributes[2]; /* the words at 60-63 and 56-59, in that order */
    uint64_t rendering_intent;
    uint64_t illuminant[3];
    uint64_t creator;
    unsigned char reserved[16]; /* bytes 84-99 */
} JP2_ICC_Header_S;

/* The header check every profile passes, JP2_General_CheckICC's first step:
 * fills *header whenever the profile holds 128 bytes, even when it is then
 * refused, and sets *channels to the colour space's channel count (1..15;
 * 0 on failure). -56 for fewer than 128 bytes, a size field beyond `length`,
 * an unknown colour space, a connection space other than 'XYZ ' or 'Lab ', or
 * a signature other than 'acsp'; -5 null header or channels. Whether the
 * profile is restricted is left to the caller. */
long JP2_General_ReadICCHeader(const unsigned char* profile, size_t length,
                               JP2_ICC_Header_S* header, long* channels);

/* ICC-based colour (space 40). A restricted profile needs wrapper 1 or 2 (-52),
 * any other JPX (-53). The profile is copied. */
long JP2_Compress_SetICC(JP2_Compress_Handle handle, const unsigned char* profile, size_t length);

/* CIELab colour (space 60; JPX only, -53); null parameters mean the defaults. */
long JP2_Compress_SetLAB(JP2_Compress_Handle handle, const JP2_Lab_Params_S* parameters);

/* Channel definitions, copied; replaces any earlier set. */
long JP2_Compress_SetChannelDefs(JP2_Compress_Handle handle, const JP2_Channel_Def_S* definitions,
                                 uint16_t count);

/* Palette, copied; -60 for a null palette, more than 1024 entries, no columns
 * or a column depth outside 1..38. A palette makes the image lossless. */
long JP2_Compress_SetPalette(JP2_Compress_Handle handle, const JP2_Palette_S* palette);

/* Metadata boxes, buffered until the header boxes are written. Need wrapper 1
 * or 2 (-52); the labelled XML ones need JPX (-53) and a valid label (-70).
 * After the image is finished a box is appended behind the output at once
 * (the codestream box length patched first; an IPR box also sets the image
 * header's IPR flag). */
long JP2_Compress_SetXML_Data(JP2_Compress_Handle handle, const unsigned char* text, size_t length);
long JP2_Compress_SetIP_Data(JP2_Compress_Handle handle, const unsigned char* data, size_t length);
long JP2_Compress_SetUUID_Data(JP2_Compress_Handle handle, const unsigned char uuid[16],
                               const unsigned char* data, size_t length);
long JP2_Compress_SetUUID_Info(JP2_Compress_Handle handle, const unsigned char* uuids,
                               uint16_t count, const unsigned char* url, size_t url_length);
long JP2_Compress_SetIPTC_Data(JP2_Compress_Handle handle, const unsigned char* data,
                               size_t length);
long JP2_Compress_SetLabeledXML_Data(JP2_Compress_Handle handle, const JP2_Labeled_XML_S* item);
long JP2_Compress_SetLabeledXMLCollection_Data(JP2_Compress_Handle handle,
                                               const unsigned char* label, size_t label_length,
                                               const JP2_Labeled_XML_S* items, size_t count);

/* Coding. Image_Begin: -100 for more than one tile or a second call; then the
 * parameter check (-28, -29, -31, -10, -11, -12, -13, -34, -6, -18, -14, -63,
 * -35), -39 a region-of-interest shift above 16, -33 a byte target below what
 * the boxes, headers and one byte per packet need (raise it and start again),
 * and write-callback failures unchanged. A failed coding call leaves the
 * handle fit only for End. Boxes set before Image_Finish that missed the
 * header are written behind the codestream at finish. */
long JP2_Compress_Image_Begin(JP2_Compress_Handle handle);
/* REQUIRES: a successful Image_Begin; one call per component line, top to bottom,
 * for every component whose vertical subsampling divides the row. -100 for a
 * line beyond the component's height; Image_Finish refuses (-100) while
 * lines are missing. */
long JP2_Compress_Image_Middle(JP2_Compress_Handle handle, const unsigned char* line,
                               uint16_t component, uint64_t row);
long JP2_Compress_Image_Finish(JP2_Compress_Handle handle);
/* Pull mode over all tiles through the line-input callback (properties 40, 41). */
long JP2_Compress_Image(JP2_Compress_Handle handle);
long JP2_Compress_Image_Push_Test(JP2_Compress_Handle handle);

/* Releases everything the handle owns, clears its tag and frees it. -4 bad handle. */
long JP2_Compress_End(JP2_Compress_Handle handle);

/* ---- decompressor -----------------------------------------------------
 * Opens a JPEG 2000 codestream or a JP2/JPX file through the read callback,
 * reports its geometry and metadata, and decodes the whole image or a region
 * of it, reduced or enlarged by a power of two, one line piece at a time.
 * Sequence: Start, properties and getters, Region or Image (any number of
 * times), End. Further codes: -8 bad value, -14 colour space mismatch or
 * metadata of another colour space, -40 scaling impossible, -50 data ended,
 * -51 aborted by the abort callback, -54 metadata index, -62 component map,
 * -67 empty region, -70 empty label, -76 a size too large to decode, -77 a
 * size beyond the limits record (JP2_Limits_S); the metadata getters return
 * 10 instead of 0 when the file ends inside the box.
 */

typedef struct JP2_Handle_Decompress_S* JP2_Decompress_Handle;

/* A rectangle: left x0, right x1, top y0, bottom y1 (right and bottom exclusive). */
typedef struct JP2_Region_S {
    uint64_t x0, x1, y0, y1;
} JP2_Region_S;

/* One tile's piece of one decoded line of output channel `component`: `count`
 * samples of 1, 2 or 4 bytes (depths up to 8, 16, 32), signed or unsigned as
 * the component, in the byte order of property 21. `row` and `first_column`
 * count from the top-left of the component's region. Called with rows in
 * increasing order within a tile and tiles in raster order; `samples` lives
 * until the callback returns. Returns 0 to go on; any other value stops the
 * decode and is returned by JP2_Decompress_Region. */
typedef long (*JP2_Callback_Decoded_Line)(const unsigned char* samples, uint16_t component,
                                          uint64_t row, uint64_t first_column, uint64_t count,
                                          void* param);
/* Called before each line; non-zero stops decoding with -51. */
typedef long (*JP2_Callback_Abort)(void* param);

/* -5 null handle pointer, -30 no read callback; then the file's own codes,
 * among them -78 for a JP2/JPX file whose image header box gives another
 * size or component count than its codestream.
 * On failure *handle is null and everything made is released. */
long JP2_Decompress_Start(JP2_Decompress_Handle* handle, JP2_Callback_Malloc alloc,
                          void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                          JP2_Callback_Read read_fn, void* read_param);

/* Bounds on what a file may make the decompressor hold. A file beyond any of
 * them is refused with -77 (JP2_ERR_DECODE_LIMIT) before anything is
 * allocated for it. The defaults admit any real page (a 60000 x 60000 scan,
 * a 16-bit A0 page at 1200 dpi either way round) and refuse absurd headers.
 * Start from JP2_Decompress_GetDefaultLimits and change the fields wanted. */
typedef struct JP2_Limits_S {
    uint64_t image_pixels;   /* (Xsiz - XOsiz) x (Ysiz - YOsiz) of the reference grid */
    uint64_t tile_samples;   /* samples of all components of one tile */
    uint64_t block_layers;   /* code-block and precinct records x layers held by one decode */
    uint64_t box_bytes;      /* one JP2 header box read into memory: ICC profile, palette, mapping,
                                channels */
    uint64_t metadata_bytes; /* one metadata box handed out by a getter (XML, IPR, UUID, ...) */
    uint64_t line_samples;   /* samples across one component of the image: decoding holds
                                strips of code-block rows this wide */
    uint64_t components;     /* components of the image (Csiz): each costs records in every tile */
    uint64_t tiles;          /* tiles of the image: each has its record from the start */
} JP2_Limits_S;

/* Fills *limits with the defaults. -5 null. */
long JP2_Decompress_GetDefaultLimits(JP2_Limits_S* limits);
/* JP2_Decompress_Start under `limits` (copied; null means the defaults), which
 * hold from the first box on and for every later decode and getter of the
 * handle. -77 when the file exceeds one of them. */
long JP2_Decompress_StartWithLimits(JP2_Decompress_Handle* handle, JP2_Callback_Malloc alloc,
                                    void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                                    JP2_Callback_Read read_fn, void* read_param,
                                    const JP2_Limits_S* limits);
/* JP2_Decompress_StartWithLimits with a message callback and its param
 * (properties 56 and 57), which hears the start's own failure too. */
long JP2_Decompress_StartHeard(JP2_Decompress_Handle* handle, JP2_Callback_Malloc alloc,
                               void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                               JP2_Callback_Read read_fn, void* read_param,
                               const JP2_Limits_S* limits, JP2_Callback_Message message,
                               void* message_param);
/* Properties: 16 wide samples, 20 colour-space check, 21 byte order (0 little,
 * 1 big), 23 reduce by 2^n, 24 enlarge by 2^n (at most 32), 25 input cache,
 * 26 1-bit samples as 0/255, 50/51 line callback and param, 52/53 abort
 * callback and param, 56/57 message callback and param, 58 warning callback. -22
 * read-only, -26 compressor id, -9 unknown. */
long JP2_Decompress_SetProp(JP2_Decompress_Handle handle, long id, JP2_Property_Value value);
/* Reads property `id` of `tile` and output channel `component` (cleared first).
 * -5 null value, -7 component, -16 tile, -26 compressor id, -9 unknown. */
long JP2_Decompress_GetProp(JP2_Decompress_Handle handle, long id, JP2_Property_Value* value,
                            long tile, long component);
/* Decodes `region` of component 0's decoded grid (x0 = x1 and y0 = y1: the
 * whole image), delivering its lines through the line callback. Data that
 * ends inside a tile-part decodes what was read. Further codes:
 *   -67 the region is empty in some component;
 *   -12 (JP2_ERR_BIT_DEPTH_ZERO) and -15: the colour transform over first
 *       three components of unlike bit depths or unlike subsampling;
 *   -7 the component map sends a colour-transformed channel past the first
 *       three components; -62 a component map entry beyond the components;
 *   -74 a zero sampling step, or packet data beyond the end of its tile-part;
 *   -51 the abort callback stopped the decode; any other non-zero value is
 *       the line callback's own, returned as it gave it;
 *   -77 a tile beyond a limit of JP2_Limits_S; -76 a line or strip wider
 *       than the decoder holds; -35 more tile-component records than the
 *       reader holds, or an RGN of another style than 0; -13 a precinct
 *       grid the reference grid cannot hold;
 *   -79 a tile-part header asking for high-throughput coding; -75 a COC of a
 *       component the image lacks, or a codeword segment beyond its block;
 *   -19 and -2 a damaged or cut tile-part header, packet or block;
 *   and the codes of JP2_Decompress_Start should the main header now read
 *   otherwise than at start. */
long JP2_Decompress_Region(JP2_Decompress_Handle handle, JP2_Region_S region);
/* JP2_Decompress_Region of the whole image, with its codes. */
long JP2_Decompress_Image(JP2_Decompress_Handle handle);
/* The part of `region` in `component`'s decoded grid. -5, -7. */
long JP2_Decompress_GetComponentRegion(JP2_Decompress_Handle handle, JP2_Region_S* rectangle,
                                       long component, JP2_Region_S region);
/* The tile-component's decoded rectangle relative to the component's origin. -5, -7, -16. */
long JP2_Decompress_GetTileComponentRegion(JP2_Decompress_Handle handle, long tile,
                                           JP2_Region_S* rectangle, long component);
/* Precinct exponents of a resolution. -5, -7, -16, -17, -4 before the tile was read. */
long JP2_Decompress_GetPrecinct(JP2_Decompress_Handle handle, unsigned long* ppx,
                                unsigned long* ppy, long tile, long component, long resolution);
/* Delivers the components as decoded, without the inverse colour transform. */
long JP2_Decompress_No_Colour_Transform(JP2_Decompress_Handle handle);

/* Metadata. Data pointers point into a buffer of the handle, valid until the
 * next getter call. -54 index beyond the count. */
long JP2_Decompress_GetCOM_Num(JP2_Decompress_Handle handle, uint64_t* count);
long JP2_Decompress_GetCOM_Data(JP2_Decompress_Handle handle, uint64_t index,
                                uint16_t* registration, const unsigned char** data,
                                uint64_t* length);
long JP2_Decompress_GetXML_Num(JP2_Decompress_Handle handle, uint64_t* count);
long JP2_Decompress_GetXML_Data(JP2_Decompress_Handle handle, uint64_t index,
                                const unsigned char** data, uint64_t* length);
long JP2_Decompress_GetIP_Num(JP2_Decompress_Handle handle, uint64_t* count);
long JP2_Decompress_GetIP_Data(JP2_Decompress_Handle handle, uint64_t index,
                               const unsigned char** data, uint64_t* length);
long JP2_Decompress_GetUUID_Num(JP2_Decompress_Handle handle, uint64_t* count);
long JP2_Decompress_GetUUID_Id(JP2_Decompress_Handle handle, uint64_t index,
                               unsigned char uuid[16]);
long JP2_Decompress_GetUUID_Data(JP2_Decompress_Handle handle, uint64_t index,
                                 const unsigned char** data, uint64_t* length);
long JP2_Decompress_GetUUID_Info_Num(JP2_Decompress_Handle handle, uint64_t* count);
long JP2_Decompress_GetUUID_Info_Data(JP2_Decompress_Handle handle, uint64_t index,
                                      const unsigned char** uuids, uint64_t* uuid_count,
                                      const unsigned char** url, uint64_t* url_length);
long JP2_Decompress_GetLabeledXML_Data(JP2_Decompress_Handle handle, const unsigned char* label,
                                       uint64_t label_length, const unsigned char** data,
                                       uint64_t* length);
long JP2_Decompress_GetIPTC_Num(JP2_Decompress_Handle handle, uint64_t* count);
long JP2_Decompress_GetIPTC_Data(JP2_Decompress_Handle handle, uint64_t index,
                                 const unsigned char** data, uint64_t* length);
/* Every colour specification read: three values each (colour space, +1 with a
 * palette; precedence; approximation). Chosen with SetColorSpec. */
long JP2_Decompress_GetColorSpec(JP2_Decompress_Handle handle, uint64_t* count,
                                 const int64_t** entries);
long JP2_Decompress_SetColorSpec(JP2_Decompress_Handle handle, uint64_t index);
/* A copy of the ICC profile (colour space 40, else -14), owned by the handle
 * until the next getter call; the caller may change it. */
long JP2_Decompress_GetICC(JP2_Decompress_Handle handle, unsigned char** profile, uint64_t* length);
long JP2_Decompress_GetLAB(JP2_Decompress_Handle handle, JP2_Lab_Params_S* parameters);
/* The palette (null without one); valid until End. */
long JP2_Decompress_GetPalette(JP2_Decompress_Handle handle, const JP2_Palette_S** palette);
long JP2_Decompress_GetChannelDefs(JP2_Decompress_Handle handle,
                                   const JP2_Channel_Def_S** definitions, uint64_t* count);
/* which 0 capture, 1 display (-43); unit 0 dpi, 1 per cm, 2 per metre (-42). */
long JP2_Decompress_GetResolution(JP2_Decompress_Handle handle, uint64_t* vertical,
                                  uint64_t* horizontal, JP2_Explicit_Resolution_S* record,
                                  long unit, long which);
long JP2_Decompress_ContainsFeature(JP2_Decompress_Handle handle, uint16_t feature, long* result);

/* Releases everything the handle owns and clears its tag. -4 bad handle. */
long JP2_Decompress_End(JP2_Decompress_Handle handle);

/* ---- transcoder -------------------------------------------------------
 * Rewrites a JPEG 2000 codestream, bare or in a JP2 or JPX file, without
 * decoding it: drops the highest resolution levels (reduce by 2^n) or adds
 * empty ones (enlarge by 2^n), changes the progression order of any tile,
 * changes the wrapper, labels the colour of a bare codestream and adds
 * metadata boxes. Packet headers and code-block bytes are copied unchanged.
 * Sequence: Start, properties and metadata setters, Image (once), End.
 * Further codes: -3 the write callback failed, -8 bad value, -14 colour
 * label, -16 tile index, -22 read-only, -25 decompressor id, -26 compressor
 * id, -35 a JP2 input asked to become JPX or a box length beyond 32 bits,
 * -40 a level change the tile-components or subsampling factors cannot take,
 * -52 metadata for a bare codestream, -53 labelled XML without JPX, -65 a
 * second Image or metadata after it, -66 a level change of a palette image,
 * -71 neither a codestream nor a JP2-family file, -72 an unknown brand or a
 * wrapper the input cannot become (JP2 from JPX unless the file type box
 * lists JP2; a bare codestream from a file with a palette, a colour space
 * other than greyscale or sRGB, or channel definitions other than the
 * components' order), -78 an image header box the codestream contradicts.
 */

typedef struct JP2_Handle_Transcode_S* JP2_Transcode_Handle;

/* -5 null handle pointer, -30 no read callback, -1 memory, -2 input too short
 * to count its components: *handle stays null. Once the input's components
 * are counted the handle exists and is stored in *handle even when the file
 * is then refused (format, boxes, main header): the caller ends it with
 * JP2_Transcode_End in every case where *handle is not null, and every other
 * call on such a handle returns the refusal's status. */
long JP2_Transcode_Start(JP2_Transcode_Handle* handle, JP2_Callback_Malloc alloc, void* alloc_param,
                         JP2_Callback_Free free_fn, void* free_param, JP2_Callback_Read read_fn,
                         void* read_param);
/* As JP2_Transcode_Start, with the caller's limits (copied; null: the defaults). */
long JP2_Transcode_StartWithLimits(JP2_Transcode_Handle* handle, JP2_Callback_Malloc alloc,
                                   void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                                   JP2_Callback_Read read_fn, void* read_param,
                                   const JP2_Limits_S* limits);
/* JP2_Transcode_StartWithLimits with a message callback and its param
 * (properties 56 and 57), which hears a refusal of the input too. */
long JP2_Transcode_StartHeard(JP2_Transcode_Handle* handle, JP2_Callback_Malloc alloc,
                              void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                              JP2_Callback_Read read_fn, void* read_param,
                              const JP2_Limits_S* limits, JP2_Callback_Message message,
                              void* message_param);
/* 9 output wrapper (0 codestream, 2 JPX, or the input's own; 1 also for a JPX
 * input that lists JP2 among its brands, whose boxes are copied), 20 colour label
 * of a bare codestream (10, 20, 30), 23 reduce by 2^n, 24 enlarge by 2^n,
 * 42/43 write callback and param, 56/57 message callback and param, 61
 * progression 0 LRCP .. 4 CPRL of `tile` (-1 all). Ids 23, 24, 42, 43, 56
 * and 57 ignore `tile`. */
long JP2_Transcode_SetProp(JP2_Transcode_Handle handle, long id, JP2_Property_Value value,
                           long tile);
/* Values describe the output (sizes after the level change). -5 null value. */
long JP2_Transcode_GetProp(JP2_Transcode_Handle handle, long id, JP2_Property_Value* value,
                           long tile, long component);
/* Metadata boxes written in front of the codestream box; a file input only
 * (-52), before Image (-65); labelled XML needs a JPX input (-53). Arguments
 * as the compressor's setters. */
long JP2_Transcode_SetXML_Data(JP2_Transcode_Handle handle, const unsigned char* text,
                               size_t length);
long JP2_Transcode_SetIP_Data(JP2_Transcode_Handle handle, const unsigned char* data,
                              size_t length);
long JP2_Transcode_SetUUID_Data(JP2_Transcode_Handle handle, const unsigned char uuid[16],
                                const unsigned char* data, size_t length);
long JP2_Transcode_SetUUID_Info(JP2_Transcode_Handle handle, const unsigned char* uuids,
                                uint16_t count, const unsigned char* url, size_t url_length);
long JP2_Transcode_SetIPTC_Data(JP2_Transcode_Handle handle, const unsigned char* data,
                                size_t length);
long JP2_Transcode_SetLabeledXML_Data(JP2_Transcode_Handle handle, const JP2_Labeled_XML_S* item);
long JP2_Transcode_SetLabeledXMLCollection_Data(JP2_Transcode_Handle handle,
                                                const unsigned char* label, size_t label_length,
                                                const JP2_Labeled_XML_S* items, size_t count);
/* Writes the output through the write callback. Returns 0 only when the
 * whole output was written: -29 no write callback, -2 the input is shorter
 * than its headers say, -3 the write callback failed, -19 a codestream that
 * cannot be rewritten, -65 a second call. After a failure the output is
 * incomplete and must be discarded; the handle can only be ended. */
long JP2_Transcode_Image(JP2_Transcode_Handle handle);
/* Called by JP2_Transcode_Digest once for each resolution of each
 * tile-component the output would keep that has code-blocks, tiles in index
 * order, then components, then resolutions from the lowest. */
typedef void (*JP2_Callback_Digest)(uint64_t tile, uint16_t component, uint16_t resolution,
                                    uint64_t digest, void* param);
/* Instead of Image, once: reads the input as Image does (after a reduction
 * set) and writes nothing; `digest` sums up what the resolution is decoded
 * from (coding style, step sizes, and every code-block's bit-planes, passes,
 * lengths, bytes and codeword segments of every layer). Two codestreams whose
 * digests agree decode to the same samples at every resolution, so a
 * transcode's output can be checked against its input without decoding
 * either. Codes as Image; -5 null callback. */
long JP2_Transcode_Digest(JP2_Transcode_Handle handle, JP2_Callback_Digest fn, void* param);
/* Releases everything the handle owns and clears its tag. -4 bad handle. */
long JP2_Transcode_End(JP2_Transcode_Handle handle);

/* Library version: 2, 23, "v2.1.00.23 (September 2018)" and a zero flag. -5 null. */
long JP2_Common_Get_Library_Version(long* major, long* build, const char** text,
                                    unsigned char* flag);

#ifdef __cplusplus
}
#endif

#endif /* JP2_JP2_H */
