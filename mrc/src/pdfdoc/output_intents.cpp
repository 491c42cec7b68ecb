// PDF/A output intents kept in step between documents.
#include "pdfdoc/pdfdoc_internal.h"

using mrc::pdfdoc::Pdf;

extern "C" {

// Gives a document an sRGB PDF/A output intent, or brings a target document into line with the
// intent of a source. An existing intent is kept unless `force` is set.
long JPM_PDF_Handle_Add_Output_Intent(PDF_Document_S* pdf, int force) {
    if (pdf == nullptr) return 0;
    if (!force) {
        int kind = 0;
        uint64_t profile = 0;
        if (long status = Pdf(PDF_Document_Get_PdfA_Output_Intent(pdf, &kind, &profile)))
            return status;
        // An intent counts as present only when kind and profile are both non-zero.
        if (kind != 0 && profile != 0) return 0;
    }
    return Pdf(PDF_Document_Set_PdfA_Output_Intent(pdf, PDF_PROFILE_SRGB));
}

// A source without an intent asks for nothing, and a target without one takes over the source's.
// If both have one and they differ, the target keeps its own and the source page's colours are set
// to the intent instead, so this call can change the source.
long JPM_PDF_Handle_Sync_PDF_A_Output_Intents(PDF_Document_S* target, PDF_Document_S* source,
                                              uint64_t source_page) {
    if (target == nullptr || source == nullptr) return 0;
    int source_kind = 0, target_kind = 0;
    uint64_t source_profile = 0, target_profile = 0;
    if (long status =
            Pdf(PDF_Document_Get_PdfA_Output_Intent(source, &source_kind, &source_profile)))
        return status;
    if (source_kind == 0 || source_profile == 0) return 0;
    if (long status =
            Pdf(PDF_Document_Get_PdfA_Output_Intent(target, &target_kind, &target_profile)))
        return status;
    if (target_kind == 0 || target_profile == 0)
        return Pdf(PDF_Document_Copy_PdfA_Output_Intent(target, source));
    if (PDF_Document_Equal_PdfA_Output_Intents(target, source) == 1) return 0;
    if (PDF_Page_Set_Colors_To_Intent(source, source_page) != 0)
        return JPM_ERROR_PDFA_OUTPUT_INTENT;
    return 0;
}

}  // extern "C"
