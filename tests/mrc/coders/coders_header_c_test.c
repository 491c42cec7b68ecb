/* The layer coders' header must compile as C: this file is built by the C compiler. */
#include "mrc/coders.h"

long mrc_coders_header_compiles_as_c(void);

long mrc_coders_header_compiles_as_c(void) {
    JPM_Coder_S* coder = 0;
    return JPM_Coder_Delete(&coder, 0);
}
