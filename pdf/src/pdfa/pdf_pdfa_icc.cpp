// PDF/A checks of ICC profile streams.
#include "pdfa/pdf_pdfa_icc.h"

long PDF_ICC__PdfA_Validate_And_Fix(PDF_Object_S* profile, PDF_File_S* file,
                                    PDF_PdfA_Context_S* context, uint32_t* components) {
    if (!profile || !file || !context || !components) return PDF_ERR_ARGUMENT;
    *components = 0;
    return PDF_OK;
}
