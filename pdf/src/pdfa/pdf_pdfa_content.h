// PDF/A validation and repair of page content: only what images and an
// invisible text layer need is allowed. A content that changed is written
// back into one stream (the last of an array; the others are dropped).
#pragma once

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

struct PDF_Names_S;
struct PDF_Content_Stream_Instructions_S;

inline constexpr long PDF_ERR_PDFA_CONTENT_UNPARSABLE = -107;
inline constexpr long PDF_ERR_PDFA_CONTENT_KIND = -80;
inline constexpr long PDF_ERR_PDFA_UNSUPPORTED_RENDER_MODE = -144;

// `contents` is the page's Contents value (a stream or an array of references
// to streams); `page` is not used; `removed` (may be null) lists XObject names
// taken out of the resources, whose Do goes without a report. -107 when no
// stream can be rewritten; -80 contents of the wrong kind; -139/-141 findings
// that may not be repaired; -500 null contents, file or context.
long PDF_Content_Stream__PdfA_Validate_And_Fix(PDF_Data_Object_S* contents, PDF_File_S* file,
                                               PDF_PdfA_Context_S* context, PDF_Object_S* page,
                                               PDF_Dictionary_S* resources,
                                               const PDF_Names_S* removed);

// Validates and repairs a parsed list in place; *changed tells whether an
// instruction was removed, changed or appended.
long PdfAContentCleanupInstructions(PDF_Content_Stream_Instructions_S* list, PDF_File_S* file,
                                    PDF_PdfA_Context_S* context, PDF_Dictionary_S* resources,
                                    const PDF_Names_S* removed, bool* changed);
