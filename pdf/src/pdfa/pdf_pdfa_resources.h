// PDF/A validation and repair of a resource dictionary: XObject, Font,
// ColorSpace, ProcSet and Properties entries; fonts, images and colour spaces
// go to their own checks. Colour spaces that are device colour set the
// context's marks (PDF_PDFA_SEEN_DEVICE_*).
#pragma once

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

struct PDF_Names_S;

// `removed` (may be null) receives the resource names of the XObjects taken
// out (hidden PDF/A-1 images, forms, PostScript XObjects), so that the content check
// drops their Do quietly. -500 for null resources, file or context;
// -133/-134/-137 findings that may not be repaired; -102 a colour space not
// allowed; statuses of the image, colour-space and font checks unchanged.
long PDF_Resources__PdfA_Validate_And_Fix(PDF_Dictionary_S* resources, PDF_Object_S* catalog,
                                          PDF_File_S* file, PDF_PdfA_Context_S* context,
                                          PDF_Names_S* removed);
