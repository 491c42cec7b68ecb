#include "pdfa/pdf_pdfa_resources.h"

long PDF_Resources__PdfA_Validate_And_Fix(PDF_Dictionary_S*, PDF_Object_S*, PDF_File_S*,
                                          PDF_PdfA_Context_S*, PDF_Names_S*) {
    return 0;
}
