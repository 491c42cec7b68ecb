// Outline trees as a whole: copying between documents, pruning the items of
// a deleted page, and the missing Count of the root.
//
// Walks keep a visited mark (the walk mark) on every item for
// the whole operation and clear all marks of the file at its end, so an item
// shared by two lists or met again through a cycle is walked once.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "document/pdf_catalog.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "outline/pdf_outline.h"
#include "outline/pdf_outline_support.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"

namespace {

// Maps a link code to its dictionary key. PDF_OUTLINE_TARGET has no key here, because a target may
// sit under A or Dest. It gives null like any unknown code, and PdfOutlineGetItem and
// PdfOutlineSetItem both refuse a null key.
const char* LinkKey(int link) {
    switch (link) {
        case PDF_OUTLINE_PREV:
            return "Prev";
        case PDF_OUTLINE_NEXT:
            return "Next";
        case PDF_OUTLINE_FIRST:
            return "First";
        case PDF_OUTLINE_LAST:
            return "Last";
        case PDF_OUTLINE_PARENT:
            return "Parent";
        default:
            return nullptr;
    }
}

// References are followed, so a name held in an object of its own matches too. A value that is not
// a name compares as false, which lets callers test an entry without checking its kind first.
bool IsName(PDF_Data_Object_S* value, const char* name) {
    auto* held =
        static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_NAME));
    return held && PDF_Name__Compare(held, name) == 0;
}

// dictionary[key] re-pointed at `target`, or removed when there is none.
long Relink(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key, PDF_Object_S* target) {
    // Both branches release the old reference and do not collect what it led to: that object is a
    // neighbour in the tree and must outlive the link.
    if (target) return PdfOutlineSetReference(dictionary, file, key, target);
    return PDF_Dictionary__Delete_Entry(dictionary, file, key, PDF_DELETE_RELEASE);
}

// ---- Copying ------------------------------------------------------------------

struct CopyContext {
    PDF_File_S* file;  // the target
    // Page tree of the source document, used to turn a destination's page into its index.
    PDF_Object_S* sourceTree;
    // Page tree of the target document, where the shifted index is looked up to find the page that
    // takes its place.
    PDF_Object_S* targetTree;
    // Added to a source page index to get the target index; it may be negative, so the sum is
    // tested before it is used.
    int64_t offset;
};

// What one sibling list reports to the level above once it has been walked. CheckAndUpdateList
// fills one for each list, and the parent item, or the copied root, takes its Last and Count from
// it.
struct ListState {
    // Null when no item of the list survived. Otherwise it becomes the parent's new Last,
    // replacing the copied one, which may name a dropped item.
    PDF_Object_S* lastKept = nullptr;
    // Set by an item without counted children and by one that stays open. It remains false when
    // the list holds nothing but closed items with children, and the root then carries no Count.
    bool open = false;
    // The kept items of this list plus the visible descendants of its open ones. A closed item
    // adds 1 for itself and nothing for what lies below it.
    int64_t count = 0;
};

// Checks a destination array and points its page at the target's page.
long UpdateDestinationArray(const CopyContext& context, PDF_Array_S* array, bool* valid) {
    *valid = false;
    // A wrong shape returns PDF_OK with `valid` still false, so the caller drops the target and
    // goes on. An error status comes from a failed edit of the array, and that ends the whole
    // copy.
    uint64_t n = PDF_Array__Number_Of_Elements(array);
    if (n < 2) return PDF_OK;
    PDF_Data_Object_S* first = PDF_Array__Get_Data(array, 0);
    int32_t firstKind = PDF_Data_Object__Type(first);
    // The kinds are tested without following references, so the first element has to be a page
    // reference or a page number directly in the array.
    if (firstKind != PDF_DATA_REFERENCE && firstKind != PDF_DATA_NUMBER) return PDF_OK;
    auto* view = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Array__Get_Data(array, 1), PDF_DATA_NAME));
    if (!view) return PDF_OK;
    // Tests each element from `from` to the end of the array, so the exact length has to be
    // checked beside it. With no elements left to test it would return true.
    auto numbersFrom = [&](uint64_t from, bool nullAllowed) {
        for (uint64_t i = from; i < n; ++i) {
            int32_t kind = PDF_Data_Object__Type(PDF_Array__Get_Data(array, i));
            if (kind != PDF_DATA_NUMBER && !(nullAllowed && kind == PDF_DATA_NULL)) return false;
        }
        return true;
    };
    bool shape = false;
    // Each view name fixes the element count, with page and name included. [page /XYZ null 700
    // null] has 5 elements and passes, as null may stand for a coordinate there. [page /FitR 0 0
    // 100] has 5 where 6 are needed and is refused.
    if (PDF_Name__Compare(view, "XYZ") == 0)
        shape = n == 5 && numbersFrom(2, true);
    else if (PDF_Name__Compare(view, "Fit") == 0 || PDF_Name__Compare(view, "FitB") == 0)
        shape = n == 2;
    else if (PDF_Name__Compare(view, "FitH") == 0 || PDF_Name__Compare(view, "FitV") == 0 ||
             PDF_Name__Compare(view, "FitBH") == 0 || PDF_Name__Compare(view, "FitBV") == 0)
        shape = n == 3 && numbersFrom(2, false);
    else if (PDF_Name__Compare(view, "FitR") == 0)
        shape = n == 6 && numbersFrom(2, false);
    if (!shape) return PDF_OK;
    // A page number is not an object of the source, so there is nothing to re-point: the array
    // stays as it is and `offset` is not applied.
    if (firstKind == PDF_DATA_NUMBER) {  // a page of another document
        *valid = true;
        return PDF_OK;
    }
    PDF_Object_S* sourcePage = PDF_Data_Object__Get_Referenced_Object(first);
    uint64_t index = 0;
    // A page missing from the source tree has no index to carry over. The destination counts as
    // invalid, not as an error.
    if (!sourcePage ||
        PDF_Page_Tree__Number_Of_Page(context.sourceTree, sourcePage, &index) != PDF_OK)
        return PDF_OK;
    // With an offset of 10, the source page at index 3 becomes the target page at index 13. With
    // an offset of -5, index 2 gives -3, which has to be refused before the cast to unsigned turns
    // it into a huge index.
    int64_t wanted = static_cast<int64_t>(index) + context.offset;
    if (wanted < 0) return PDF_OK;
    PDF_Object_S* page = PDF_Page_Tree__Get_Page(context.targetTree, static_cast<uint64_t>(wanted));
    if (!page) return PDF_OK;
    // The array is edited in place: the source page reference goes first, then the target page is
    // inserted at position 0 so that the view name is at index 1 again. `valid` is set after both
    // steps have succeeded.
    long status = PDF_Array__Delete_Element(array, context.file, 0, PDF_DELETE_RELEASE);
    if (status == PDF_OK)
        status = PDF_Array__Add_Reference_At_Position(array, context.file, page, 0);
    if (status == PDF_OK) *valid = true;
    return status;
}

