// The file format a command writes, chosen by its output's extension, so that
// a file never holds another format than its name says.
#pragma once

#include <initializer_list>
#include <string>

namespace paperon::tools {

// One extension a command writes (with its dot, lower case) and the format
// it stands for, in the command's own numbering.
struct ExtensionFormat {
    const char* extension;
    int format;
};

// The format `target`'s extension names among `known` (letter case aside),
// or -1 when it names none of them.
int FormatOfExtension(const std::string& target, std::initializer_list<ExtensionFormat> known);

// "cannot write TARGET: COMMAND writes .a, .b or .c files" for a refused
// extension, as the error line's text.
std::string UnwritableExtension(const std::string& target, const std::string& command,
                                std::initializer_list<ExtensionFormat> known);

}  // namespace paperon::tools
