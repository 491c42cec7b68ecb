/*
 * Every libjpeg call of the JPEG layer decoder lives in jpeg_decode_shim.c.
 * libjpeg reports errors by longjmp; each entry sets its own recovery point,
 * destroys the decompressor on an error and returns a status, so no jump
 * ever crosses a C++ frame. The record is opaque: the caller allocates
 * mrc_jpeg_decoder_size() bytes and hands them in.
 *
 * Order: mrc_jpeg_decoder_begin, mrc_jpeg_decoder_read_row per row,
 * mrc_jpeg_decoder_end (always; it destroys the decompressor if it still
 * exists). libjpeg takes its working memory from the C runtime, capped at
 * MRC_JPEG_DECODER_MEMORY bytes.
 */
#ifndef PAPERON_MRC_DECODERS_JPEG_DECODE_SHIM_H
#define PAPERON_MRC_DECODERS_JPEG_DECODE_SHIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MRC_JPEG_DECODE_ERROR (-52L) /* libjpeg failed, or the data ended early */
#define MRC_JPEG_DECODER_MEMORY (512ul << 20)

/*
 * Skips `skip` bytes of the source, then points *bytes at the next bytes
 * (*length of them, at least 1). Returns 0, or non-zero when the source has
 * no more data (the decoding then fails). The bytes stay valid until the
 * next call.
 */
typedef long (*mrc_jpeg_fill)(uint64_t skip, const unsigned char** bytes, size_t* length,
                              void* param);

typedef struct mrc_jpeg_decoder mrc_jpeg_decoder;

/* What the image decodes to. */
typedef struct mrc_jpeg_info {
    uint32_t width;
    uint32_t height;
    int components;  /* output samples a pixel */
    int colourspace; /* 1 grey, 2 RGB, 0 anything else */
} mrc_jpeg_info;

size_t mrc_jpeg_decoder_size(void);

/*
 * Reads the header and starts decompressing, from `fill` (refilled as
 * libjpeg asks) or, when `fill` is null, from the `size` bytes at `data`
 * (skipping past them is ignored; reading past them fails). -52 on any
 * libjpeg error.
 */
long mrc_jpeg_decoder_begin(mrc_jpeg_decoder* decoder, mrc_jpeg_fill fill, void* param,
                            const unsigned char* data, size_t size, mrc_jpeg_info* info);

/* The next output row, info.components x info.width bytes; -52 on an error. */
long mrc_jpeg_decoder_read_row(mrc_jpeg_decoder* decoder, unsigned char* row);

/* Destroys the decompressor when it still exists. */
void mrc_jpeg_decoder_end(mrc_jpeg_decoder* decoder);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_DECODERS_JPEG_DECODE_SHIM_H */
