// What the document commands say about a stored PDF that cannot be opened
// for editing: made by another program, encrypted in a way the library does
// not read, damaged, or no PDF at all. The list shows such a PDF with the
// pages its file holds where it can be read, and the reason; `open` says the
// same reason when its load fails.
#pragma once

#include <string>

namespace paperon::tools {

struct StoredPdf {
    int pages = 0;        // the pages the file holds; 0 when it cannot be read
    std::string problem;  // why it cannot be opened for editing; "" when it can
};

// Reads the PDF at path as `open` would load it, without decoding a page.
StoredPdf readStoredPdf(std::string const& path);

// Why loading the PDF at path failed, in the host's words: "<path> is a
// folder, not a PDF file" for a folder; "<path> cannot be read as a PDF: "
// and the library's reason, its status name after, for a file the engine
// refused; any other reason comes back unchanged.
std::string loadFailureText(std::string const& path, std::string const& reason);

}  // namespace paperon::tools
