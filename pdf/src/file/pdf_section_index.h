// Lookups over the objects registered in a section (PDF_Xref_Trailer_S::objects)
// without walking them: by pointer, by file-wide ID, and the candidates for
// reuse by a hash of kind and content, which are then compared exactly. The
// array stays the truth and its order decides: every answer is the one a walk
// of the array in order gives.
//
// The index is a cache. It follows registration and removal through the
// section's own functions; code that edits the array directly is caught by its
// address and count, and changes of an object's kind, value or stream length
// by the object layer's key epoch (PdfObjectKeysChanged). Either makes the
// next lookup rebuild it. An object whose value or stream bytes are still in
// the file has no hash yet: it is compared on every lookup until it is read.
// The index is kept on the heap, not through the file's allocator: it is a
// cache, so a refusal must not fail the document's operations, and what the
// document holds through its allocator stays the document's own. When the
// heap refuses, lookups walk the array.
#pragma once

#include <cstddef>

#include "support/pdf_types.h"

struct PDF_Xref_Trailer_S;
struct PdfSectionIndex;

void PdfSectionIndexRelease(PDF_Xref_Trailer_S* section);
// Calls after the section's own change of its array; `before` is the array's
// address before the object was appended (the append may have moved it).
void PdfSectionIndexAppended(PDF_Xref_Trailer_S* section, PDF_Object_S* object,
                             PDF_Object_S** before);
void PdfSectionIndexRemoved(PDF_Xref_Trailer_S* section, PDF_Object_S* object);
// Code that edits the array directly may say so; the next lookup rebuilds.
void PdfSectionIndexInvalidate(PDF_Xref_Trailer_S* section);

// True when the index answered; *found is then the answer.
bool PdfSectionIndexContains(PDF_Xref_Trailer_S* section, const PDF_Object_S* object, bool* found);
bool PdfSectionIndexById(PDF_Xref_Trailer_S* section, uint64_t id, PDF_Object_S** found);
// The first registered object other than `object` that PDF_Object__Compare finds equal.
bool PdfSectionIndexEqual(PDF_Xref_Trailer_S* section, PDF_Object_S* object, PDF_Object_S** found);
