// The tag list: four parallel arrays grown together.
#include "text/pdf_tag_list.h"

#include <cstring>

#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "support/pdf_memory.h"

namespace {

// Structure types by role code, with and without their slash.
constexpr const char* kRoleNames[] = {
    "/P",    "/P",    "/H",        "/H",        "/TH",       "/Caption", "/Caption", "/P",
    "/Note", "/Note", "/Artifact", "/Artifact", "/Artifact", "/Figure",  "/Figure",
};
// Indexed by heading level: 0 gives the plain "/H", 2 gives "/H2".
constexpr const char* kHeadingNames[] = {"/H", "/H1", "/H2", "/H3", "/H4", "/H5", "/H6"};

const char* TagName(int32_t role, int32_t level) {
    // A heading whose level lies outside 0 to 6 falls through to its row in kRoleNames and becomes
    // a plain "/H".
    if (role == PDF_HIDDEN_TEXT_ROLE_HEADING && level >= 0 && level <= 6)
        return kHeadingNames[level];
    // Guards the index below: kRoleNames needs one row for each role code from 0 up to the figure
    // role, so a new role needs a row there and a new upper bound here.
    if (role < 0 || role > PDF_HIDDEN_TEXT_ROLE_FIGURE) return "/Artifact";
    return kRoleNames[role];
}

// Makes a larger copy and leaves the old array alone, so the caller can still back out. Null means
// that the byte count would overflow or the allocation was refused.
template <typename T>
T* Grown(PDF_Memory_S* memory, const T* old, uint64_t oldCount, uint64_t newCount) {
    if (newCount > SIZE_MAX / sizeof(T)) return nullptr;
    void* block = PDF_Memory_Alloc(memory, newCount * sizeof(T));
    if (!block) return nullptr;
    if (oldCount) std::memcpy(block, old, oldCount * sizeof(T));
    // The zeroed tail matters most for the boxes: NewSlot and Clear take a non-null element as a
    // box to delete.
    std::memset(static_cast<char*>(block) + oldCount * sizeof(T), 0,
                (newCount - oldCount) * sizeof(T));
    return static_cast<T*>(block);
}

// Passes an earlier failure through and still frees the block, so a chain of calls releases
// everything and reports the first error. A null block is skipped.
template <typename T>
long Release(PDF_Memory_S* memory, T** block, long status) {
    if (!*block) return status;
    long released = PDF_Memory_Free(memory, block);
    *block = nullptr;
    return status != PDF_OK ? status : released;
}

// Grows first when the count has reached capacity - 1, then returns the slot
// of the new entry with a box left by a dropped entry freed.
long NewSlot(PDF_Memory_S* memory, PDF_Hidden_Text_Tags_S* list, uint64_t* slot) {
    // Keeps count below capacity: with 256 elements, the add that finds count at 255 grows the
    // arrays to 512 and then uses slot 255. An all-zero list passes the test too (0 + 1 >= 0) and
    // gets its first arrays here.
    if (list->count + 1 >= list->capacity) {
        long status = PDF_Hidden_Text_ExpandTagsArray(memory, list);
        if (status != PDF_OK) return status;
    }
    *slot = list->count;
    // Only AddFigure stores boxes, and it records their file in boxFile, so boxFile is set
    // whenever a box is found here.
    if (list->boxes[*slot])
        PDF_Array__Delete(&list->boxes[*slot], list->boxFile, PDF_DELETE_RELEASE);
    return PDF_OK;
}

}  // namespace

long PDF_Hidden_Text_InitializeTagsArray(PDF_Memory_S* memory, PDF_Hidden_Text_Tags_S* list) {
    if (!memory || !list) return PDF_ERR_ARGUMENT;
    *list = PDF_Hidden_Text_Tags_S{};
    list->growth = PDF_HIDDEN_TEXT_TAGS_GROWTH;
    // With capacity 0 there is nothing to copy, so growing doubles as the first allocation.
    return PDF_Hidden_Text_ExpandTagsArray(memory, list);
}

