// PDF/A checks of ICC profile streams: the stream dictionary, N against the
// profile's component count and an Alternate that fits the profile.
#pragma once

#include <cstdint>

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

// Validates and (fix bits 0x02, 0x20, 0x40) repairs the profile stream's
// dictionary; `components` receives N. -500 a null argument; -82 not a
// profile stream or a bad profile header.
long PDF_ICC__PdfA_Validate_And_Fix(PDF_Object_S* profile, PDF_File_S* file,
                                    PDF_PdfA_Context_S* context, uint32_t* components);
