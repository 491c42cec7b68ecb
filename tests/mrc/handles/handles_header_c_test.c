/* The public handles' header must compile as C: this file is built by the C compiler. */
#include "mrc/handles.h"

long mrc_handles_header_compiles_as_c(void);

long mrc_handles_header_compiles_as_c(void) {
    JPM_Handle_PDF_Document_S* handle = 0;
    return JPM_PDF_Document_End(&handle);
}
