// Optional-content groups found by name or made and listed in the catalog,
// and membership dictionaries over groups given by ID.
#include <cstring>

#include "document/pdf_catalog.h"
#include "document/pdf_catalog_internal.h"
#include "document/pdf_file_images.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_trailer.h"
#include "graphics/pdf_optional_content.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"

namespace {

// Same length and bytes as stored; a group without a string Name never matches.
bool HasName(PDF_Object_S* group, const char* name, size_t length) {
    // No step is tested before `stored`, so a missing dictionary or Name has to travel through
    // these getters as null and ends in the one check below.
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(group), PDF_DATA_DICTIONARY));
    auto* stored = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(dictionary, "Name"), PDF_DATA_STRING));
    const unsigned char* bytes = nullptr;
    uint64_t storedLength = 0;
    int32_t kind = 0;
    if (!stored || PDF_String__Get_Buffer(stored, &bytes, &storedLength, &kind) != PDF_OK)
        return false;
    // The lengths are compared first, so "Lay" against a stored "Layer" fails on 3 and 5 without
    // reading a byte. Two empty names match without memcmp, which must not be given a null pointer
    // even for length 0.
    return storedLength == length && (length == 0 || std::memcmp(bytes, name, length) == 0);
}

// Finding nothing is not an error: the answer is then PDF_OK with *found null, so callers must
// look at both. When several groups share the name, the first in the catalog's list wins.
long FindGroup(PDF_File_S* file, const char* name, PDF_Object_S** found) {
    *found = nullptr;
    PDF_Object_S** groups = nullptr;
    uint64_t count = 0;
    long status = PdfCatalogGetOcgs(file, &groups, &count);
    if (status != PDF_OK) return status;
    size_t length = std::strlen(name);
    for (uint64_t i = 0; i < count && !*found; ++i)
        if (HasName(groups[i], name, length)) *found = groups[i];
    // Only the list is released; the groups in it are not, so *found stays usable after this.
    if (groups) PDF_Memory_Free(file->memory, &groups);
    return PDF_OK;
}

// Null entries stand where an ID named no object; the membership module
// takes only groups, so they are put in afterwards.
long InsertNulls(PDF_Object_S* membership, PDF_File_S* file, PDF_Object_S* const* groups,
                 uint64_t count) {
    auto* dictionary = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(membership), PDF_DATA_DICTIONARY));
    auto* array = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(
        PDF_Dictionary__Get_Value(dictionary, "OCGs"), PDF_DATA_ARRAY));
    if (!array) return PDF_ERR_ARGUMENT;
    // Ascending order makes index i the right array position, since everything before it is
    // already in place. For groups {A, null, B} the array starts as [A, B] and the insertion at 1
    // gives [A, null, B]; a trailing null goes in at the array's end.
    for (uint64_t i = 0; i < count; ++i) {
        if (groups[i]) continue;
        PDF_Data_Object_S* null = nullptr;
        long status = PDF_Data_Object__New(&null, file, PDF_DATA_NULL, nullptr);
        if (status != PDF_OK) return status;
        status = PDF_Array__Add_Data_At_Position(array, file, null, i);
        if (status != PDF_OK) {
            // The array did not take this null, so it is released here. Nulls inserted in earlier
            // rounds stay in the array and go when the caller deletes the membership.
            PDF_Data_Object__Delete(&null, file, PDF_DELETE_RELEASE);
            return status;
        }
    }
    return PDF_OK;
}

