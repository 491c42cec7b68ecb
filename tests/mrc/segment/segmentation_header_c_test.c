/* The segmentation header must compile as C: this file is built by the C compiler. */
#include "mrc/segmentation.h"

long mrc_segmentation_header_compiles_as_c(void);

long mrc_segmentation_header_compiles_as_c(void) {
    JPM_Segmentation_S* segmentation = 0;
    return JPM_Segmentation_Delete(&segmentation, 0);
}
