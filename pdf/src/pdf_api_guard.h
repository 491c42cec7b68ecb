// The public boundary's guard: nothing throws past a PDF_* function.
// std::bad_alloc and any allocation the handle's allocator refused while the
// body ran answer -7 (a refusal deep inside may surface as another status);
// any other exception answers -500.
#pragma once

#include <new>

#include "pdf_open_document.h"

template <typename Fn>
long PdfGuarded(Fn&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return PDF_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return PDF_ERR_ARGUMENT;
    }
}

// body() for an entry on a document handle.
template <typename Fn>
long PdfGuardedOn(PDF_Document_S* document, Fn&& body) noexcept {
    return PdfGuarded([&]() -> long {
        uint64_t refusals = PdfDocumentAllocationRefusals(document);
        long status = body();
        return PdfDocumentAllocationRefusals(document) != refusals ? PDF_ERR_OUT_OF_MEMORY : status;
    });
}

// body(file) on the file of a live handle; `deadStatus` for a null or dead
// one (the entries differ: -1 or -500).
template <typename Fn>
long PdfGuardedOnFile(PDF_Document_S* document, long deadStatus, Fn&& body) noexcept {
    return PdfGuardedOn(document, [&]() -> long {
        PDF_File_S* file = PdfDocumentAlive(document) ? PdfDocumentFile(document) : nullptr;
        return file ? body(file) : deadStatus;
    });
}
