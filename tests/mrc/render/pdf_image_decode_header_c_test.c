/* The PDF image decoding header must compile as C: this file is built by the C compiler. */
#include "mrc/pdf_image_decode.h"

long mrc_pdf_image_decode_header_compiles_as_c(void);

long mrc_pdf_image_decode_header_compiles_as_c(void) {
    double resolution = 0, width = 0, height = 0, right = 0, top = 0;
    return JPM_PDF_Handle_Get_Page_Dimension(0, 0, &resolution, &width, &height, &right, &top);
}
