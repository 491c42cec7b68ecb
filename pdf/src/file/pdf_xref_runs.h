// Collects consecutive entries read from a file into a run and turns each run
// into a subsection of the table. Numbers already present are never replaced:
// such an entry is skipped and closes the run.
#pragma once

#include "file/pdf_xref_table.h"

class PdfXrefRuns {
  public:
    PdfXrefRuns(PDF_Xref_S* table, PDF_File_S* file) : table(table), file(file) {}
    ~PdfXrefRuns() { Discard(); }
    PdfXrefRuns(const PdfXrefRuns&) = delete;
    PdfXrefRuns& operator=(const PdfXrefRuns&) = delete;

    // True when the number is already in the table (or in the open run).
    bool Present(uint64_t number) const;
    // Adds the entry with this number to the run (a gap closes the run first).
    // The run owns the entry, also on failure.
    long Add(uint64_t number, PDF_Xref_Entry_S* entry);
    // Closes the open run into a subsection of the table.
    void Close();
    // Deletes the open run with its entries and objects.
    void Discard();
    uint64_t Added() const { return added; }

  private:
    PDF_Xref_S* table;
    PDF_File_S* file;
    PDF_Xref_Subsection_S* open = nullptr;
    uint64_t added = 0;
};
