#include "pdfa/pdf_pdfa_stream.h"

#include "support/pdf_types.h"

long PDF_Stream__PdfA_Validate_And_Fix(PDF_Stream_S*, PDF_File_S*, PDF_PdfA_Context_S*,
                                       uint8_t* filterId) {
    if (filterId) *filterId = 1;
    return PDF_OK;
}

long PDF_Stream__PdfA_Validate_And_Fix__Filters(PDF_Dictionary_S*, PDF_Data_Object_S*,
                                                PDF_Data_Object_S*, PDF_File_S*,
                                                PDF_PdfA_Context_S*, uint8_t* filterId) {
    if (filterId) *filterId = 1;
    return PDF_OK;
}

long PDF_Stream__PdfA_Validate_And_Fix__DecodeParams(uint8_t, const PDF_Name_S*, PDF_Dictionary_S*,
                                                     PDF_File_S*, PDF_PdfA_Context_S*) {
    return PDF_OK;
}
