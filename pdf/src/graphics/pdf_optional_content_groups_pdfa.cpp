// PDF/A checks of group and membership dictionaries.
#include <initializer_list>

#include "file/pdf_file.h"
#include "graphics/pdf_optional_content.h"
#include "graphics/pdf_optional_content_walk.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"

namespace {

// Checks a single group or membership dictionary and changes it only where the walk's fix bits
// allow. The two public functions at the end start a fresh walk; PdfOcCheckGroup and
// PdfOcCheckMembership also accept a walk that already has dictionaries open. Each opens a scope,
// sends its entries in order to the small checks, and handles a missing entry only after the loop.
// A membership dictionary runs the group check on what OCGs holds, using the same walk, so that a
// reference back to an open dictionary is caught.
bool TypeWarning(const PdfOcWalk& walk) { return PdfOcAllows(walk, PDF_PDFA_FIX_INVALID); }

// Type must be a name equal to `expected`; a finding ends the check.
long CheckType(const PdfOcWalk& walk, const PDF_Name_S* key, PDF_Data_Object_S* value,
               const char* expected, const char* detail, const char* label) {
    // The fix bit only changes the flag passed along with the findings. A wrong Type is left as it
    // stands, and the status is -135 with or without the bit.
    bool warning = TypeWarning(walk);
    void* name = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, walk.file->message, warning,
                                                       label, &name))
        return PdfOcClosingError(walk, "Type");
    if (PDF_Name__Compare(static_cast<PDF_Name_S*>(name), expected) == 0) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, walk.file->message, warning, label,
                                                        detail);
    return PdfOcClosingError(walk, "Type");
}

// An empty string is rejected like a value of the wrong type: no replacement text exists here, so
// the fix bit does not save the group.
long CheckGroupName(const PdfOcWalk& walk, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    bool warning = TypeWarning(walk);
    void* string = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_String(key, value, walk.file->message, warning,
                                                         kOcGroupLabel, &string))
        return PdfOcClosingError(walk, "Name");
    if (PDF_String__Length_Plain(static_cast<PDF_String_S*>(string)) > 0) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        key, walk.file->message, warning, kOcGroupLabel, "OCG Name should not be empty.");
    return PdfOcClosingError(walk, "Name");
}

// A missing Type: added under fix bit 0x01, else -136.
long AddMissingType(const PdfOcWalk& walk, PDF_Dictionary_S* dictionary, const char* type,
                    const char* label) {
    bool fix = PdfOcAllows(walk, PDF_PDFA_FIX_ADD_MISSING);
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Type", walk.file->message, fix, label,
                                                      nullptr);
    if (!fix) return PDF_ERR_PDFA_MISSING_ENTRY;
    // The result of the insertion becomes the result of the check, so a dictionary that was
    // repaired goes on as if Type had been there from the start.
    return PDF_Dictionary__Add_Name(dictionary, walk.file, "Type", type);
}

// OCGs of a membership dictionary: one group, or an array of groups.
long CheckMemberGroups(PdfOcWalk& walk, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    bool warning = TypeWarning(walk);
    // References are resolved first, so a lone group and an array are recognised whether they are
    // written in place or as indirect objects.
    PDF_Data_Object_S* target = PDF_Data_Object__Follow_References(value);
    // The group's own status is replaced. A group failing with -136 for a missing Name makes the
    // membership check return -135, since its OCGs entry is then the corrupted one.
    if (auto* group = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_DICTIONARY)))
        return PdfOcCheckGroup(walk, group) == PDF_OK ? PDF_OK : PdfOcClosingError(walk, "OCGs");
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(target, PDF_DATA_ARRAY));
    if (!array) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, walk.file->message, warning, kOcMembershipLabel,
            "Must have dictionary or array type value.");
        return PdfOcClosingError(walk, "OCGs");
    }
    uint64_t index = 0;
    // The index counts from 0 and serves the findings alone. An empty array passes, the first bad
    // element ends the loop, and a group listed twice is checked twice, because its scope has
    // closed again before the next element.
    for (auto* element = array->first; element; element = element->next, ++index) {
        void* group = nullptr;
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Dictionary(
                index, element->value, walk.file->message, warning, "OCGs", &group) ||
            PdfOcCheckGroup(walk, static_cast<PDF_Dictionary_S*>(group)) != PDF_OK)
            return PdfOcClosingError(walk, "OCGs");
    }
    return PDF_OK;
}

