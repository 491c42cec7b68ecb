// PDF/A check and repair of the outline, destinations and actions.
#include "pdfa/pdf_pdfa_outline.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "file/pdf_file.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "outline/pdf_outline_support.h"
#include "support/pdf_message.h"

namespace {

// Checks an outline tree from its root, and destinations and actions either met in it or passed in
// alone, and repairs what the fix bits allow. The public functions fill a Run and hand over to
// CheckRoot, CheckDestination or CheckAction. CheckRoot and CheckItem first settle the entries of
// their own dictionary, then have CheckChildren follow First and Next, and last compare Last and
// Count with what that walk found. CheckItem and CheckChildren call each other down the tree; a
// finding travels up as a status, and CheckChildren decides whether the item is dropped. The
// walkMark of the objects is shared state that ends cycles, so it is cleared around each outline
// run.
constexpr const char* kDestinationLabel = "Destination Array";
constexpr const char* kActionLabel = "Action Dictionary";
constexpr const char* kItemLabel = "Outline Item Dictionary";
constexpr const char* kRootLabel = "Outlines Dictionary";

// What every check of one run shares.
struct Run {
    // One Run is passed by const reference through a whole check. The fix bits are copied from the
    // context at the start, so a change to context->fixFlags during the check has no effect on it.
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    PDF_Message_S* sink;
    uint16_t fix;
    bool flag;  // the caller's report-as-warning flag

    // A finding is a warning when the caller asks so or when `bits` repair it.
    bool Warn(uint16_t bits) const { return flag || (fix & bits); }
    // Asked before a change to the file. The caller's flag does not count here: it softens a
    // report to a warning but permits no repair, and the finding's code is still returned.
    bool May(uint16_t bits) const { return (fix & bits) != 0; }
};

// Keep lets a dictionary walk step on. Gone means the entry was removed or replaced, so its
// successor now stands at the same index.
enum class Verdict { Keep, Gone };

// A status that reports something about the item, as opposed to a failure of
// the library itself (memory, object edits) that must end the check at once.
bool IsFinding(long status) {
    switch (status) {
        case PDF_ERR_PDFA_DESTINATION:
        case PDF_ERR_PDFA_OUTLINE:
        case PDF_ERR_PDFA_ACTION:
        case PDF_ERR_PDFA_UNDEFINED_ENTRY:
        case PDF_ERR_PDFA_CORRUPTED_ENTRY:
        case PDF_ERR_PDFA_MISSING_ENTRY:
        case PDF_ERR_PDFA_INVALID_ENTRY:
            return true;
        default:
            return false;
    }
}

// References are followed, and a value that is not a name gives false, not a failure.
bool IsName(PDF_Data_Object_S* value, const char* text) {
    auto* name =
        static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
    return name && PDF_Name__Compare(name, text) == 0;
}

PDF_Number_S* NumberOf(PDF_Data_Object_S* value) {
    return static_cast<PDF_Number_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NUMBER));
}

// A value without data counts as null too, so both forms pass where a destination parameter may be
// null.
bool IsNull(PDF_Data_Object_S* value) {
    int32_t kind = PDF_Data_Object__Type_Follow(value);
    return kind == PDF_DATA_NULL || kind == PDF_DATA_NONE;
}

// Both bounds are inclusive. For example 40000 fails under PDF_RANGE_SHORT and passes under the
// 32-bit range used for the other levels.
bool InRange(double value, int32_t range) {
    if (range == PDF_RANGE_SHORT) return value >= -32767.0 && value <= 32767.0;
    return value >= -2147483648.0 && value <= 2147483647.0;
}

// A number within the level's range whose integer part is not negative.
bool IsCoordinate(PDF_Data_Object_S* value, int32_t range) {
    PDF_Number_S* number = NumberOf(value);
    return number && InRange(number->value, range) && std::trunc(number->value) >= 0.0;
}

// Accepts null, so results of a lookup can be passed on unchecked; null also comes back for an
// object that holds something other than a dictionary.
PDF_Dictionary_S* DictionaryOf(PDF_Object_S* object) {
    if (!object) return nullptr;
    return static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Object__Get_Data(object), PDF_DATA_DICTIONARY));
}

// dictionary[key] when it refers to an object holding a dictionary.
PDF_Object_S* ReferencedItem(PDF_Dictionary_S* dictionary, const char* key) {
    PDF_Object_S* target = PdfOutlineReferenced(dictionary, key);
    return DictionaryOf(target) ? target : nullptr;
}

long RemoveEntry(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key) {
    return PDF_Dictionary__Delete_Entry(dictionary, file, key, PDF_DELETE_RELEASE);
}

// Removes the entry with its warning when `bit` allows, else `code`.
long RemoveOrFail(const Run& r, PDF_Dictionary_S* dictionary, const PDF_Name_S* key, uint16_t bit,
                  long code, const char* label, Verdict* verdict) {
    // Without the bit nothing is touched: the verdict stays Keep and `code` goes up as the
    // finding. With it the result is the status of the deletion, so after a successful removal the
    // caller's walk continues.
    if (!r.May(bit)) return code;
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, r.sink, code, label);
    *verdict = Verdict::Gone;
    return RemoveEntry(dictionary, r.file, PDF_Name__Get(key));
}

// Gives two reports when the entry may go, one for the unknown key and one for its removal, and
// only the first when it may not.
long UndefinedEntry(const Run& r, PDF_Dictionary_S* dictionary, const PDF_Name_S* key,
                    const char* label, Verdict* verdict) {
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, r.sink, r.Warn(PDF_PDFA_FIX_UNDEFINED),
                                                      label);
    return RemoveOrFail(r, dictionary, key, PDF_PDFA_FIX_UNDEFINED, PDF_ERR_PDFA_UNDEFINED_ENTRY,
                        label, verdict);
}