// F of a remote action: a string, or a file specification given Type and UF.
long UpdateFileSpec(PDF_File_S* file, PDF_Data_Object_S* value, bool* valid) {
    *valid = false;
    // The value is followed first, so the dictionary edited below may be an object that other
    // values refer to as well; they all see the added entries.
    PDF_Data_Object_S* held = PDF_Data_Object__Follow_References(value);
    int32_t kind = PDF_Data_Object__Type(held);
    if (kind == PDF_DATA_STRING) {
        *valid = true;
        return PDF_OK;
    }
    if (kind != PDF_DATA_DICTIONARY) return PDF_OK;
    auto* spec = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data(held));
    // Type is written before F is examined, so even a specification that turns out invalid gets
    // it.
    long status = PDF_Dictionary__Add_Name(spec, file, "Type", "Filespec");
    if (status != PDF_OK) return status;
    auto* name = static_cast<PDF_String_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(spec, "F"), PDF_DATA_STRING));
    // F has to be a string even when UF is present, since UF is built from it when missing.
    if (!name) return PDF_OK;
    if (PDF_Data_Object__Type_Follow(PDF_Dictionary__Get_Value(spec, "UF")) == PDF_DATA_STRING) {
        *valid = true;
        return PDF_OK;
    }
    // Builds UF from F in three steps: the plain bytes, the same text as UTF-16, then its hex
    // digits. Each buffer is freed as soon as the next one exists or its conversion has failed, so
    // the error returns below leak nothing.
    unsigned char* bytes = nullptr;
    size_t length = 0;
    status = PdfOutlineStringBytes(file, name, &bytes, &length);
    if (status != PDF_OK) return status;
    unsigned char* wide = nullptr;
    size_t wideLength = 0;
    status = PDF_Misc__Convert_To_UTF16(file->memory, bytes, length, PDF_TEXT_PDFDOC, &wide,
                                        &wideLength, false);
    PDF_Memory_Free(file->memory, &bytes);
    if (status != PDF_OK) return status;
    unsigned char* hex = nullptr;
    size_t hexLength = 0;
    status = PDF_Misc__Literal_String_To_Hex_String(file->memory, wide, wideLength, &hex,
                                                    &hexLength, false);
    PDF_Memory_Free(file->memory, &wide);
    if (status != PDF_OK) return status;
    // The digits are stored as a hex string because UTF-16 text contains bytes, zero among them,
    // that do not sit well in a literal string.
    status = PDF_Dictionary__Add_String(spec, file, "UF", hex, hexLength, PDF_STRING_HEX);
    PDF_Memory_Free(file->memory, &hex);
    if (status == PDF_OK) *valid = true;
    return status;
}

// A copy of the action without its Next: containers deep, references shallow.
long DuplicateAction(PDF_File_S* file, PDF_Dictionary_S* action, PDF_Dictionary_S** out) {
    *out = nullptr;
    PDF_Dictionary_S* copy = nullptr;
    long status = PDF_Dictionary__New(&copy, file);
    for (auto* e = action->first; e && status == PDF_OK; e = e->next) {
        // Next is left out because UpdateActionDict checks the rest of the chain separately and
        // attaches its own result. A copied Next would bring back actions that had been judged
        // invalid.
        if (PDF_Name__Compare(e->key, "Next") == 0) continue;
        PDF_Data_Object_S* value = nullptr;
        status = PDF_Data_Object__New_Copy(&value, file, e->value, false, PDF_COPY_SHALLOW);
        if (status != PDF_OK) break;
        status = PDF_Dictionary__Add_Data(copy, file, PDF_Name__Get(e->key), value);
        // The dictionary owns a value once Add_Data has succeeded. After a failure it still
        // belongs to this function and is released here, before the partly filled copy is released
        // below.
        if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    }
    if (status != PDF_OK) {
        if (copy) PDF_Dictionary__Delete(&copy, file, PDF_DELETE_RELEASE);
        return status;
    }
    *out = copy;
    return PDF_OK;
}

// Turns a dictionary into a data value and takes it over in either case: on success the value owns
// it, on failure it is deleted here. The caller's pointer is null afterwards, so the caller has
// just `out` left to look after.
long Wrap(PDF_File_S* file, PDF_Dictionary_S** dictionary, PDF_Data_Object_S** out) {
    long status = PDF_Data_Object__New(out, file, PDF_DATA_DICTIONARY, *dictionary);
    if (status != PDF_OK) PDF_Dictionary__Delete(dictionary, file, PDF_DELETE_RELEASE);
    *dictionary = nullptr;
    return status;
}

