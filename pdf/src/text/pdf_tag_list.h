// The tag list of a page's invisible text: one entry per written text block,
// in writing order, with its role, heading level, whether it carries marked
// content with an MCID, and for figures the bounding box. The reader fills it;
// the structure tree reads it to build the page's elements.
//
// Ownership: the list owns the bounding-box arrays handed to AddFigure and
// frees them in Clear (an entry dropped by lowering `count` keeps its box
// until the slot is reused or the list cleared).
#pragma once

#include <cstdint>

#include "support/pdf_types.h"
#include "text/pdf_paragraph_styles.h"

inline constexpr uint64_t PDF_HIDDEN_TEXT_TAGS_GROWTH = 256;

struct PDF_Hidden_Text_Tags_S {
    uint64_t count;  // the reader may lower it by one to drop the last entry
    uint64_t capacity;
    uint64_t growth;
    int32_t* roles;          // PDF_Hidden_Text_Role
    int32_t* headingLevels;  // 0 to 6
    uint8_t* hasId;          // 1: the block carries marked content with an MCID
    PDF_Array_S** boxes;     // figures only, owned; else null
    PDF_File_S* boxFile;     // the file the boxes were made in
};

// Empties the list and allocates the four arrays (256 entries). -500 null
// argument, -7 out of memory.
long PDF_Hidden_Text_InitializeTagsArray(PDF_Memory_S* memory, PDF_Hidden_Text_Tags_S* list);
// Grows the four arrays by the growth step, new elements zeroed. -7 when
// refused: the list keeps its old arrays and entries.
long PDF_Hidden_Text_ExpandTagsArray(PDF_Memory_S* memory, PDF_Hidden_Text_Tags_S* list);
// Frees the boxes and the four arrays and empties the list; the first failing
// release's status.
long PDF_Hidden_Text_ClearTagsArray(PDF_Memory_S* memory, PDF_Hidden_Text_Tags_S* list);
// Appends the style's role and level with the has-ID flag set; *tag gets the
// structure type with its slash ("/H2", "/P") for the content stream (static
// text). -252 style absent or malformed, -500 null argument, -7 growing failed.
long PDF_Hidden_Text_TagsArrayAdd(PDF_Memory_S* memory,
                                  const PDF_Hidden_Text_Paragraph_Styles_S* table,
                                  PDF_Hidden_Text_Tags_S* list, const char* identifier,
                                  const char** tag);
// Appends a Figure without ID; the list takes `box` over (also on failure,
// where it is freed). `box` may be null.
long PDF_Hidden_Text_TagsArrayAddFigure(PDF_File_S* file, void* ignored,
                                        PDF_Hidden_Text_Tags_S* list, PDF_Array_S* box);
// Appends a P with ID and no box (paragraphs without a usable style).
long PDF_Hidden_Text_TagsArrayAddDummy(PDF_Memory_S* memory, PDF_Hidden_Text_Tags_S* list);

// Structure type without its slash ("P", "H1", "Figure"); "P" at or past the count.
const char* PDF_Hidden_Text_GetTagText(const PDF_Hidden_Text_Tags_S* list, uint64_t index);
// The same with its slash, for the content stream ("/P", "/H1").
const char* PdfHiddenTextGetTagName(const PDF_Hidden_Text_Tags_S* list, uint64_t index);
// A figure's box (still the list's), null otherwise or past the count.
PDF_Array_S* PDF_Hidden_Text_GetBBoxArray(const PDF_Hidden_Text_Tags_S* list, uint64_t index);
// The has-ID flag; 0 past the count.
int PDF_Hidden_Text_TagHasId(const PDF_Hidden_Text_Tags_S* list, uint64_t index);
// 1 below the count for roles 10, 11 and 12.
int PDF_Hidden_Text_IsArtifact(const PDF_Hidden_Text_Tags_S* list, uint64_t index);
