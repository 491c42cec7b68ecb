/* The recoding header must compile as C: this file is built by the C compiler. */
#include "mrc/recode.h"

long mrc_recode_header_compiles_as_c(void);

long mrc_recode_header_compiles_as_c(void) {
    JPM_Handle_PDF_Image_S* image = 0;
    JPM_PDF_Callback_Recode_Decision decision = 0;
    (void)decision;
    return JPM_Handle_PDF_Image_Delete(&image, 0);
}
