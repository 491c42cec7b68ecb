#include "pdfa/pdf_pdfa_page.h"

long PDF_Page_Tree__PdfA_Validate_And_Fix(PDF_Object_S*, PDF_Object_S*, PDF_File_S*,
                                          PDF_PdfA_Context_S*) {
    return 0;
}

long PDF_Page__PdfA_Validate_And_Fix(PDF_Object_S*, PDF_Object_S*, PDF_File_S*, PDF_PdfA_Context_S*,
                                     PDF_Object_S*, PDF_Data_Object_S*, PDF_Data_Object_S*,
                                     PDF_Data_Object_S*, PDF_Data_Object_S*, PDF_Data_Object_S*,
                                     PDF_Data_Object_S*) {
    return 0;
}