// Checks an action and its Next chain; *out is the duplicate standing for the
// valid part of the chain, null when nothing of it is valid (or at depth 100,
// where the action is taken as it is).
long UpdateActionDict(const CopyContext& context, PDF_Dictionary_S* action, int depth,
                      PDF_Dictionary_S** out, bool* unchanged) {
    *out = nullptr;
    *unchanged = false;
    // The bound also ends a Next chain that loops. A URI action that names itself as Next is
    // duplicated at depths 0 to 99, and the call at depth 100 adds nothing more.
    if (depth >= 100) {
        *unchanged = true;
        return PDF_OK;
    }
    PDF_File_S* file = context.file;
    PDF_Data_Object_S* kind = PDF_Dictionary__Get_Value(action, "S");
    bool valid = false;
    long status = PDF_OK;
    if (IsName(kind, "GoTo") || IsName(kind, "GoToR")) {
        // The destination must be an array. A GoTo whose D is a name or a string finds none here,
        // so `valid` stays false.
        auto* destination = static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
            PDF_Dictionary__Get_Value(action, "D"), PDF_DATA_ARRAY));
        bool remoteOk = true;
        if (destination && IsName(kind, "GoToR")) {
            PDF_Data_Object_S* spec = PDF_Dictionary__Get_Value(action, "F");
            // A remote action starts out refused: it needs an F that UpdateFileSpec accepts, and a
            // NewWindow, if there is one, must be boolean. A plain GoTo skips this block and keeps
            // `remoteOk` true.
            remoteOk = false;
            if (spec && (status = UpdateFileSpec(file, spec, &remoteOk)) != PDF_OK) return status;
            PDF_Data_Object_S* window = PDF_Dictionary__Get_Value(action, "NewWindow");
            if (window && PDF_Data_Object__Type_Follow(window) != PDF_DATA_BOOLEAN)
                remoteOk = false;
        }
        if (destination && remoteOk) {
            status = UpdateDestinationArray(context, destination, &valid);
            if (status != PDF_OK) return status;
        }
    } else if (IsName(kind, "URI")) {
        // The address itself is not examined; being a string is enough.
        valid = PDF_Data_Object__Type_Follow(PDF_Dictionary__Get_Value(action, "URI")) ==
                PDF_DATA_STRING;
    } else if (IsName(kind, "Named")) {
        PDF_Data_Object_S* n = PDF_Dictionary__Get_Value(action, "N");
        // These four names are the ones accepted. Any other named action leaves `valid` false, as
        // does an action of a kind not listed in this chain of tests.
        valid = IsName(n, "NextPage") || IsName(n, "PrevPage") || IsName(n, "FirstPage") ||
                IsName(n, "LastPage");
    }
    PDF_Dictionary_S* own = nullptr;
    // The duplicate is made after the destination and file specification were edited in the
    // original, so it carries the re-targeted values. An invalid action gets none, and its place
    // may be taken by what follows it.
    if (valid && (status = DuplicateAction(file, action, &own)) != PDF_OK) return status;
    // Next is followed when it leads to a single dictionary; any other value yields no chain, and
    // the duplicate then ends here.
    auto* next = static_cast<PDF_Dictionary_S*>(PDF_Data_Object__Get_Data_Of_Type_Follow(
        PDF_Dictionary__Get_Value(action, "Next"), PDF_DATA_DICTIONARY));
    PDF_Dictionary_S* chain = nullptr;
    if (next) {
        bool nextUnchanged = false;
        status = UpdateActionDict(context, next, depth + 1, &chain, &nextUnchanged);
        if (status != PDF_OK) {
            // `chain` needs no release here: the callee sets its result just before returning
            // PDF_OK, so a failed call leaves it null.
            if (own) PDF_Dictionary__Delete(&own, file, PDF_DELETE_RELEASE);
            return status;
        }
    }
    // With both parts present the chain becomes Next of the duplicate; with one, that one stands
    // alone. For a valid GoTo, then a kind not accepted, then a valid URI, the middle call returns
    // the URI alone, and the result is GoTo with the URI as its Next.
    if (own && chain) {
        PDF_Data_Object_S* value = nullptr;
        status = Wrap(file, &chain, &value);
        if (status == PDF_OK) {
            status = PDF_Dictionary__Add_Data(own, file, "Next", value);
            if (status != PDF_OK) PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        }
        if (status != PDF_OK) {  // the whole action counts as invalid
            PDF_Dictionary__Delete(&own, file, PDF_DELETE_RELEASE);
            return PDF_OK;
        }
        *out = own;
    } else {
        *out = own ? own : chain;
    }
    return PDF_OK;
}

// Unlinks an item from its parent and siblings; an item nothing refers to
// any more leaves the file. `walkedPrev` is the sibling the walk came from,
// which files without Prev entries still link to the item.
long DeleteOutline(PDF_File_S* file, PDF_Object_S* item, PDF_Object_S* walkedPrev) {
    PDF_Dictionary_S* entries = PdfOutlineDictionary(item);
    PDF_Object_S* parentObject = PdfOutlineReferenced(entries, "Parent");
    PDF_Dictionary_S* parent = PdfOutlineDictionary(parentObject);
    // An item without a Parent dictionary cannot be unlinked, and this is found out before any
    // link is touched.
    if (!entries || !parent) return PDF_ERR_OUTLINE_MALFORMED;
    PDF_Object_S* prev = PdfOutlineReferenced(entries, "Prev");
    PDF_Object_S* next = PdfOutlineReferenced(entries, "Next");
    long status = PDF_OK;
    // Each neighbour is changed when it really names this item, so links of a damaged file that
    // lead elsewhere stay as they are. Taking B out of A, B, C gives A the Next C and C the Prev
    // A. For a sole child the null neighbours make Relink remove First and Last from the parent.
    if (PdfOutlineReferenced(parent, "First") == item) status = Relink(parent, file, "First", next);
    if (status == PDF_OK && PdfOutlineReferenced(parent, "Last") == item)
        status = Relink(parent, file, "Last", prev);
    PDF_Dictionary_S* prevEntries = PdfOutlineDictionary(prev);
    if (status == PDF_OK && prevEntries && PdfOutlineReferenced(prevEntries, "Next") == item)
        status = Relink(prevEntries, file, "Next", next);
    PDF_Dictionary_S* nextEntries = PdfOutlineDictionary(next);
    if (status == PDF_OK && nextEntries && PdfOutlineReferenced(nextEntries, "Prev") == item)
        status = Relink(nextEntries, file, "Prev", prev);
    // When Prev already names the sibling the walk came from, the step above has dealt with it;
    // null here skips the second attempt.
    PDF_Dictionary_S* walkedEntries =
        walkedPrev != prev ? PdfOutlineDictionary(walkedPrev) : nullptr;
    if (status == PDF_OK && walkedEntries && PdfOutlineReferenced(walkedEntries, "Next") == item)
        status = Relink(walkedEntries, file, "Next", next);
    if (status != PDF_OK) return status;
    // Every entry goes (references released, never collected: what they lead
    // to may be shared), then the object itself when nothing refers to it.
    status = PdfOutlineClearDictionary(entries, file);
    if (status != PDF_OK) return status;
    // A count of zero settles it for an object created in memory. One read from the file must also
    // have `referencesLinked` set before it is removed; until then it stays in the table, emptied
    // of its entries.
    if (PDF_Object__Num_Referencings(item) == 0 &&
        (!PDF_Object__Was_Read_From_File(item) || file->referencesLinked))
        return PDF_Xref_Trailer__Remove_Object(file->mainSection, file, item);
    return PDF_OK;
}

// C as three numbers 0 to 1, F as 0 to 3; anything else goes.
long CheckStyle(PDF_Dictionary_S* entries, PDF_File_S* file) {
    // Colour and its components must be direct values, as references are not followed here. [1 0
    // 0.5] stays, while [255 0 0] or a list of four numbers removes C. The item itself is kept in
    // either case.
    PDF_Data_Object_S* colour = PDF_Dictionary__Get_Value(entries, "C");
    if (colour) {
        auto* array =
            static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(colour, PDF_DATA_ARRAY));
        bool ok = array && PDF_Array__Number_Of_Elements(array) == 3;
        for (uint64_t i = 0; ok && i < 3; ++i) {
            auto* number = static_cast<PDF_Number_S*>(
                PDF_Data_Object__Get_Data_Of_Type(PDF_Array__Get_Data(array, i), PDF_DATA_NUMBER));
            // The -1 stands in for a component that is not a number and falls outside the range,
            // so one test covers both cases.
            double v = number ? PDF_Number__Get_Floating(number) : -1;
            ok = number && v >= 0 && v <= 1;
        }
        if (!ok) {
            long status = PDF_Dictionary__Delete_Entry(entries, file, "C", PDF_DELETE_RELEASE);
            if (status != PDF_OK) return status;
        }
    }
    PDF_Data_Object_S* flags = PDF_Dictionary__Get_Value(entries, "F");
    if (flags) {
        auto* number =
            static_cast<PDF_Number_S*>(PDF_Data_Object__Get_Data_Of_Type(flags, PDF_DATA_NUMBER));
        double v = number ? PDF_Number__Get_Floating(number) : -1;
        // Comparing with the floor demands a whole number: 2 stays, while 2.5 and 4 are removed.
        bool ok = number && v >= 0 && v <= 3 && v == std::floor(v);
        if (!ok) return PDF_Dictionary__Delete_Entry(entries, file, "F", PDF_DELETE_RELEASE);
    }
    return PDF_OK;
}

