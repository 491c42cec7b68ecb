// Whether an output path names an input file, so that a command never writes
// over what it reads.
#pragma once

#include <string>

namespace paperon::tools {

// kExitOk when `output` is not the file `input` (a missing output never is);
// otherwise reports "refusing to write OUT over its input FILE" and returns
// kExitUsage. Links and other names of one file count as that file.
int RefuseOutputOverInput(const std::string& input, const std::string& output);

}  // namespace paperon::tools
