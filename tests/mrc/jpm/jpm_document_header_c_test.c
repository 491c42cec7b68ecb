/* The JPM document header must compile as C: this file is built by the C compiler. */
#include "mrc/jpm_document.h"

long mrc_jpm_document_header_compiles_as_c(void);

long mrc_jpm_document_header_compiles_as_c(void) {
    JPM_Handle_Document_S* document = 0;
    return JPM_Document_End(&document);
}
