/*
 * Asks stat for the device and inode of both paths and refuses when the two agree, since only the
 * pair together identifies a file; a path stat cannot read passes.
 */
#include "same_file.h"

#include <sys/stat.h>

#include <iostream>

#include "commands.h"
#include "printable_text.h"

namespace paperon::tools {

int RefuseOutputOverInput(const std::string& input, const std::string& output) {
    struct stat in {};
    struct stat out {};
    if (stat(input.c_str(), &in) != 0 || stat(output.c_str(), &out) != 0) return kExitOk;
    if (in.st_dev != out.st_dev || in.st_ino != out.st_ino) return kExitOk;
    std::cerr << "paperon: refusing to write " << Printable(output) << " over its input "
              << Printable(input) << "\n";
    return kExitUsage;
}

}  // namespace paperon::tools