// An indirect reference to a dictionary, reported at the caller's severity.
bool IsItemReference(const Run& r, const PDF_Name_S* key, PDF_Data_Object_S* value,
                     const char* label) {
    // The severity depends on the caller's flag alone, because no fix bit can supply a missing
    // link target. The second test runs only for an indirect value, so a direct one is reported
    // once.
    return PDF_Misc_Validation__Check_Dict_Entry_Is_Indirect(key, value, r.sink, r.flag, label,
                                                             nullptr) &&
           PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(key, value, r.sink, r.flag, label,
                                                               nullptr);
}

// Destinations

long DestinationView(const Run& r, PDF_Array_S* array, const PDF_Name_S* view) {
    uint64_t count = PDF_Array__Number_Of_Elements(array);
    int32_t range = PdfAIsLevel1(r.context) ? PDF_RANGE_SHORT : PDF_RANGE_LONG;
    // Parameters may themselves be references, so each is resolved before its type is judged.
    auto element = [&](uint64_t index) {
        return PDF_Data_Object__Follow_References(PDF_Array__Get_Data(array, index));
    };
    const char* detail = nullptr;
    bool good = true;
    if (PDF_Name__Compare(view, "Fit") == 0 || PDF_Name__Compare(view, "FitB") == 0) {
        good = count == 2;
        detail = "Does not have any parameters.";
    } else if (PDF_Name__Compare(view, "FitH") == 0 || PDF_Name__Compare(view, "FitV") == 0 ||
               PDF_Name__Compare(view, "FitBH") == 0 || PDF_Name__Compare(view, "FitBV") == 0) {
        // The count is tested first, so element 2 is read only when the array has it.
        PDF_Number_S* number = count == 3 ? NumberOf(element(2)) : nullptr;
        good = number && InRange(number->value, range);
        detail = "Has a single numeric parameter.";
    } else if (PDF_Name__Compare(view, "XYZ") == 0) {
        detail = "There must be three numeric parameters (each may be null).";
        good = count == 5;
        for (uint64_t i = 2; good && i < 5; ++i) good = IsNull(element(i)) || NumberOf(element(i));
        // The loop has shown that each parameter is null or a number, so NumberOf cannot give null
        // here. The order matters: without the loop's result a name in this place would be
        // dereferenced as null. The fraction is cut off before the comparison, so only a zoom of
        // -1 or less is refused.
        if (good && !IsNull(element(4)) && std::trunc(NumberOf(element(4))->value) < 0.0) {
            good = false;
            detail = "Parameter Z must be a non-negative zoom value.";
        }
    } else if (PDF_Name__Compare(view, "FitR") == 0) {
        good = count == 6;
        // Starts with the count test in `good`, so a short array is not read past its end, and
        // stops at the first bad coordinate.
        for (uint64_t i = 2; good && i < 6; ++i) good = IsCoordinate(element(i), range);
        detail = "Has four numeric parameters, each representing a non-negative coordinate.";
    }
    if (good) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry2("name", r.sink, r.flag, kDestinationLabel,
                                                        detail);
    return PDF_ERR_PDFA_DESTINATION;
}

// Reports the first problem and returns; no fix bit is consulted, so a bad destination is not
// repaired in place. Inside an outline the code makes CheckChildren drop the item if
// PDF_PDFA_FIX_INVALID is set.
long CheckDestination(const Run& r, PDF_Array_S* array, bool remote) {
    // The target and the view name must be there before elements 0 and 1 are read below.
    if (PDF_Array__Number_Of_Elements(array) < 2) {
        PDF_Misc_Validation__Set_Error(r.sink, PDF_ERR_PDFA_DESTINATION, r.flag,
                                       "Destination array must have at least 2 elements.");
        return PDF_ERR_PDFA_DESTINATION;
    }
    PDF_Data_Object_S* target = PDF_Array__Get_Data(array, 0);
    // A destination in another file names its page by number, as its page objects cannot be
    // referenced from this one; a local destination must refer to the page object itself.
    if (remote) {
        void* found = nullptr;
        if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Integer(0, target, r.sink, r.flag,
                                                             kDestinationLabel, &found))
            return PDF_ERR_PDFA_DESTINATION;
        if (static_cast<PDF_Number_S*>(found)->value < 0.0) {
            PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(
                0, r.sink, r.flag, kDestinationLabel, "Must be a non-negative page number.");
            return PDF_ERR_PDFA_DESTINATION;
        }
    } else {
        // The type is asked without following references, because the reference itself is what is
        // required here. A direct value leaves `page` null and fails in the same test as a
        // reference to some other object.
        PDF_Object_S* page = PDF_Data_Object__Type(target) == PDF_DATA_REFERENCE
                                 ? PDF_Data_Object__Get_Referenced_Object(target)
                                 : nullptr;
        if (!page || PDF_Object__Type(page) != PDF_OBJECT_PAGE) {
            PDF_Misc_Validation__Set_Error_Corrupted_Arr_Entry(
                0, r.sink, r.flag, kDestinationLabel,
                "Must be an indirect reference to a page object.");
            return PDF_ERR_PDFA_DESTINATION;
        }
    }
    void* view = nullptr;
    if (!PDF_Misc_Validation__Check_Arr_Entry_Is_Name(1, PDF_Array__Get_Data(array, 1), r.sink,
                                                      r.flag, kDestinationLabel, &view))
        return PDF_ERR_PDFA_DESTINATION;
    return DestinationView(r, array, static_cast<PDF_Name_S*>(view));
}

