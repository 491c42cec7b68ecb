// The checks every command's options pass before the command runs: an option given twice, or
// two that contradict each other, is a usage error instead of the last one winning.
#pragma once

#include <string>

#include "commands.h"

namespace paperon::tools {

// kExitOk, or the usage error (printed) for the first option of args given twice or against
// another; `command` is the command's name as the table holds it.
int CheckOptionsOnce(const std::string& command, const Arguments& args);

// kExitOk, or the usage error (printed) when the last of args is an option that `usage` shows
// with a value ("[--mode 0-3]"), so that the reason is the missing value, not the option.
int CheckOptionValueGiven(const std::string& command, const std::string& usage,
                          const Arguments& args);

}  // namespace paperon::tools
