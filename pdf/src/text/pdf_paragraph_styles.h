// Paragraph styles of OCR XML: a table from a style identifier (a braced GUID
// of 38 characters) to the style's role and heading level, so that each
// written text block can be tagged with its structure type.
//
// Memory comes from the library's allocator; the table is a plain record the
// caller owns, set up by Initialize and released by Clear. Identifiers come
// from untrusted XML: a malformed one is refused (-252), never read past.
#pragma once

#include <cstdint>

#include "support/pdf_types.h"

inline constexpr long PDF_ERR_HIDDEN_TEXT_STYLE = -252;  // malformed or unknown style identifier

// Roles of a paragraph style (and of a tag list entry).
enum PDF_Hidden_Text_Role : int32_t {
    PDF_HIDDEN_TEXT_ROLE_TEXT = 0,
    PDF_HIDDEN_TEXT_ROLE_TABLE_TEXT = 1,
    PDF_HIDDEN_TEXT_ROLE_HEADING = 2,
    PDF_HIDDEN_TEXT_ROLE_HEADING_NUMBER = 3,
    PDF_HIDDEN_TEXT_ROLE_TABLE_HEADING = 4,
    PDF_HIDDEN_TEXT_ROLE_PICTURE_CAPTION = 5,
    PDF_HIDDEN_TEXT_ROLE_TABLE_CAPTION = 6,
    PDF_HIDDEN_TEXT_ROLE_CONTENTS = 7,
    PDF_HIDDEN_TEXT_ROLE_FOOTNOTE = 8,
    PDF_HIDDEN_TEXT_ROLE_ENDNOTE = 9,
    PDF_HIDDEN_TEXT_ROLE_RT = 10,
    PDF_HIDDEN_TEXT_ROLE_GARBAGE = 11,
    PDF_HIDDEN_TEXT_ROLE_OTHER = 12,
    PDF_HIDDEN_TEXT_ROLE_BARCODE = 13,
    PDF_HIDDEN_TEXT_ROLE_FIGURE = 14,  // figure blocks only, never from a style
};

inline constexpr int PDF_HIDDEN_TEXT_STYLE_ID_LENGTH = 38;
inline constexpr int PDF_HIDDEN_TEXT_STYLE_BUCKETS = 256;
inline constexpr uint64_t PDF_HIDDEN_TEXT_STYLE_GROWTH = 512;

struct PDF_Hidden_Text_Paragraph_Style_S {
    char identifier[40];   // NUL-terminated, the rest zero
    int32_t role;          // PDF_Hidden_Text_Role
    int32_t headingLevel;  // 0 to 6
    uint64_t next;         // next entry of the same bucket, 0 ends the chain
    uint64_t unused;       // keeps an entry at 64 bytes
};

// Entries are numbered from 1 (0 means none) and stored at entries[index], so
// the array holds capacity entries of which index 0 stays unused.
struct PDF_Hidden_Text_Paragraph_Styles_S {
    uint64_t used;      // highest used entry index
    uint64_t capacity;  // entries allocated
    uint64_t growth;
    uint64_t buckets[PDF_HIDDEN_TEXT_STYLE_BUCKETS];
    PDF_Hidden_Text_Paragraph_Style_S* entries;
};

// Empties the buckets and allocates the first 512 zeroed entries. -500 null
// argument, -7 out of memory.
long PDF_Hidden_Text_InitializeParagraphStylesTable(PDF_Memory_S* memory,
                                                    PDF_Hidden_Text_Paragraph_Styles_S* table);
// Adds a style: the role name is compared without regard to case (unknown
// names give "other"); `level` (may be null) is read only for "heading": 6 and
// above or negative give 6, a text not starting with a number 0. A duplicate
// identifier is added again (lookups find the first). -500 table full or null
// argument, -252 malformed identifier, -7 growing failed (the table keeps its
// old entries, without the new one).
long PDF_Hidden_Text_InsertParagraphStyleEntry(PDF_Memory_S* memory,
                                               PDF_Hidden_Text_Paragraph_Styles_S* table,
                                               const char* identifier, const char* role,
                                               const char* level);
// The bucket: the two hexadecimal digits before the closing brace. -252 when
// the identifier is not 38 characters or those are no hexadecimal digits.
long PDF_Hidden_Text_GetParagraphStyleHashValue(const char* identifier, uint32_t* bucket);
// The first entry whose identifier equals `identifier` without regard to
// case; null when absent or malformed. Valid until the table changes.
const PDF_Hidden_Text_Paragraph_Style_S* PDF_Hidden_Text_GetParagraphStyleEntry(
    const PDF_Hidden_Text_Paragraph_Styles_S* table, const char* identifier);
// Grows by the growth step, new entries zeroed. -7 when refused: the old
// entries stay as they were.
long PDF_Hidden_Text_ExpandParagraphStylesTable(PDF_Memory_S* memory,
                                                PDF_Hidden_Text_Paragraph_Styles_S* table);
// Frees the entries and empties the table; the release's status (0 for a
// table never initialised).
long PDF_Hidden_Text_ClearParagraphStylesTable(PDF_Memory_S* memory,
                                               PDF_Hidden_Text_Paragraph_Styles_S* table);

// The role code of a role name (any case); 12 for names not known.
int32_t PdfHiddenTextRoleFromName(const char* role);