// Runs only when P is present; PdfOcCheckMembership does not ask for the entry, so leaving it out
// is no finding.
long CheckPolicy(const PdfOcWalk& walk, const PDF_Name_S* key, PDF_Data_Object_S* value) {
    bool warning = TypeWarning(walk);
    void* name = nullptr;
    if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Name(key, value, walk.file->message, warning,
                                                       kOcMembershipLabel, &name))
        return PdfOcClosingError(walk, "P");
    for (const char* policy : {"AllOn", "AnyOn", "AnyOff", "AllOff"})
        if (PDF_Name__Compare(static_cast<PDF_Name_S*>(name), policy) == 0) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
        key, walk.file->message, warning, kOcMembershipLabel,
        "P must be 'AllOn', 'AnyOn', 'AnyOff', or 'AllOff'.");
    return PdfOcClosingError(walk, "P");
}

}  // namespace

long PdfOcCheckGroup(PdfOcWalk& walk, PDF_Dictionary_S* group) {
    // The file has to be tested before the scope is built, as the scope writes its findings
    // through walk.file.
    if (!group || !walk.file) return PDF_ERR_ARGUMENT;
    PdfOcScope scope(walk, group);
    // The scope has already sent the finding that explains the refusal, so only the code is
    // returned.
    if (!scope.entered()) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    bool hasType = false, hasName = false;
    // The visitor's result steers the loop: 0 moves to the next entry, 1 from PdfOcUnknownEntry
    // stays at the same index after a deletion, and a negative status stops the walk.
    long status = PdfOcForEachEntry(group, [&](PDF_Name_S* key, PDF_Data_Object_S* value) {
        if (PDF_Name__Compare(key, "Type") == 0) {
            hasType = true;
            return CheckType(walk, key, value, "OCG", "Type must be 'OCG'.", kOcGroupLabel);
        }
        if (PDF_Name__Compare(key, "Name") == 0) {
            hasName = true;
            return CheckGroupName(walk, key, value);
        }
        return PdfOcUnknownEntry(walk, group, key, kOcGroupLabel);
    });
    if (status != PDF_OK) return status;
    // Type can be called missing only after every entry has been seen, and adding it here keeps
    // the dictionary from growing during the loop. Without the fix bit the -136 returned at this
    // step ends the check before a missing Name is reported.
    if (!hasType) status = AddMissingType(walk, group, "OCG", kOcGroupLabel);
    if (status != PDF_OK || hasName) return status;
    // Unlike Type, Name has no fixed value that could be added, so its absence is an error
    // whatever the fix bits say.
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("Name", walk.file->message, false,
                                                      kOcGroupLabel, nullptr);
    return PDF_ERR_PDFA_MISSING_ENTRY;
}

long PdfOcCheckMembership(PdfOcWalk& walk, PDF_Dictionary_S* membership) {
    if (!membership || !walk.file) return PDF_ERR_ARGUMENT;
    // The scope stays open while OCGs is checked. If OCGs points back to this same dictionary,
    // PdfOcCheckGroup finds it at open[0], is refused entry and the check ends with -135.
    PdfOcScope scope(walk, membership);
    if (!scope.entered()) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    bool hasType = false;
    long status = PdfOcForEachEntry(membership, [&](PDF_Name_S* key, PDF_Data_Object_S* value) {
        if (PDF_Name__Compare(key, "Type") == 0) {
            hasType = true;
            return CheckType(walk, key, value, "OCMD", "Type must be 'OCMD'.", kOcMembershipLabel);
        }
        if (PDF_Name__Compare(key, "OCGs") == 0) return CheckMemberGroups(walk, key, value);
        if (PDF_Name__Compare(key, "P") == 0) return CheckPolicy(walk, key, value);
        return PdfOcUnknownEntry(walk, membership, key, kOcMembershipLabel);
    });
    // Type is the only entry whose absence matters here, so an otherwise good dictionary without
    // OCGs or P passes.
    if (status != PDF_OK || hasType) return status;
    return AddMissingType(walk, membership, "OCMD", kOcMembershipLabel);
}

// Starts with nothing open and takes only the fix bits from the context, so one call leaves no
// state behind for the next.
long PDF_OCG__PdfA_Validate_And_Fix(PDF_Dictionary_S* group, PDF_File_S* file,
                                    const PDF_PdfA_Context_S* context) {
    if (!group || !file || !context) return PDF_ERR_ARGUMENT;
    PdfOcWalk walk = PdfOcWalkStart(file, context->fixFlags);
    return PdfOcCheckGroup(walk, group);
}

// Same contract as the group entry point: a null argument gives PDF_ERR_ARGUMENT before anything
// is read or changed.
long PDF_OCMD__PdfA_Validate_And_Fix(PDF_Dictionary_S* membership, PDF_File_S* file,
                                     const PDF_PdfA_Context_S* context) {
    if (!membership || !file || !context) return PDF_ERR_ARGUMENT;
    PdfOcWalk walk = PdfOcWalkStart(file, context->fixFlags);
    return PdfOcCheckMembership(walk, membership);
}
