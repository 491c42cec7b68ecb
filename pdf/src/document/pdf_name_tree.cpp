// Name trees: embedded files and named destinations.
#include "document/pdf_name_tree.h"

long PDF_Names_Dictionary__Add_FileSpec(PDF_Dictionary_S*, PDF_File_S*, const char*,
                                        PDF_Object_S*) {
    return PDF_ERR_ARGUMENT;
}

int PDF_Names_Dictionary__Contains_FileSpec(PDF_Dictionary_S*, PDF_Object_S*) { return 0; }

PDF_Object_S* PDF_Names_Dictionary__Find_FileSpec(PDF_Dictionary_S*, const char*) {
    return nullptr;
}

long PDF_Names_Dictionary__Delete_Page(PDF_Dictionary_S*, PDF_File_S*, PDF_Object_S*) {
    return PDF_ERR_ARGUMENT;
}

long PDF_Names_Dictionary__PdfA_Validate_And_Fix(PDF_Dictionary_S*, PDF_File_S*) {
    return PDF_ERR_ARGUMENT;
}
