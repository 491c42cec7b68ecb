// Moving a page's objects between the sections of a linearised file, and
// counting the pages that use each object.
#include "document/pdf_page.h"

long PDF_Page__Calc_Usage_Of_Resources(PDF_Object_S*, PDF_File_S*, PDF_Object_S**, uint64_t) {
    return PDF_ERR_ARGUMENT;
}

long PDF_Page__Move_Page_Objects(PDF_Object_S*, PDF_File_S*, PDF_Xref_Trailer_S*,
                                 PDF_Xref_Trailer_S*, PDF_Object_S*, uint64_t*, bool, bool) {
    return PDF_ERR_ARGUMENT;
}

long PDF_Page__Move_Resources(PDF_Object_S*, PDF_File_S*, PDF_Xref_Trailer_S*, PDF_Xref_Trailer_S*,
                              uint64_t*) {
    return PDF_ERR_ARGUMENT;
}

long PDF_Page__Move_Thumbnail(PDF_Object_S*, PDF_File_S*, PDF_Xref_Trailer_S*, PDF_Xref_Trailer_S*,
                              uint64_t*, uint64_t*, bool) {
    return PDF_ERR_ARGUMENT;
}

long PDF_Page__Get_Hint_Data(PDF_Object_S*, PDF_Xref_Trailer_S*, uint64_t*, uint64_t*) {
    return PDF_ERR_ARGUMENT;
}
