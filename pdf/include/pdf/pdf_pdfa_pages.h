/*
 * The PDF/A conversion with the page it is on: for callers that report the
 * conversion's findings by page. Compiles as C and C++.
 */
#ifndef PAPERON_PDF_PDF_PDFA_PAGES_H
#define PAPERON_PDF_PDF_PDFA_PAGES_H

#include <stdint.h>

#include "pdf/pdf.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * As PDF_Document_Convert_To_PdfA, calling `on_page(page, user)` with the
 * page's 1-based number before each page is checked, so that a message
 * callback can tell the page its findings belong to. `on_page` may be null.
 */
long PDF_Document_Convert_To_PdfA_By_Page(PDF_Document_S* document, unsigned long options,
                                          long level, void (*on_page)(uint64_t page, intptr_t user),
                                          intptr_t user);

#ifdef __cplusplus
}
#endif

#endif
