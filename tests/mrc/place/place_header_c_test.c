/* The placement header must compile as C: this file is built by the C compiler. */
#include "mrc/place.h"

long mrc_place_header_compiles_as_c(void);

long mrc_place_header_compiles_as_c(void) {
    JPM_Transform_S* transform = 0;
    return JPM_Transform_Delete(&transform, 0);
}
