/* The scaler header must compile as C: this file is built by the C compiler. */
#include "mrc/scale.h"

long mrc_scale_header_compiles_as_c(void);

long mrc_scale_header_compiles_as_c(void) {
    JPM_Scale_S* scaler = 0;
    return JPM_Scale_Delete(&scaler, 0);
}
