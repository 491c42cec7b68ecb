// The copies one copy walk makes, so that a walk that fails part-way frees
// every object it copied: also a copy nothing refers to any more (its
// reference could not be made) and copies that refer to one another in a
// cycle, which releasing references one by one never frees.
//
// The outermost scope on a thread keeps the list; the scopes of the walk's
// recursion add to it. While the walk runs each listed copy holds one extra
// reference count, so no partial clean-up below frees a copy the list still
// names. A walk that succeeds drops those counts; one that fails releases
// the values of all its copies, then the copies.
#pragma once

#include "support/pdf_types.h"

class PdfCopyScope {
  public:
    struct List {
        PDF_Context_S* file = nullptr;
        PDF_Object_S** copies = nullptr;
        size_t count = 0;
        size_t capacity = 0;
    };

    explicit PdfCopyScope(PDF_Context_S* context);
    // A scope left without finish() ends as a failed walk.
    ~PdfCopyScope();
    PdfCopyScope(const PdfCopyScope&) = delete;
    PdfCopyScope& operator=(const PdfCopyScope&) = delete;

    // Lists a new copy; -7 when the list cannot grow (the caller then
    // deletes the copy itself).
    long remember(PDF_Object_S* copy);
    // Ends the walk with its status: the outermost scope keeps or frees the
    // copies, an inner one leaves them to it. Returns `status`.
    long finish(long status);

  private:
    List own_;
    List* list_;
    List* outer_;
    bool finished_ = false;
};
