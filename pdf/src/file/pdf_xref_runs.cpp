// Runs of entries read from a file, closed into subsections.
#include "file/pdf_xref_runs.h"

#include "file/pdf_file.h"
#include "support/pdf_memory.h"

// Gathers consecutively numbered entries in one open subsection that joins the table only on
// Close, so lookups must check both places.
bool PdfXrefRuns::Present(uint64_t number) const {
    if (open && number >= open->first && number - open->first < open->count) return true;
    return PdfXrefFindEntry(table, number, nullptr) != nullptr;
}

long PdfXrefRuns::Add(uint64_t number, PDF_Xref_Entry_S* entry) {
    // A run with first 5 and count 3 takes 8 next; 9 closes it and starts another.
    if (open && number != open->first + open->count) Close();
    if (!open) {
        long status = PdfXrefNewSubsection(&open, file, number);
        if (status != PDF_OK) {
            PdfXrefDeleteEntry(&entry, file);
            return status;
        }
    }
    PdfXrefAppendEntry(open, entry);
    ++added;
    return PDF_OK;
}

void PdfXrefRuns::Close() {
    if (!open) return;
    PdfXrefInsertSubsection(table, open);
    // Without this, Discard would delete entries the table now holds.
    open = nullptr;
}

void PdfXrefRuns::Discard() {
    if (!open) return;
    while (PDF_Xref_Entry_S* e = open->firstEntry) {
        PdfXrefUnlinkEntry(open, e);
        PdfXrefDeleteEntry(&e, file);
        // Entries of runs already closed stay counted.
        --added;
    }
    PDF_Memory_Delete_Record(file->memory, &open);
}
