// Page services over the page dictionary.
#include "objects/pdf_page_services.h"

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "support/pdf_memory.h"

namespace {

// Parent chains come from files: a bound keeps a cycle from spinning forever.
constexpr int kMaxAncestors = 256;

PDF_Dictionary_S* dictionaryOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
}

// The Resources value of the page or, with `inherit`, of its nearest ancestor.
PDF_Data_Object_S* resourcesOf(PDF_Dictionary_S* page, bool inherit) {
    // The page itself takes the first pass, so at most 255 ancestors are looked at. Without
    // `inherit` the first pass returns whatever the page has, null included.
    for (int depth = 0; page && depth < kMaxAncestors; ++depth) {
        PDF_Data_Object_S* resources = PDF_Dictionary__Get_Value(page, "Resources");
        if (resources || !inherit) return resources;
        page = dictionaryOf(PDF_Dictionary__Get_Value(page, "Parent"));
    }
    return nullptr;
}

}  // namespace

// The record goes back to the allocator of `file`, so that must be the file it was allocated from.
// A page without a record is a success.
long PDF_Page__Delete_Info(PDF_Object_S* page, PDF_File_S* file) {
    if (!page || !file) return PDF_ERR_ARGUMENT;
    if (!page->info) return PDF_OK;
    return PDF_Memory_Free(file->memory, &page->info);
}

// ID 0 is refused because PDF_Reference__Get_Object_ID answers 0 for a missing target, so it names
// no object.
int PDF_Page__Uses_Object(PDF_Object_S* page, uint64_t objectId, bool inherit) {
    if (!page || objectId == 0) return 0;
    PDF_Dictionary_S* dictionary = dictionaryOf(PDF_Object__Get_Data(page));
    if (!dictionary) return 0;
    PDF_Data_Object_S* resources = resourcesOf(dictionary, inherit);
    // Resources that do not lead to a dictionary end the query with 0, before Contents is looked
    // at.
    if (resources && !dictionaryOf(resources)) return 0;
    // Deep search without walk marks: the flags it sets on objects are cleared again as it
    // returns, so a query leaves no trace for later walks.
    if (resources && PDF_Data_Object__References_Object(resources, objectId, true, false)) return 1;
    PDF_Data_Object_S* contents = PDF_Dictionary__Get_Value(dictionary, "Contents");
    return contents && PDF_Data_Object__References_Object(contents, objectId, true, false) ? 1 : 0;
}