// On success *out is a new object not yet registered in any section. The caller must pass *out in
// as null, because the cleanup at the end relies on it to tell whether an object was made.
long NewMembership(PDF_File_S* file, long policy, uint64_t count, PDF_Object_S** all,
                   PDF_Object_S** out) {
    // The groups found, in order, then the nulls between them.
    uint64_t found = 0;
    for (uint64_t i = 0; i < count; ++i)
        if (all[i]) ++found;
    // At least one slot is requested, so an empty list, or one where no ID was found, does not
    // turn into a zero-byte allocation; `found` itself stays 0.
    size_t bytes = static_cast<size_t>(found ? found : 1) * sizeof(PDF_Object_S*);
    auto* present = static_cast<PDF_Object_S**>(PDF_Memory_Alloc(file->memory, bytes));
    if (!present) return PDF_ERR_OUT_OF_MEMORY;
    for (uint64_t i = 0, j = 0; i < count; ++i)
        if (all[i]) present[j++] = all[i];
    long status = PDF_OCMD__New(out, file, policy, found, present);
    PDF_Memory_Free(file->memory, &present);
    if (status == PDF_OK && found != count) status = InsertNulls(*out, file, all, count);
    if (status != PDF_OK && *out) PDF_Object__Delete(out, file, PDF_DELETE_RELEASE);
    return status;
}

}  // namespace

long PDF_File__Add_OCG(PDF_File_S* file, const char* name, bool off, uint64_t* groupId) {
    // Cleared before the checks, so a call that fails leaves 0 rather than an old ID.
    if (groupId) *groupId = 0;
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    if (!name || !groupId) return PDF_ERR_ARGUMENT;
    PDF_Object_S* group = nullptr;
    // A group that already has this name is reused as it is: its ID is returned and `off` has no
    // effect on it.
    if ((status = FindGroup(file, name, &group)) != PDF_OK) return status;
    if (group) {
        *groupId = PDF_Object__ID(group);
        return PDF_OK;
    }
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(file->mainSection);
    if (!catalog) return PdfCatalogRefused(file, catalog, "adding an optional content group");
    if ((status = PDF_OCG__New(&group, file, name)) != PDF_OK) return status;
    if ((status = PDF_Xref_Trailer__Add_Object(file->mainSection, file, group)) != PDF_OK) {
        // Until the section has accepted the group it belongs to this function, so a refusal must
        // release it here.
        PDF_Object__Delete(&group, file, PDF_DELETE_RELEASE);
        return status;
    }
    // Registered, the group stays even when the catalog refuses it; writing
    // drops what nothing refers to.
    if ((status = PDF_Catalog__Add_OCG(catalog, group, off, file)) != PDF_OK) return status;
    *groupId = PDF_Object__ID(group);
    return PDF_OK;
}

long PDF_File__Add_OCMD(PDF_File_S* file, long policy, uint64_t count, const uint64_t* ids,
                        uint64_t* membershipId) {
    if (membershipId) *membershipId = 0;
    long status = PdfFileImagesCheck(file);
    if (status != PDF_OK) return status;
    // A null `ids` is accepted only together with a count of 0, which makes a membership over no
    // groups.
    if (!membershipId || (!ids && count)) return PDF_ERR_ARGUMENT;
    if (policy < PDF_OC_POLICY_ALL_ON || policy > PDF_OC_POLICY_ALL_OFF) return PDF_ERR_OC_POLICY;
    // Keeps the multiplication below from wrapping to a small size that the loop would then
    // overrun.
    if (count > SIZE_MAX / sizeof(PDF_Object_S*) - 1) return PDF_ERR_ARGUMENT;
    size_t bytes = static_cast<size_t>(count ? count : 1) * sizeof(PDF_Object_S*);
    auto* groups = static_cast<PDF_Object_S**>(PDF_Memory_Alloc(file->memory, bytes));
    if (!groups) return PDF_ERR_OUT_OF_MEMORY;
    for (uint64_t i = 0; i < count; ++i) groups[i] = PdfFileImagesMainObject(file, ids[i]);
    PDF_Object_S* made = nullptr;
    status = NewMembership(file, policy, count, groups, &made);
    PDF_Memory_Free(file->memory, &groups);
    if (status != PDF_OK) return status;
    PDF_Object_S* membership = nullptr;
    // The ID is read from `membership`, not from `made`, because the object that ends up
    // registered need not be the one just built.
    if ((status = PdfFileImagesRegisterOrReuse(file, &made, &membership)) != PDF_OK) return status;
    *membershipId = PDF_Object__ID(membership);
    return PDF_OK;
}
