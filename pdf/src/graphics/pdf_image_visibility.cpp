// Whether optional content hides an image in the document's default view.
#include <cstring>

#include "document/pdf_catalog.h"
#include "graphics/pdf_image.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "streams/pdf_stream.h"

namespace {

enum class Policy { kAllOn, kAnyOn, kAnyOff, kAllOff, kUnknown };

// A missing P means AnyOn, while a P that is not a name, or is a name outside the table, gives
// kUnknown. The two must stay apart, because AnyOn can hide the image and kUnknown cannot.
Policy PolicyOf(PDF_Dictionary_S* membership) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(membership, "P");
    if (!value) return Policy::kAnyOn;
    auto* name =
        static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
    static const struct {
        const char* text;
        Policy policy;
    } kPolicies[] = {{"AllOn", Policy::kAllOn},
                     {"AnyOn", Policy::kAnyOn},
                     {"AnyOff", Policy::kAnyOff},
                     {"AllOff", Policy::kAllOff}};
    for (const auto& entry : kPolicies)
        if (name && PDF_Name__Compare(name, entry.text) == 0) return entry.policy;
    return Policy::kUnknown;
}

// The group a value refers to, or null when it refers to no group.
PDF_Object_S* GroupOf(PDF_Data_Object_S* value) {
    PDF_Object_S* object = PDF_Data_Object__Get_Referenced_Object(value);
    return PDF_Object__Type(object) == PDF_OBJECT_OCG ? object : nullptr;
}

// Counts the groups by initial state and lets the policy judge the counts. With AnyOn and the
// states off, off, on, the loop stops at the third group with on at 1 and the image stays visible;
// with off, off it ends with on at 0 and the image is hidden.
bool HiddenByGroups(PDF_Array_S* groups, PDF_Object_S* catalog, Policy policy) {
    uint64_t on = 0, off = 0;
    uint64_t count = PDF_Array__Number_Of_Elements(groups);
    for (uint64_t i = 0; i < count; ++i) {
        PDF_Object_S* group = GroupOf(PDF_Array__Get_Data(groups, i));
        if (!group) continue;
        ++(PDF_Catalog__Get_OCG_Initial_Off(catalog, group) ? off : on);
        // Each policy's answer is settled by the first group of one state.
        if ((policy == Policy::kAllOn || policy == Policy::kAnyOff) && off) break;
        if ((policy == Policy::kAnyOn || policy == Policy::kAllOff) && on) break;
    }
    // Elements that refer to no group were skipped, so an empty array and one without groups both
    // end here as visible. Without this test AnyOn and AnyOff would hide the image, as both counts
    // are 0.
    if (on + off == 0) return false;
    switch (policy) {
        case Policy::kAllOn:
            return off > 0;
        case Policy::kAnyOn:
            return on == 0;
        case Policy::kAnyOff:
            return off == 0;
        case Policy::kAllOff:
            return on > 0;
        default:
            return false;
    }
}

bool HiddenByMembership(PDF_Dictionary_S* membership, PDF_Object_S* catalog) {
    Policy policy = PolicyOf(membership);
    if (policy == Policy::kUnknown) return false;
    PDF_Data_Object_S* groups = PDF_Dictionary__Get_Value(membership, "OCGs");
    if (PDF_Object_S* group = GroupOf(groups)) {
        // One group referred to directly acts like an array of one: when it is off, AllOn and
        // AnyOn fail; when it is on, AnyOff and AllOff fail.
        bool off = PDF_Catalog__Get_OCG_Initial_Off(catalog, group) != 0;
        return off ? policy == Policy::kAllOn || policy == Policy::kAnyOn
                   : policy == Policy::kAnyOff || policy == Policy::kAllOff;
    }
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(groups, PDF_DATA_ARRAY));
    return array && HiddenByGroups(array, catalog, policy);
}

}  // namespace

int PDF_Image__Is_Optional_Content_Hidden(PDF_Object_S* image, PDF_Object_S* catalog) {
    PDF_Stream_S* stream = nullptr;
    if (!image || PdfImageStream(image, &stream) != PDF_OK) return 0;
    PDF_Data_Object_S* oc = PDF_Stream__Get_Value(stream, "OC");
    if (!oc) return 0;
    // A group's state answers alone; otherwise OC must be a membership dictionary. A value that is
    // neither counts as not hidden, like an image whose stream cannot be had.
    if (PDF_Object_S* group = GroupOf(oc)) return PDF_Catalog__Get_OCG_Initial_Off(catalog, group);
    auto* membership = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(oc, PDF_DATA_DICTIONARY));
    return membership && HiddenByMembership(membership, catalog) ? 1 : 0;
}
