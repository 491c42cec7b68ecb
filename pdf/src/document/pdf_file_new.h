// A document made from nothing, and the file-wide lookups and questions the
// other file operations share: objects by ID and by kind, the stream an ID
// stands for, page and image counts, the version, and the page-tree check.
//
// Every lookup searches the main section first, then the first-page section
// (present only while a linearised file is written). The operations on the
// document's content answer -240 while an encrypted file is locked, -72
// (PDF_ERR_CATALOG) without a catalog dictionary and -75 (PDF_ERR_PAGE_TREE)
// when the catalog has no page tree.
#pragma once

#include "support/pdf_types.h"

// An empty document: header version 1.4, a catalog over an empty page tree
// (the catalog registered first, then the tree), a cross-reference table that
// holds only the free entry of object 0, a trailer whose Root refers to the
// catalog, and references linked. -500 without out pointer or allocator, -7;
// on failure nothing stays allocated and *out is null.
long PDF_File__New(PDF_File_S** out, PDF_Memory_S* memory, PDF_Message_S* message);

// The object with the file-wide ID (PDF_Object__ID), null when none.
PDF_Object_S* PDF_File__Object_from_ID(PDF_File_S* file, uint64_t id);
// The object of kind `kind` (PDF_Object_Type) at 0-based position `n`, counted
// over the registered objects and table entries of the main section, then of
// the first-page section; null when there are not that many.
PDF_Object_S* PdfFileFindObjectOfType(PDF_File_S* file, uint64_t n, int32_t kind);
// The object the ID names when it holds a stream; a file specification stands
// for its embedded file stream (/EF: the first of UF, F, DOS, Mac, Unix, which
// must be a reference). Null otherwise.
PDF_Object_S* PdfFileFindStream(PDF_File_S* file, uint64_t id);

// *count is set to 0 first. -500 null argument, -240 locked, -72 no catalog,
// -75 no page tree.
long PDF_File__Number_Of_Pages(PDF_File_S* file, uint64_t* count);
// The number of image XObjects in both sections; 0 for a null file, -240 locked.
long PDF_File__Number_Of_Images(PDF_File_S* file);
// The header's version code (PDF_Version). -500 null argument, -240 locked.
long PDF_File__Get_Version(PDF_File_S* file, uint8_t* code);
// 0 when the catalog has a page tree, -75 when it has none, -72 without a
// catalog, -240 locked. Changes nothing; `source` is the document's input
// (null for a document made in memory).
long PDF_File__Fix(PDF_File_S* file, PDF_Read_Data_S* source);
