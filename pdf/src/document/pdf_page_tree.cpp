// The page tree: nodes, insertion, removal and lookups.
#include "document/pdf_page_tree.h"

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"

long PDF_Page_Tree__New(PDF_Object_S**, PDF_File_S*, PDF_Object_S*) { return PDF_ERR_ARGUMENT; }
uint64_t PDF_Page_Tree__Number_Of_Pages(PDF_Object_S*) { return 0; }
long PDF_Page_Tree__Add_Page(PDF_Object_S*, PDF_File_S*, PDF_Object_S*, uint64_t) {
    return PDF_ERR_ARGUMENT;
}
long PDF_Page_Tree__Delete_Page(PDF_Object_S*, PDF_File_S*, uint64_t) { return PDF_ERR_ARGUMENT; }
PDF_Object_S* PDF_Page_Tree__Get_Page(PDF_Object_S*, uint64_t) { return nullptr; }
long PDF_Page_Tree__Number_Of_Page(PDF_Object_S*, PDF_Object_S*, uint64_t*) {
    return PDF_ERR_ARGUMENT;
}
uint64_t PDF_Page_Tree__Pages_Using_Object(PDF_Object_S*, uint64_t) { return 0; }
long PDF_Page_Tree__Image_Usage(PDF_Object_S*, PDF_Object_S*, bool*) { return PDF_ERR_ARGUMENT; }
long PDF_Page_Tree__Replace_XObject(PDF_Object_S*, PDF_File_S*, uint64_t, PDF_Name_S* const*,
                                    const uint64_t*, uint64_t) {
    return PDF_ERR_ARGUMENT;
}
long PDF_Page_Tree__Cleanup_Unused_Resources(PDF_Dictionary_S*, PDF_Dictionary_S*, PDF_File_S*) {
    return PDF_ERR_ARGUMENT;
}
long PDF_Page_Tree__Pass_Inheritables(PDF_Object_S*, PDF_File_S*, PDF_Data_Object_S*,
                                      PDF_Data_Object_S*, PDF_Data_Object_S*, PDF_Data_Object_S*) {
    return PDF_ERR_ARGUMENT;
}
long PDF_Page_Tree__Move_Page_Tree(PDF_Object_S*, PDF_Xref_Trailer_S*, PDF_Xref_Trailer_S*,
                                   uint64_t*) {
    return PDF_ERR_ARGUMENT;
}