// Actions

enum class ActionKind { GoTo, GoToR, URI, Named };

// D of GoTo and GoToR: an explicit destination only.
long ActionDestination(const Run& r, const PDF_Name_S* key, PDF_Data_Object_S* value, bool remote) {
    // The array may be direct or behind a reference. A name or a string, the two forms of a named
    // destination, gives null here and is refused.
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
    if (!array) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, r.sink, r.flag, kItemLabel, "Named destinations are not supported.");
        return PDF_ERR_PDFA_ACTION;
    }
    return CheckDestination(r, array, remote);
}

// Type, S and Next are handled for all kinds first, then the keys of the given kind. A key that
// belongs to another kind falls through to the end: a URI entry in a GoTo action is an undefined
// entry and can be removed under PDF_PDFA_FIX_UNDEFINED.
long ActionEntry(const Run& r, PDF_Dictionary_S* action, ActionKind kind, const PDF_Name_S* key,
                 PDF_Data_Object_S* value, Verdict* verdict) {
    if (PDF_Name__Compare(key, "Type") == 0) {
        if (IsName(value, "Action")) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, r.sink, r.flag, kActionLabel,
                                                            "Value must be 'Action'");
        return PDF_ERR_PDFA_ACTION;
    }
    // CheckAction has already read S and derived `kind` from it, so there is nothing left to
    // check.
    if (PDF_Name__Compare(key, "S") == 0) return PDF_OK;
    if (PDF_Name__Compare(key, "Next") == 0) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, r.sink, r.Warn(PDF_PDFA_FIX_UNDEFINED), kActionLabel,
            "Action sequences NOT YET SUPPORTED.");
        // Only the link to the following actions goes; this action itself stays and its other
        // entries are still checked.
        return RemoveOrFail(r, action, key, PDF_PDFA_FIX_UNDEFINED, PDF_ERR_PDFA_UNDEFINED_ENTRY,
                            kActionLabel, verdict);
    }
    bool goTo = kind == ActionKind::GoTo || kind == ActionKind::GoToR;
    if (goTo && PDF_Name__Compare(key, "D") == 0)
        return ActionDestination(r, key, value, kind == ActionKind::GoToR);
    if (kind == ActionKind::GoToR && PDF_Name__Compare(key, "F") == 0) {
        // References are followed, so an indirect string passes as well. A dictionary fails like
        // any other type and differs only in the text of the report.
        int32_t type = PDF_Data_Object__Type_Follow(value);
        if (type == PDF_DATA_STRING) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, r.sink, r.flag, kActionLabel,
            type == PDF_DATA_DICTIONARY
                ? "File specification dictionaries are not supported."
                : "File specification string of file specification dictionary expected.");
        return PDF_ERR_PDFA_ACTION;
    }
    if (kind == ActionKind::GoToR && PDF_Name__Compare(key, "NewWindow") == 0) {
        if (PDF_Misc_Validation__Check_Dict_Entry_Is_Boolean(
                key, value, r.sink, r.Warn(PDF_PDFA_FIX_INVALID), kActionLabel, nullptr))
            return PDF_OK;
        // A bad NewWindow can be taken out and the action kept, unlike bad values of D, F, URI or
        // N, which fail the action.
        return RemoveOrFail(r, action, key, PDF_PDFA_FIX_INVALID, PDF_ERR_PDFA_INVALID_ENTRY,
                            kActionLabel, verdict);
    }
    if (kind == ActionKind::URI && PDF_Name__Compare(key, "URI") == 0) {
        return PDF_Misc_Validation__Check_Dict_Entry_Is_String(key, value, r.sink, r.flag,
                                                               kActionLabel, nullptr)
                   ? PDF_OK
                   : PDF_ERR_PDFA_ACTION;
    }
    if (kind == ActionKind::Named && PDF_Name__Compare(key, "N") == 0) {
        // The four names are the only ones accepted; the comparison follows references.
        for (const char* allowed : {"NextPage", "PrevPage", "FirstPage", "LastPage"})
            if (IsName(value, allowed)) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, r.sink, r.flag, kActionLabel,
            "Valid values are NextPage, PrevPage, FirstPage and LastPage.");
        return PDF_ERR_PDFA_ACTION;
    }
    return UndefinedEntry(r, action, key, kActionLabel, verdict);
}

long CheckAction(const Run& r, PDF_Dictionary_S* action) {
    // S is read ahead of the walk, since the kind decides which of the other keys are defined and
    // S may stand anywhere in the dictionary.
    auto* s = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(action, "S"), PDF_DATA_NAME));
    if (!s) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "S", r.sink, r.flag, kActionLabel,
            "Is missing or invalid. Must have a name type value.");
        return PDF_ERR_PDFA_ACTION;
    }
    ActionKind kind;
    if (PDF_Name__Compare(s, "GoTo") == 0)
        kind = ActionKind::GoTo;
    else if (PDF_Name__Compare(s, "GoToR") == 0)
        kind = ActionKind::GoToR;
    else if (PDF_Name__Compare(s, "URI") == 0)
        kind = ActionKind::URI;
    else if (PDF_Name__Compare(s, "Named") == 0)
        kind = ActionKind::Named;
    else {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "S", r.sink, r.flag, kActionLabel,
            "Unsupported action. Only GoTo, URI and some Named actions are supported.");
        return PDF_ERR_PDFA_ACTION;
    }
    // The size is asked again in each round because removals shrink the dictionary. After a
    // removal the index stays, as the next entry has moved into its place.
    for (uint64_t index = 0; index < PDF_Dictionary__Number_Of_Entries(action);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(action, index, &key, &value);
        if (status != PDF_OK) return status;
        Verdict verdict = Verdict::Keep;
        status = ActionEntry(r, action, kind, key, value, &verdict);
        if (status != PDF_OK) return status;
        if (verdict == Verdict::Keep) ++index;
    }
    const char* required = nullptr;
    const char* detail = nullptr;
    if (kind == ActionKind::GoTo)
        required = "D", detail = "The destination entry is required for GoTo actions.";
    else if (kind == ActionKind::URI)
        required = "URI", detail = "The entry is required for URI actions.";
    else if (kind == ActionKind::Named)
        required = "N", detail = "The entry is required for named actions.";
    // Looked up after the walk, when the whole dictionary has been seen. No fix bit adds such a
    // key, so its absence ends the action check.
    if (required && !PDF_Dictionary__Contains_Entry(action, required)) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(required, r.sink, r.flag, kActionLabel,
                                                          detail);
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    return PDF_OK;
}