// Judges an item's target: Dest, else A, else valid unless SE is its only one.
long JudgeTarget(const CopyContext& context, PDF_Dictionary_S* entries, bool* valid) {
    PDF_File_S* file = context.file;
    *valid = false;
    PDF_Data_Object_S* dest = PDF_Dictionary__Get_Value(entries, "Dest");
    // Once Dest is present it alone decides: A is not looked at, even when Dest is no array or its
    // page cannot be found.
    if (dest) {
        auto* array = static_cast<PDF_Array_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(dest, PDF_DATA_ARRAY));
        return array ? UpdateDestinationArray(context, array, valid) : PDF_OK;
    }
    PDF_Data_Object_S* actionValue = PDF_Dictionary__Get_Value(entries, "A");
    if (actionValue) {
        auto* action = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(actionValue, PDF_DATA_DICTIONARY));
        if (!action) return PDF_OK;
        PDF_Dictionary_S* duplicate = nullptr;
        bool unchanged = false;
        long status = UpdateActionDict(context, action, 0, &duplicate, &unchanged);
        if (status != PDF_OK) return status;
        // Nothing in the chain was valid, so the old A stays in place for now. The caller removes
        // it if the item is kept for its children, or drops the whole item.
        if (!duplicate) return PDF_OK;
        PDF_Data_Object_S* value = nullptr;
        // Wrap consumes the duplicate whatever happens, so a failure leaves nothing to release
        // here.
        if ((status = Wrap(file, &duplicate, &value)) != PDF_OK) return status;
        // Added over the old A, which is released with its entry.
        status = PDF_Dictionary__Add_Data(entries, file, "A", value);
        if (status != PDF_OK) {
            PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
            return PDF_OK;  // the item's walk ends; it keeps its old action
        }
        *valid = true;
        return PDF_OK;
    }
    *valid = !PDF_Dictionary__Get_Value(entries, "SE");
    return PDF_OK;
}

// Walks one list of the copied tree (items, their children first, then their
// following siblings), re-targeting and dropping as it goes.
long CheckAndUpdateList(const CopyContext& context, PDF_Object_S* first, ListState* list,
                        int depth) {
    PDF_File_S* file = context.file;
    // The first list is walked at depth 0, so depth 100 is still accepted and 101 is refused. The
    // refusal also protects the call stack, since each level of the tree is one nested call.
    if (depth > kPdfOutlineMaxDepth)
        return PdfOutlineTooDeep(file, PDF_Object__Number(first), "copying the outline");
    PDF_Object_S* walkedPrev = nullptr;  // the last item of this list still linked
    // Each pass judges the target, walks the children, rebuilds Last and Count from what they
    // reported, and then keeps or drops the item. Children come first because an item with a
    // surviving child stays even when its own target is invalid.
    for (PDF_Object_S* item = first; item;) {
        // The mark is set before the children are visited, so a First or Next that leads back to
        // this item is recognised as a loop.
        item->walkMark = true;
        PDF_Dictionary_S* entries = PdfOutlineDictionary(item);
        if (!entries) {
            PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                            "An outline item being copied is not a dictionary.");
            return PDF_ERR_ARGUMENT;
        }
        // The copied Last may name an item that is about to be dropped. It is removed now and set
        // again from `children.lastKept` after the children have been walked.
        long status = PDF_Dictionary__Delete_Entry(entries, file, "Last", PDF_DELETE_RELEASE);
        bool valid = false;
        if (status == PDF_OK) status = JudgeTarget(context, entries, &valid);
        // SE goes whatever the verdict, but after JudgeTarget has run, which needs to see it: an
        // item whose sole target is SE would otherwise pass as a plain heading.
        if (status == PDF_OK)
            status = PDF_Dictionary__Delete_Entry(entries, file, "SE", PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
        bool hasChildren = false;
        ListState children;
        PDF_Object_S* child = PdfOutlineReferenced(entries, "First");
        // The child was already walked, through a loop or as part of another list. Removing First
        // cuts the second path, and with `valid` false and no children this item is dropped
        // further down.
        if (child && child->walkMark) {
            status = PDF_Dictionary__Delete_Entry(entries, file, "First", PDF_DELETE_RELEASE);
            valid = false;
        } else if (child) {
            status = CheckAndUpdateList(context, child, &children, depth + 1);
            // First is not rebuilt here: DeleteOutline moves it to the next sibling as children
            // are dropped, and removes it with the last one, provided their Parent leads to this
            // item.
            hasChildren = children.lastKept != nullptr;
            if (status == PDF_OK && hasChildren)
                status = PdfOutlineSetReference(entries, file, "Last", children.lastKept);
        } else if (PDF_Dictionary__Get_Value(entries, "First")) {
            // First holds something other than a reference to an existing object. It is removed,
            // and the item is then treated as one without children, judged by its own target.
            status = PDF_Dictionary__Delete_Entry(entries, file, "First", PDF_DELETE_RELEASE);
        }
        if (status != PDF_OK) return status;
        double count = 0;
        bool hasCount = PdfOutlineNumber(entries, "Count", &count);
        if (children.count != 0) {
            // A Count of zero or more means open, a negative or missing one closed. Take three
            // kept children without children of their own: if Count was 5 it becomes 3, and this
            // list gains 3 here plus 1 for the item below; if it was -5 it becomes -3, and the
            // list gains the 1 alone.
            if (hasCount && count >= 0) {
                status = PdfOutlineSetInteger(entries, file, "Count", children.count);
                list->count += children.count;
                list->open = true;
            } else {
                status = PdfOutlineSetInteger(entries, file, "Count", -children.count);
            }
        } else {
            // No child was kept, so a Count taken over from the source would describe items that
            // are gone.
            status = PDF_Dictionary__Delete_Entry(entries, file, "Count", PDF_DELETE_RELEASE);
            list->open = true;
        }
        if (status == PDF_OK) status = CheckStyle(entries, file);
        if (status != PDF_OK) return status;
        if (hasChildren || valid) list->lastKept = item;
        // Next is read before the item may be dropped, because DeleteOutline clears all its
        // entries and the walk could not go on from it.
        PDF_Object_S* next = PdfOutlineReferenced(entries, "Next");
        // A marked Next closes a loop or joins a list already walked. The link is cut, which makes
        // this item the end of its list.
        if (next && next->walkMark) {
            status = PDF_Dictionary__Delete_Entry(entries, file, "Next", PDF_DELETE_RELEASE);
            next = nullptr;
        } else if (!next && PDF_Dictionary__Get_Value(entries, "Next")) {
            status = PDF_Dictionary__Delete_Entry(entries, file, "Next", PDF_DELETE_RELEASE);
        }
        if (status != PDF_OK) return status;
        // `walkedPrev` still names the last kept sibling at this point, which is the one whose
        // Next may have to skip this item. It moves on when an item is kept, so several dropped
        // items in a row are all unlinked from the same sibling.
        if (!valid && !hasChildren) {
            status = DeleteOutline(file, item, walkedPrev);
        } else {
            walkedPrev = item;
            // The item stays for the sake of its children, as a heading that leads nowhere: both
            // places that could hold the invalid target are emptied.
            if (!valid) {
                status = PDF_Dictionary__Delete_Entry(entries, file, "Dest", PDF_DELETE_RELEASE);
                if (status == PDF_OK)
                    status = PDF_Dictionary__Delete_Entry(entries, file, "A", PDF_DELETE_RELEASE);
            }
            list->count += 1;
        }
        if (status != PDF_OK) return status;
        item = next;
    }
    return PDF_OK;
}

