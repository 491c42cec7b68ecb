/* The public header must compile as C: this file is built by the C compiler. */
#include "pdf/pdf.h"

long pdf_public_header_compiles_as_c(void);

long pdf_public_header_compiles_as_c(void) {
    PDF_Document_S* document = 0;
    return PDF_Document_End(&document);
}
