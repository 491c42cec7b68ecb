// The document catalog: creation, the read-only entries, the page shown first
// and the optional-content configuration.
#include "document/pdf_catalog.h"

#include <cstdint>
#include <cstring>

#include "document/pdf_catalog_internal.h"
#include "document/pdf_page_tree.h"
#include "file/pdf_file.h"
#include "file/pdf_xref_table.h"
#include "file/pdf_xref_trailer.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"

namespace {

// Accepts the dictionary itself or a reference leading to one; a value of another type gives null,
// which callers use as their type check.
PDF_Dictionary_S* FollowedDictionary(PDF_Data_Object_S* value) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_DICTIONARY));
}

PDF_Array_S* FollowedArray(PDF_Data_Object_S* value) {
    return static_cast<PDF_Array_S*>(
        PDF_Data_Object__Get_Data_Of_Type_Follow(value, PDF_DATA_ARRAY));
}

// Arrays from files may nest, share elements and loop through references. The
// search marks every referenced array it enters (the followed-reference flag),
// so each is walked once however often it is met; `clear` walks the marked
// objects again to take the marks off. Only objects holding an array or a
// reference are marked, never a value another reader may follow while the
// marks are on (a stream's Length, say).
bool SearchArrays(PDF_Data_Object_S* value, uint64_t groupId, bool clear) {
    // The guard counts nesting along the recursion. Arrays written directly inside one another
    // carry no mark, so depth is their only limit; a branch that goes too deep counts as no match.
    PdfDepthGuard guard;
    if (!value || !guard.ok()) return false;
    if (value->kind == PDF_DATA_REFERENCE) {
        PDF_Object_S* target =
            PDF_Reference__Get_Object(static_cast<PDF_Reference_S*>(value->data));
        if (!target) return false;
        // The ID is compared before the target's type is looked at, because a group is normally
        // not an array and would be dropped by the kind test below. The clearing pass skips the
        // comparison, so the ID it is given does not matter.
        if (!clear && PDF_Object__ID(target) == groupId) return true;
        PDF_Data_Object_S* inner = PDF_Object__Get_Data(target);
        int32_t kind = PDF_Data_Object__Type(inner);
        if (kind != PDF_DATA_ARRAY && kind != PDF_DATA_REFERENCE) return false;
        // One test serves both passes. While searching (clear false) a target already marked is
        // skipped; while clearing (clear true) a target without a mark is skipped.
        if (PDF_Object__Get_Followed_Ref_Flag(target) != clear) return false;
        // The flag changes before the descent. With array A referring to B and B back to A, the
        // search marks A, then B, and stops when it meets A again; set afterwards, the flag would
        // not end that loop.
        PDF_Object__Set_Followed_Ref_Flag(target, !clear);
        return SearchArrays(inner, groupId, clear);
    }
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_ARRAY));
    uint64_t count = PDF_Array__Number_Of_Elements(array);
    // The search stops at the first hit, so arrays further on may never be marked. The clearing
    // pass goes through all elements and relies on the flag test to pass over those.
    for (uint64_t i = 0; i < count; ++i)
        if (SearchArrays(PDF_Array__Get_Data(array, i), groupId, clear) && !clear) return true;
    return false;
}

// Whether the value refers to the object anywhere in its nesting of arrays.
bool RefersThroughArrays(PDF_Data_Object_S* value, uint64_t id) {
    // The two walks belong together: the second must run whether or not the group was found,
    // because marks left behind would make the next search skip those arrays and miss groups in
    // them.
    bool found = SearchArrays(value, id, false);
    SearchArrays(value, 0, true);
    return found;
}

// Goes through the array's own data object so that both overloads share one search and one
// clearing pass.
bool RefersThroughArrays(PDF_Array_S* array, uint64_t id) {
    return RefersThroughArrays(PDF_Array__Get_Data_Object(array), id);
}

