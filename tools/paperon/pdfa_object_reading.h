// Whether every object a document holds can be read, as a plain rewrite
// reads them all to write them: a file that cannot be written whole is not
// judged as if the objects it cannot read were absent.
#pragma once

#include "pdf/pdf.h"

namespace paperon::tools {

// Reads each object the cross-reference tables of `document` list, those no
// page or catalog reaches too, and any a repair lists while they are read.
// PDF_OK, or the first object's reading status (the library's message says
// which object and why). A locked document answers PDF_OK: its objects are
// not read until it is unlocked.
long PdfaReadEveryObject(PDF_Document_S* document);

}  // namespace paperon::tools
