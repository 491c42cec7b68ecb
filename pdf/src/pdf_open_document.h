// Internal face of the document handle, for the library's own tests and tools
// inside the library.
#pragma once

#include "support/pdf_types.h"

// The file record a live handle holds; null for a dead handle.
PDF_File_S* PDF_Document__File(PDF_Document_S* document);
