// PDF/A check of an optional-content configuration dictionary, with its ON,
// OFF and (nested) Order arrays.
#include <cstring>
#include <initializer_list>

#include "file/pdf_file.h"
#include "graphics/pdf_optional_content.h"
#include "graphics/pdf_optional_content_walk.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"

namespace {

// Order arrays of real files nest a few levels; the bounds keep a hostile
// tree from exhausting the stack or the time of the check.
constexpr size_t kMaxOrderDepth = 32;
// The outermost array counts too when it is reached by reference. Direct nested arrays are not
// counted; they have no object that could be referenced twice, and the depth bound still applies
// to them.
constexpr size_t kMaxOrderArrays = 4096;  // distinct array objects reached by reference

// The answer on an entry's value, kept apart from the status: Invalid leads to RemoveInvalid,
// while a failed status ends the check.
enum class Verdict { Keep, Invalid };

// One ON, OFF or Order array being walked: the groups met, the array objects
// already walked, and whether an element that may not be removed was met.
struct GroupList {
    PdfOcWalk& walk;
    const char* label;  // the entry's key, the label of its element findings
    PdfOcSet groups;
    PdfOcSet arrays;
    bool invalid = false;
};

// One bit decides two things: whether an invalid part may be removed, and whether its finding is
// sent as a warning or as an error.
bool FixInvalid(const PdfOcWalk& walk) { return PdfOcAllows(walk, PDF_PDFA_FIX_INVALID); }

// An element that fails: removed under fix bit 0x40, else the entry is invalid.
long DropElement(GroupList& list, PDF_Array_S* array, PDF_Array_Element_S* element,
                 uint64_t index) {
    // Here the walk ends through list.invalid and not through a status, so that CheckGroupArray
    // can pass judgement on the whole entry.
    if (!FixInvalid(list.walk)) {
        list.invalid = true;
        return PDF_OK;
    }
    PDF_Misc_Validation__Set_Warning_Removing_Arr_Entry(index, list.walk.file->message,
                                                        PDF_ERR_PDFA_INVALID_ENTRY, list.label);
    return PdfArrayDeleteElementRecord(array, list.walk.file, element, PDF_DELETE_RELEASE);
}

// Declared early because the walk recurses: WalkArray calls ElementOk, which calls NestedArrayOk,
// which calls WalkArray one level deeper.
long WalkArray(GroupList& list, PDF_Array_S* array, size_t depth);

// A nested Order array: walked once however often it is referenced.
bool NestedArrayOk(GroupList& list, PDF_Data_Object_S* element, PDF_Array_S* nested, uint64_t index,
                   size_t depth, long* status) {
    const char* problem = nullptr;
    PDF_Object_S* holder = PDF_Data_Object__Get_Referenced_Object(element);
    // The outermost array has depth 0, so arrays at depth 31 are still walked and one found inside
    // them is refused, as 31 + 1 reaches 32. An array object met before is kept without another
    // walk, which also ends cycles.
    if (depth + 1 >= kMaxOrderDepth)
        problem = "Order array nested too deeply.";
    else if (holder && PdfOcSetHasUnsorted(&list.arrays, holder))
        return true;
    else if (holder && list.arrays.count >= kMaxOrderArrays)
        problem = "Order array holds too many nested arrays.";
    if (problem) {
        PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(
            index, list.walk.file->message, FixInvalid(list.walk), list.label, problem);
        return false;
    }
    // The holder is recorded before the walk, so an array that contains itself is recognised. A
    // failure here returns true with *status set: the element is not at fault and must not be
    // dropped, and WalkArray stops on the status.
    if (holder && (*status = PdfOcSetAdd(&list.arrays, holder)) != PDF_OK) return true;
    *status = WalkArray(list, nested, depth + 1);
    return true;
}

// Whether one element may stay: a group that passes its check, or in Order a
// nested array, whose first element may be a label string.
bool ElementOk(GroupList& list, PDF_Data_Object_S* element, uint64_t index, size_t depth,
               bool order, long* status) {
    PDF_Data_Object_S* target = PDF_Data_Object__Follow_References(element);
    if (order) {
        if (auto* nested = static_cast<PDF_Array_S*>(
                PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_ARRAY)))
            return NestedArrayOk(list, element, nested, index, depth, status);
        // A string passes as the first element of a nested array. At the top level, or in ON and
        // OFF, it goes on to the dictionary check and fails.
        if (depth > 0 && index == 0 && PDF_Data_Object__Type(target) == PDF_DATA_STRING)
            return true;
    }
    void* group = nullptr;
    if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(
            index, element, list.walk.file->message, FixInvalid(list.walk), list.label, &group))
        return false;
    // The set keeps the address of the group's dictionary, which is what AddMissingGroups looks
    // up. Groups from nested arrays go into the same set and so count as listed.
    if (PdfOcCheckGroup(list.walk, static_cast<PDF_Dictionary_S*>(group)) != PDF_OK) return false;
    *status = PdfOcSetAdd(&list.groups, group);
    return true;
}

