// Lookup of cross-reference entries by object number. The table's subsection
// lists stay the truth; the index is a cache over them, an open-addressing hash
// from number to (entry, subsection), built on the first lookup after any
// change that can renumber entries and kept up to date by the additions made
// while a file is read. Its answers are those of a walk in subsection and list
// order: where two entries share a number, the first one walked wins.
//
// Every change to a table's subsections, entries, first numbers, counts or hint
// stream must either report the added entries or invalidate the index.
#pragma once

#include "support/pdf_types.h"

struct PDF_Xref_S;
struct PDF_Xref_Entry_S;
struct PDF_Xref_Subsection_S;

struct PDF_Xref_Index_Slot_S {
    uint64_t number;
    PDF_Xref_Entry_S* entry;  // null: an empty slot
    PDF_Xref_Subsection_S* subsection;
};

struct PDF_Xref_Index_S {
    PDF_Memory_S* memory;  // null: no index, lookups walk the lists
    PDF_Xref_Index_Slot_S* slots;
    uint64_t capacity;  // a power of two, or 0
    uint64_t used;
    bool valid;  // the slots describe the table as it is
};

// Marks the index stale; the next lookup rebuilds it.
void PdfXrefIndexInvalidate(PDF_Xref_S* table);
// Releases the slots.
void PdfXrefIndexRelease(PDF_Xref_S* table);
// Records one entry just placed at `number` of `subsection`.
void PdfXrefIndexEntryAdded(PDF_Xref_S* table, PDF_Xref_Subsection_S* subsection,
                            PDF_Xref_Entry_S* entry, uint64_t number);
// Records every entry of a subsection just linked into the table.
void PdfXrefIndexSubsectionAdded(PDF_Xref_S* table, PDF_Xref_Subsection_S* subsection);
// True when the index answered: *entry (null when the number is absent) and
// *subsection are set. False when no index can be had (no allocator, or memory
// refused); the caller then walks the lists.
bool PdfXrefIndexFind(PDF_Xref_S* table, uint64_t number, PDF_Xref_Entry_S** entry,
                      PDF_Xref_Subsection_S** subsection);