// The index of the first element that is a reference to the object itself.
bool DirectElement(PDF_Array_S* array, uint64_t id, uint64_t* index) {
    // Looks at the top level only, unlike RefersThroughArrays, since callers need a position they
    // can delete. The index is written only when the result is true.
    uint64_t count = PDF_Array__Number_Of_Elements(array);
    for (uint64_t i = 0; i < count; ++i) {
        PDF_Object_S* target = PdfCatalogReferenced(PDF_Array__Get_Data(array, i));
        if (target && PDF_Object__ID(target) == id) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Returns the entry under the key if it has the wanted kind, directly or through a reference.
// Otherwise a new empty container is added under that key, taking the place of an entry of another
// kind. On failure the output stays null. Kinds other than array make a dictionary, so only these
// two may be passed.
long TakeOrAdd(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key, int32_t kind,
               void** out) {
    *out =
        PDF_Data_Object__Get_Data_Of_Type_Follow(PDF_Dictionary__Get_Value(dictionary, key), kind);
    if (*out) return PDF_OK;
    void* made = nullptr;
    long status = kind == PDF_DATA_ARRAY
                      ? PDF_Array__New(reinterpret_cast<PDF_Array_S**>(&made), file)
                      : PDF_Dictionary__New(reinterpret_cast<PDF_Dictionary_S**>(&made), file);
    if (status != PDF_OK) return status;
    PDF_Data_Object_S* value = nullptr;
    status = PDF_Data_Object__New(&value, file, kind, made);
    if (status != PDF_OK) {
        // No data object holds the new container yet, so it has to be released by its kind.
        PdfDataObjectDeleteTyped(kind, made, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Dictionary__Add_Data(dictionary, file, key, value);
    if (status != PDF_OK) {
        // The data object now holds the container, so deleting it releases both; deleting the
        // container as well would free it twice.
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
        return status;
    }
    *out = made;
    return PDF_OK;
}

// Keeps one reference to the group in `array` (one of ON and OFF), or none:
// every direct reference goes, so that a group a file listed twice does not
// stay in both arrays.
long PlaceGroup(PDF_Array_S* array, PDF_File_S* file, PDF_Object_S* group, bool wanted) {
    uint64_t index = 0;
    bool present = DirectElement(array, PDF_Object__ID(group), &index);
    // A group already listed keeps its position, so repeated calls do not make the array grow.
    if (wanted) return present ? PDF_OK : PDF_Array__Add_Reference(array, file, group);
    // Each deletion shifts the later elements, so the index is looked up afresh. For a group G, [G
    // H G] becomes [H G] and then [H], and the next lookup ends the loop.
    while (present) {
        long status = PDF_Array__Delete_Element(array, file, index, PDF_DELETE_RELEASE);
        if (status != PDF_OK) return status;
        present = DirectElement(array, PDF_Object__ID(group), &index);
    }
    return PDF_OK;
}

// Compares a direct name only; a reference to a name does not match.
bool IsName(PDF_Data_Object_S* value, const char* name) {
    auto* held = static_cast<PDF_Name_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_NAME));
    return held && PDF_Name__Compare(held, name) == 0;
}

// Action dictionaries met along one OpenAction chain. Chains come from files:
// a dictionary met again yields nothing new, and a chain of more than
// kMaxActions dictionaries is refused as malformed.
constexpr size_t kMaxActions = 100;

// One instance is shared by reference through the whole recursion, so the cap applies to all
// dictionaries met in the walk and not to the depth of one branch. Only the first `count` entries
// of `seen` are set; the rest are uninitialised.
struct ActionWalk {
    PDF_Dictionary_S* seen[kMaxActions];
    size_t count = 0;
};

// The page an action chain goes to first: 0 with *page set (or null when the
// chain names none), -89 or -99 for malformed actions.
long WalkAction(PDF_Dictionary_S* action, ActionWalk& walk, PDF_Object_S** page) {
    // The repeat test comes before the cap, so a chain that loops back after exactly 100
    // dictionaries still ends normally.
    for (size_t i = 0; i < walk.count; ++i)
        if (walk.seen[i] == action) return PDF_OK;
    // The 100th dictionary goes into slot 99; a 101st different one is refused here, before the
    // write below could pass the end of the array.
    if (walk.count == kMaxActions) return PDF_ERR_CATALOG_ACTION;
    walk.seen[walk.count++] = action;
    auto* type = static_cast<PDF_Name_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Dictionary__Get_Value(action, "S"), PDF_DATA_NAME));
    if (!type) return PDF_ERR_CATALOG_ACTION;
    if (PDF_Name__Compare(type, "GoTo") == 0) {
        // A GoTo ends its branch, and its own Next is not read. If the first element of D is not a
        // reference, the page stays null with status 0 and the walk may go on with the next action
        // of an enclosing list.
        PDF_Array_S* destination = FollowedArray(PDF_Dictionary__Get_Value(action, "D"));
        if (!destination) return PDF_ERR_CATALOG_GOTO;
        *page = PdfCatalogReferenced(PDF_Array__Get_Data(destination, 0));
        return PDF_OK;
    }
    PDF_Data_Object_S* next = PDF_Dictionary__Get_Value(action, "Next");
    if (!next) return PDF_OK;
    // Next may be one action or an array of actions, so the single dictionary is tried first and
    // anything that is neither is malformed.
    if (PDF_Dictionary_S* single = FollowedDictionary(next)) return WalkAction(single, walk, page);
    PDF_Array_S* list = FollowedArray(next);
    if (!list) return PDF_ERR_CATALOG_ACTION;
    uint64_t count = PDF_Array__Number_Of_Elements(list);
    for (uint64_t i = 0; i < count; ++i) {
        PDF_Dictionary_S* element = FollowedDictionary(PDF_Array__Get_Data(list, i));
        if (!element) return PDF_ERR_CATALOG_ACTION;
        long status = WalkAction(element, walk, page);
        // The walk is depth first: an element's whole chain is followed before its neighbour. The
        // first page found ends it, so a malformed action later in the list no longer matters.
        if (status != PDF_OK || *page) return status;
    }
    return PDF_OK;
}