long WalkArray(GroupList& list, PDF_Array_S* array, size_t depth) {
    bool order = std::strcmp(list.label, "Order") == 0;
    uint64_t index = 0;
    for (auto* element = array->first; element; ++index) {
        // next is read first because DropElement may release the element. index also counts
        // removed elements, so messages give positions in the array as found; if element 0 of a
        // nested array is dropped, a string after it has index 1 and is no label.
        auto* next = element->next;
        long status = PDF_OK;
        if (!ElementOk(list, element->value, index, depth, order, &status))
            status = DropElement(list, array, element, index);
        // list is shared by all levels, so an invalid element in a nested array stops the outer
        // walks too.
        if (status != PDF_OK || list.invalid) return status;
        element = next;
    }
    return PDF_OK;
}

// Appends to Order, or reports, each document group it leaves out.
long AddMissingGroups(GroupList& list, PDF_Array_S* order, PDF_Object_S* const* groups,
                      uint64_t count) {
    // The lookups below need the set sorted, so nothing may be added to it between here and the
    // end of the loop.
    PdfOcSetSort(&list.groups);
    bool fix = PdfOcAllows(list.walk, PDF_PDFA_FIX_CORRUPTED);
    for (uint64_t i = 0; i < count; ++i) {
        if (!groups[i] || PdfOcSetHasSorted(&list.groups, PdfOcGroupDictionary(groups[i])))
            continue;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2("Order", list.walk.file->message, fix,
                                                             kOcConfigurationLabel,
                                                             "Is missing some OCGs in the file.");
        // Without the fix bit the first missing group ends the check. With it, each gets a message
        // and a reference at the end of the outermost array: if Order lists A and B and the
        // document has A, B and C, C is appended.
        if (!fix) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        long status = PDF_Array__Add_Reference(order, list.walk.file, groups[i]);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

// ON, OFF and Order. A status below 0 stops the check.
long CheckGroupArray(PdfOcWalk& walk, const PDF_Name_S* key, PDF_Data_Object_S* value,
                     PDF_Object_S* const* groups, uint64_t count, Verdict* verdict) {
    void* found = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Array(
            key, value, walk.file->message, FixInvalid(walk), kOcConfigurationLabel, &found)) {
        *verdict = Verdict::Invalid;
        return PDF_OK;
    }
    auto* array = static_cast<PDF_Array_S*>(found);
    GroupList list{walk, PDF_Name__Get(key), PdfOcSetStart(walk.file), PdfOcSetStart(walk.file)};
    // An array object is walked by one frame at a time: nothing deletes
    // elements behind the back of a walk further out.
    PDF_Object_S* holder = PDF_Data_Object__Get_Referenced_Object(value);
    long status = holder ? PdfOcSetAdd(&list.arrays, holder) : PDF_OK;
    if (status == PDF_OK) status = WalkArray(list, array, 0);
    if (list.invalid) *verdict = Verdict::Invalid;
    // This needs a complete walk: after an early stop the set would lack groups listed further on,
    // and they would be reported as missing.
    if (status == PDF_OK && !list.invalid && std::strcmp(list.label, "Order") == 0)
        status = AddMissingGroups(list, array, groups, count);
    // No return stands between the start of the sets and this point, so both are released whatever
    // the status.
    PdfOcSetRelease(&list.groups);
    PdfOcSetRelease(&list.arrays);
    return status;
}

// An unknown state is handled like a value of the wrong type: the entry is judged Invalid as a
// whole and no other state is put in its place.
Verdict CheckBaseState(const PdfOcWalk& walk, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    bool warning = FixInvalid(walk);
    void* name = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, walk.file->message, warning,
                                                       kOcConfigurationLabel, &name))
        return Verdict::Invalid;
    for (const char* state : {"ON", "OFF", "Unchanged"})
        if (PDF_Name__Compare(static_cast<PDF_Name_S*>(name), state) == 0) return Verdict::Keep;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        key, walk.file->message, warning, kOcConfigurationLabel,
        "Value must be 'ON', 'OFF', or 'Unchanged'.");
    return Verdict::Invalid;
}

