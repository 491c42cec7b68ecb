// Writing a PDF document to a file without ever leaving a partial one: the
// library's positional writes are gathered into a temporary file beside the
// target (temporary_output.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/pdf.h"
#include "temporary_output.h"

namespace paperon::tools {

// Positional writes into a file descriptor, gathered while they follow one
// another: the library hands over a file token by token. A failed write makes
// the next call short, which fails the export.
class PdfFileSink {
  public:
    static size_t write(const void* bytes, uint64_t offset, size_t count, void* user);
    bool flush();
    int fd = -1;

  private:
    static constexpr size_t kFlushAt = 1 << 20;
    std::vector<unsigned char> buffer_;
    uint64_t start_ = 0;
    bool failed_ = false;
};

// Exports `document` as `out` through a temporary file. The library status,
// with PDF_ERR_SHORT_WRITE when the file could not be written; a failure to
// create or rename the file is reported and answers kExitFailure through
// `exitCode`, which is kExitOk otherwise.
long ExportPdfAtomically(PDF_Document_S* document, const std::string& out, int* exitCode);

}  // namespace paperon::tools