// Compares object pointers, not IDs. The caller has ruled out a null page, so a first element that
// is not a reference, which yields null, cannot match.
bool DestinationGoesTo(PDF_Data_Object_S* value, PDF_Object_S* page) {
    auto* array =
        static_cast<PDF_Array_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_ARRAY));
    return array && PdfCatalogReferenced(PDF_Array__Get_Data(array, 0)) == page;
}

}  // namespace

// Hands back the status it was given, so callers can report and return in one statement. Without a
// file there is nowhere to put the message, but the status is still returned.
long PdfCatalogRefused(PDF_File_S* file, PDF_Object_S* catalog, const char* doing, long status) {
    if (!file) return status;
    if (catalog)
        PDF_Message_Set(file->message, status, PDF_SEVERITY_ERROR,
                        "The document catalog, object %llu, is not a dictionary, so %s is not "
                        "possible.",
                        static_cast<unsigned long long>(PDF_Object__Number(catalog)), doing);
    else
        PDF_Message_Set(file->message, status, PDF_SEVERITY_ERROR,
                        "The file has no document catalog, so %s is not possible.", doing);
    return status;
}

// Gives null for a null catalog as well as for one whose value is not a dictionary. Functions that
// must tell the two apart, such as PDF_Catalog__Add_OCG, test the catalog pointer first.
PDF_Dictionary_S* PdfCatalogDictionary(PDF_Object_S* catalog) {
    if (!catalog) return nullptr;
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(catalog), PDF_DATA_DICTIONARY));
}

// A direct value gives null, so entries read through this function count only when they are
// written as indirect references.
PDF_Object_S* PdfCatalogReferenced(PDF_Data_Object_S* value) {
    auto* reference =
        static_cast<PDF_Reference_S*>(PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_REFERENCE));
    return reference ? PDF_Reference__Get_Object(reference) : nullptr;
}

long PdfCatalogTakeOrAddDictionary(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                                   PDF_Dictionary_S** out) {
    // The local void pointer lets the array and dictionary variants share TakeOrAdd without
    // casting the caller's typed output; it is null when that fails.
    void* made = nullptr;
    long status = TakeOrAdd(dictionary, file, key, PDF_DATA_DICTIONARY, &made);
    *out = static_cast<PDF_Dictionary_S*>(made);
    return status;
}

long PdfCatalogTakeOrAddArray(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                              PDF_Array_S** out) {
    void* made = nullptr;
    long status = TakeOrAdd(dictionary, file, key, PDF_DATA_ARRAY, &made);
    *out = static_cast<PDF_Array_S*>(made);
    return status;
}

