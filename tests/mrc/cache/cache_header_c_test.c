/* The block cache header must compile as C: this file is built by the C compiler. */
#include "mrc/cache.h"

long mrc_cache_header_compiles_as_c(void);

long mrc_cache_header_compiles_as_c(void) {
    JPM_Cache_S* cache = 0;
    return JPM_Cache_Delete(&cache, 0);
}
