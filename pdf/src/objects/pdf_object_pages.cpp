// Counting the pages that use an object, through the objects it refers to.
#include "document/pdf_page.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "streams/pdf_stream.h"
#include "support/pdf_depth_guard.h"

namespace {

// Counts how many of the given pages use an object and, on request, does the same for the objects
// its value leads to. PDF_Object__Calc_Pages_Using_Me counts one object and passes its value to
// the walk over data, which descends through containers and calls back for each reference target.
// A nonzero pagesUsing means already counted, so counts must be reset before they are taken anew.
// The first error ends the whole walk.
long Members(PDF_Data_Object_S* value, PDF_Object_S** pages, uint64_t count, bool recursive);

long DictionaryMembers(PDF_Dictionary_S* dictionary, PDF_Object_S** pages, uint64_t count,
                       bool recursive) {
    PDF_Name_S* key = nullptr;
    PDF_Data_Object_S* member = nullptr;
    // The loop has no entry count: it ends at the first index for which no entry is returned. A
    // null dictionary has no members and is no error.
    for (uint64_t i = 0;
         dictionary && PDF_Dictionary__Get_Entry(dictionary, i, &key, &member) == PDF_OK; ++i) {
        long status = Members(member, pages, count, recursive);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long Members(PDF_Data_Object_S* value, PDF_Object_S** pages, uint64_t count, bool recursive) {
    return PDF_Data_Object__Calc_Pages_Using_Referenced_Objects(value, pages, count, recursive);
}

}  // namespace

// The recursive flag does not limit the descent inside this value: nested arrays and dictionaries
// are walked either way. Without it the targets of references are counted, but their own values
// are not entered.
long PDF_Data_Object__Calc_Pages_Using_Referenced_Objects(PDF_Data_Object_S* value,
                                                          PDF_Object_S** pages, uint64_t count,
                                                          bool recursive) {
    if (!value) return PDF_OK;
    PdfDepthGuard guard;
    if (!guard.ok()) return PDF_ERR_ARGUMENT;
    switch (value->kind) {
        case PDF_DATA_REFERENCE: {
            PDF_Object_S* target =
                PDF_Reference__Get_Object(static_cast<PDF_Reference_S*>(value->data));
            // A reference without a target object is passed over.
            return target ? PDF_Object__Calc_Pages_Using_Me(target, pages, count, recursive)
                          : PDF_OK;
        }
        case PDF_DATA_ARRAY: {
            auto* array = static_cast<PDF_Array_S*>(value->data);
            for (uint64_t i = 0; i < PDF_Array__Number_Of_Elements(array); ++i) {
                long status = Members(PDF_Array__Get_Data(array, i), pages, count, recursive);
                if (status != PDF_OK) return status;
            }
            return PDF_OK;
        }
        case PDF_DATA_DICTIONARY:
            return DictionaryMembers(static_cast<PDF_Dictionary_S*>(value->data), pages, count,
                                     recursive);
        case PDF_DATA_STREAM:
            // References are looked for in the stream's dictionary only, not in its data.
            return DictionaryMembers(
                PDF_Stream__Dictionary(static_cast<PDF_Stream_S*>(value->data)), pages, count,
                recursive);
        default:
            return PDF_OK;
    }
}

uint64_t PDF_Object__Pages_Using_Me(const PDF_Object_S* object) {
    return object ? object->pagesUsing : 0;
}

long PDF_Object__Reset_Pages_Using_Me(PDF_Object_S* object) {
    if (!object) return PDF_ERR_ARGUMENT;
    object->pagesUsing = 0;
    return PDF_OK;
}

long PDF_Object__Calc_Pages_Using_Me(PDF_Object_S* object, PDF_Object_S** pages, uint64_t count,
                                     bool recursive) {
    if (!object || (!pages && count)) return PDF_ERR_ARGUMENT;
    // The read comes first because the kind and the value are looked at below.
    long status = PdfObjectReadPending(object);
    if (status != PDF_OK) return status;
    // Visited once per walk: counted objects and objects on the current path stop here.
    if (object->kind == PDF_OBJECT_PAGE || object->pagesUsing != 0 || object->walkMark)
        return PDF_OK;
    for (uint64_t i = 0; i < count; ++i) {
        if (!pages[i]) return PDF_ERR_ARGUMENT;
        // Pages are searched by ID, which is distinct even for objects not yet numbered. If two of
        // three pages use the object, pagesUsing ends at 2.
        if (PDF_Page__Uses_Object(pages[i], object->id, true)) ++object->pagesUsing;
    }
    if (!recursive || !object->value) return PDF_OK;
    // The walk mark guards the path; the page searches use the followed-reference flag.
    object->walkMark = true;
    status = PDF_Data_Object__Calc_Pages_Using_Referenced_Objects(object->value, pages, count,
                                                                  recursive);
    // Cleared before the status is returned, so a failed walk leaves no mark that would stop a
    // later one here.
    object->walkMark = false;
    return status;
}
