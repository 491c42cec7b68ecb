// Text that came from outside (file names, a library's reason) as it is
// printed: a line on a terminal or in a log stays one line, whatever the
// name holds.
#pragma once

#include <string>

namespace paperon::tools {

// `text` with each control character (below 0x20, and 0x7F) written as a C
// escape: \n, \r, \t, else \xHH. Everything else, UTF-8 and backslashes
// among it, is kept as it is.
std::string Printable(const std::string& text);

}  // namespace paperon::tools