long PDF_Hidden_Text_ExpandTagsArray(PDF_Memory_S* memory, PDF_Hidden_Text_Tags_S* list) {
    if (!memory || !list) return PDF_ERR_ARGUMENT;
    uint64_t growth = list->growth ? list->growth : PDF_HIDDEN_TEXT_TAGS_GROWTH;
    uint64_t old = list->capacity;
    // Covers only the sum of the element counts; Grown checks the size in bytes for each element
    // type.
    if (old > UINT64_MAX - growth) return PDF_ERR_OUT_OF_MEMORY;
    uint64_t capacity = old + growth;
    // All four are made before any old one is released, so a refusal leaves
    // the list as it was.
    auto* roles = Grown(memory, list->roles, old, capacity);
    // Each array is tried only if the one before it succeeded, so a non-null `boxes` proves that
    // all four exist.
    auto* levels = roles ? Grown(memory, list->headingLevels, old, capacity) : nullptr;
    auto* hasId = levels ? Grown(memory, list->hasId, old, capacity) : nullptr;
    auto* boxes = hasId ? Grown(memory, list->boxes, old, capacity) : nullptr;
    if (!boxes) {
        Release(memory, &roles, PDF_OK);
        Release(memory, &levels, PDF_OK);
        Release(memory, &hasId, PDF_OK);
        return PDF_ERR_OUT_OF_MEMORY;
    }
    // From here the swap is completed whatever the releases return; a failing one only shows in
    // the returned status.
    long status = Release(memory, &list->roles, PDF_OK);
    status = Release(memory, &list->headingLevels, status);
    status = Release(memory, &list->hasId, status);
    status = Release(memory, &list->boxes, status);
    list->roles = roles;
    list->headingLevels = levels;
    list->hasId = hasId;
    list->boxes = boxes;
    list->capacity = capacity;
    list->growth = growth;
    return status;
}

long PDF_Hidden_Text_ClearTagsArray(PDF_Memory_S* memory, PDF_Hidden_Text_Tags_S* list) {
    if (!memory || !list) return PDF_ERR_ARGUMENT;
    long status = PDF_OK;
    // Runs to capacity rather than count, because an entry dropped by lowering count may still
    // hold its box. It has to come before the arrays are released, since the box pointers live in
    // one of them.
    for (uint64_t i = 0; list->boxes && i < list->capacity; ++i) {
        if (!list->boxes[i]) continue;
        long released = PDF_Array__Delete(&list->boxes[i], list->boxFile, PDF_DELETE_RELEASE);
        if (status == PDF_OK) status = released;
    }
    status = Release(memory, &list->roles, status);
    status = Release(memory, &list->headingLevels, status);
    status = Release(memory, &list->hasId, status);
    status = Release(memory, &list->boxes, status);
    *list = PDF_Hidden_Text_Tags_S{};
    return status;
}

long PDF_Hidden_Text_TagsArrayAdd(PDF_Memory_S* memory,
                                  const PDF_Hidden_Text_Paragraph_Styles_S* table,
                                  PDF_Hidden_Text_Tags_S* list, const char* identifier,
                                  const char** tag) {
    if (!memory || !list || !tag) return PDF_ERR_ARGUMENT;
    // Looked up before a slot is taken, so an unknown style neither grows nor changes the list. A
    // null table also ends here, with the style error rather than the argument error.
    const PDF_Hidden_Text_Paragraph_Style_S* style =
        PDF_Hidden_Text_GetParagraphStyleEntry(table, identifier);
    if (!style) return PDF_ERR_HIDDEN_TEXT_STYLE;
    uint64_t slot = 0;
    long status = NewSlot(memory, list, &slot);
    if (status != PDF_OK) return status;
    list->roles[slot] = style->role;
    list->headingLevels[slot] = style->headingLevel;
    list->hasId[slot] = 1;
    // Raised last, once the slot is filled, so the new entry becomes visible to the readers below
    // only when complete.
    list->count = slot + 1;
    *tag = TagName(style->role, style->headingLevel);
    return PDF_OK;
}

