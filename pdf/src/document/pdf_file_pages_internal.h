// Steps the page operations of a file share (pdf_file_pages*.cpp only).
#pragma once

#include "support/pdf_types.h"

// -500 null file, -240 locked.
long PdfFilePagesCheckFile(PDF_File_S* file);
// Those checks, then the main section's catalog (-70 without either).
long PdfFilePagesCatalog(PDF_File_S* file, PDF_Object_S** catalog);
// Links every reference of the file once, and clears the visit marks it left.
long PdfFilePagesLink(PDF_File_S* file);
void PdfFilePagesClearMarks(PDF_File_S* file);
// The page at the index (-25 past the last), after linking when asked.
long PdfFilePagesFindPage(PDF_File_S* file, uint64_t index, bool link, PDF_Object_S** page);
