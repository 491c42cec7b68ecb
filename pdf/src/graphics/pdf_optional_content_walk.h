// What the optional-content validators share while one check runs: the file,
// the fix bits, the dictionaries being checked (so that one refers back to
// another never gets changed under the walk), a pointer set in the file's
// memory, and the closing and unknown-entry findings they all send.
#pragma once

#include <cstddef>

#include "objects/pdf_containers.h"
#include "support/pdf_types.h"

inline constexpr const char* kOcGroupLabel = "Optional Content Group Dictionary";
inline constexpr const char* kOcMembershipLabel = "Optional Content Membership Dictionary";
inline constexpr const char* kOcPropertiesLabel = "Optional Content Properties Dictionary";
inline constexpr const char* kOcConfigurationLabel = "Optional Content Configuration Dictionary";

// Properties, configuration and group are the deepest chain that nests.
inline constexpr size_t kOcMaxOpen = 8;

struct PdfOcWalk {
    PDF_File_S* file;
    uint16_t fix;
    PDF_Dictionary_S* open[kOcMaxOpen];  // outermost first
    size_t depth;
};

PdfOcWalk PdfOcWalkStart(PDF_File_S* file, uint16_t fix);
bool PdfOcAllows(const PdfOcWalk& walk, uint16_t bit);

// Marks a dictionary as being checked for its lifetime. `entered` is false
// (after an error finding) when the dictionary is already open further out.
class PdfOcScope {
  public:
    PdfOcScope(PdfOcWalk& walk, PDF_Dictionary_S* dictionary);
    ~PdfOcScope();
    PdfOcScope(const PdfOcScope&) = delete;
    PdfOcScope& operator=(const PdfOcScope&) = delete;
    bool entered() const { return entered_; }

  private:
    PdfOcWalk& walk_;
    bool entered_ = false;
};

// "Cannot fix optional content corruption." for `entry`; returns -135.
long PdfOcClosingError(const PdfOcWalk& walk, const char* entry);

// An entry the dictionary may not hold: without fix bit 0x20 the finding's
// code -133, with it a removal warning and the entry deleted (0).
long PdfOcUnknownEntry(const PdfOcWalk& walk, PDF_Dictionary_S* dictionary, const PDF_Name_S* key,
                       const char* label);

// Entries in dictionary order; a removed entry makes the next take its index.
// `visit` returns 0 to go on, 1 when it removed the entry, or a status to stop.
template <typename Visit>
long PdfOcForEachEntry(PDF_Dictionary_S* dictionary, Visit visit) {
    for (uint64_t i = 0; i < PDF_Dictionary__Number_Of_Entries(dictionary);) {
        PDF_Name_S* key = nullptr;
        PDF_Data_Object_S* value = nullptr;
        long status = PDF_Dictionary__Get_Entry(dictionary, i, &key, &value);
        if (status != PDF_OK) return status;
        status = visit(key, value);
        if (status < 0) return status;
        if (status == 0) ++i;
    }
    return PDF_OK;
}

// A set of pointers held in the file's memory: filled, then sorted once, then asked.
struct PdfOcSet {
    PDF_Memory_S* memory;
    const void** items;
    size_t count;
    size_t capacity;
};
PdfOcSet PdfOcSetStart(PDF_File_S* file);
long PdfOcSetAdd(PdfOcSet* set, const void* item);  // -7 out of memory
void PdfOcSetSort(PdfOcSet* set);
bool PdfOcSetHasSorted(const PdfOcSet* set, const void* item);
bool PdfOcSetHasUnsorted(const PdfOcSet* set, const void* item);
void PdfOcSetRelease(PdfOcSet* set);

// The dictionary of a group object, null when it has none.
PDF_Dictionary_S* PdfOcGroupDictionary(PDF_Object_S* group);

// The validators with the walk of the check they run in.
long PdfOcCheckGroup(PdfOcWalk& walk, PDF_Dictionary_S* group);
long PdfOcCheckMembership(PdfOcWalk& walk, PDF_Dictionary_S* membership);
long PdfOcCheckConfiguration(PdfOcWalk& walk, PDF_Dictionary_S* configuration,
                             PDF_Object_S* const* groups, uint64_t count, bool isDefault);
