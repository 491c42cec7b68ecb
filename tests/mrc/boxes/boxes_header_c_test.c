/* The box and cache headers must compile as C: this file is built by the C compiler. */
#include "mrc/boxes.h"

long mrc_boxes_header_compiles_as_c(void);

long mrc_boxes_header_compiles_as_c(void) {
    JPM_Box_S* box = 0;
    JPM_Cache_S* cache = 0;
    uint64_t type = JPM_BOX_TYPE('j', 'p', '2', 'c');
    (void)cache;
    return JPM_Box_New_Create(&box, 0, type) == JPM_OK ? JPM_Box_Delete(&box, 0) : -1;
}
