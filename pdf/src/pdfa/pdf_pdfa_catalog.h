// PDF/A check and repair of the document catalog: its entries, the output
// intents (exactly one usable GTS_PDFA1 intent), the viewer preferences and
// MarkInfo, and the checks of what hangs below it (page tree, names, outlines,
// optional content, page labels, structure tree). At its end the device colour
// met elsewhere (context bits 13-15) is compared with the intent's colour kind.
//
// Statuses: 0 conforms (possibly repaired), else the code of the first finding
// the fix bits do not allow to repair; -72 no usable catalog, -88 malformed
// output intent, -108 device colour incompatible with the intent, -500 null
// arguments. Repairs already made stay when a later finding fails.
#pragma once

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

#define PDF_ERR_PDFA_OUTPUT_INTENT (-88L)
#define PDF_ERR_PDFA_INTENT_COLOUR (-108L)

long PDF_Catalog__PdfA_Validate_And_Fix(PDF_Object_S* catalog, PDF_File_S* file,
                                        PDF_PdfA_Context_S* context);

// One output-intent dictionary (label "Output Intent Dictionary"). A given
// `expectedProfile` must be the object DestOutputProfile refers to. ORs 1 into
// *pdfaMark when the intent is a valid GTS_PDFA1 one.
long PdfCatalogPdfaValidateOutputIntent(PDF_Dictionary_S* intent, PDF_File_S* file,
                                        PDF_PdfA_Context_S* context, PDF_Object_S* expectedProfile,
                                        int* pdfaMark);

// The two sub-dictionaries; 0 for a null or empty dictionary, -500 null file
// or context.
long PDF_Catalog__PdfA_Validate_And_Fix_Viewer_Preferences(PDF_Dictionary_S* preferences,
                                                           PDF_File_S* file,
                                                           PDF_PdfA_Context_S* context);
long PDF_Catalog__PdfA_Validate_And_Fix_MarkInfo(PDF_Dictionary_S* markInfo, PDF_File_S* file,
                                                 PDF_PdfA_Context_S* context);
