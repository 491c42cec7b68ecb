#include "shared/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace Kelvane::Mobile::UI {

namespace {

// Closes the descriptor when the scope ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// REQUIRES: errno still holds the failure (read before anything else runs).
ReplaceFailure failed(ReplaceFailure::Stage stage, std::string const& what) {
    int number = errno;
    return ReplaceFailure{stage, number, what};
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies in to out; errno tells what failed.
bool copyBytes(int in, int out) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!writeAll(out, buffer.data(), static_cast<size_t>(got))) return false;
    }
}

std::string folderOf(std::string const& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(std::string const& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool isSameFile(std::string const& a, std::string const& b) {
    struct stat first {
    }, second{};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace {

// The complete copy of source in a fresh temporary file beside target, moved
// to target by `move` (which returns 0 or sets errno).
template <class Move>
ReplaceFailure copyBesideAndMove(std::string const& source, std::string const& target, Move move) {
    const std::string copying = "copy " + source + " to " + target;
    Descriptor in;
    in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0) return failed(ReplaceFailure::Copying, copying);
    if (!S_ISREG(info.st_mode)) {
        errno = EISDIR;
        return failed(ReplaceFailure::Copying, copying);
    }
    // mkstemp makes the name exclusively, so no other file is ever written through it.
    std::string temporary = folderOf(target) + "/." + nameOf(target) + ".XXXXXX";
    Descriptor out;
    out.fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out.fd < 0) return failed(ReplaceFailure::Copying, copying);
    bool copied = copyBytes(in.fd, out.fd) && ::fchmod(out.fd, info.st_mode & 07777) == 0 &&
                  ::fsync(out.fd) == 0;
    if (copied) {
        int fd = out.fd;
        out.fd = -1;
        copied = ::close(fd) == 0;
    }
    if (!copied) {
        ReplaceFailure failure = failed(ReplaceFailure::Copying, copying);
        ::unlink(temporary.c_str());
        return failure;
    }
    const std::string replacing = "replace " + target;
    if (move(temporary, target) != 0) {
        ReplaceFailure failure = failed(ReplaceFailure::Replacing, replacing);
        ::unlink(temporary.c_str());
        return failure;
    }
    // The rename is durable only once the folder is flushed; a failure here
    // leaves a complete file, so it is not reported.
    Descriptor folder;
    folder.fd = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd >= 0) ::fsync(folder.fd);
    return {};
}

}  // namespace

ReplaceFailure replaceFileWithCopy(std::string const& source, std::string const& target) {
    return copyBesideAndMove(source, target, [](std::string const& from, std::string const& to) {
        return ::rename(from.c_str(), to.c_str());
    });
}

ReplaceFailure copyFileWithoutReplacing(std::string const& source, std::string const& target) {
    return copyBesideAndMove(source, target, [](std::string const& from, std::string const& to) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS) return -1;
        // A file system without the no-replace rename: a hard link is refused
        // just as surely by an existing target.
        if (::link(from.c_str(), to.c_str()) != 0) return -1;
        ::unlink(from.c_str());
        return 0;
    });
}

std::string describe(paperon::platform::Error const& error) {
    std::string text = "Error Domain=" + error.domain + " Code=" + std::to_string(error.code);
    if (!error.description.empty()) text += " \"" + error.description + "\"";
    return text;
}

}  // namespace Kelvane::Mobile::UI
