/* The layer decoders' header must compile as C: this file is built by the C compiler. */
#include "mrc/decoders.h"

long mrc_decoders_header_compiles_as_c(void);

long mrc_decoders_header_compiles_as_c(void) {
    JPM_Callback_Line callback = 0;
    return JPM_Decode_Buffer(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, callback, 0);
}
