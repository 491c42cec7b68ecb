#include "pdfa/pdf_pdfa_convert.h"

uint16_t PdfAPackOptions(uint64_t options) {
    return static_cast<uint16_t>((options & 0x7) | ((options >> 5) & 0x18) |
                                 ((options >> 7) & 0x1fe0));
}

long PDF_Xref_Trailer__PdfA_Validate_And_Fix(PDF_Xref_Trailer_S*, PDF_File_S*,
                                             PDF_PdfA_Context_S*) {
    return PDF_OK;
}

long PDF_File__Convert_To_PdfA(PDF_File_S*, PDF_PdfA_Context_S*) { return PDF_OK; }

long PDF_File__Check_PDFA_Notification(PDF_File_S*, long*, char*, long*) { return PDF_OK; }