// Outline items

// What the walk of one item tells its parent.
struct ItemResult {
    // Filled for a closed item too; CheckChildren ignores it unless `open` is set.
    int64_t visible = 0;  // visible descendants when open
    bool open = true;
};

// Declared ahead because CheckChildren below calls it and it calls CheckChildren for the item's
// own children.
long CheckItem(const Run& r, PDF_Object_S* item, PDF_Object_S* parent, PDF_Object_S* previous,
               int depth, ItemResult* result);

// Where a list of children hangs: the parent's First, or a kept sibling's Next.
struct Link {
    PDF_Dictionary_S* holder;
    const char* key;
    const char* label;
};

// Walks the children of `parent` in a loop, dropping failing children under
// 0x40 and relinking their neighbours; *last receives the last kept child.
long CheckChildren(const Run& r, PDF_Object_S* parent, PDF_Dictionary_S* entries, const char* label,
                   int depth, int64_t* visible, bool* anyOpen, PDF_Object_S** last) {
    *visible = 0;
    *anyOpen = false;
    *last = nullptr;
    // The last child that passed, null until there is one. It is what the next child's Prev must
    // refer to and where a new Next is written when children are dropped.
    PDF_Object_S* kept = nullptr;
    PDF_Object_S* child = ReferencedItem(entries, "First");
    while (child) {
        // Worked out anew in each round, because the link to the current child sits in the parent
        // only as long as no earlier child was kept.
        Link link =
            kept ? Link{DictionaryOf(kept), "Next", kItemLabel} : Link{entries, "First", label};
        // Marks stay set for the whole run, so an item is found again wherever in the tree the
        // second link to it is. The depth test also bounds the recursion through CheckItem.
        if (child->walkMark || depth >= kPdfOutlineMaxDepth) {
            // A cycle, an item with two places in the tree, or nesting beyond
            // any real outline: the list ends here.
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
                link.key, r.sink, r.Warn(PDF_PDFA_FIX_INVALID), link.label,
                child->walkMark ? "Refers to an outline item met before."
                                : "Outline items are nested too deeply.");
            if (!r.May(PDF_PDFA_FIX_INVALID)) return PDF_ERR_PDFA_OUTLINE;
            PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry2(link.key, r.sink,
                                                                  PDF_ERR_PDFA_OUTLINE, link.label);
            // Cuts the link that leads to the item, not the item's own dictionary, which may
            // belong to a valid place elsewhere in the tree. What was kept before it remains, and
            // the list ends there.
            long status = RemoveEntry(link.holder, r.file, link.key);
            if (status != PDF_OK) return status;
            break;
        }
        // Set before the descent, so that a descendant that refers back to this item is
        // recognised.
        child->walkMark = true;
        // Taken before the check, which may fail before it reaches Next.
        PDF_Object_S* next = ReferencedItem(DictionaryOf(child), "Next");
        ItemResult item;
        long status = CheckItem(r, child, parent, kept, depth + 1, &item);
        // A kept child counts as one, plus its visible descendants if it is open. An open child
        // with 2 visible descendants adds 3, a closed one adds 1.
        if (status == PDF_OK) {
            *visible += 1 + (item.open ? item.visible : 0);
            *anyOpen = *anyOpen || item.open;
            // Only children that passed become `kept`, so the parent's Last and the siblings'
            // links are compared with the repaired list.
            kept = child;
            child = next;
            continue;
        }
        // Without the bit the finding goes up and ends the check. With it the drop happens at the
        // innermost list, so a bad grandchild costs only itself and its descendants, not its
        // parent. Failures of the library go up in both cases.
        if (!r.May(PDF_PDFA_FIX_INVALID) || !IsFinding(status)) return status;
        // Drop the child: its neighbours are linked to each other.
        if (next && next->walkMark) next = nullptr;
        // With children A, B and C where B fails, A's Next is set to C here and C's Prev to A
        // below. If the first child fails, it is the parent's First that changes. The key walks
        // over these holders are finished by now, so replacing an entry does not disturb them.
        status = next ? PdfOutlineSetReference(link.holder, r.file, link.key, next)
                      : RemoveEntry(link.holder, r.file, link.key);
        if (status == PDF_OK && next) {
            PDF_Dictionary_S* after = DictionaryOf(next);
            // Done before `next` is checked, so that its Prev already matches the `previous` that
            // CheckItem will compare it with. Without a kept sibling it becomes the first child,
            // which must not have a Prev.
            status = kept ? PdfOutlineSetReference(after, r.file, "Prev", kept)
                          : RemoveEntry(after, r.file, "Prev");
        }
        if (status != PDF_OK) return status;
        // The dropped child is not in *visible. A Count that included it no longer fits, and the
        // parent can correct it only under PDF_PDFA_FIX_CORRUPTED.
        child = next;
    }
    *last = kept;
    return PDF_OK;
}

