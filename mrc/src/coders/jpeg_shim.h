/*
 * Every libjpeg call of the engine lives in jpeg_shim.c. libjpeg reports
 * errors by longjmp; each entry here sets its own recovery point and turns a
 * libjpeg error into a status, so no jump ever crosses a C++ frame. The
 * records are opaque: the caller allocates mrc_jpeg_*_size() bytes and hands
 * them in.
 *
 * Encoding: mrc_jpeg_encoder_begin, one mrc_jpeg_encoder_write_row per row
 * in order, mrc_jpeg_encoder_finish (always, also after a failure: it
 * releases libjpeg's memory).
 *
 * Decoding lives beside the layer decoders (decoders/jpeg_decode_shim.c),
 * on the same pattern.
 */
#ifndef PAPERON_MRC_CODERS_JPEG_SHIM_H
#define PAPERON_MRC_CODERS_JPEG_SHIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MRC_JPEG_OK 0L
#define MRC_JPEG_ERROR (-51L)       /* libjpeg failed, or the call came out of order */
#define MRC_JPEG_SHORT_WRITE (-71L) /* the write callback took fewer bytes than given */

#define MRC_JPEG_BUFFER_SIZE 4095u /* bytes handed to the write callback at a time */

/* Writes `length` bytes at absolute `offset`; returns the number written. */
typedef uint64_t (*mrc_jpeg_write)(const unsigned char* bytes, uint64_t offset, uint64_t length,
                                   void* param);

typedef struct mrc_jpeg_encoder mrc_jpeg_encoder;

size_t mrc_jpeg_encoder_size(void);

/*
 * Starts a baseline JPEG of `components` (1 grey, 3 RGB) 8-bit samples a
 * pixel at `quality` (libjpeg's scaling of the standard tables), with all
 * tables written. `encoder` points to mrc_jpeg_encoder_size() bytes. -51 on
 * any libjpeg error (the compressor is then destroyed).
 */
long mrc_jpeg_encoder_begin(mrc_jpeg_encoder* encoder, uint32_t width, uint32_t height,
                            int components, int quality, mrc_jpeg_write write, void* param);

/* 1 while the compressor exists (between begin and finish or an error). */
int mrc_jpeg_encoder_active(const mrc_jpeg_encoder* encoder);

/* libjpeg's next scanline. */
uint32_t mrc_jpeg_encoder_next_row(const mrc_jpeg_encoder* encoder);

/* Writes one scanline; -51 on a libjpeg error (the compressor is then destroyed). */
long mrc_jpeg_encoder_write_row(mrc_jpeg_encoder* encoder, const unsigned char* samples);

/*
 * Completes the image and destroys the compressor. 0 when the whole JPEG
 * reached the write callback; -71 when any write came up short; -51 when
 * libjpeg failed (for instance rows are missing) or begin never succeeded.
 */
long mrc_jpeg_encoder_finish(mrc_jpeg_encoder* encoder);

#ifdef __cplusplus
}
#endif

#endif /* PAPERON_MRC_CODERS_JPEG_SHIM_H */
