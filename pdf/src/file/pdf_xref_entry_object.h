// Replacing and dropping the object an entry holds while a file's structure
// is repaired. Values read along the way (a stream's Length, an object
// stream's dictionary) may already have resolved references to the entry's
// record, so that record is never released while a reference holds it: what
// replaces it goes into the same record.
#pragma once

#include "file/pdf_xref_table.h"

// Gives the entry the content of `*fresh`, a record no reference holds. When
// the entry holds a record already, that record takes the content and
// `*fresh` the old one, for the caller to release or give back; otherwise
// `*fresh` becomes the entry's object and is set to null.
void PdfXrefEntryTakeObject(PDF_Xref_S* table, PDF_Xref_Entry_S* entry, PDF_Object_S** fresh);

// Drops the entry's object. One no reference holds is released and the entry
// holds nothing; one a reference holds stays as the null object (what a
// reference to a missing object reads as), so the entry keeps it in use.
// *released tells which. -7 when the null value cannot be made.
long PdfXrefEntryDropObject(PDF_Xref_S* table, PDF_Xref_Entry_S* entry, PDF_File_S* file,
                            bool* released);