long PDF_Catalog__New(PDF_Object_S** catalog, PDF_File_S* file, PDF_Object_S* pageTreeRoot) {
    // The output is cleared before the other arguments are checked, so a caller who passes a valid
    // output pointer finds null there after any failure.
    if (!catalog) return PDF_ERR_ARGUMENT;
    *catalog = nullptr;
    if (!file || !pageTreeRoot) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* dictionary = nullptr;
    long status = PDF_Dictionary__New(&dictionary, file);
    if (status != PDF_OK) return status;
    status = PDF_Dictionary__Add_Name(dictionary, file, "Type", "Catalog");
    if (status == PDF_OK)
        status = PDF_Dictionary__Add_Reference(dictionary, file, "Pages", pageTreeRoot);
    PDF_Data_Object_S* value = nullptr;
    if (status == PDF_OK)
        status = PDF_Data_Object__New(&value, file, PDF_DATA_DICTIONARY, dictionary);
    if (status != PDF_OK) {
        // Reached only while no data object holds the dictionary, whether adding an entry or
        // wrapping it failed, so the dictionary itself is released.
        PDF_Dictionary__Delete(&dictionary, file, PDF_DELETE_RELEASE);
        return status;
    }
    status = PDF_Object__New(catalog, file, value, 0, 0, PDF_OBJECT_CATALOG);
    if (status != PDF_OK) {
        *catalog = nullptr;
        // From the wrapping step on, the data object holds the dictionary, so releasing the value
        // covers both.
        PDF_Data_Object__Delete(&value, file, PDF_DELETE_RELEASE);
    }
    return status;
}

PDF_Object_S* PDF_Catalog__Get_Page_Tree_Object(PDF_Object_S* catalog) {
    return PdfCatalogReferenced(PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "Pages"));
}

PDF_Object_S* PDF_Catalog__Get_Page_Object(PDF_Object_S* catalog, uint64_t index) {
    return PDF_Page_Tree__Get_Page(PDF_Catalog__Get_Page_Tree_Object(catalog), index);
}

int PDF_Catalog__Get_Page_Mode(PDF_Object_S* catalog) {
    static constexpr const char* kModes[] = {"UseNone", "UseOutlines", "UseThumbs", "FullScreen",
                                             "UseOC"};
    PDF_Data_Object_S* mode = PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "PageMode");
    // The result is the position plus one, so the order of kModes must match the page mode
    // constants: "UseThumbs" at index 2 gives 3. An explicit "UseNone" gives 1 and stays distinct
    // from an absent entry, which gives 0.
    for (int i = 0; i < 5; ++i)
        if (IsName(mode, kModes[i])) return i + 1;
    return PDF_PAGE_MODE_NONE;
}

PDF_Object_S* PDF_Catalog__Get_Outlines_Object(PDF_Object_S* catalog) {
    return PdfCatalogReferenced(
        PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "Outlines"));
}

PDF_Object_S* PDF_Catalog__Get_Threads_Object(PDF_Object_S* catalog) {
    return PdfCatalogReferenced(
        PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "Threads"));
}

PDF_Object_S* PDF_Catalog__Get_StructTree(PDF_Object_S* catalog) {
    return PdfCatalogReferenced(
        PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "StructTreeRoot"));
}

// Unlike the Outlines, Threads and StructTreeRoot getters, this one also accepts a dictionary
// written directly in the catalog.
PDF_Dictionary_S* PDF_Catalog__Get_Names_Dictionary(PDF_Object_S* catalog) {
    return FollowedDictionary(PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "Names"));
}

PDF_Data_Object_S* PDF_Catalog__Get_AcroForm_Data(PDF_Object_S* catalog) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "AcroForm");
    // References are followed but the type is not checked, so the caller must test the kind before
    // using the value as a dictionary.
    return value ? PDF_Data_Object__Follow_References(value) : nullptr;
}

PDF_Data_Object_S* PDF_Catalog__Get_Default_Language(PDF_Object_S* catalog) {
    PDF_Data_Object_S* value = PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "Lang");
    return value ? PDF_Data_Object__Follow_References(value) : nullptr;
}

long PDF_Catalog__Replace_Default_Language(PDF_File_S* file, PDF_Object_S* catalog,
                                           const char* text) {
    // The order of the tests decides the result: a null catalog succeeds even with null text, and
    // a catalog without a dictionary is reported before the file and text are checked.
    if (!catalog) return PDF_OK;
    PDF_Dictionary_S* dictionary = PdfCatalogDictionary(catalog);
    if (!dictionary) return PdfCatalogRefused(file, catalog, "setting the document language");
    if (!file || !text) return PDF_ERR_ARGUMENT;
    // Adding a key replaces the old entry and appends the new one at the end.
    return PDF_Dictionary__Add_String(dictionary, file, "Lang",
                                      reinterpret_cast<const unsigned char*>(text),
                                      std::strlen(text), PDF_STRING_LITERAL);
}

