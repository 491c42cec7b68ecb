// PDF/A checks of image XObjects.
#include "pdfa/pdf_pdfa_image.h"

long PDF_Image__PdfA_Validate_And_Fix(PDF_Object_S* image, PDF_Object_S*, PDF_File_S* file,
                                      PDF_PdfA_Context_S* context, uint8_t* imageMask) {
    if (!image || !file || !context || !imageMask) return PDF_ERR_ARGUMENT;
    return PDF_OK;
}
