// The application's folders on Linux.
//
// With $PAPERON_HOME set: Library = $PAPERON_HOME/Library, Caches =
// $PAPERON_HOME/Caches, Documents = $PAPERON_HOME/Documents, tmp =
// $PAPERON_HOME/tmp. Otherwise Library = $XDG_DATA_HOME/paperon (default
// ~/.local/share/paperon), Documents = Library/Documents, Caches =
// $XDG_CACHE_HOME/paperon (default ~/.cache/paperon) and tmp =
// $TMPDIR/paperon-<uid> (default /tmp). Application Support is always
// "Application Support" under Library.
//
// Only the temporary folder is created by these functions; the others are
// paths, created by whoever writes there.
#pragma once

#include <string>

namespace paperon::platform {

// "" when $PAPERON_HOME is unset, or names a folder or nothing yet (it is
// made when something is written there); else why the app's folders cannot
// lie in it: "PAPERON_HOME <path> is not a folder".
std::string homeProblem();

std::string libraryFolder();
std::string cachesFolder();
std::string documentsFolder();
std::string applicationSupportFolder();
// Read-only resources shipped with the program: $PAPERON_BUNDLE_DIR when set,
// otherwise share/paperon beside the folder of the running executable
// (<prefix>/bin/paperon -> <prefix>/share/paperon).
std::string bundleFolder();

// The private temporary folder, created with mode 0700 when missing. An
// existing folder is used only when it is a real folder (not a link) owned by
// this user; its mode is then narrowed to 0700. Returns false, with the reason
// in *error (homeProblem() first), when no such folder can be had.
bool privateTemporaryFolder(std::string& path, std::string* error);

}  // namespace paperon::platform
