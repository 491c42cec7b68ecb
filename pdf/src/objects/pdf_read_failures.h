// The containers whose reading failed during the outermost value read of this
// thread. From repair level 2 a dictionary skips a damaged entry and resumes
// at the next key, which may lie inside the value that failed: without this
// record, every level of a deep nest with one damaged dictionary at its
// bottom re-reads every level below it, and the time doubles with each level.
// A failure is recorded only when neither the depth bound nor the allocator
// refused anything during it, so that a later read at the same offset would
// fail the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/pdf_types.h"

class PdfReadFailures {
  public:
    // The outermost read opens the record; the reads nested in it share it.
    explicit PdfReadFailures(PDF_Context_S* context);
    ~PdfReadFailures();
    PdfReadFailures(const PdfReadFailures&) = delete;
    PdfReadFailures& operator=(const PdfReadFailures&) = delete;

    // Whether a read at `offset` of `source` already failed.
    bool known(const PDF_Read_Data_S* source, uint64_t offset) const;
    // Records the failure of the read this object guards, unless a refusal
    // happened since it started. A record that cannot grow stays as it is.
    void add(const PDF_Read_Data_S* source, uint64_t offset);

  private:
    uint64_t refusalsAtStart_;
    size_t depthRefusalsAtStart_;
};
