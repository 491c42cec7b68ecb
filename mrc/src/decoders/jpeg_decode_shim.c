/* libjpeg decompression behind recovery points (see jpeg_decode_shim.h). */
#include "decoders/jpeg_decode_shim.h"

#include <setjmp.h>
#include <stdio.h>

/* jpeglib.h needs FILE from stdio.h first. */
#include <jerror.h>
#include <jpeglib.h>

/* Runs one libjpeg decompression inside a record the caller allocates, and turns libjpeg's jumps
   into status codes. Begin installs the error and source callbacks, reads the header and starts
   the output; read_row then yields one row a call. The callbacks find the record again through
   client_data. Input is either one memory block or blocks fetched by fill, with pending_skip
   carrying a skip over to the next fetch. The active flag says whether a decompressor exists, so
   ending after a failure does nothing. */
struct mrc_jpeg_decoder {
    struct jpeg_decompress_struct cinfo;
    struct jpeg_error_mgr error;
    struct jpeg_source_mgr source;
    jmp_buf recovery;
    int active;
    mrc_jpeg_fill fill;
    void* param;
    uint64_t pending_skip; /* bytes still to skip before the next fill */
};

static void error_exit(j_common_ptr cinfo) {
    mrc_jpeg_decoder* d = (mrc_jpeg_decoder*)cinfo->client_data;
    /* libjpeg does not expect error_exit to return. The jump lands in whichever entry last called
       setjmp, which must still be running. */
    longjmp(d->recovery, 1);
}

/* Replaces libjpeg's default, which prints to stderr. */
static void output_message(j_common_ptr cinfo) { (void)cinfo; }

static void init_source(j_decompress_ptr cinfo) { (void)cinfo; }
static void term_source(j_decompress_ptr cinfo) { (void)cinfo; }

static boolean fill_input_buffer(j_decompress_ptr cinfo) {
    mrc_jpeg_decoder* d = (mrc_jpeg_decoder*)cinfo->client_data;
    const unsigned char* bytes = NULL;
    size_t length = 0;
    if (d->fill == NULL || d->fill(d->pending_skip, &bytes, &length, d->param) != 0 || length == 0)
        ERREXIT(cinfo, JERR_INPUT_EOF);
    /* Cleared only once the source has taken the skip. */
    d->pending_skip = 0;
    d->source.next_input_byte = bytes;
    d->source.bytes_in_buffer = length;
    return TRUE;
}

/* Within the buffer the pointer moves; past it the source skips ahead. */
static void skip_input_data(j_decompress_ptr cinfo, long count) {
    mrc_jpeg_decoder* d = (mrc_jpeg_decoder*)cinfo->client_data;
    if (count <= 0) return;
    if ((size_t)count <= d->source.bytes_in_buffer) {
        d->source.next_input_byte += count;
        d->source.bytes_in_buffer -= (size_t)count;
        return;
    }
    /* Skipping 5000 bytes with 1000 buffered leaves 4000 pending, and further skips add up. A
       memory source has nothing to fetch, so the excess is dropped. */
    if (d->fill != NULL) d->pending_skip += (uint64_t)count - d->source.bytes_in_buffer;
    d->source.next_input_byte += d->source.bytes_in_buffer;
    d->source.bytes_in_buffer = 0;
}

size_t mrc_jpeg_decoder_size(void) { return sizeof(mrc_jpeg_decoder); }

static long fail(mrc_jpeg_decoder* d) {
    if (d->active) jpeg_destroy_decompress(&d->cinfo);
    d->active = 0;
    return MRC_JPEG_DECODE_ERROR;
}

long mrc_jpeg_decoder_begin(mrc_jpeg_decoder* d, mrc_jpeg_fill fill, void* param,
                            const unsigned char* data, size_t size, mrc_jpeg_info* info) {
    d->active = 0;
    d->fill = fill;
    d->param = param;
    d->pending_skip = 0;
    d->cinfo.err = jpeg_std_error(&d->error);
    d->error.error_exit = error_exit;
    d->error.output_message = output_message;
    /* Set before jpeg_create_decompress, which zeroes the rest of the structure but keeps err and
       client_data. */
    d->cinfo.client_data = d;
    if (setjmp(d->recovery)) return fail(d);
    jpeg_create_decompress(&d->cinfo);
    d->active = 1;
    d->cinfo.mem->max_memory_to_use = MRC_JPEG_DECODER_MEMORY;
    d->source.init_source = init_source;
    d->source.fill_input_buffer = fill_input_buffer;
    d->source.skip_input_data = skip_input_data;
    d->source.resync_to_restart = jpeg_resync_to_restart;
    d->source.term_source = term_source;
    /* With a fill the buffer starts empty, so libjpeg's first read calls fill_input_buffer. */
    d->source.next_input_byte = fill == NULL ? data : NULL;
    d->source.bytes_in_buffer = fill == NULL ? size : 0;
    d->cinfo.src = &d->source;
    jpeg_read_header(&d->cinfo, TRUE);
    jpeg_start_decompress(&d->cinfo);
    info->width = d->cinfo.output_width;
    info->height = d->cinfo.output_height;
    info->components = d->cinfo.output_components;
    info->colourspace = d->cinfo.out_color_space == JCS_GRAYSCALE ? 1
                        : d->cinfo.out_color_space == JCS_RGB     ? 2
                                                                  : 0;
    return 0;
}

long mrc_jpeg_decoder_read_row(mrc_jpeg_decoder* d, unsigned char* row) {
    JSAMPROW rows[1];
    if (!d->active) return MRC_JPEG_DECODE_ERROR;
    /* Set anew on each call, because the recovery point of an entry that has returned is no longer
       valid. */
    if (setjmp(d->recovery)) return fail(d);
    rows[0] = row;
    if (jpeg_read_scanlines(&d->cinfo, rows, 1) != 1) return fail(d);
    return 0;
}

void mrc_jpeg_decoder_end(mrc_jpeg_decoder* d) {
    if (!d->active) return;
    /* An error during the destruction itself is dropped, and the record counts as ended. */
    if (setjmp(d->recovery)) {
        d->active = 0;
        return;
    }
    jpeg_destroy_decompress(&d->cinfo);
    d->active = 0;
}
