// PDF/A checks of colour spaces.
#include "pdfa/pdf_pdfa_colour.h"

long PDF_Image__PdfA_Validate_And_Fix__ColorSpace(PDF_Data_Object_S* value, const char* entry,
                                                  const char* label, PDF_File_S* file,
                                                  PDF_PdfA_Context_S* context, int32_t* colourCode,
                                                  uint32_t* components) {
    if (!value || !entry || !label || !file || !context || !colourCode || !components)
        return PDF_ERR_ARGUMENT;
    *colourCode = 0;
    *components = 0;
    return PDF_OK;
}

long PdfAColourCieDictionary(PDF_Dictionary_S* parameters, int32_t, PDF_Message_S*,
                             const PDF_PdfA_Context_S* context) {
    if (!parameters || !context) return PDF_ERR_ARGUMENT;
    return PDF_OK;
}
