// Checks on names that are joined into folder paths.
#pragma once

#include <string>

namespace Kelvane::Mobile::detail {

// True for a name that stays inside the folder it is joined to: not empty,
// not "." or "..", and free of "/" and NUL.
inline bool isSinglePathComponent(std::string const& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace Kelvane::Mobile::detail
