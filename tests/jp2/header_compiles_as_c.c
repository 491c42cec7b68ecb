/* The public header must compile as C: this file is built by a C compiler. */
#include "jp2/jp2.h"

long jp2_header_c_probe(void) {
    JP2_Compress_Handle handle = 0;
    return JP2_Compress_End(handle);
}