// A reference left leading to a page outside the target's page tree (a page
// of the source reached where no re-targeting happens) becomes null, so the
// target never holds an object of another document.
long DropForeignPages(const CopyContext& context, PDF_Data_Object_S* value, int depth) {
    if (!value || depth > 64) return PDF_OK;
    switch (PDF_Data_Object__Type(value)) {
        case PDF_DATA_REFERENCE: {
            PDF_Object_S* target = PDF_Data_Object__Get_Referenced_Object(value);
            // A reference to anything but a page is left alone and not followed. What it leads to,
            // if copied, has its own place in the section and is visited from
            // DropForeignPagesFrom, so reference loops cannot trap this recursion.
            if (!target || PDF_Object__Type(target) != PDF_OBJECT_PAGE) return PDF_OK;
            uint64_t index = 0;
            // Being found in the target's page tree is what makes a page its own; such a
            // reference, already re-targeted, stays.
            if (PDF_Page_Tree__Number_Of_Page(context.targetTree, target, &index) == PDF_OK)
                return PDF_OK;
            auto* reference = static_cast<PDF_Reference_S*>(value->data);
            long status = PDF_Reference__Delete(&reference, context.file, PDF_DELETE_RELEASE);
            // The value object is reused as null and not removed, so an array keeps its length and
            // the caller's walk over the entries remains intact.
            value->kind = PDF_DATA_NULL;
            value->data = nullptr;
            return status;
        }
        case PDF_DATA_ARRAY: {
            auto* array = static_cast<PDF_Array_S*>(value->data);
            for (auto* e = array->first; e; e = e->next) {
                long status = DropForeignPages(context, e->value, depth + 1);
                if (status != PDF_OK) return status;
            }
            return PDF_OK;
        }
        case PDF_DATA_DICTIONARY: {
            auto* dictionary = static_cast<PDF_Dictionary_S*>(value->data);
            for (auto* e = dictionary->first; e; e = e->next) {
                long status = DropForeignPages(context, e->value, depth + 1);
                if (status != PDF_OK) return status;
            }
            return PDF_OK;
        }
        default:
            return PDF_OK;
    }
}

// Covers the objects from index `firstNew` on, which are those registered by the copy; what the
// target held before is not examined.
long DropForeignPagesFrom(const CopyContext& context, size_t firstNew) {
    PDF_Xref_Trailer_S* section = context.file->mainSection;
    long status = PDF_OK;
    for (size_t i = firstNew; i < section->count && status == PDF_OK; ++i) {
        PDF_Object_S* object = section->objects[i];
        // Page objects are passed over: what matters here is the references that lead to them, and
        // those sit in the other objects.
        if (PDF_Object__Type(object) == PDF_OBJECT_PAGE) continue;
        status = DropForeignPages(context, PDF_Object__Get_Data(object), 0);
    }
    return status;
}

// Room in the section's object list for `extra` more objects, so that
// registering a copied graph cannot fail half-way and leave copies unowned.
long ReserveObjects(PDF_Xref_Trailer_S* section, PDF_File_S* file, size_t extra) {
    // Dividing first keeps both the sum and the later multiplication by the pointer size from
    // overflowing.
    if (extra > (SIZE_MAX / sizeof(PDF_Object_S*)) - section->count) return PDF_ERR_ARGUMENT;
    size_t wanted = section->count + extra;
    // With 40 objects and a capacity of 64, 20 more fit and nothing happens. For 30 more, a list
    // of 70 pointers is allocated and the 40 old ones are copied over.
    if (wanted <= section->capacity) return PDF_OK;
    auto* objects =
        static_cast<PDF_Object_S**>(PDF_Memory_Alloc(file->memory, wanted * sizeof(PDF_Object_S*)));
    // The old list has not been touched yet, so running out of memory leaves the section as it
    // was.
    if (!objects) return PDF_ERR_OUT_OF_MEMORY;
    if (section->count)
        std::memcpy(objects, section->objects, section->count * sizeof(PDF_Object_S*));
    // Just the list of pointers is replaced; the objects stay at their addresses, so pointers to
    // them held elsewhere remain good.
    if (section->objects) PDF_Memory_Free(file->memory, &section->objects);
    section->objects = objects;
    section->capacity = wanted;
    return PDF_OK;
}

// How many objects a file holds at most: a copy out of it makes no more.
size_t ObjectsOf(PDF_File_S* file) {
    size_t total = 0;
    // Adds up the objects listed in each section and the entries of its cross-reference table. An
    // object found in both is counted twice, which does no harm: the sum serves as an upper bound
    // for ReserveObjects.
    for (PDF_Xref_Trailer_S* s = file->mainSection; s; s = s->next) {
        total += s->count;
        if (s->xref)
            for (PDF_Xref_Subsection_S* sub = s->xref->first; sub; sub = sub->next)
                for (PDF_Xref_Entry_S* e = sub->firstEntry; e; e = e->next) ++total;
    }
    return total + 1;
}

