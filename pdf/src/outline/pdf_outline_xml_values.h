// What the outline and link XML readers share: reading their attribute
// values and adding the parts of an action they both build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/pdf_types.h"

// Longest title, file name or URI an attribute may give.
inline constexpr size_t kPdfOutlineMaxText = 512;

// "true", "1", "false", "0"; false for anything else.
bool PdfOutlineReadFlag(const char* value, bool* flag);
// "retain", "fit", "fitH", "fitV" as the view codes 1 to 4; false for anything else.
bool PdfOutlineReadZoom(const char* value, int* zoom);
// "#" and six hexadecimal digits as red, green and blue from 0 to 255.
bool PdfOutlineReadColour(const char* text, unsigned rgb[3]);
// Copies the value with its NUL; false when it is longer than kPdfOutlineMaxText.
bool PdfOutlineCopyText(char (&buffer)[kPdfOutlineMaxText + 1], const char* value);

// The UTF-8 text as a PDF text string: single bytes in a literal string, or
// UTF-16 with its mark in a hex string. `singleOnly` refuses the latter.
long PdfOutlineAddText(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                       const char* text, bool singleOnly);
// The page at a 0-based index of the document's pages; null when there is none.
PDF_Object_S* PdfOutlinePageAt(PDF_Object_S* catalog, int64_t index);

// The action an outline item or a link goes to.
struct PdfOutlineAction {
    const char* type;      // "GoTo", "GoToR" or "URI"
    bool withDestination;  // D: the page and the view of `zoom`
    PDF_Object_S* page;    // null: `pageNumber` names a page of another file
    int64_t pageNumber;
    int zoom;                     // 1 retain, 2 fit, 3 fitH, 4 fitV
    const char* destinationFile;  // F of GoToR, with NewWindow
    bool newWindow;
    const char* uri;  // URI of URI
};
// A new action dictionary; texts of more than single bytes are refused (-252).
long PdfOutlineNewAction(PDF_File_S* file, const PdfOutlineAction& spec, PDF_Dictionary_S** out);
