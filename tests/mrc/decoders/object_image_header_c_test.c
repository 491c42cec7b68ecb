/* The object image header must compile as C: this file is built by the C compiler. */
#include "mrc/object_image.h"

long mrc_object_image_header_compiles_as_c(void);

long mrc_object_image_header_compiles_as_c(void) {
    JPM_Object_Image_S* image = 0;
    return JPM_Object_Image_Delete(&image, 0);
}
