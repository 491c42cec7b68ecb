// Paragraph-style table: 256 buckets chained through entry indices.
#include "text/pdf_paragraph_styles.h"

#include <cstring>

#include "support/pdf_memory.h"

namespace {

// Keeps styles in one growing array of entries and finds them through 256 buckets, each holding
// the index of a chain's first entry. An insert takes the bucket from two hexadecimal digits of
// the identifier, translates the role name through a fixed list and links the entry at the end of
// its chain. A lookup computes the same bucket and compares identifiers along the chain. Buckets
// and links are indices with 0 for none, so the array can move when it grows. The table must be
// initialised before the first insert, and clearing it makes inserts fail until it is initialised
// again.
struct RoleName {
    const char* name;
    int32_t role;
};

constexpr RoleName kRoles[] = {
    {"text", PDF_HIDDEN_TEXT_ROLE_TEXT},
    {"tableText", PDF_HIDDEN_TEXT_ROLE_TABLE_TEXT},
    {"heading", PDF_HIDDEN_TEXT_ROLE_HEADING},
    {"headingNumber", PDF_HIDDEN_TEXT_ROLE_HEADING_NUMBER},
    {"tableHeading", PDF_HIDDEN_TEXT_ROLE_TABLE_HEADING},
    {"pictureCaption", PDF_HIDDEN_TEXT_ROLE_PICTURE_CAPTION},
    {"tableCaption", PDF_HIDDEN_TEXT_ROLE_TABLE_CAPTION},
    {"contents", PDF_HIDDEN_TEXT_ROLE_CONTENTS},
    {"footnote", PDF_HIDDEN_TEXT_ROLE_FOOTNOTE},
    {"endnote", PDF_HIDDEN_TEXT_ROLE_ENDNOTE},
    {"rt", PDF_HIDDEN_TEXT_ROLE_RT},
    {"garbage", PDF_HIDDEN_TEXT_ROLE_GARBAGE},
    {"other", PDF_HIDDEN_TEXT_ROLE_OTHER},
    {"barcode", PDF_HIDDEN_TEXT_ROLE_BARCODE},
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    // The loop stops at the end of the shorter text, so this is true only when both ended
    // together: "text" against "tableText" fails earlier, "rt" against "rtx" fails here.
    return *a == *b;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The level text read as a whole number: 6 and above or negative give 6, a
// text that does not start with a number 0. Long digit runs saturate.
int32_t HeadingLevel(const char* text) {
    if (!text) return 0;
    const char* p = text;
    bool negative = false;
    // Either sign is stepped over, but only '-' is remembered; leading blanks are not skipped, so
    // " 2" gives 0.
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return 0;
    long value = 0;
    // Digits stop being added once the value reaches 1000, which bounds it at 9999 and rules out
    // overflow: "123456" stays at 1234 and ends as level 6.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < 1000) value = value * 10 + (*p - '0');
    // "-3" gives 6, while "-0" falls through and gives 0.
    if (negative && value != 0) return 6;
    return value >= 6 ? 6 : static_cast<int32_t>(value);
}

}  // namespace

int32_t PdfHiddenTextRoleFromName(const char* role) {
    if (role)
        for (const RoleName& known : kRoles)
            if (EqualNoCase(role, known.name)) return known.role;
    return PDF_HIDDEN_TEXT_ROLE_OTHER;
}

long PDF_Hidden_Text_GetParagraphStyleHashValue(const char* identifier, uint32_t* bucket) {
    if (!identifier || !bucket) return PDF_ERR_HIDDEN_TEXT_STYLE;
    // strnlen: the identifier may be any length; only 38 is accepted.
    if (strnlen(identifier, PDF_HIDDEN_TEXT_STYLE_ID_LENGTH + 1) !=
        static_cast<size_t>(PDF_HIDDEN_TEXT_STYLE_ID_LENGTH))
        return PDF_ERR_HIDDEN_TEXT_STYLE;
    // Positions 35 and 36 are the last two characters before the closing one at 37. "A7" there
    // gives 10 * 16 + 7 = bucket 167; "a7" gives the same, which lookups without regard to case
    // depend on.
    int high = HexValue(identifier[35]);
    int low = HexValue(identifier[36]);
    if (high < 0 || low < 0) return PDF_ERR_HIDDEN_TEXT_STYLE;
    *bucket = static_cast<uint32_t>(high * 16 + low);
    return PDF_OK;
}

long PDF_Hidden_Text_InitializeParagraphStylesTable(PDF_Memory_S* memory,
                                                    PDF_Hidden_Text_Paragraph_Styles_S* table) {
    if (!memory || !table) return PDF_ERR_ARGUMENT;
    *table = PDF_Hidden_Text_Paragraph_Styles_S{};
    // Set before the allocation, so after a refusal the table is empty with no entries, and
    // inserts refuse it.
    table->growth = PDF_HIDDEN_TEXT_STYLE_GROWTH;
    size_t bytes = sizeof(PDF_Hidden_Text_Paragraph_Style_S) * PDF_HIDDEN_TEXT_STYLE_GROWTH;
    void* block = PDF_Memory_Alloc(memory, bytes);
    if (!block) return PDF_ERR_OUT_OF_MEMORY;
    std::memset(block, 0, bytes);
    table->entries = static_cast<PDF_Hidden_Text_Paragraph_Style_S*>(block);
    table->capacity = PDF_HIDDEN_TEXT_STYLE_GROWTH;
    return PDF_OK;
}

long PDF_Hidden_Text_ExpandParagraphStylesTable(PDF_Memory_S* memory,
                                                PDF_Hidden_Text_Paragraph_Styles_S* table) {
    if (!memory || !table) return PDF_ERR_ARGUMENT;
    uint64_t growth = table->growth ? table->growth : PDF_HIDDEN_TEXT_STYLE_GROWTH;
    constexpr uint64_t kEntry = sizeof(PDF_Hidden_Text_Paragraph_Style_S);
    // Dividing instead of multiplying keeps the check itself from overflowing; past it, the byte
    // count two lines below fits in size_t.
    if (table->capacity > SIZE_MAX / kEntry - growth) return PDF_ERR_OUT_OF_MEMORY;
    size_t oldBytes = table->capacity * kEntry;
    size_t newBytes = (table->capacity + growth) * kEntry;
    // Not PDF_Memory_Realloc: a refused growth must leave the old entries.
    void* block = PDF_Memory_Alloc(memory, newBytes);
    if (!block) return PDF_ERR_OUT_OF_MEMORY;
    // The chains survive the move because `next` and the buckets hold indices, not addresses.
    // Pointers handed out by earlier lookups refer to the old block and must not be used any more.
    if (oldBytes) std::memcpy(block, table->entries, oldBytes);
    std::memset(static_cast<char*>(block) + oldBytes, 0, newBytes - oldBytes);
    if (table->entries) PDF_Memory_Free(memory, &table->entries);
    table->entries = static_cast<PDF_Hidden_Text_Paragraph_Style_S*>(block);
    table->capacity += growth;
    return PDF_OK;
}

long PDF_Hidden_Text_InsertParagraphStyleEntry(PDF_Memory_S* memory,
                                               PDF_Hidden_Text_Paragraph_Styles_S* table,
                                               const char* identifier, const char* role,
                                               const char* level) {
    if (!memory || !table || !table->entries) return PDF_ERR_ARGUMENT;
    if (table->used >= table->capacity) return PDF_ERR_ARGUMENT;
    uint32_t bucket = 0;
    long status = PDF_Hidden_Text_GetParagraphStyleHashValue(identifier, &bucket);
    if (status != PDF_OK) return status;
    uint64_t index = table->used + 1;
    // Growing happens one entry early, because index 0 is never used: with 512 entries, the insert
    // that needs index 512 first grows the array to 1024. `used` is still unchanged here, so a
    // refusal leaves the table as it was.
    if (index == table->capacity) {
        status = PDF_Hidden_Text_ExpandParagraphStylesTable(memory, table);
        if (status != PDF_OK) return status;
    }
    table->used = index;
    // Taken only after a possible growth, which replaces the array and would leave an earlier
    // reference dangling.
    PDF_Hidden_Text_Paragraph_Style_S& entry = table->entries[index];
    entry = PDF_Hidden_Text_Paragraph_Style_S{};
    // Copies the 38 characters without a terminator; the entry was just cleared, so the two bytes
    // after them are already zero and end the string.
    std::memcpy(entry.identifier, identifier, PDF_HIDDEN_TEXT_STYLE_ID_LENGTH);
    entry.role = PdfHiddenTextRoleFromName(role);
    // Other roles keep level 0, "headingNumber" included, whatever `level` says.
    if (entry.role == PDF_HIDDEN_TEXT_ROLE_HEADING) entry.headingLevel = HeadingLevel(level);
    // Linked at the end of its chain, so the first of duplicates is found.
    uint64_t* link = &table->buckets[bucket];
    // Each step moves to a higher index than the last (entries are linked in
    // insertion order), so the walk ends within `used` steps.
    for (uint64_t steps = 0; *link != 0 && steps < index; ++steps)
        link = &table->entries[*link].next;
    *link = index;
    return PDF_OK;
}

const PDF_Hidden_Text_Paragraph_Style_S* PDF_Hidden_Text_GetParagraphStyleEntry(
    const PDF_Hidden_Text_Paragraph_Styles_S* table, const char* identifier) {
    uint32_t bucket = 0;
    if (!table || !table->entries ||
        PDF_Hidden_Text_GetParagraphStyleHashValue(identifier, &bucket) != PDF_OK)
        return nullptr;
    uint64_t index = table->buckets[bucket];
    // The bounds on index and steps keep the walk inside the used entries and end it even if the
    // links were to form a loop.
    for (uint64_t steps = 0; index != 0 && index <= table->used && steps < table->used; ++steps) {
        const PDF_Hidden_Text_Paragraph_Style_S& entry = table->entries[index];
        if (EqualNoCase(entry.identifier, identifier)) return &entry;
        index = entry.next;
    }
    return nullptr;
}

long PDF_Hidden_Text_ClearParagraphStylesTable(PDF_Memory_S* memory,
                                               PDF_Hidden_Text_Paragraph_Styles_S* table) {
    if (!memory || !table) return PDF_ERR_ARGUMENT;
    // The table is reset even when the release fails, so its entries cannot be reached through it
    // afterwards.
    long status = table->entries ? PDF_Memory_Free(memory, &table->entries) : PDF_OK;
    *table = PDF_Hidden_Text_Paragraph_Styles_S{};
    return status;
}
