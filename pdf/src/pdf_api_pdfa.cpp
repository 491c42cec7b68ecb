// The public entries of the PDF/A conversion and claim check, guarded like
// every PDF_* function.
#include "pdf/pdf_pdfa_pages.h"
#include "pdf_api_guard.h"
#include "pdf_open_document.h"
#include "pdfa/pdf_pdfa_context.h"
#include "pdfa/pdf_pdfa_convert.h"

// Converts a document to PDF/A, or reads its PDF/A claim, through the file behind the handle. Both
// conversions pack the options into a context that lives on the stack for that one call; they
// differ only in the page callback.
long PDF_Document_Convert_To_PdfA(PDF_Document_S* document, unsigned long options, long level) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        PDF_PdfA_Context_S context{level, PdfAPackOptions(options)};
        return PDF_File__Convert_To_PdfA(file, &context);
    });
}

long PDF_Document_Convert_To_PdfA_By_Page(PDF_Document_S* document, unsigned long options,
                                          long level, void (*on_page)(uint64_t, intptr_t),
                                          intptr_t user) {
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        PDF_PdfA_Context_S context{level, PdfAPackOptions(options)};
        // Stored without a null check, together with the user value; both matter only while the
        // conversion below runs.
        context.onPage = on_page;
        context.onPageUser = user;
        return PDF_File__Convert_To_PdfA(file, &context);
    });
}

long PDF_Document_Check_PDFA_Notification(PDF_Document_S* document, long* part, char* letter,
                                          long* level) {
    // Only level is cleared in advance; after a dead handle, part and letter still hold what the
    // caller had in them.
    if (level) *level = 0;
    return PdfGuardedOnFile(document, PDF_ERR_ARGUMENT, [&](PDF_File_S* file) {
        return PDF_File__Check_PDFA_Notification(file, part, letter, level);
    });
}