PDF_Object_S* PDF_Catalog__Get_First_Displayed_Page_Object(PDF_Object_S* catalog) {
    PDF_Data_Object_S* open =
        PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "OpenAction");
    if (!open) return PDF_Catalog__Get_Page_Object(catalog, 0);
    // An array is taken as a destination and its first element as the page; only a value that is
    // no array is tried as an action.
    if (PDF_Array_S* destination = FollowedArray(open))
        return PdfCatalogReferenced(PDF_Array__Get_Data(destination, 0));
    PDF_Dictionary_S* action = FollowedDictionary(open);
    if (!action) return nullptr;
    ActionWalk walk;
    PDF_Object_S* page = nullptr;
    if (WalkAction(action, walk, &page) != PDF_OK) return nullptr;
    // A well-formed chain without a page, for instance a single action of another type with no
    // Next, falls back to the first page. A malformed chain has already returned null.
    return page ? page : PDF_Catalog__Get_Page_Object(catalog, 0);
}

uint64_t PDF_Catalog__Pages_Using_Object(PDF_Object_S* catalog, PDF_Object_S* object) {
    if (!catalog || !object) return 0;
    return PDF_Page_Tree__Pages_Using_Object(PDF_Catalog__Get_Page_Tree_Object(catalog),
                                             PDF_Object__ID(object));
}

long PDF_Catalog__Replace_XObject(PDF_Object_S* catalog, PDF_File_S* file, uint64_t oldImageId,
                                  const uint64_t* newImageIds, uint64_t count) {
    if (!catalog) return PDF_ERR_ARGUMENT;
    return PDF_Page_Tree__Replace_XObject(PDF_Catalog__Get_Page_Tree_Object(catalog), file,
                                          oldImageId, nullptr, newImageIds, count);
}

int PDF_Action_Destination__Goes_To_Page(PDF_Data_Object_S* value, PDF_Object_S* page) {
    if (!value || !page) return 0;
    // The destination form is tried first, then the action form. Only the action's own D counts:
    // Next is not walked, and a D that is a name or string gives 0.
    if (DestinationGoesTo(value, page)) return 1;
    auto* action = static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(value, PDF_DATA_DICTIONARY));
    if (!action || !IsName(PDF_Dictionary__Get_Value(action, "S"), "GoTo")) return 0;
    return DestinationGoesTo(PDF_Dictionary__Get_Value(action, "D"), page) ? 1 : 0;
}

long PDF_Catalog__Add_OCG(PDF_Object_S* catalog, PDF_Object_S* group, bool initiallyOff,
                          PDF_File_S* file) {
    if (!catalog) return PDF_ERR_ARGUMENT;
    PDF_Dictionary_S* root = PdfCatalogDictionary(catalog);
    // The dictionary is checked before the group and file, so a broken catalog is reported even
    // when those are null as well.
    if (!root) return PdfCatalogRefused(file, catalog, "adding an optional content group");
    if (!group || !file) return PDF_ERR_ARGUMENT;
    uint64_t id = PDF_Object__ID(group);
    PDF_Dictionary_S* properties = nullptr;
    // Each step below runs only while the status is still PDF_OK, and nothing is undone on
    // failure, so entries made by earlier steps remain. A repeated call finds and reuses them and
    // carries on from there.
    long status = PdfCatalogTakeOrAddDictionary(root, file, "OCProperties", &properties);
    PDF_Array_S* groups = nullptr;
    if (status == PDF_OK) status = PdfCatalogTakeOrAddArray(properties, file, "OCGs", &groups);
    // The search covers nested arrays, so a group listed deeper down is not added a second time at
    // the top level.
    if (status == PDF_OK && !RefersThroughArrays(groups, id))
        status = PDF_Array__Add_Reference(groups, file, group);
    PDF_Dictionary_S* configuration = nullptr;
    if (status == PDF_OK)
        status = PdfCatalogTakeOrAddDictionary(properties, file, "D", &configuration);
    // A Name of any type counts as present and is left alone. The 7 is the length of "Initial"
    // without its terminating NUL.
    if (status == PDF_OK && !PDF_Dictionary__Get_Value(configuration, "Name"))
        status = PDF_Dictionary__Add_String(configuration, file, "Name",
                                            reinterpret_cast<const unsigned char*>("Initial"), 7,
                                            PDF_STRING_LITERAL);
    PDF_Array_S* order = nullptr;
    if (status == PDF_OK) status = PdfCatalogTakeOrAddArray(configuration, file, "Order", &order);
    // Order may hold nested arrays that form a tree of groups; a group already placed somewhere in
    // it keeps that place.
    if (status == PDF_OK && !RefersThroughArrays(order, id))
        status = PDF_Array__Add_Reference(order, file, group);
    PDF_Array_S* on = nullptr;
    if (status == PDF_OK) status = PdfCatalogTakeOrAddArray(configuration, file, "ON", &on);
    // ON and OFF get opposite flags. With initiallyOff true, direct references to the group are
    // removed from ON here, and the group is then added to OFF below unless it is already there.
    if (status == PDF_OK) status = PlaceGroup(on, file, group, !initiallyOff);
    PDF_Array_S* off = nullptr;
    if (status == PDF_OK) status = PdfCatalogTakeOrAddArray(configuration, file, "OFF", &off);
    if (status == PDF_OK) status = PlaceGroup(off, file, group, initiallyOff);
    return status;
}

