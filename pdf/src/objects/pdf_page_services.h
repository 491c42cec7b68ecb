// Page services of the document model that the object layer calls. Until the
// parsed page record exists, a page is read from its dictionary.
#pragma once

#include "support/pdf_types.h"

// Releases the information record attached to a page object (kind 17).
long PDF_Page__Delete_Info(PDF_Object_S* page, PDF_File_S* file);
// 1 when the page's resources (looked up through Parent with `inherit`) or its
// Contents refer to the object with this ID, at any depth; else 0.
int PDF_Page__Uses_Object(PDF_Object_S* page, uint64_t objectId, bool inherit);
