// What `paperon --help` and `paperon COMMAND [SUB-COMMAND] --help` print for
// the commands whose help is not their own: the usage, a description and one
// line per option with its range and default, every line within 80 columns.
#pragma once

#include <ostream>
#include <string>

namespace paperon::tools {

// One line for the command list of `paperon --help`; null for none.
const char* CommandBrief(const std::string& name);

// Prints the help of `name` ("info", "jbig2 encode"...): false when it has
// none here.
bool PrintCommandHelp(const std::string& name, std::ostream& out);

// `text` wrapped at spaces to lines of at most 80 columns; lines after the
// first start with `indent` spaces.
std::string WrapText(const std::string& text, size_t indent);

}  // namespace paperon::tools
