/* The document metadata header must compile as C: this file is built by the C compiler. */
#include "mrc/pdf_metadata.h"

long mrc_pdf_metadata_header_compiles_as_c(void);

long mrc_pdf_metadata_header_compiles_as_c(void) {
    long code = 0;
    return JPM_PDF_Handle_Get_Meta_Data_Error(0, &code);
}
