/* The PDF page record's header must compile as C: this file is built by the C compiler. */
#include "mrc/pdf_page.h"

long mrc_pdf_page_header_compiles_as_c(void);

long mrc_pdf_page_header_compiles_as_c(void) {
    JPM_PDF_Page_S* page = 0;
    JPM_PDF_Page_Layer_S layer = {0, 0, 0, 0, 0, 0, 0};
    (void)layer;
    return JPM_PDF_Page_New(&page, 0) == JPM_OK ? JPM_PDF_Page_Delete(&page, 0) : -1;
}
