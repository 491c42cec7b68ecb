// The entry checks of a PDF/A dictionary as data: one row per key says what
// its value must be, which fix bits turn its reports into warnings, whether a
// failure ends the check or leaves the entry to the removal rule, and, for a
// required key, what is reported or added when it is missing. One walker
// reads a table over a dictionary in entry order, so the findings come out in
// the order the file has its entries; what a row cannot say is a hook beside
// the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdfa/pdf_pdfa_context.h"
#include "support/pdf_types.h"

// What a value must be; each kind is one type check of the message layer.
enum class PdfAValue : uint8_t {
    Any,  // no check: the hook judges the value
    Name,
    String,
    Integer,
    Boolean,
    Number,     // within the level's number range
    Rectangle,  // within the level's number range
    Dictionary,
    Array,
    Stream,
    IndirectDictionary,  // an indirect reference, then a dictionary
    IndirectStream,      // an indirect reference, then a stream
    BoundaryName,
};

// What becomes of an entry after its check.
enum class PdfAVerdict : uint8_t {
    Keep,
    Invalid,    // goes with a removal report under entry.removeBits, else fails with removeCode
    Undefined,  // the same with the table's undefined bits and code
    Quiet,      // goes without a report
    Gone,       // the hook removed or moved it; the walk meets its successor at the same place
};

// Which levels a row applies to.
enum class PdfALevels : uint8_t { All, Level1, Level2Up };

struct PdfAEntry;

// A check beside the table: runs once the row's own checks passed (for
// PdfAValue::Any, at once). A status other than 0 ends the walk; otherwise
// entry.verdict decides.
using PdfAHook = long (*)(PdfAEntry& entry);

struct PdfAKeyRule {
    const char* key;
    PdfAValue value = PdfAValue::Any;
    // The reports of the checks are warnings when one of these is set.
    uint16_t warnBits = 0;
    // A failed check ends the walk with this status; 0 makes the entry Invalid.
    long failCode = 0;
    // The value must be one of these names (null-terminated), else a
    // corrupted-entry report with `detail`.
    const char* const* names = nullptr;
    const char* detail = nullptr;
    PdfAHook then = nullptr;
    // An Invalid entry goes when one of these is set; 0: the table's bits.
    uint16_t removeBits = 0;
    PdfALevels levels = PdfALevels::All;
};

// A key checked after the walk, in table order: its absence is reported and
// either repaired under 0x01 (`addName` added as a name, or `add` run) or the
// end of the check with `failCode`.
struct PdfARequiredKey {
    const char* key;
    const char* detail = nullptr;
    const char* addName = nullptr;
    PdfAHook add = nullptr;
    long failCode = 0;            // 0: missing entry (-136)
    const char* label = nullptr;  // null: the table's
};

struct PdfAKeyTable {
    const char* label;
    const PdfAKeyRule* rules;
    size_t ruleCount;
    uint16_t invalidBits;
    long invalidCode;
    uint16_t undefinedBits;
    long undefinedCode;
    // Keys no row names pass without a report.
    bool keepUndefined = false;
    // Judges the keys no row names instead of the undefined-entry report.
    PdfAHook other = nullptr;
    // Each entry is looked at once: entries moved to the end are not met again.
    bool countFirst = false;
};

// One walk of a table over a dictionary.
struct PdfAKeyWalk {
    const PdfAKeyTable& table;
    PDF_Dictionary_S* dictionary;
    PDF_File_S* file;
    PDF_PdfA_Context_S* context;
    void* owner;  // what the hooks of this table work on
    // The position of the entry being checked; a hook that moves an entry
    // from before it to the end steps it back.
    uint64_t index = 0;

    bool may(uint16_t bits) const { return (context->fixFlags & bits) != 0; }
    PDF_Message_S* sink() const;
};

// The entry a hook looks at.
struct PdfAEntry {
    PdfAKeyWalk& walk;
    const PdfAKeyRule* rule;  // null for a key no row names
    const PDF_Name_S* key;
    PDF_Data_Object_S* value;
    void* found;   // what the last type check found (references followed)
    bool warning;  // the row's warning state
    PdfAVerdict verdict;
    // What removes an Invalid entry and the code of its report; a hook may
    // change both.
    uint16_t removeBits;
    long removeCode;
};

// Walks every entry of walk.dictionary by the table.
long PdfAWalkKeys(PdfAKeyWalk& walk);

// Reports the first missing key of `keys` and repairs it when allowed.
long PdfACheckRequiredKeys(PdfAKeyWalk& walk, const PdfARequiredKey* keys, size_t count);

// The type check of one value kind; `warning` sets the report's severity.
bool PdfACheckValue(PdfAEntry& entry, PdfAValue kind, bool warning);

// An entry the table does not define: reported, and left to the removal rule.
long PdfAUndefinedEntry(PdfAEntry& entry);
