// Page labels: the catalog's PageLabels number tree built from label sections,
// and its PDF/A check.
#pragma once

#include "support/pdf_types.h"

struct PDF_PdfA_Context_S;

#define PDF_ERR_LABEL_STYLE (-32L) /* style other than 0, D, R, r, A, a */
#define PDF_ERR_LABEL_START (-33L) /* styled section numbered from 0, or no section at page 0 */

// PDF_Page_Label_S, one label section, is public (pdf/pdf.h).

// Builds << /Nums [key label ...] >> from `count` sections, keys ascending; a
// later section for the same first page replaces an earlier one. Each label
// holds S, P, St in that order as given. Count 0 gives no dictionary and 0.
// A null record array adds no section. -500 null out pointer, file or prefix;
// -32 bad style; -33 a style with start 0 or no section at page 0. On
// failure *out is null and nothing stays allocated.
long PDF_Page_Labels__New(PDF_Dictionary_S** out, PDF_File_S* file,
                          const PDF_Page_Label_S* sections, uint64_t count);

// Checks a PageLabels tree for PDF/A (label "PageLabels"); only undefined
// entries are removed, when 0x20 allows it. 0 or the code of the first finding
// that may not be repaired; -500 null file or context. Kids are followed with
// visited marks and a depth cap: a cycle is a -135 finding.
long PDF_Page_Labels__PdfA_Validate_And_Fix(PDF_Dictionary_S* labels, PDF_File_S* file,
                                            const PDF_PdfA_Context_S* context);
