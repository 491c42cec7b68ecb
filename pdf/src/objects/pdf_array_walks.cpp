// Walks of arrays: copy, link, inline, search and register, element by element.
#include <utility>

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"

// Each function here steps through an array's element list from `first` to `last` and hands each
// value to the data object function of the same purpose. For copies, that function calls back into
// this code when an element is itself an array, so nested arrays are handled by mutual recursion.
// The copy walk builds a second array, while linking and including may swap or replace values
// inside the existing elements. A walk with a status stops at the first failure and leaves earlier
// elements as they already are; the search stops at the first match.
long PDF_Array__New_Copy(PDF_Array_S** out, PDF_Context_S* context, const PDF_Array_S* source,
                         bool follow, int32_t mode) {
    if (!out || !context || !source) return PDF_ERR_ARGUMENT;
    PDF_Array_S* array = nullptr;
    long status = PDF_Array__New(&array, context);
    // The status test also covers a failed PDF_Array__New: the loop is then skipped and `array` is
    // not used.
    for (auto* e = source->first; e && status == PDF_OK; e = e->next) {
        PDF_Data_Object_S* copy = nullptr;
        status = PDF_Data_Object__New_Copy(&copy, context, e->value, follow, mode);
        if (status == PDF_OK) {
            status = PDF_Array__Add_Data(array, context, copy);
            // The new array does not hold the copy until Add_Data succeeds, so deleting the array
            // further down would not reach this one.
            if (status != PDF_OK) PDF_Data_Object__Delete(&copy, context, PDF_DELETE_COLLECT);
        }
    }
    // A failed copy is dropped whole and `*out` is not written, so the caller must not read it
    // after an error.
    if (status != PDF_OK) {
        if (array) PDF_Array__Delete(&array, context, PDF_DELETE_COLLECT);
        return status;
    }
    *out = array;
    return PDF_OK;
}

long PDF_Array__Finish_Copy(PDF_Array_S* array) {
    if (!array) return PDF_ERR_ARGUMENT;
    for (auto* e = array->first; e; e = e->next) {
        long status = PDF_Data_Object__Finish_Copy(e->value);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

int PDF_Array__References_Object(PDF_Array_S* array, uint64_t objectId, bool deep, bool walkMark) {
    if (!array) return 0;
    for (auto* e = array->first; e; e = e->next)
        if (PDF_Data_Object__References_Object(e->value, objectId, deep, walkMark)) return 1;
    return 0;
}

long PDF_Array__Link_References(PDF_Array_S* array, PDF_Context_S* context) {
    if (!array || !context) return PDF_ERR_ARGUMENT;
    for (auto* e = array->first; e; e = e->next) {
        long status = PDF_Data_Object__Link_References(e->value, context);
        // Below this repair level the missing object ends the walk with PDF_ERR_NO_OBJECT.
        if (status == PDF_ERR_NO_OBJECT && context->repairLevel >= PDF_REPAIR_SKIP_DAMAGE) {
            // A reference to a missing object becomes null in place.
            PDF_Data_Object_S* null = nullptr;
            status = PDF_Data_Object__New(&null, context, PDF_DATA_NULL, nullptr);
            if (status != PDF_OK) return status;
            // The null value is made before the swap, so a failed allocation leaves the element
            // unchanged. After the swap `null` points to the old reference, which the next call
            // deletes.
            std::swap(e->value, null);
            status = PDF_Data_Object__Delete(&null, context, PDF_DELETE_RELEASE);
        }
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long PDF_Array__Include_References(PDF_Array_S* array, PDF_Context_S* context, uint64_t ownerId) {
    if (!array || !context) return PDF_ERR_ARGUMENT;
    for (auto* e = array->first; e; e = e->next) {
        long status = PDF_OK;
        if (PDF_Data_Object__Type(e->value) == PDF_DATA_REFERENCE) {
            PDF_Object_S* target =
                PDF_Reference__Get_Object(static_cast<PDF_Reference_S*>(e->value->data));
            // A target whose own value refers to `ownerId` stays a reference, because putting it
            // in place would bring the owner's reference to itself into the owner. An element
            // without a target object is left alone too.
            if (target && !PDF_Data_Object__References_Object(PDF_Object__Get_Data(target), ownerId,
                                                              false, false))
                status = PDF_Data_Object__Replace_Reference(e->value, context);
        }
        // After a replacement `e->value` may be of another kind, so the walk goes on into the new
        // content with the same owner.
        if (status == PDF_OK)
            status = PDF_Data_Object__Include_References(e->value, context, ownerId);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long PDF_Array__Add_Referenced_To_Xref(PDF_Array_S* array, PDF_Context_S* context, int32_t mode) {
    if (!array) return PDF_ERR_ARGUMENT;
    for (auto* e = array->first; e; e = e->next) {
        long status = PDF_Data_Object__Add_Referenced_To_Xref(e->value, context, mode);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}
