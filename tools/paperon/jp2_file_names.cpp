/*
 * Settles the form an output file takes by looking its extension up in a fixed table and holding
 * the result against a form chosen beforehand.
 */
#include "jp2_file_names.h"

#include "output_format.h"

namespace paperon::tools {

std::string ChooseJp2Wrapper(const std::string& target, const std::string& command, long* wrapper) {
    const std::initializer_list<ExtensionFormat> kNames = {{".jp2", 1}, {".jpx", 2}, {".jpf", 2},
                                                           {".j2k", 0}, {".j2c", 0}, {".jpc", 0}};
    const int named = FormatOfExtension(target, kNames);
    if (named < 0) return UnwritableExtension(target, command, kNames);
    // Only zero against nonzero is compared below: a preset 1 with a .jpx name passes and stays 1.
    if (*wrapper < 0) {
        *wrapper = named;
    } else if ((*wrapper == 0) != (named == 0)) {
        return "cannot write " + target + " as " +
               (*wrapper == 0 ? "a bare codestream (--format j2c): name it .j2k, .j2c or .jpc"
                              : "a boxed file (--format jp2 or jpx): name it .jp2, .jpx or .jpf");
    }
    return "";
}

}  // namespace paperon::tools