int PDF_Catalog__Get_OCG_Initial_Off(PDF_Object_S* catalog, PDF_Object_S* group) {
    if (!catalog || !group) return 0;
    PDF_Dictionary_S* properties = FollowedDictionary(
        PDF_Dictionary__Get_Value(PdfCatalogDictionary(catalog), "OCProperties"));
    PDF_Dictionary_S* configuration =
        FollowedDictionary(PDF_Dictionary__Get_Value(properties, "D"));
    PDF_Data_Object_S* off = PDF_Dictionary__Get_Value(configuration, "OFF");
    if (!off) return 0;
    // Only OFF decides; the ON array is not consulted. The search sets and clears marks on
    // referenced arrays, so this query must not run inside another walk that uses the same flags.
    return RefersThroughArrays(off, PDF_Object__ID(group)) ? 1 : 0;
}

long PdfCatalogGetOcgs(PDF_File_S* file, PDF_Object_S*** list, uint64_t* count) {
    if (!file || !list || !count) return PDF_ERR_ARGUMENT;
    *list = nullptr;
    *count = 0;
    PDF_Xref_Trailer_S* section = file->mainSection;
    // A file without a main section is not an error: the outputs stay null and 0.
    if (!section) return PDF_OK;
    PDF_Object_S** found = nullptr;
    uint64_t used = 0;
    uint64_t capacity = 0;
    // The lambda works on `found`, `used` and `capacity` by reference, so both loops below fill
    // one list. Null slots and objects of other types return PDF_OK, which keeps the loops going.
    auto add = [&](PDF_Object_S* object) -> long {
        if (!object || PDF_Object__Type(object) != PDF_OBJECT_OCG) return PDF_OK;
        if (used == capacity) {
            // Capacity goes 10, 20, 40 and so on; the 11th group causes the move to 20. The test
            // on the next line keeps the byte count from overflowing size_t.
            uint64_t grown = capacity ? capacity * 2 : 10;
            if (grown > SIZE_MAX / sizeof(PDF_Object_S*)) return PDF_ERR_OUT_OF_MEMORY;
            auto* larger = static_cast<PDF_Object_S**>(
                PDF_Memory_Alloc(file->memory, grown * sizeof(PDF_Object_S*)));
            // The old block is still in `found` at this point, so the failure path at the end can
            // free it.
            if (!larger) return PDF_ERR_OUT_OF_MEMORY;
            // The first allocation has nothing to copy and `found` is still null, so the copy is
            // skipped; memcpy must not be given a null source.
            if (used) std::memcpy(larger, found, used * sizeof(PDF_Object_S*));
            if (found) PDF_Memory_Free(file->memory, &found);
            found = larger;
            capacity = grown;
        }
        found[used++] = object;
        return PDF_OK;
    };
    long status = PDF_OK;
    // Objects in the section's own array come first, then those in its cross-reference table,
    // which fixes the order of the result.
    for (size_t i = 0; status == PDF_OK && i < section->count; ++i)
        status = add(section->objects[i]);
    PDF_Xref_S* table = PDF_Xref_Trailer__Get_Xref(section);
    // The step to the next object takes only the table, so the position is kept there and not in
    // this loop; another iteration over the same table inside it would disturb the walk.
    for (PDF_Object_S* o = PDF_Xref__Get_First_Object(table); status == PDF_OK && o;
         o = PDF_Xref__Get_Next_Object(table))
        status = add(o);
    if (status != PDF_OK) {
        // The outputs are assigned only after both loops succeed, so on failure the partial list
        // is freed here and the caller keeps null and 0.
        if (found) PDF_Memory_Free(file->memory, &found);
        return status;
    }
    *list = found;
    *count = used;
    return PDF_OK;
}