// Joins the copied root's list to the target catalog's outline.
long JoinCatalog(PDF_File_S* file, PDF_Object_S* catalog, PDF_Object_S* copy,
                 const ListState& list) {
    PDF_Dictionary_S* catalogEntries = PdfOutlineDictionary(catalog);
    if (!catalogEntries) return PDF_ERR_CATALOG;
    PDF_Dictionary_S* copied = PdfOutlineDictionary(copy);
    PDF_Data_Object_S* outlines = PDF_Dictionary__Get_Value(catalogEntries, "Outlines");
    if (outlines) {
        PDF_Object_S* rootObject = PDF_Data_Object__Get_Referenced_Object(outlines);
        PDF_Dictionary_S* root = static_cast<PDF_Dictionary_S*>(
            PDF_Data_Object__Get_Data_Of_Type_Follow(outlines, PDF_DATA_DICTIONARY));
        // The root has to be reached through a reference, because the appended items need an
        // object that their Parent can name.
        if (!root || !rootObject) return PDF_ERR_OUTLINE_MALFORMED;
        PDF_Data_Object_S* lastValue = PDF_Dictionary__Get_Value(root, "Last");
        // A root without Last is taken as an empty outline: it is not extended, and the copied
        // root replaces it in the catalog further down.
        if (lastValue) {
            PDF_Object_S* oldLast = PdfOutlineReferenced(root, "Last");
            PDF_Dictionary_S* oldLastEntries = PdfOutlineDictionary(oldLast);
            if (!oldLastEntries) return PDF_ERR_OUTLINE_MALFORMED;
            PDF_Object_S* first = PdfOutlineReferenced(copied, "First");
            PDF_Object_S* last = PdfOutlineReferenced(copied, "Last");
            long status = PDF_OK;
            // Appending X, Y to A, B links B to X in both directions and makes Y the root's Last.
            // First of the root needs no change, since the old items stay in front.
            if (first && last) {
                status = PdfOutlineSetReference(oldLastEntries, file, "Next", first);
                if (status == PDF_OK)
                    status =
                        PdfOutlineSetReference(PdfOutlineDictionary(first), file, "Prev", oldLast);
                if (status == PDF_OK) status = PdfOutlineSetReference(root, file, "Last", last);
                // Parents of the appended items: the existing root. The list
                // was walked already; a cycle cannot reach here unmarked.
                uint64_t guard = 0;
                // The items were copied with the copied root as their Parent. That root is removed
                // below, so each one is moved to the surviving root; items deeper down keep their
                // own parents. The guard stops after 2^24 steps if `last` is not met.
                for (PDF_Object_S* item = first; item && status == PDF_OK && guard++ < 1u << 24;
                     item = PdfOutlineReferenced(PdfOutlineDictionary(item), "Next")) {
                    status = PdfOutlineSetReference(PdfOutlineDictionary(item), file, "Parent",
                                                    rootObject);
                    if (item == last) break;
                }
            }
            double count = 0;
            if (status == PDF_OK && PdfOutlineNumber(root, "Count", &count)) {
                // The magnitude is used, so a root with Count 7 or -7 and 4 visible items added
                // ends up with 11.
                status = PdfOutlineSetInteger(root, file, "Count",
                                              static_cast<int64_t>(std::fabs(count)) + list.count);
            } else if (status == PDF_OK && list.open) {
                // The old root had no Count, so there is no total to add to. The whole joined list
                // is counted afresh, old items included, which requires the walk marks to be clear
                // by now.
                bool open = false;
                int64_t total = 0;
                status = PdfOutlineCountList(PdfOutlineReferenced(root, "First"), &open, &total);
                if (status == PDF_OK) status = PdfOutlineSetInteger(root, file, "Count", total);
            }
            // The copied root goes; its links are released first so that
            // nothing it led to is collected with it.
            if (status == PDF_OK) status = PdfOutlineClearDictionary(copied, file);
            // A damaged source may name its root from elsewhere too: that copy
            // stays, as any object a value refers to does, instead of being
            // freed under the reference.
            if (status == PDF_OK && PDF_Object__Num_Referencings(copy) == 0)
                status = PDF_Xref_Trailer__Remove_Object(file->mainSection, file, copy);
            return status;
        }
        // The entry, unusable as an outline to extend, goes before the copy takes its place. The
        // copied items need no new Parent here, since their root is the one that stays.
        long status =
            PDF_Dictionary__Delete_Entry(catalogEntries, file, "Outlines", PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
    }
    return PDF_Dictionary__Add_Reference(catalogEntries, file, "Outlines", copy);
}

// ---- Page deletion --------------------------------------------------------------

long DeletePageBelow(PDF_Object_S* node, PDF_File_S* file, PDF_Object_S* page, int depth) {
    if (depth > kPdfOutlineMaxDepth)
        return PdfOutlineTooDeep(file, PDF_Object__Number(node),
                                 "removing the items of a deleted page");
    PDF_Dictionary_S* entries = PdfOutlineDictionary(node);
    // Nothing has been changed at this level yet when the node turns out not to be a dictionary.
    if (!entries) return PDF_ERR_OUTLINE_MALFORMED;
    // Children with children first; each child is walked once.
    uint64_t siblings = 0;
    // The first pass descends and counts, leaving the links of this level alone. Going down first
    // matters: an item whose children are all removed has no First left when the second pass
    // judges it, so it can be removed as well. A marked child ends the pass, which stops loops.
    for (PDF_Object_S* child = PdfOutlineReferenced(entries, "First"); child && !child->walkMark;) {
        child->walkMark = true;
        ++siblings;
        PDF_Dictionary_S* childEntries = PdfOutlineDictionary(child);
        if (childEntries && PdfOutlineReferenced(childEntries, "First")) {
            long status = DeletePageBelow(child, file, page, depth + 1);
            if (status != PDF_OK) return status;
        }
        child = PdfOutlineReferenced(childEntries, "Next");
    }
    // Then the children themselves, no more of them than the walk above met.
    // The previous sibling is the one the walk came from: a file whose items
    // lack Prev would otherwise lose the earlier siblings with the item.
    PDF_Object_S* prev = nullptr;
    PDF_Object_S* child = PdfOutlineReferenced(entries, "First");
    // The marks are already set and cannot end this pass, so the count from the first one does; a
    // looping Next is not followed beyond it.
    for (uint64_t i = 0; child && i < siblings; ++i) {
        PDF_Dictionary_S* childEntries = PdfOutlineDictionary(child);
        PDF_Object_S* next = PdfOutlineReferenced(childEntries, "Next");
        // Something that is not a dictionary cannot be judged or unlinked. It stays and counts as
        // the previous sibling.
        if (!childEntries) {
            prev = child;
            child = next;
            continue;
        }
        bool removed = false;
        // When an item has both, A decides and Dest is not consulted.
        PDF_Data_Object_S* target = PDF_Dictionary__Get_Value(childEntries, "A");
        if (!target) target = PDF_Dictionary__Get_Value(childEntries, "Dest");
        if (PDF_Action_Destination__Goes_To_Page(PDF_Data_Object__Follow_References(target),
                                                 page)) {
            long status = PDF_OK;
            // An item with remaining children is kept as a heading: losing A and Dest takes away
            // its link to the page without losing the branch below it.
            if (PdfOutlineReferenced(childEntries, "First")) {
                status = PDF_Dictionary__Delete_Entry(childEntries, file, "A", PDF_DELETE_RELEASE);
                if (status == PDF_OK)
                    status = PDF_Dictionary__Delete_Entry(childEntries, file, "Dest",
                                                          PDF_DELETE_RELEASE);
                if (status != PDF_OK) return status;
            } else {
                PDF_Dictionary_S* prevEntries = PdfOutlineDictionary(prev);
                PDF_Dictionary_S* nextEntries = PdfOutlineDictionary(next);
                // Without a previous sibling the item was the first child, so the node's First
                // moves on. A previous sibling that is not a dictionary has no Next to correct,
                // hence the plain PDF_OK.
                status = prevEntries ? Relink(prevEntries, file, "Next", next)
                         : prev      ? PDF_OK
                                     : Relink(entries, file, "First", next);
                // The other side works the same way: without a usable next sibling the node's Last
                // falls back to `prev`, or is removed when that is null too.
                if (status == PDF_OK)
                    status = nextEntries ? Relink(nextEntries, file, "Prev", prev)
                                         : Relink(entries, file, "Last", prev);
                if (status != PDF_OK) return status;
                PDF_Data_Object_S* parentValue = PDF_Dictionary__Get_Value(childEntries, "Parent");
                if (!parentValue) return PDF_ERR_ARGUMENT;
                auto* parent = static_cast<PDF_Dictionary_S*>(
                    PDF_Data_Object__Get_Data_Of_Type_Follow(parentValue, PDF_DATA_DICTIONARY));
                if (!parent) return PDF_ERR_OUTLINE_MALFORMED;
                PDF_Data_Object_S* countValue = PDF_Dictionary__Get_Value(parent, "Count");
                if (countValue) {
                    double count = 0;
                    if (!PdfOutlineNumber(parent, "Count", &count))
                        return PDF_ERR_OUTLINE_MALFORMED;
                    // The sign tells open from closed and is kept while the size shrinks by one: 5
                    // becomes 4, and -5 becomes -4.
                    status = PdfOutlineSetInteger(
                        parent, file, "Count", static_cast<int64_t>(count) + (count > 0 ? -1 : 1));
                    if (status != PDF_OK) return status;
                }
                // The unlinked item keeps nothing alive: not the page, not its
                // former neighbours.
                status = PdfOutlineClearDictionary(childEntries, file);
                if (status != PDF_OK) return status;
                removed = true;
            }
        }
        // A removed item must not become `prev`, or the next one would be linked to an emptied
        // dictionary.
        if (!removed) prev = child;
        child = next;
    }
    return PDF_OK;
}

}  // namespace

