// The layout of a linearised file: a first-page section (parameter
// dictionary, catalog, hint stream, the first page and what it uses) linked
// after the main section, whose objects are renumbered in groups (other
// pages, shared objects, page tree, thumbnails, outlines, threads, named
// destinations, form, the rest). Offsets recorded inside the file depend on
// the lengths of the objects that record them, so the layout is repeated
// with growing reserved lengths until nothing moves.
//
// The writer calls Build, writes the header and both sections, then
// Destroy. Build dissolves what it made on every failure, so the document
// writes again afterwards, plain or linearised.
#pragma once

#include "support/pdf_types.h"

// From `start` (the header's length): -500 without sections or with a
// parameter object left from an earlier build, -75 for a page tree whose
// Count does not match its pages, -302 (PDF_ERR_LINEARISATION) when /L
// would reach 2^32 or the layout does not settle, -7, and the statuses of
// the page, catalog, hint and section operations.
long PdfFileBuildLinear(PDF_File_S* file, uint64_t start);

// The first-page section, then the main section (objects, table, trailer).
long PdfFileWriteLinear(PDF_File_S* file, PDF_Write_Data_S* sink);

// Moves everything of the first-page section back into the main section
// (numbering follows), restores the trailer, deletes the section, the
// parameter object and the hint stream, and clears the marks and page counts
// the build left on objects. Nothing to do without a first-page section.
long PdfFileDestroyLinear(PDF_File_S* file);
