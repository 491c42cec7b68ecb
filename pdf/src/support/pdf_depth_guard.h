// Bounds the recursion of value reading and of every walk over values and
// references: nesting and reference chains come from files.
#pragma once

#include <cstddef>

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