// One entry of an item. `seen` collects which entries the item has.
struct ItemEntries {
    // Set when a key is met, even if its value is then replaced or refused, so a replaced Title is
    // not reported as missing afterwards.
    bool title = false, parent = false, prev = false, first = false, last = false;
    bool count = false, dest = false, action = false;
    // Stays 0 without a Count entry. The sign tells open from closed, so it must be kept until the
    // count is rewritten.
    int64_t countValue = 0;
};

// Checks what one entry can show by itself or against the known parent and previous sibling. Rules
// that involve several entries or the children wait until CheckItem has finished its walk.
long ItemEntry(const Run& r, PDF_Dictionary_S* d, PDF_Object_S* parent, PDF_Object_S* previous,
               const PDF_Name_S* key, PDF_Data_Object_S* value, ItemEntries* seen,
               Verdict* verdict) {
    const char* name = PDF_Name__Get(key);
    if (PDF_Name__Compare(key, "Title") == 0) {
        seen->title = true;
        if (PDF_Misc_Validation__Check_Dict_Entry_Is_String(
                key, value, r.sink, r.Warn(PDF_PDFA_FIX_CORRUPTED), kItemLabel, nullptr))
            return PDF_OK;
        if (!r.May(PDF_PDFA_FIX_CORRUPTED)) return PDF_ERR_PDFA_OUTLINE;
        *verdict = Verdict::Gone;  // added again at the end
        // A bad title becomes a single question mark, because the item must have one and cannot be
        // repaired by removing it.
        return PDF_Dictionary__Add_String(
            d, r.file, "Title", reinterpret_cast<const unsigned char*>("?"), 1, PDF_STRING_LITERAL);
    }
    if (PDF_Name__Compare(key, "Parent") == 0 || PDF_Name__Compare(key, "Prev") == 0) {
        // The second letter tells the two keys apart: 'a' in Parent, 'r' in Prev.
        bool isParent = name[1] == 'a';
        (isParent ? seen->parent : seen->prev) = true;
        if (!IsItemReference(r, key, value, kItemLabel)) return PDF_ERR_PDFA_OUTLINE;
        PDF_Object_S* expected = isParent ? parent : previous;
        // Compares the objects themselves, not their contents. For a first child `previous` is
        // null, so a Prev that refers to an item is a mismatch and is removed below.
        if (PDF_Data_Object__Get_Referenced_Object(value) == expected) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
            key, r.sink, r.Warn(PDF_PDFA_FIX_CORRUPTED), kItemLabel,
            isParent ? "Does not refer to the correct parent object."
                     : "Does not refer to the correct previous item.");
        if (!r.May(PDF_PDFA_FIX_CORRUPTED)) return PDF_ERR_PDFA_OUTLINE;
        *verdict = Verdict::Gone;
        // Gone is set for the replacement as well as for the removal, since in both cases this
        // position now holds the next entry.
        return expected ? PdfOutlineSetReference(d, r.file, name, expected)
                        : RemoveEntry(d, r.file, name);
    }
    if (PDF_Name__Compare(key, "Next") == 0 || PDF_Name__Compare(key, "First") == 0 ||
        PDF_Name__Compare(key, "Last") == 0) {
        // Next leaves no trace in `seen`, as an item need not have one. Only the form of these
        // links is checked here; CheckChildren follows First and Next, and CheckLast judges the
        // target of Last.
        if (name[0] == 'F') seen->first = true;
        if (name[0] == 'L') seen->last = true;
        return IsItemReference(r, key, value, kItemLabel) ? PDF_OK : PDF_ERR_PDFA_OUTLINE;
    }
    if (PDF_Name__Compare(key, "Count") == 0) {
        seen->count = true;
        void* found = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(key, value, r.sink, r.flag,
                                                              kItemLabel, &found))
            return PDF_ERR_PDFA_OUTLINE;
        // The sign is kept, and the value is compared only after the children have been walked.
        seen->countValue = static_cast<int64_t>(static_cast<PDF_Number_S*>(found)->value);
        return PDF_OK;
    }
    if (PDF_Name__Compare(key, "F") == 0) {
        void* found = nullptr;
        bool valid = PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(
            key, value, r.sink, r.Warn(PDF_PDFA_FIX_INVALID), kItemLabel, &found);
        if (valid) {
            auto* number = static_cast<PDF_Number_S*>(found);
            auto flags = static_cast<int64_t>(number->value);
            // Only the two lowest bits may be set. With F = 7, 7 & ~3 leaves 4, so it is reported;
            // the repair below stores 7 & 3 = 3 and keeps the entry.
            if ((flags & ~int64_t{3}) == 0) return PDF_OK;
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
                key, r.sink, r.Warn(PDF_PDFA_FIX_CORRUPTED | PDF_PDFA_FIX_INVALID), kItemLabel,
                "All bits at positions greater than 2 are undefined and must be set 0.");
            // Correcting the value is preferred to removing the entry. If only
            // PDF_PDFA_FIX_INVALID is set, or the value was no integer at all, the removal below
            // applies.
            if (r.May(PDF_PDFA_FIX_CORRUPTED))
                return PDF_Number__Set_Integer(number, flags & int64_t{3});
        }
        return RemoveOrFail(r, d, key, PDF_PDFA_FIX_INVALID, PDF_ERR_PDFA_INVALID_ENTRY, kItemLabel,
                            verdict);
    }
    if (PDF_Name__Compare(key, "C") == 0) {
        bool warning = r.Warn(PDF_PDFA_FIX_INVALID);
        void* found = nullptr;
        if (PDF_Misc_Validation__Check_Dict_Entry_Is_Array(key, value, r.sink, warning, kItemLabel,
                                                           &found)) {
            auto* colour = static_cast<PDF_Array_S*>(found);
            // With a length other than 3 `numbers` is false from the start and the loop does not
            // run.
            bool numbers = PDF_Array__Number_Of_Elements(colour) == 3;
            bool inside = true;
            for (uint64_t i = 0; numbers && i < 3; ++i) {
                PDF_Number_S* number = NumberOf(PDF_Array__Get_Data(colour, i));
                numbers = number != nullptr;
                // Values outside 0 to 1 do not end the loop, so a later element that is no number
                // still decides the report: the range text is used only when all three are
                // numbers.
                if (number && (number->value < 0.0 || number->value > 1.0)) inside = false;
            }
            if (numbers && inside) return PDF_OK;
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
                key, r.sink, warning, kItemLabel,
                numbers ? "The values in the color array must be in the range of 0.0 and 1.0."
                        : nullptr);
        }
        // Reached for a value that is no array and for a bad array alike; the entry is removed
        // whole, the colours are not clamped.
        return RemoveOrFail(r, d, key, PDF_PDFA_FIX_INVALID, PDF_ERR_PDFA_INVALID_ENTRY, kItemLabel,
                            verdict);
    }
    if (PDF_Name__Compare(key, "Dest") == 0) {
        seen->dest = true;
        auto* array = static_cast<PDF_Array_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
        if (!array) {
            PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(
                key, r.sink, r.flag, kItemLabel, "Named destinations are not supported.");
            return PDF_ERR_PDFA_OUTLINE;
        }
        // The destination of an item lies in this document, so it is checked as local and must
        // refer to a page object.
        return CheckDestination(r, array, false);
    }
    if (PDF_Name__Compare(key, "A") == 0) {
        seen->action = true;
        void* found = nullptr;
        if (!PDF_Misc_Validation__Check_Dict_Entry_Is_Dictionary(key, value, r.sink, r.flag,
                                                                 kItemLabel, &found))
            return PDF_ERR_PDFA_OUTLINE;
        // The action's findings become the item's status, so an action that cannot be repaired can
        // cost the item.
        return CheckAction(r, static_cast<PDF_Dictionary_S*>(found));
    }
    return UndefinedEntry(r, d, key, kItemLabel, verdict);
}

