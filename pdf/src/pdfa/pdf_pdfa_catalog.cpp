// PDF/A check and repair of the document catalog.
#include "pdfa/pdf_pdfa_catalog.h"

long PDF_Catalog__PdfA_Validate_And_Fix(PDF_Object_S*, PDF_File_S*, PDF_PdfA_Context_S*) {
    return 0;
}

long PdfCatalogPdfaValidateOutputIntent(PDF_Dictionary_S*, PDF_File_S*, PDF_PdfA_Context_S*,
                                        PDF_Object_S*, int*) {
    return 0;
}

long PDF_Catalog__PdfA_Validate_And_Fix_Viewer_Preferences(PDF_Dictionary_S*, PDF_File_S*,
                                                           PDF_PdfA_Context_S*) {
    return 0;
}

long PDF_Catalog__PdfA_Validate_And_Fix_MarkInfo(PDF_Dictionary_S*, PDF_File_S*,
                                                 PDF_PdfA_Context_S*) {
    return 0;
}
