/* The public header must compile as C: this file is built by the C compiler. */
#include "jbig2/jbig2.h"

long jbig2_public_header_compiles_as_c(void);

static unsigned long readNothing(unsigned char* buffer, unsigned long offset, unsigned long size,
                                 void* param) {
    (void)buffer;
    (void)offset;
    (void)size;
    (void)param;
    return 0;
}

long jbig2_public_header_compiles_as_c(void) {
    JB2_Callback_Read read = readNothing;
    return read ? JB2_OK : JB2_ERROR_INVALID_ARGUMENT;
}