// A required entry that is absent: with 0x01 the check goes on, else -136.
bool MissingAllowed(const Run& r, const char* key, const char* label, const char* detail) {
    // The report is sent either way, as a warning if the caller asks for it or the bit is set.
    // Adding the entry is left to the caller of this function.
    PDF_Misc_Validation__Set_Error_Missing_Dict_Entry(key, r.sink, r.Warn(PDF_PDFA_FIX_ADD_MISSING),
                                                      label, detail);
    return r.May(PDF_PDFA_FIX_ADD_MISSING);
}

// Runs after the walk, so new entries cannot upset its index. Title, Parent and Prev are added
// here; Last and Count depend on the children and are only reported, then written by CheckLast and
// CheckItem, which need PDF_PDFA_FIX_CORRUPTED for it.
long CheckItemMissing(const Run& r, PDF_Dictionary_S* d, PDF_Object_S* parent,
                      PDF_Object_S* previous, const ItemEntries& seen) {
    long status = PDF_OK;
    if (!seen.title) {
        if (!MissingAllowed(r, "Title", kItemLabel, nullptr)) return PDF_ERR_PDFA_MISSING_ENTRY;
        status = PDF_Dictionary__Add_String(
            d, r.file, "Title", reinterpret_cast<const unsigned char*>("?"), 1, PDF_STRING_LITERAL);
        if (status != PDF_OK) return status;
    }
    if (!seen.parent) {
        if (!MissingAllowed(r, "Parent", kItemLabel, nullptr)) return PDF_ERR_PDFA_MISSING_ENTRY;
        status = PdfOutlineSetReference(d, r.file, "Parent", parent);
        if (status != PDF_OK) return status;
    }
    // The first kept child has no previous sibling, so the absence of Prev is no finding there.
    if (!seen.prev && previous) {
        if (!MissingAllowed(r, "Prev", kRootLabel, nullptr)) return PDF_ERR_PDFA_MISSING_ENTRY;
        status = PdfOutlineSetReference(d, r.file, "Prev", previous);
        if (status != PDF_OK) return status;
    }
    if (seen.first && !seen.last && !MissingAllowed(r, "Last", kRootLabel, nullptr))
        return PDF_ERR_PDFA_MISSING_ENTRY;
    if (seen.first && !seen.count &&
        !MissingAllowed(r, "Count", kItemLabel, "Is required for items that contain sub-items."))
        return PDF_ERR_PDFA_MISSING_ENTRY;
    return PDF_OK;
}

// Last of an item or the root against the last kept child.
long CheckLast(const Run& r, PDF_Dictionary_S* d, PDF_Object_S* lastKept, const char* label,
               const char* detail, bool fixedReport) {
    bool present = PDF_Dictionary__Contains_Entry(d, "Last");
    // With children, Last must refer to the very object kept last. Without any, it must be absent,
    // so a leftover Last is a finding whatever it refers to.
    if (lastKept ? PdfOutlineReferenced(d, "Last") == lastKept : !present) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
        "Last", r.sink, r.Warn(PDF_PDFA_FIX_CORRUPTED), label, detail);
    if (!r.May(PDF_PDFA_FIX_CORRUPTED)) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    // Also covers a Last that was missing: the reference is then added instead of replaced.
    long status = lastKept ? PdfOutlineSetReference(d, r.file, "Last", lastKept)
                           : RemoveEntry(d, r.file, "Last");
    if (status == PDF_OK && fixedReport)
        PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2(
            "Last", r.sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, label,
            lastKept ? "Set reference to correct object." : "Entry was removed.");
    return status;
}

