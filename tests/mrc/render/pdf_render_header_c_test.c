/* The page decompressor's header must compile as C: this file is built by the C compiler. */
#include "mrc/pdf_render.h"

long mrc_pdf_render_header_compiles_as_c(void);

long mrc_pdf_render_header_compiles_as_c(void) {
    JPM_PDF_Decompress_S* decompressor = 0;
    return JPM_PDF_Decompress_Delete(&decompressor, 0);
}
