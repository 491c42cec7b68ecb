/* libjpeg behind recovery points; see jpeg_shim.h. */
#include "coders/jpeg_shim.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

/* jpeglib.h needs FILE from stdio.h first. */
#include <jpeglib.h>

/* The libjpeg struct points at the error manager, the destination and the record itself, so the
   record must not be moved or copied after begin. */
struct mrc_jpeg_encoder {
    struct jpeg_compress_struct cinfo;
    struct jpeg_error_mgr error;
    struct jpeg_destination_mgr destination;
    jmp_buf recovery;
    int created;
    /* Outlives the compressor, so finish can still tell a short write from a libjpeg error. */
    int write_failed;
    mrc_jpeg_write write;
    void* param;
    uint64_t offset; /* absolute offset of buffer[0] */
    JOCTET buffer[MRC_JPEG_BUFFER_SIZE];
};

/* libjpeg requires that this handler never returns; its default would end the process. The jump
   lands in whichever entry function last called setjmp. */
static void error_exit(j_common_ptr cinfo) {
    struct mrc_jpeg_encoder* encoder = (struct mrc_jpeg_encoder*)cinfo->client_data;
    longjmp(encoder->recovery, 1);
}

/* Warnings and traces stay out of the host's standard error. */
static void output_message(j_common_ptr cinfo) { (void)cinfo; }

static struct mrc_jpeg_encoder* from_cinfo(j_compress_ptr cinfo) {
    return (struct mrc_jpeg_encoder*)cinfo->client_data;
}

static void init_destination(j_compress_ptr cinfo) {
    struct mrc_jpeg_encoder* encoder = from_cinfo(cinfo);
    encoder->offset = 0;
    encoder->destination.next_output_byte = encoder->buffer;
    encoder->destination.free_in_buffer = MRC_JPEG_BUFFER_SIZE;
}

/* A short write leaves the buffer full: libjpeg suspends and the next row
 * is refused. */
static boolean empty_output_buffer(j_compress_ptr cinfo) {
    struct mrc_jpeg_encoder* encoder = from_cinfo(cinfo);
    /* libjpeg expects the whole buffer to be written here, whatever free_in_buffer says. FALSE
       makes it suspend, with the offset left where it was. */
    uint64_t written =
        encoder->write(encoder->buffer, encoder->offset, MRC_JPEG_BUFFER_SIZE, encoder->param);
    if (written < MRC_JPEG_BUFFER_SIZE) {
        encoder->write_failed = 1;
        return FALSE;
    }
    encoder->offset += MRC_JPEG_BUFFER_SIZE;
    encoder->destination.next_output_byte = encoder->buffer;
    encoder->destination.free_in_buffer = MRC_JPEG_BUFFER_SIZE;
    return TRUE;
}

/* Called from jpeg_finish_compress to write the partly filled buffer. A 5000-byte JPEG has sent
   4095 bytes at offset 0 by then, leaving 905 for offset 4095. */
static void term_destination(j_compress_ptr cinfo) {
    struct mrc_jpeg_encoder* encoder = from_cinfo(cinfo);
    uint64_t length = MRC_JPEG_BUFFER_SIZE - encoder->destination.free_in_buffer;
    if (length == 0) return;
    if (encoder->write(encoder->buffer, encoder->offset, length, encoder->param) < length)
        encoder->write_failed = 1;
}

/* Clearing `created` makes a second call harmless and turns later rows away. */
static void destroy(struct mrc_jpeg_encoder* encoder) {
    if (encoder->created) jpeg_destroy_compress(&encoder->cinfo);
    encoder->created = 0;
}

size_t mrc_jpeg_encoder_size(void) { return sizeof(struct mrc_jpeg_encoder); }

long mrc_jpeg_encoder_begin(mrc_jpeg_encoder* encoder, uint32_t width, uint32_t height,
                            int components, int quality, mrc_jpeg_write write, void* param) {
    /* Also resets `created` and `write_failed`, so it must come before any field is set. */
    memset(encoder, 0, sizeof *encoder);
    encoder->write = write;
    encoder->param = param;
    encoder->cinfo.err = jpeg_std_error(&encoder->error);
    encoder->error.error_exit = error_exit;
    encoder->error.output_message = output_message;
    /* Set before the compressor is created because error_exit needs it from the first call;
       jpeg_create_compress keeps err and client_data while clearing the rest. */
    encoder->cinfo.client_data = encoder;
    if (setjmp(encoder->recovery)) {
        destroy(encoder);
        return MRC_JPEG_ERROR;
    }
    jpeg_create_compress(&encoder->cinfo);
    encoder->created = 1;
    encoder->destination.init_destination = init_destination;
    encoder->destination.empty_output_buffer = empty_output_buffer;
    encoder->destination.term_destination = term_destination;
    /* Attached only after creation, which would have cleared it. */
    encoder->cinfo.dest = &encoder->destination;
    encoder->cinfo.image_width = width;
    encoder->cinfo.image_height = height;
    encoder->cinfo.input_components = components;
    /* jpeg_set_defaults derives the file's colour space from this, so it must be set first. */
    encoder->cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&encoder->cinfo);
    /* TRUE holds the quantisation values to 255, as baseline JPEG needs. It follows
       jpeg_set_defaults, which sets a quality of its own. */
    jpeg_set_quality(&encoder->cinfo, quality, TRUE);
    jpeg_start_compress(&encoder->cinfo, TRUE);
    return MRC_JPEG_OK;
}

int mrc_jpeg_encoder_active(const mrc_jpeg_encoder* encoder) { return encoder->created; }

uint32_t mrc_jpeg_encoder_next_row(const mrc_jpeg_encoder* encoder) {
    return encoder->created ? encoder->cinfo.next_scanline : 0;
}

long mrc_jpeg_encoder_write_row(mrc_jpeg_encoder* encoder, const unsigned char* samples) {
    if (!encoder->created) return MRC_JPEG_ERROR;
    /* A jump target dies with the function that set it, so the one from begin cannot be used here. */
    if (setjmp(encoder->recovery)) {
        destroy(encoder);
        return MRC_JPEG_ERROR;
    }
    JSAMPROW row = (JSAMPROW)samples; /* libjpeg only reads the row */
    /* A suspended call takes no row and leaves next_scanline in place; callers notice through
       mrc_jpeg_encoder_next_row. */
    jpeg_write_scanlines(&encoder->cinfo, &row, 1);
    return MRC_JPEG_OK;
}

long mrc_jpeg_encoder_finish(mrc_jpeg_encoder* encoder) {
    if (!encoder->created) return encoder->write_failed ? MRC_JPEG_SHORT_WRITE : MRC_JPEG_ERROR;
    if (setjmp(encoder->recovery)) {
        destroy(encoder);
        /* After a suspended row libjpeg has too few scanlines and raises an error here;
           `write_failed` turns that into the short-write status that caused it. */
        return encoder->write_failed ? MRC_JPEG_SHORT_WRITE : MRC_JPEG_ERROR;
    }
    jpeg_finish_compress(&encoder->cinfo);
    destroy(encoder);
    /* Read after jpeg_finish_compress, since the last flush may set it. */
    return encoder->write_failed ? MRC_JPEG_SHORT_WRITE : MRC_JPEG_OK;
}
