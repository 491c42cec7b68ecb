// Conversion of a document to a PDF/A level, and the PDF/A claim of its XMP
// packet.
#pragma once

#include <cstdint>

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

// The fix flags of a caller's option word: option bits 0-2 to flags 0-2, bits
// 8-9 to flags 3-4, bits 12-19 to flags 5-12; every other bit is dropped.
uint16_t PdfAPackOptions(uint64_t options);

// Validates and repairs the section's trailer, then the catalog and all below
// it. The first failing validator's status is returned; changes made until
// then stay.
long PDF_Xref_Trailer__PdfA_Validate_And_Fix(PDF_Xref_Trailer_S* section, PDF_File_S* file,
                                             PDF_PdfA_Context_S* context);

// Levels 2, 4, 5, 7 and 8 only (-132 for any other, nothing changed). Drops
// encryption, links references, validates from the trailer down, renews the
// second ID and writes the claim into XMP and Info. -500 null argument, -240
// locked; a validator's status passes through and the changes made so far
// stay.
long PDF_File__Convert_To_PdfA(PDF_File_S* file, PDF_PdfA_Context_S* context);

// The claim of the catalog's XMP packet: *part, *letter and, when given,
// *code (1..8, 0 none, -1 invalid). -131 for an invalid claim; -500 a null
// file, part or letter. A packet that cannot be parsed gives the parser's
// status, or at repair level 4 is recorded as the file's metadata error and
// counts as absent.
long PDF_File__Check_PDFA_Notification(PDF_File_S* file, long* part, char* letter, long* code);