long CheckItem(const Run& r, PDF_Object_S* item, PDF_Object_S* parent, PDF_Object_S* previous,
               int depth, ItemResult* result) {
    PDF_Dictionary_S* d = DictionaryOf(item);
    if (!d) return PDF_ERR_PDFA_OUTLINE;
    ItemEntries seen;
    // Replaced entries go to the end; the count taken first keeps them from a second look.
    uint64_t remaining = PDF_Dictionary__Number_Of_Entries(d);
    // The index moves only past kept entries, while `remaining` falls in each round. With a bad
    // Title followed by Parent, the new Title goes behind Parent, Parent is looked at next at
    // index 0, and the walk ends after two rounds.
    for (uint64_t index = 0; remaining > 0; --remaining) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(d, index, &key, &value);
        if (status != PDF_OK) return status;
        Verdict verdict = Verdict::Keep;
        status = ItemEntry(r, d, parent, previous, key, value, &seen, &verdict);
        if (status != PDF_OK) return status;
        if (verdict == Verdict::Keep) ++index;
    }
    // Tested after the walk because the two keys may come in either order. No fix bit chooses
    // between them, so the item fails.
    if (seen.dest && seen.action) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "Dest/A", r.sink, r.flag, kItemLabel,
            "Specifying both entries Dest and A is not allowed.");
        return PDF_ERR_PDFA_OUTLINE;
    }
    long status = CheckItemMissing(r, d, parent, previous, seen);
    if (status != PDF_OK) return status;
    // Only reports and checks the permission. The entry itself is removed by CheckLast further
    // down, since without First there is no kept child.
    if (seen.last && !seen.first) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "Last", r.sink, r.Warn(PDF_PDFA_FIX_CORRUPTED), kRootLabel,
            "Is present but shall not, because there is no 'First' entry.");
        if (!r.May(PDF_PDFA_FIX_CORRUPTED)) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    }
    int64_t visible = 0;
    bool anyOpen = false;
    PDF_Object_S* lastKept = nullptr;
    // The children come after the item's own entries and before Last and Count, because both are
    // judged by the children that remain after the repairs.
    status = CheckChildren(r, item, d, kItemLabel, depth, &visible, &anyOpen, &lastKept);
    if (status != PDF_OK) return status;
    status =
        CheckLast(r, d, lastKept, kItemLabel,
                  "Does not refer to the last direct sub-item or is present and shall not.", true);
    if (status != PDF_OK) return status;
    // A missing Count reads as open, so an item without children and without Count is open too.
    // Zero counts as open as well.
    bool open = !seen.count || seen.countValue >= 0;
    bool hasCount = PDF_Dictionary__Contains_Entry(d, "Count");
    // The sign is left out of the comparison because it only says whether the item is closed. With
    // a stored -3 and 4 visible descendants the value becomes -4, so a closed item stays closed.
    if (lastKept && (!hasCount || std::abs(seen.countValue) != visible)) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "Count", r.sink, r.Warn(PDF_PDFA_FIX_CORRUPTED), kItemLabel,
            "Value does not fit to the number of open sub-items at all levels.");
        if (!r.May(PDF_PDFA_FIX_CORRUPTED)) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        status = PdfOutlineSetInteger(d, r.file, "Count", open ? visible : -visible);
        if (status != PDF_OK) return status;
        PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2(
            "Count", r.sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, kItemLabel, "Value was corrected.");
    } else if (!lastKept && hasCount) {
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "Count", r.sink, r.Warn(PDF_PDFA_FIX_CORRUPTED), kItemLabel,
            "Is present but shall not because the item has no descendants.");
        if (!r.May(PDF_PDFA_FIX_CORRUPTED)) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        status = RemoveEntry(d, r.file, "Count");
        if (status != PDF_OK) return status;
        PDF_Misc_Validation__Set_Warning_Fixed_Dict_Entry2(
            "Count", r.sink, PDF_ERR_PDFA_CORRUPTED_ENTRY, kItemLabel, "Entry was removed.");
    }
    // Written only on success; after a finding the caller drops the item or stops and does not
    // read the result.
    result->visible = visible;
    result->open = open;
    return PDF_OK;
}

// The root's own keys are few, and a Title or Parent here is an undefined entry. First and Last
// are checked for form only; their targets are judged after the walk.
long RootEntry(const Run& r, PDF_Dictionary_S* d, const PDF_Name_S* key, PDF_Data_Object_S* value,
               Verdict* verdict) {
    if (PDF_Name__Compare(key, "Type") == 0) {
        if (IsName(value, "Outlines")) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry(key, r.sink, r.flag, kRootLabel,
                                                            "Value must be 'Outlines'");
        return PDF_ERR_PDFA_OUTLINE;
    }
    if (PDF_Name__Compare(key, "First") == 0 || PDF_Name__Compare(key, "Last") == 0)
        return IsItemReference(r, key, value, kRootLabel) ? PDF_OK : PDF_ERR_PDFA_OUTLINE;
    if (PDF_Name__Compare(key, "Count") == 0)
        return PDF_Misc_Validation__Check_Dict_Entry_Is_Integer(key, value, r.sink, r.flag,
                                                                kRootLabel, nullptr)
                   ? PDF_OK
                   : PDF_ERR_PDFA_OUTLINE;
    return UndefinedEntry(r, d, key, kRootLabel, verdict);
}