// Gives the neighbour when the entry is a direct reference. A missing entry, any other kind of
// value, and a code without a key, PDF_OUTLINE_TARGET included, give null.
PDF_Object_S* PdfOutlineGetItem(PDF_Object_S* item, int link) {
    const char* key = LinkKey(link);
    PDF_Dictionary_S* entries = PdfOutlineDictionary(item);
    if (!key || !entries) return nullptr;
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(entries, key);
    if (PDF_Data_Object__Type(value) != PDF_DATA_REFERENCE) return nullptr;
    return PDF_Data_Object__Get_Referenced_Object(value);
}

long PdfOutlineSetItem(PDF_Object_S* item, PDF_File_S* file, PDF_Object_S* target, int link) {
    PDF_Dictionary_S* entries = PdfOutlineDictionary(item);
    if (!entries || !file) return PDF_ERR_ARGUMENT;
    // A target can be removed through this call but not set, so a non-null `target` is refused.
    // Removal collects what A and Dest held, unlike the tree links below, which are merely
    // released.
    if (link == PDF_OUTLINE_TARGET) {
        if (target) return PDF_ERR_ARGUMENT;
        long status = PDF_Dictionary__Delete_Entry(entries, file, "A", PDF_DELETE_COLLECT);
        return status == PDF_OK
                   ? PDF_Dictionary__Delete_Entry(entries, file, "Dest", PDF_DELETE_COLLECT)
                   : status;
    }
    const char* key = LinkKey(link);
    if (!key) return PDF_ERR_ARGUMENT;
    // One side of the link changes. Whoever sets Next on one item has to set Prev on the other in
    // a second call, and First or Last of the parent where needed. A null target removes the
    // entry.
    return Relink(entries, file, key, target);
}

long PdfOutlineCountList(PDF_Object_S* first, bool* open, int64_t* count) {
    *open = false;
    *count = 0;
    long status = PDF_OK;
    PDF_Object_S* item = first;
    // Needs clear marks on entry, as a marked first item ends the count at zero. Each item adds 1,
    // and one with a Count of zero or more adds that too. Three items with no Count, Count 3 and
    // Count -2 give 1 + 4 + 1 = 6.
    for (; item && !item->walkMark;) {
        item->walkMark = true;
        PDF_Dictionary_S* entries = PdfOutlineDictionary(item);
        if (!entries) {
            // Leaves the loop without returning, so the marks set so far, this item's among them,
            // are still cleared below.
            status = PDF_ERR_ARGUMENT;
            break;
        }
        double value = 0;
        bool has = PdfOutlineNumber(entries, "Count", &value);
        *count += 1;
        if (has && value >= 0) *count += static_cast<int64_t>(value);
        // One item that is not closed is enough; callers use this to decide whether a root Count
        // is written at all.
        if (!has || value >= 0) *open = true;
        item = PdfOutlineReferenced(entries, "Next");
    }
    // The same chain again, clearing: it stops where the first walk stopped.
    for (item = first; item && item->walkMark;) {
        item->walkMark = false;
        item = PdfOutlineReferenced(PdfOutlineDictionary(item), "Next");
    }
    return status;
}

long PDF_Outline__Fix_Missing_Count(PDF_Object_S* root, PDF_File_S* file) {
    PDF_Dictionary_S* entries = PdfOutlineDictionary(root);
    if (!root || !file) return PDF_ERR_ARGUMENT;
    if (!entries) {
        PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                        "The outline root, object %llu, is not a dictionary.",
                        static_cast<unsigned long long>(PDF_Object__Number(root)));
        return PDF_ERR_ARGUMENT;
    }
    double count = 0;
    // A numeric Count is left alone even if it does not match the items. A missing one, or one
    // that is no number, is worked out below.
    if (PdfOutlineNumber(entries, "Count", &count)) return PDF_OK;
    PDF_Object_S* first = PdfOutlineReferenced(entries, "First");
    if (!first) return PDF_OK;
    bool open = false;
    int64_t total = 0;
    long status = PdfOutlineCountList(first, &open, &total);
    // A list in which all items are closed gets no Count, and the root stays unchanged.
    if (status != PDF_OK || !open) return status;
    return PdfOutlineSetInteger(entries, file, "Count", total);
}

