// Content streams of a page replaced by equal stream objects of the file.
#include "document/pdf_page.h"

long PDF_Page__Cleanup_Content_Streams(PDF_Object_S*, PDF_File_S*, int) { return PDF_ERR_ARGUMENT; }
