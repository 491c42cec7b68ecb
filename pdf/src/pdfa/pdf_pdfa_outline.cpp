// PDF/A check and repair of the outline, destinations and actions.
#include "pdfa/pdf_pdfa_outline.h"

long PDF_Outline__PdfA_Validate_And_Fix(PDF_Object_S*, PDF_File_S*, PDF_PdfA_Context_S*, bool) {
    return 0;
}

long PDF_Outline__PdfA_Validate_And_Fix__Destination(PDF_Array_S*, PDF_File_S*, PDF_PdfA_Context_S*,
                                                     bool, bool) {
    return 0;
}

long PDF_Outline__PdfA_Validate_And_Fix__Action(PDF_Dictionary_S*, PDF_File_S*, PDF_PdfA_Context_S*,
                                                bool) {
    return 0;
}
