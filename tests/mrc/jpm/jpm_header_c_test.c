/* The JPM box header must compile as C: this file is built by the C compiler. */
#include "mrc/jpm.h"

long mrc_jpm_header_compiles_as_c(void);

long mrc_jpm_header_compiles_as_c(void) {
    uint64_t brand = 0;
    return JPM_Box_ftyp_Get_BR(0, 0, 0, &brand);
}
