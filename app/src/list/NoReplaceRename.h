// Renames that never replace what is at the target.
#pragma once

#include <string>

namespace Kelvane::Mobile::App::detail {

// Moves the file or folder `from` to `to` (same file system) unless something
// exists at `to`. Returns 0 when moved, EEXIST when the target was taken (both
// untouched), or the errno of another failure (both untouched).
int renameNoReplace(const std::string& from, const std::string& to);

}  // namespace Kelvane::Mobile::App::detail
