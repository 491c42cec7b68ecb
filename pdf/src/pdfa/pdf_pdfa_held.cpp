// The refusal of a container met again while a walk holds it.
#include <string>

#include "metadata/pdf_pdfa_message.h"
#include "pdfa/pdf_pdfa_context.h"

long PdfARefuseHeld(PDF_Message_S* sink, const char* label) {
    std::string text = std::string(label) + " is also a dictionary or array the check is walking.";
    PDF_Misc_Validation__Set_Error(sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, false, text.c_str());
    return PDF_ERR_PDFA_CORRUPTED_ENTRY;
}