long PDF_Hidden_Text_TagsArrayAddFigure(PDF_File_S* file, void*, PDF_Hidden_Text_Tags_S* list,
                                        PDF_Array_S* box) {
    if (!file || !list) {
        if (box && file) PDF_Array__Delete(&box, file, PDF_DELETE_RELEASE);
        return PDF_ERR_ARGUMENT;
    }
    // Boxes are deleted through the single boxFile, so one list can hold boxes of one file only.
    // The refused box belongs to `file` and is deleted with it.
    if (list->boxFile && list->boxFile != file) {
        if (box) PDF_Array__Delete(&box, file, PDF_DELETE_RELEASE);
        return PDF_ERR_ARGUMENT;
    }
    uint64_t slot = 0;
    // Growth here draws on the file's memory object, so the list should be set up and cleared with
    // that same one.
    long status = NewSlot(file->memory, list, &slot);
    if (status != PDF_OK) {
        if (box) PDF_Array__Delete(&box, file, PDF_DELETE_RELEASE);
        return status;
    }
    // Set only after the slot is secured, so a failed add does not tie an unused list to this
    // file.
    list->boxFile = file;
    list->roles[slot] = PDF_HIDDEN_TEXT_ROLE_FIGURE;
    list->headingLevels[slot] = 0;
    list->hasId[slot] = 0;
    // NewSlot has already deleted a box left in this slot, so nothing still owned is overwritten.
    list->boxes[slot] = box;
    list->count = slot + 1;
    return PDF_OK;
}

long PDF_Hidden_Text_TagsArrayAddDummy(PDF_Memory_S* memory, PDF_Hidden_Text_Tags_S* list) {
    if (!memory || !list) return PDF_ERR_ARGUMENT;
    uint64_t slot = 0;
    long status = NewSlot(memory, list, &slot);
    if (status != PDF_OK) return status;
    // The text role makes TagName return "/P", the same name the getters fall back to.
    list->roles[slot] = PDF_HIDDEN_TEXT_ROLE_TEXT;
    list->headingLevels[slot] = 0;
    list->hasId[slot] = 1;
    list->count = slot + 1;
    return PDF_OK;
}

const char* PdfHiddenTextGetTagName(const PDF_Hidden_Text_Tags_S* list, uint64_t index) {
    // Count can be changed from outside, so the index is also held against the real size of the
    // arrays.
    if (!list || index >= list->count || index >= list->capacity) return "/P";
    return TagName(list->roles[index], list->headingLevels[index]);
}

const char* PDF_Hidden_Text_GetTagText(const PDF_Hidden_Text_Tags_S* list, uint64_t index) {
    // Skipping one character is valid because each name in both tables, and the "/P" and
    // "/Artifact" fallbacks, starts with a slash.
    return PdfHiddenTextGetTagName(list, index) + 1;
}

PDF_Array_S* PDF_Hidden_Text_GetBBoxArray(const PDF_Hidden_Text_Tags_S* list, uint64_t index) {
    if (!list || index >= list->count || index >= list->capacity) return nullptr;
    // The role decides, not the pointer; a figure added without a box gives null as well.
    return list->roles[index] == PDF_HIDDEN_TEXT_ROLE_FIGURE ? list->boxes[index] : nullptr;
}

int PDF_Hidden_Text_TagHasId(const PDF_Hidden_Text_Tags_S* list, uint64_t index) {
    if (!list || index >= list->count || index >= list->capacity) return 0;
    return list->hasId[index] ? 1 : 0;
}

int PDF_Hidden_Text_IsArtifact(const PDF_Hidden_Text_Tags_S* list, uint64_t index) {
    if (!list || index >= list->count || index >= list->capacity) return 0;
    int32_t role = list->roles[index];
    // Relies on rt, garbage and other having adjacent codes; they are the three "/Artifact" rows
    // of kRoleNames, and the two must be kept in step.
    return role >= PDF_HIDDEN_TEXT_ROLE_RT && role <= PDF_HIDDEN_TEXT_ROLE_OTHER ? 1 : 0;
}
