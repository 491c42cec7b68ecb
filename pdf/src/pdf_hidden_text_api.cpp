// The public entries of the invisible OCR text layer, tagging and the
// alternative text of figures. Each runs guarded, as every PDF_* function
// does: nothing throws past it, and an allocation the caller's allocator
// refused during the call answers -7.
#include "pdf_api_guard.h"
#include "pdf_open_document.h"
#include "text/pdf_hidden_text_file.h"

long PDF_Page_Add_Hidden_Text(PDF_Document_S* document, uint64_t index, PDF_Callback_Read read,
                              void* read_user, uint64_t xml_page, unsigned long embed_fonts,
                              int apply_rotation) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Add_Hidden_Text(file, index, read, read_user, xml_page,
                                         (embed_fonts & 0xFFu) != 0, apply_rotation != 0);
    });
}

long PDF_Document_Add_Tagging(PDF_Document_S* document) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT,
                            [&](PDF_File_S* file) { return PDF_File__Add_Tagging(file); });
}

long PDF_Document_Ignore_Tagging(PDF_Document_S* document) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT,
                            [&](PDF_File_S* file) { return PDF_File__Ignore_Tagging(file); });
}

long PDF_Document_Set_Image_Alt_Text(PDF_Document_S* document, const unsigned char* text,
                                     size_t length, long encoding) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Set_Image_Alt_Text(file, text, length, encoding);
    });
}
