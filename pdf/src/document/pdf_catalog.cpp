// The document catalog: optional-content state of the default configuration.
#include "document/pdf_catalog.h"

#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "support/pdf_depth_guard.h"

namespace {

PDF_Dictionary_S* followedDictionary(PDF_Data_Object_S* value) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
}

// The OFF value comes from the file: arrays may nest, share elements and loop
// through references. The search marks every referenced array it enters (the
// followed-reference flag), so each is walked once however often it is met;
// `clear` walks the marked objects again to take the marks off. Only objects
// holding an array or a reference are marked, never a value another reader
// may follow while the marks are on (a stream's Length, say).
bool searchOff(PDF_Data_Object_S* value, uint64_t groupId, bool clear) {
    PdfDepthGuard guard;
    if (!value || !guard.ok()) return false;
    if (value->kind == PDF_DATA_REFERENCE) {
        PDF_Object_S* target =
            PDF_Reference__Get_Object(static_cast<PDF_Reference_S*>(value->data));
        if (!target) return false;
        if (!clear && PDF_Object__ID(target) == groupId) return true;
        PDF_Data_Object_S* inner = PDF_Object__Get_Data(target);
        int32_t kind = PDF_Data_Object__Type(inner);
        if (kind != PDF_DATA_ARRAY && kind != PDF_DATA_REFERENCE) return false;
        if (PDF_Object__Get_Followed_Ref_Flag(target) != clear) return false;
        PDF_Object__Set_Followed_Ref_Flag(target, !clear);
        return searchOff(inner, groupId, clear);
    }
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_ARRAY));
    uint64_t count = PDF_Array__Number_Of_Elements(array);
    for (uint64_t i = 0; i < count; ++i)
        if (searchOff(PDF_Array__Get_Data(array, i), groupId, clear) && !clear) return true;
    return false;
}

}  // namespace

int PDF_Catalog__Get_OCG_Initial_Off(PDF_Object_S* catalog, PDF_Object_S* group) {
    if (!catalog || !group) return 0;
    auto* root = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(catalog), PDF_DATA_DICTIONARY));
    PDF_Dictionary_S* properties =
        followedDictionary(PDF_Dictionary__Get_Value(root, "OCProperties"));
    PDF_Dictionary_S* configuration =
        followedDictionary(PDF_Dictionary__Get_Value(properties, "D"));
    PDF_Data_Object_S* off = PDF_Dictionary__Get_Value(configuration, "OFF");
    if (!off) return 0;
    bool found = searchOff(off, PDF_Object__ID(group), false);
    searchOff(off, 0, true);
    return found ? 1 : 0;
}
