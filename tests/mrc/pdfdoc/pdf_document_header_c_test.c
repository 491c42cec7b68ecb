/* The document layer's public header compiles as C. */
#include "mrc/pdf_document.h"

long pdfdoc_header_c_check(PDF_Document_S* pdf);

long pdfdoc_header_c_check(PDF_Document_S* pdf) {
    JPM_PDF_Watermark_Position position = {JPM_PDF_ANCHOR_CENTRE, 1, 0.0, 0.0, 10.0, 10.0};
    return JPM_PDF_Handle_Check_Watermark_Position(&position) +
           JPM_PDF_Handle_Rotate_Page(pdf, 0, 1);
}
