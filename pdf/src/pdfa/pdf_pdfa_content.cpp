#include "pdfa/pdf_pdfa_content.h"

long PDF_Content_Stream__PdfA_Validate_And_Fix(PDF_Data_Object_S*, PDF_File_S*, PDF_PdfA_Context_S*,
                                               PDF_Object_S*, PDF_Dictionary_S*,
                                               const PDF_Names_S*) {
    return 0;
}

long PdfAContentCleanupInstructions(PDF_Content_Stream_Instructions_S*, PDF_File_S*,
                                    PDF_PdfA_Context_S*, PDF_Dictionary_S*, const PDF_Names_S*,
                                    bool* changed) {
    if (changed) *changed = false;
    return 0;
}
