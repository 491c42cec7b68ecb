// Page labels: building the PageLabels number tree and its PDF/A check.
#include "document/pdf_page_labels.h"

long PDF_Page_Labels__New(PDF_Dictionary_S** out, PDF_File_S*, const PDF_Page_Label_S*, uint64_t) {
    if (out) *out = nullptr;
    return PDF_ERR_ARGUMENT;
}

long PDF_Page_Labels__PdfA_Validate_And_Fix(PDF_Dictionary_S*, PDF_File_S*,
                                            const PDF_PdfA_Context_S*) {
    return PDF_ERR_ARGUMENT;
}
