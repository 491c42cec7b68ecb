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

// What is wrong with the document when an entry fails with `status` and said
// nothing itself; null for a status that is no fault of the file's structure.
const char* PdfDocumentFailureText(long status);

// body() for an entry on a document handle; an exception other than
// std::bad_alloc is told to the handle's message callback, as its -500 has no
// other cause to show, and so is a failure for the document's structure that
// said nothing of its own.
template <typename Fn>
long PdfGuardedOn(PDF_Document_S* document, Fn&& body) noexcept {
    try {
        const uint64_t refusals = PdfDocumentAllocationRefusals(document);
        const uint64_t errors = PdfDocumentErrors(document);
        long status = body();
        if (PdfDocumentAllocationRefusals(document) != refusals) return PDF_ERR_OUT_OF_MEMORY;
        if (status != PDF_OK && PdfDocumentErrors(document) == errors) {
            if (const char* text = PdfDocumentFailureText(status))
                PdfDocumentSayError(document, status, "%s", text);
        }
        return status;
    } catch (const std::bad_alloc&) {
        return PDF_ERR_OUT_OF_MEMORY;
    } catch (...) {
        try {
            PdfDocumentSayError(document, PDF_ERR_ARGUMENT,
                                "An unexpected internal failure stopped the request.");
        } catch (...) {
        }
        return PDF_ERR_ARGUMENT;
    }
}

// What is wrong with page `index` (from 0) when a page entry fails with `status`
// and said nothing itself; null for a status that is no fault of the page's data.
const char* PdfPageFailureText(long status);

// body() for an entry on page `index` of a document handle: a failure for the
// page's data that sent no message of its own gets one naming the page.
// `answer` is a status the entry gives as an answer, not a failure.
template <typename Fn>
long PdfGuardedOnPage(PDF_Document_S* document, uint64_t index, Fn&& body,
                      long answer = PDF_OK) noexcept {
    const uint64_t errors = PdfDocumentErrors(document);
    const long status = PdfGuardedOn(document, body);
    if (status != PDF_OK && status != answer && PdfDocumentErrors(document) == errors) {
        if (const char* text = PdfPageFailureText(status)) {
            try {
                PdfDocumentSayError(document, status, "Page %llu: %s.",
                                    static_cast<unsigned long long>(index) + 1, text);
            } catch (...) {
            }
        }
    }
    return status;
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
