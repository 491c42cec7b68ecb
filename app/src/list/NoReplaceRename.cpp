#include "list/NoReplaceRename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Kelvane::Mobile::App::detail {
namespace {

// For file systems without RENAME_NOREPLACE. A file is linked under the new
// name (link never replaces) and then unlinked under the old one. A folder
// cannot be linked: the target is claimed by creating it exclusively, and a
// folder may be renamed over an empty folder.
int renameByClaim(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        if (::unlink(from.c_str()) != 0) {
            int error = errno;
            ::unlink(to.c_str());
            return error;
        }
        return 0;
    }
    if (::mkdir(to.c_str(), 0700) != 0) return errno;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        int error = errno;
        ::rmdir(to.c_str());
        return error;
    }
    return 0;
}

}  // namespace

int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) return renameByClaim(from, to);
    return error;
}

}  // namespace Kelvane::Mobile::App::detail
