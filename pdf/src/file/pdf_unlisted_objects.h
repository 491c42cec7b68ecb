// Objects that a reference names but no cross-reference table lists in use, in
// a file whose structure needed repair (a table numbered one off, a section
// lost in the damage): taken from the last header of their number and
// generation in the file, as a reader that rebuilds the table from the headers
// finds them. A sound file is never searched, so what an update frees stays
// free there.
#pragma once

#include <cstdint>

#include "support/pdf_types.h"

// Walks every object the trailer reaches, reading their values, and takes
// each object a reference names that the section's table does not list in use
// from the last header of its number and generation among the `length` bytes
// of the data (registered in the table and told as a repair, then walked too).
// One pass over the data finds the headers; the walk is made only when some
// header's number is not listed in use. REQUIRES: the section read and
// repaired, the file not encrypted (values are read before any key is known).
long PdfSectionsTakeUnlisted(PDF_Xref_Trailer_S* section, PDF_File_S* file, PDF_Read_Data_S* source,
                             uint64_t length);
