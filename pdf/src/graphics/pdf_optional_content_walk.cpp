// The state and findings shared by the optional-content validators.
#include "graphics/pdf_optional_content_walk.h"

#include <algorithm>
#include <functional>

#include "file/pdf_file.h"
#include "metadata/pdf_info.h"
#include "metadata/pdf_pdfa_message.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"

// Keeps the state of one running check and the helpers built on it. A walk starts with no open
// dictionaries; each PdfOcScope pushes one and pops it when it ends, which stops circular
// references and excessive nesting. The finding helpers turn a problem into a message and a status
// that callers pass on. The pointer set is separate from the walk and must be filled, sorted,
// searched and released in that order, unless the unsorted lookup is used.
PdfOcWalk PdfOcWalkStart(PDF_File_S* file, uint16_t fix) { return PdfOcWalk{file, fix, {}, 0}; }

bool PdfOcAllows(const PdfOcWalk& walk, uint16_t bit) { return (walk.fix & bit) != 0; }

PdfOcScope::PdfOcScope(PdfOcWalk& walk, PDF_Dictionary_S* dictionary) : walk_(walk) {
    // Dictionaries are compared by address, so two with equal content do not clash.
    for (size_t i = 0; i < walk.depth; ++i) {
        if (walk.open[i] != dictionary) continue;
        PDF_Misc_Validation__Set_Error(
            walk.file->message, PDF_ERR_PDFA_CORRUPTED_ENTRY, false,
            "Optional content dictionary refers back to a dictionary being checked.");
        return;
    }
    // Slots 0 to 7 exist, so a ninth dictionary would be written past the end of `open`.
    if (walk.depth == kOcMaxOpen) {
        PDF_Misc_Validation__Set_Error(walk.file->message, PDF_ERR_PDFA_CORRUPTED_ENTRY, false,
                                       "Optional content dictionaries nest too deeply.");
        return;
    }
    walk.open[walk.depth++] = dictionary;
    entered_ = true;
}

// A refused scope pushed nothing and must not pop, or it would drop the entry of an outer scope.
// Scopes have to end in reverse order of their start, as local objects do.
PdfOcScope::~PdfOcScope() {
    if (entered_) --walk_.depth;
}

long PdfOcClosingError(const PdfOcWalk& walk, const char* entry) {
    PDF_Misc_Validation__Set_Error_Corrupted_Dict_Entry2(entry, walk.file->message, false,
                                                         kOcPropertiesLabel,
                                                         "Cannot fix optional content corruption.");
    return PDF_ERR_PDFA_CORRUPTED_ENTRY;
}

long PdfOcUnknownEntry(const PdfOcWalk& walk, PDF_Dictionary_S* dictionary, const PDF_Name_S* key,
                       const char* label) {
    bool fix = PdfOcAllows(walk, PDF_PDFA_FIX_UNDEFINED);
    PDF_Misc_Validation__Set_Error_Unknown_Dict_Entry(key, walk.file->message, fix, label);
    if (!fix) return PDF_ERR_PDFA_UNDEFINED_ENTRY;
    PDF_Misc_Validation__Set_Warning_Removing_Dict_Entry(key, walk.file->message,
                                                         PDF_ERR_PDFA_UNDEFINED_ENTRY, label);
    // Both findings name the key, so they are sent before its entry is deleted.
    long status =
        PDF_Dictionary__Delete_Entry(dictionary, walk.file, PDF_Name__Get(key), PDF_DELETE_RELEASE);
    // 1 tells PdfOcForEachEntry to stay at its index. After entry 2 of five is deleted, the former
    // entry 3 sits at index 2 and would be skipped if the loop moved on.
    return status != PDF_OK ? status : 1;
}

PdfOcSet PdfOcSetStart(PDF_File_S* file) { return PdfOcSet{file->memory, nullptr, 0, 0}; }

long PdfOcSetAdd(PdfOcSet* set, const void* item) {
    if (set->count == set->capacity) {
        // Capacity goes 16, 32, 64 and so on, so most additions need no allocation.
        size_t grown = set->capacity ? set->capacity * 2 : 16;
        if (grown > SIZE_MAX / sizeof(void*)) return PDF_ERR_OUT_OF_MEMORY;
        void* block = PDF_Memory_Realloc(set->memory, set->items, set->capacity * sizeof(void*),
                                         grown * sizeof(void*));
        set->items = static_cast<const void**>(block);
        if (!block) {
            // Leaves an empty set with null items, which sorting, searching and releasing all
            // accept.
            set->count = set->capacity = 0;
            return PDF_ERR_OUT_OF_MEMORY;
        }
        set->capacity = grown;
    }
    set->items[set->count++] = item;
    return PDF_OK;
}

void PdfOcSetSort(PdfOcSet* set) {
    // std::less orders any two pointers consistently, which the plain < operator does not promise
    // for unrelated objects. PdfOcSetHasSorted must use the same order.
    if (set->items) std::sort(set->items, set->items + set->count, std::less<const void*>());
}

bool PdfOcSetHasSorted(const PdfOcSet* set, const void* item) {
    return set->items &&
           std::binary_search(set->items, set->items + set->count, item, std::less<const void*>());
}

// Scans every item, so it may be asked between additions, at a cost that grows with the set.
bool PdfOcSetHasUnsorted(const PdfOcSet* set, const void* item) {
    for (size_t i = 0; i < set->count; ++i)
        if (set->items[i] == item) return true;
    return false;
}

// Frees the pointer array only; the items belong to someone else.
void PdfOcSetRelease(PdfOcSet* set) {
    if (set->items) PDF_Memory_Free(set->memory, &set->items);
    set->count = set->capacity = 0;
}

PDF_Dictionary_S* PdfOcGroupDictionary(PDF_Object_S* group) {
    return static_cast<PDF_Dictionary_S*>(
        PDF_Data_Object__Get_Data_Of_Type(PDF_Object__Get_Data(group), PDF_DATA_DICTIONARY));
}
