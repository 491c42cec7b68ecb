// Putting a saved file at a host's path without ever leaving the host with
// neither file: the copy is written complete beside the target and renamed
// over it, so the old target stays until the new one is whole.
#pragma once

#include <string>

#include "platform/Error.h"

namespace Kelvane::Mobile::UI {

// True when both paths name one existing file (same device and inode).
bool isSameFile(std::string const& a, std::string const& b);

struct ReplaceFailure {
    // Copying: reading the source or writing the temporary copy failed.
    // Replacing: the complete copy could not take the target's place.
    enum Stage { None, Copying, Replacing } stage = None;
    int number = 0;    // errno
    std::string what;  // the operation and its paths
};

// Copies source (its permission bits too) to a fresh temporary file in the
// target's folder, flushes it and renames it over target. On failure the
// temporary file is removed and source and target are as they were.
ReplaceFailure replaceFileWithCopy(std::string const& source, std::string const& target);

// The same copy beside target, moved in only when no file is at target:
// an existing target is never replaced (Replacing with EEXIST).
ReplaceFailure copyFileWithoutReplacing(std::string const& source, std::string const& target);

// The error as the platform prints it in logs.
std::string describe(paperon::platform::Error const& error);

}  // namespace Kelvane::Mobile::UI