// An invalid entry: removed under fix bit 0x40 (1), else -137.
long RemoveInvalid(const PdfOcWalk& walk, PDF_Dictionary_S* configuration, const PDF_Name_S* key) {
    if (!FixInvalid(walk)) return PDF_ERR_PDFA_INVALID_ENTRY;
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(
        key, walk.file->message, PDF_ERR_PDFA_INVALID_ENTRY, kOcConfigurationLabel);
    long status = PDF_Dictionary__Delete_Entry(configuration, walk.file, PDF_Name__Get(key),
                                               PDF_DELETE_RELEASE);
    // The 1 differs from the PDF_OK of a kept entry, so the walk can tell that this entry is gone.
    return status != PDF_OK ? status : 1;
}

long AddMissingName(const PdfOcWalk& walk, PDF_Dictionary_S* configuration, bool isDefault) {
    bool fix = PdfOcAllows(walk, PDF_PDFA_FIX_ADD_MISSING);
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Name", walk.file->message, fix,
                                                      kOcConfigurationLabel, nullptr);
    if (!fix) return PDF_ERR_PDFA_MISSING_ENTRY;
    const char* name = isDefault ? "Initial View" : "Alternate View";
    return PDF_Dictionary__Add_String(configuration, walk.file, "Name",
                                      reinterpret_cast<const unsigned char*>(name),
                                      std::strlen(name), PDF_STRING_LITERAL);
}

}  // namespace

long PdfOcCheckConfiguration(PdfOcWalk& walk, PDF_Dictionary_S* configuration,
                             PDF_Object_S* const* groups, uint64_t count, bool isDefault) {
    if (!configuration || !walk.file) return PDF_ERR_ARGUMENT;
    PdfOcScope scope(walk, configuration);
    // A configuration that is already being checked is not entered a second time, so one that
    // leads back to itself ends as corrupted.
    if (!scope.entered()) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    bool hasName = false;
    long status = PdfOcForEachEntry(configuration, [&](PDF_Name_S* key, PDF_Data_Object_S* value) {
        Verdict verdict = Verdict::Keep;
        long result = PDF_OK;
        if (PDF_Name__Compare(key, "Name") == 0) {
            // A bad Name is sent as an error and ends the check even when invalid entries may be
            // removed; a bad Creator below is removed in that case.
            if (!PDF_Misc_Validation__Check_Dict_Entry_Is_String(
                    key, value, walk.file->message, false, kOcConfigurationLabel, nullptr))
                return PDF_ERR_PDFA_CORRUPTED_ENTRY;
            hasName = true;
        } else if (PDF_Name__Compare(key, "Creator") == 0) {
            if (!PDF_Misc_Validation__Check_Dict_Entry_Is_String(key, value, walk.file->message,
                                                                 FixInvalid(walk),
                                                                 kOcConfigurationLabel, nullptr))
                verdict = Verdict::Invalid;
        } else if (PDF_Name__Compare(key, "BaseState") == 0) {
            verdict = CheckBaseState(walk, key, value);
        } else if (PDF_Name__Compare(key, "ON") == 0 || PDF_Name__Compare(key, "OFF") == 0 ||
                   PDF_Name__Compare(key, "Order") == 0) {
            result = CheckGroupArray(walk, key, value, groups, count, &verdict);
        } else {
            return PdfOcUnknownEntry(walk, configuration, key, kOcConfigurationLabel);
        }
        // The result is tested before the verdict, so an entry is not removed after a failure such
        // as lack of memory.
        if (result != PDF_OK) return result;
        return verdict == Verdict::Invalid ? RemoveInvalid(walk, configuration, key) : PDF_OK;
    });
    // Name is added after the walk, so the dictionary does not grow while its entries are being
    // visited.
    if (status != PDF_OK || hasName) return status;
    return AddMissingName(walk, configuration, isDefault);
}

long PDF_OCCD__PdfA_Validate_And_Fix(PDF_Dictionary_S* configuration, PDF_File_S* file,
                                     const PDF_PdfA_Context_S* context, PDF_Object_S* const* groups,
                                     uint64_t count, bool isDefault) {
    // Null groups are accepted with a count of 0; an Order array then has no group to miss.
    if (!configuration || !file || !context || (!groups && count)) return PDF_ERR_ARGUMENT;
    PdfOcWalk walk = PdfOcWalkStart(file, context->fixFlags);
    return PdfOcCheckConfiguration(walk, configuration, groups, count, isDefault);
}
