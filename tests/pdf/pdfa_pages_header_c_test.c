/* The page-wise PDF/A header must compile as C: this file is built by the C compiler. */
#include "pdf/pdf_pdfa_pages.h"

long pdf_pdfa_pages_header_compiles_as_c(void);

long pdf_pdfa_pages_header_compiles_as_c(void) {
    return PDF_Document_Convert_To_PdfA_By_Page(0, 0, 0, 0, 0);
}
