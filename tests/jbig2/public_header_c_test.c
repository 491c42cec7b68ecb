/* The public header must compile as C: this file is built by the C compiler. */
#include "jbig2/jbig2.h"

/* Proves mostly at compile time that the public header is usable from C: a callback is assigned to
   the header's read type, and static assertions pin the numbers of its keys, values and formats.
   The one external function gives a C++ test something to link against and call. */
long jbig2_public_header_compiles_as_c(void);

/* Exists only for its signature; the function below takes its address and does not call it. */
static unsigned long readNothing(unsigned char* buffer, unsigned long offset, unsigned long size,
                                 void* param) {
    (void)buffer;
    (void)offset;
    (void)size;
    (void)param;
    return 0;
}

long jbig2_public_header_compiles_as_c(void) {
    /* Without a cast, the compiler compares the parameter and return types with the callback type
       here. */
    JB2_Callback_Read read = readNothing;
    return read ? JB2_OK : JB2_ERROR_INVALID_ARGUMENT;
}

/* Keys, values and formats are part of the interface: their numbers never change. */
_Static_assert(JB2_PROP_COMPRESS_WIDTH == 11 && JB2_PROP_COMPRESS_HEIGHT == 12 &&
                   JB2_PROP_COMPRESS_X_RESOLUTION == 13 && JB2_PROP_COMPRESS_Y_RESOLUTION == 14 &&
                   JB2_PROP_COMPRESS_BITMAP_CODER == 30 &&
                   JB2_PROP_COMPRESS_GENERIC_TEMPLATE == 40 &&
                   JB2_PROP_COMPRESS_TEXT_TEMPLATE == 41 &&
                   JB2_PROP_COMPRESS_SYMBOL_MATCHING == 50 &&
                   JB2_PROP_COMPRESS_MATCH_QUALITY == 51 && JB2_PROP_COMPRESS_ENCODING_MODE == 60,
               "compression keys");
_Static_assert(JB2_BITMAP_CODER_MMR == 10 && JB2_BITMAP_CODER_ARITHMETIC == 20 &&
                   JB2_SYMBOL_MATCHING_NONE == 0 && JB2_SYMBOL_MATCHING_CLASS_BASED == 1 &&
                   JB2_SYMBOL_MATCHING_SEQUENTIAL == 2 && JB2_ENCODING_LOSSLESS == 0 &&
                   JB2_ENCODING_LOSSY == 1,
               "compression values");
/* Keys 11 to 14 also occur among the compression keys, so a number identifies a property only
   together with the kind of object it is used on. */
_Static_assert(JB2_PROP_DOCUMENT_PAGE_COUNT == 10 && JB2_PROP_DOCUMENT_PAGE_WIDTH == 11 &&
                   JB2_PROP_DOCUMENT_PAGE_HEIGHT == 12 &&
                   JB2_PROP_DOCUMENT_PAGE_X_RESOLUTION == 13 &&
                   JB2_PROP_DOCUMENT_PAGE_Y_RESOLUTION == 14 &&
                   JB2_PROP_DOCUMENT_ALL_REGIONS_SUPPORTED == 70 &&
                   JB2_PROP_DOCUMENT_TEXT_REGION_SETTING == 80 && JB2_PROP_DOCUMENT_TOLERANCE == 81,
               "document keys");
/* Each tolerance is a bit of its own, so they combine by OR: 0x01 with 0x04 gives 0x05. */
_Static_assert(JB2_TOLERATE_END_OF_FILE == 0x01 && JB2_TOLERATE_UNKNOWN_SEGMENTS == 0x02 &&
                   JB2_TOLERATE_MISSING_REFERENCES == 0x04 &&
                   JB2_TOLERATE_SYMBOL_FAILURES == 0x08 && JB2_TOLERATE_SEGMENT_FAILURES == 0x10,
               "tolerance bits");
_Static_assert(JB2_EXPORT_JBIG2_FILE == 10 && JB2_EXPORT_PDF_FILE == 20 &&
                   JB2_EXPORT_STREAM_FOR_PDF == 100,
               "export formats");
