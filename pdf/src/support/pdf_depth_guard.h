// Bounds the recursion of value reading and of every walk over values and
// references: nesting and reference chains come from files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "support/pdf_context.h"
#include "support/pdf_message.h"

// Deep enough for any real document, shallow enough for a small thread stack
// under the sanitizers.
inline constexpr size_t kPdfMaxDepth = 500;

class PdfDepthGuard {
  public:
    PdfDepthGuard() { ++depth(); }
    ~PdfDepthGuard() { --depth(); }
    PdfDepthGuard(const PdfDepthGuard&) = delete;
    PdfDepthGuard& operator=(const PdfDepthGuard&) = delete;

    // False once the walks of this thread are nested beyond the bound.
    bool ok() const {
        if (depth() <= kPdfMaxDepth) return true;
        ++refusals();
        return false;
    }

    // How often ok() answered false on this thread: a result that depended
    // on the depth it was reached at cannot be reused elsewhere.
    static size_t& refusals() {
        thread_local size_t count = 0;
        return count;
    }

  private:
    // Per thread: a handle is used by one thread at a time, walks never cross threads.
    static size_t& depth() {
        thread_local size_t current = 0;
        return current;
    }
};

// -500 for a walk that went deeper than the bound, told through the context's
// sink: "Unable to copy object 12: ..." (`number` 0: "Unable to copy a value: ...").
inline long PdfDepthRefused(PDF_Context_S* context, const char* walk, uint64_t number = 0) {
    if (!context) return PDF_ERR_ARGUMENT;
    char what[40] = "a value";
    if (number != 0)
        std::snprintf(what, sizeof what, "object %llu", static_cast<unsigned long long>(number));
    PDF_Message_Set(context->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                    "Unable to %s %s: its values lead more than %zu levels deep, through nesting "
                    "or references.",
                    walk, what, kPdfMaxDepth);
    return PDF_ERR_ARGUMENT;
}