long PDF_Outline__Delete_Page(PDF_Object_S* node, PDF_File_S* file, PDF_Object_S* page) {
    if (!node || !page || !file) return PDF_ERR_ARGUMENT;
    // `node` itself is not judged, just the items below it, so the outline root can be passed in.
    long status = DeletePageBelow(node, file, page, 0);
    // Runs after a failed walk too: marks left behind would make the next walk skip items or stop
    // early.
    PdfOutlineClearMarks(file);
    return status;
}

long PDF_Outline__Copy_And_Transfer(PDF_Object_S* sourceRoot, PDF_Object_S* sourcePageTree,
                                    PDF_File_S* sourceFile, PDF_File_S* targetFile,
                                    int64_t pageOffset) {
    if (!sourceRoot || !sourcePageTree || !sourceFile || !targetFile || !targetFile->mainSection)
        return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* sourceEntries = PdfOutlineDictionary(sourceRoot);
    if (!sourceEntries) return PDF_ERR_OUTLINE_MALFORMED;
    // A source outline without items is no error, and the target has not been touched at this
    // point.
    if (!PDF_Dictionary__Get_Value(sourceEntries, "First")) return PDF_OK;
    PDF_Object_S* catalog = PDF_Xref_Trailer__Get_Catalog_Object(targetFile->mainSection);
    PDF_Object_S* targetTree = PDF_Catalog__Get_Page_Tree_Object(catalog);
    if (!catalog || !targetTree) return PDF_ERR_CATALOG;

    PDF_Xref_Trailer_S* section = targetFile->mainSection;
    // Done before the copy exists, so a lack of memory for the list shows up while there is
    // nothing to undo.
    long status = ReserveObjects(section, targetFile, ObjectsOf(sourceFile));
    if (status != PDF_OK) return status;
    PDF_Object_S* copy = nullptr;
    status = PDF_Object__New_Copy(&copy, targetFile, true, sourceRoot, PDF_COPY_ANNOTATION);
    // Finishing works on the source, so it runs even when the copy has failed. An error of the
    // copy itself takes precedence over one from here.
    long finished = PDF_Object__Finish_Copy(sourceRoot);
    if (finished == PDF_OK)
        finished = PDF_Data_Object__Finish_Copy(PDF_Object__Get_Data(sourceRoot));
    if (status == PDF_OK) status = finished;
    if (status != PDF_OK) {
        // The copy is in no table yet, so it has to be deleted here; from the next step on the
        // section holds it.
        if (copy) PDF_Object__Delete(&copy, targetFile, PDF_DELETE_RELEASE);
        return status;
    }
    // Everything copied joins the target's table before the walk, so that an
    // item dropped on the way, or a failure, leaves nothing unowned.
    size_t firstNew = section->count;
    // `firstNew` was taken just before, so everything from that index on belongs to this copy.
    status = PDF_Xref_Trailer__Add_Object(section, targetFile, copy);
    if (status != PDF_OK) {
        PDF_Object__Delete(&copy, targetFile, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Object__Add_Referenced_To_Xref(copy, targetFile, 2);
    for (size_t i = firstNew; i < section->count; ++i)
        PDF_Object__Clear_Access(section->objects[i]);

    CopyContext context{targetFile, sourcePageTree, targetTree, pageOffset};
    PDF_Dictionary_S* root = PdfOutlineDictionary(copy);
    // The index advances past kept entries and stays put after a deletion, because the following
    // entry moves into the gap. With Type, Title, First, deleting Title at index 1 brings First to
    // index 1.
    for (uint64_t i = 0; status == PDF_OK && root && i < PDF_Dictionary__Number_Of_Entries(root);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        status = PDF_Dictionary__Get_Entry(root, i, &key, &value);
        if (status != PDF_OK) break;
        // The root keeps the entries that make up the tree; any others could lead into structures
        // of the source document. Last and Count are kept for the moment and rewritten after the
        // walk.
        bool keep = PDF_Name__Compare(key, "Type") == 0 || PDF_Name__Compare(key, "First") == 0 ||
                    PDF_Name__Compare(key, "Last") == 0 || PDF_Name__Compare(key, "Count") == 0;
        if (keep) {
            ++i;
            continue;
        }
        status =
            PDF_Dictionary__Delete_Entry(root, targetFile, PDF_Name__Get(key), PDF_DELETE_RELEASE);
    }
    ListState list;
    PDF_Object_S* first = PdfOutlineReferenced(root, "First");
    // First was present in the source but leads to no object. Depending on the repair level this
    // is an error or the private code 1, which makes the steps guarded by PDF_OK skip themselves.
    if (status == PDF_OK && !first)
        status = sourceFile->repairLevel < PDF_REPAIR_SKIP_DAMAGE ? PDF_ERR_OUTLINE_MALFORMED : 1;
    if (status == PDF_OK)
        status = PDF_Dictionary__Delete_Entry(root, targetFile, "Last", PDF_DELETE_RELEASE);
    // Works on the copy alone, so a failure in here leaves the target's existing outline and
    // catalog entry unchanged.
    if (status == PDF_OK) status = CheckAndUpdateList(context, first, &list, 0);
    if (status == PDF_OK && list.lastKept)
        status = PdfOutlineSetReference(root, targetFile, "Last", list.lastKept);
    if (status == PDF_OK)
        status = list.open
                     ? PdfOutlineSetInteger(root, targetFile, "Count", list.count)
                     : PDF_Dictionary__Delete_Entry(root, targetFile, "Count", PDF_DELETE_RELEASE);
    // Clearing is needed on failure as well as on success, and before JoinCatalog, whose call to
    // PdfOutlineCountList stops at marked items.
    PdfOutlineClearMarks(targetFile);
    // Runs even after a failed walk, since the copies are registered in the target by now and stay
    // there.
    long dropped = DropForeignPagesFrom(context, firstNew);
    if (status == 1) return dropped;  // tolerated: a root without a usable First
    if (status == PDF_OK) status = dropped;
    if (status != PDF_OK) return status;
    // DeleteOutline removed First along with the last dropped item, so its absence shows that the
    // copied tree is empty. The entries are cleared before the root object is removed, so that
    // nothing is collected through them.
    if (!PdfOutlineReferenced(root, "First")) {
        // Nothing survived the re-targeting: the target keeps its outline.
        status = PdfOutlineClearDictionary(root, targetFile);
        return status == PDF_OK ? PDF_Xref_Trailer__Remove_Object(section, targetFile, copy)
                                : status;
    }
    // The target's own outline is changed in this last step and not before, once the copied tree
    // is complete and consistent.
    return JoinCatalog(targetFile, catalog, copy, list);
}
