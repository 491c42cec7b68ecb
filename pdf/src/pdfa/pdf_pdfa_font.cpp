// PDF/A check of fonts.
#include "pdfa/pdf_pdfa_font.h"

#include "pdfa/pdf_pdfa_context.h"

long PDF_Font__PdfA_Validate_And_Fix(PDF_Object_S*, PDF_File_S*, PDF_PdfA_Context_S*,
                                     const PDF_Name_S*) {
    return 0;
}

long PDF_Font__PdfA_Validate_Descriptor(PDF_PdfA_Font_Record_S*, PDF_File_S*, PDF_PdfA_Context_S*,
                                        bool) {
    return 0;
}
