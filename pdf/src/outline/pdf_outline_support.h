// Small pieces the outline sources share: typed access to item entries, the
// walk marks, and the Expat set-up of the outline and link readers.
#pragma once

#include <expat.h>

#include "support/pdf_types.h"

// Deep enough for any real outline; nesting beyond it is refused as malformed.
inline constexpr int kPdfOutlineMaxDepth = 100;
// Tells that the outline nests deeper than kPdfOutlineMaxDepth at object
// `item`, so `walk` (what was being done) stopped; returns
// PDF_ERR_OUTLINE_MALFORMED.
long PdfOutlineTooDeep(PDF_File_S* file, uint64_t item, const char* walk);

// The object's value as a dictionary (not followed); null otherwise.
PDF_Dictionary_S* PdfOutlineDictionary(PDF_Object_S* object);
// dictionary[key] when it is an indirect reference whose target exists.
PDF_Object_S* PdfOutlineReferenced(PDF_Dictionary_S* dictionary, const char* key);
// dictionary[key] as a number (references followed); false when absent or no number.
bool PdfOutlineNumber(PDF_Dictionary_S* dictionary, const char* key, double* value);
// Replaces dictionary[key] (in place when it is a number) by an integer.
long PdfOutlineSetInteger(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                          int64_t value);
// Replaces dictionary[key] by a reference to `target`.
long PdfOutlineSetReference(PDF_Dictionary_S* dictionary, PDF_File_S* file, const char* key,
                            PDF_Object_S* target);
// Removes every entry, releasing (never collecting) what they refer to.
long PdfOutlineClearDictionary(PDF_Dictionary_S* dictionary, PDF_File_S* file);
// Clears the walk marks of every object of the file.
void PdfOutlineClearMarks(PDF_File_S* file);

// The bytes a string value stands for (literal unescaped, hex decoded), as a
// block from the file's allocator with a NUL after them.
long PdfOutlineStringBytes(PDF_File_S* file, PDF_String_S* string, unsigned char** bytes,
                           size_t* length);
// A text string's bytes as UTF-8 (UTF-16 by its byte-order mark, else
// PDFDocEncoding), NUL-terminated, from the file's allocator.
long PdfOutlineTextToUtf8(PDF_File_S* file, PDF_String_S* string, unsigned char** text,
                          size_t* length);

// Appends the view of a destination: 1 (or another code) XYZ null null null,
// 2 Fit, 3 FitH null, 4 FitV null.
long PdfOutlineAddView(PDF_Array_S* array, PDF_File_S* file, int zoom);

// The leading members of every reader state: the handlers reach the parser
// and the recorded status through it.
struct PdfOutlineXmlHead {
    XML_Parser parser;
    long status;  // 0 while all is well
};

// An Expat parser for outline and link XML over `head` (its user data):
// library memory, no external or parameter entities, and any entity
// declaration records -252 and stops it at once.
XML_Parser PdfOutlineParserNew(PDF_Memory_S* memory, PdfOutlineXmlHead* head,
                               XML_StartElementHandler start, XML_EndElementHandler end);
// Feeds the input in 512-byte pieces from offset 0 until the callback delivers
// nothing or a status is recorded; a parse error records -252. The closing
// call must succeed too: a document cut short is refused, not half taken.
void PdfOutlineParse(PdfOutlineXmlHead* head, PDF_Memory_S* memory, PDF_Callback_Read read,
                     void* readUser);
