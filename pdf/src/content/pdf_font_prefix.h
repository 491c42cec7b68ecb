// The prefix under which a page's invisible text layer names its fonts: the
// layer's names are the prefix followed by one or two digits, so the prefix
// must not collide with the page's font names, unless an earlier layer's
// fonts under a prefix are exactly what this layer would make again.
#pragma once

#include <cstddef>

#include "support/pdf_types.h"

// Writes the NUL-terminated prefix ("F", "F0", "F00", ...). -500 null page,
// file or buffer, a size below 3 or a prefix that would not fit; -79 Font is
// no dictionary; -92 a reused-prefix font entry that is no indirect reference.
long PDF_Page__Get_Font_Prefix(PDF_Object_S* page, PDF_File_S* file, char* buffer, size_t size);