long CheckRoot(const Run& r, PDF_Object_S* root, PDF_Dictionary_S* d) {
    // The current size is a sufficient limit here, because RootEntry removes entries but does not
    // replace any.
    for (uint64_t index = 0; index < PDF_Dictionary__Number_Of_Entries(d);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(d, index, &key, &value);
        if (status != PDF_OK) return status;
        Verdict verdict = Verdict::Keep;
        status = RootEntry(r, d, key, value, &verdict);
        if (status != PDF_OK) return status;
        if (verdict == Verdict::Keep) ++index;
    }
    // No fix bit applies to an outline without items: the missing-entry code goes back to the
    // caller, and the report is a warning whatever flag was passed.
    if (!PDF_Dictionary__Contains_Entry(d, "First")) {
        PDF_Misc_Validation__Set_Error_Missing_Dict_Entry("First", r.sink, true, kRootLabel,
                                                          "Outlines Dictionary is empty.");
        return PDF_ERR_PDFA_MISSING_ENTRY;
    }
    // If the check may go on, CheckLast below writes the entry, which also needs
    // PDF_PDFA_FIX_CORRUPTED.
    if (!PDF_Dictionary__Contains_Entry(d, "Last") &&
        !MissingAllowed(r, "Last", kRootLabel, nullptr))
        return PDF_ERR_PDFA_MISSING_ENTRY;
    int64_t visible = 0;
    bool anyOpen = false;
    PDF_Object_S* lastKept = nullptr;
    // The root is passed as parent, so top-level items must refer to it in Parent. The depth
    // starts at 0 and grows by one with each level.
    long status = CheckChildren(r, root, d, kRootLabel, 0, &visible, &anyOpen, &lastKept);
    if (status != PDF_OK) return status;
    status =
        CheckLast(r, d, lastKept, kRootLabel, "Does not refer to the last top-level item.", false);
    if (status != PDF_OK) return status;
    // Read after the children were walked, and compared with the number that remains after items
    // were dropped.
    double count = 0;
    bool hasCount = PdfOutlineNumber(d, "Count", &count);
    if (anyOpen) {
        // Count is required only while some item is open; a root of closed
        // items must not have one, so its absence is no finding then.
        if (!hasCount && !MissingAllowed(r, "Count", kRootLabel, nullptr))
            return PDF_ERR_PDFA_MISSING_ENTRY;
        // Only the positive total is accepted: with two open items of one visible child each,
        // `visible` is 4. A missing Count passes the test above under PDF_PDFA_FIX_ADD_MISSING but
        // is written below only under PDF_PDFA_FIX_CORRUPTED, so both bits are needed.
        if (hasCount && static_cast<int64_t>(count) == visible) return PDF_OK;
        PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
            "Count", r.sink, r.Warn(PDF_PDFA_FIX_CORRUPTED), kRootLabel,
            "Is missing or value does not fit to the number of open items at all levels of the "
            "outline.");
        if (!r.May(PDF_PDFA_FIX_CORRUPTED)) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
        return PdfOutlineSetInteger(d, r.file, "Count", visible);
    }
    // From here on no top-level item is open, so an existing Count is a finding regardless of its
    // value.
    if (!hasCount && !PDF_Dictionary__Contains_Entry(d, "Count")) return PDF_OK;
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(
        "Count", r.sink, r.Warn(PDF_PDFA_FIX_CORRUPTED), kRootLabel, "Is present but shall not.");
    if (!r.May(PDF_PDFA_FIX_CORRUPTED)) return PDF_ERR_PDFA_CORRUPTED_ENTRY;
    return RemoveEntry(d, r.file, "Count");
}

}  // namespace

// Validates the whole tree. Repairs made before a failure stay in the file, as nothing is rolled
// back when a later check ends the run.
long PDF_Outline__PdfA_Validate_And_Fix(PDF_Object_S* root, PDF_File_S* file,
                                        PDF_PdfA_Context_S* context, bool warning) {
    if (!root || !file || !context) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* d = DictionaryOf(root);
    if (!d) return PDF_ERR_PDFA_OUTLINE;
    Run r{file, context, file->message, context->fixFlags, warning};
    // Marks left set on items would make them look like items met before and cut their lists.
    PdfOutlineClearMarks(file);
    // The root is marked as well, so a First or Next that leads back to it is caught like any
    // other cycle.
    root->walkMark = true;
    long status = CheckRoot(r, root, d);
    // CheckRoot's status is held until the marks are cleared, so a failed run leaves the same
    // state as a successful one.
    PdfOutlineClearMarks(file);
    root->walkMark = false;
    return status;
}

// Checks one explicit destination outside an outline walk. No item links are followed, so the
// marks are not needed. `remote` selects a page number instead of a page reference as the target.
long PDF_Outline__PdfA_Validate_And_Fix__Destination(PDF_Array_S* destination, PDF_File_S* file,
                                                     PDF_PdfA_Context_S* context, bool warning,
                                                     bool remote) {
    if (!destination || !file || !context) return PDF_ERR_ARGUMENT;
    Run r{file, context, file->message, context->fixFlags, warning};
    return CheckDestination(r, destination, remote);
}

// Checks one action with the same rules as an item's A entry. Here the caller receives the finding
// itself, as there is no item that could be dropped.
long PDF_Outline__PdfA_Validate_And_Fix__Action(PDF_Dictionary_S* action, PDF_File_S* file,
                                                PDF_PdfA_Context_S* context, bool warning) {
    if (!action || !file || !context) return PDF_ERR_ARGUMENT;
    Run r{file, context, file->message, context->fixFlags, warning};
    return CheckAction(r, action);
}
