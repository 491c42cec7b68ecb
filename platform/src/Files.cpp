/*
 * Reads a whole file into memory under a size limit, and replaces a file so that readers see
 * either the old or the new content. Both functions return false on failure and fill the optional
 * error text. The write goes through a temporary file in a fixed order: write, set mode, flush,
 * close, rename, then flush the folder.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace paperon::platform {
namespace {

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Reads errno, so it has to run before another system call can change it.
std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class FdCloser {
  public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

  private:
    int fd_;
};

bool writeAll(int fd, const unsigned char* p, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        // An interrupted call has written nothing and is simply repeated, while a zero return
        // counts as failure so the loop cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    // "a.png" gives ".", "/a.png" gives "/" and "/tmp/a.png" gives "/tmp".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool readWholeFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>& bytes,
                   std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return setError(error, errnoText("cannot open file")), false;
    FdCloser closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return setError(error, errnoText("cannot stat file")), false;
    // The check uses the open descriptor, so it describes the very file that is read, and st_size
    // is a byte count to rely on only for a regular file.
    if (!S_ISREG(st.st_mode)) return setError(error, "not a regular file"), false;
    if (static_cast<unsigned long long>(st.st_size) > maxBytes)
        return setError(error, "file is too large"), false;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // The size found by fstat bounds the loop, so bytes appended meanwhile are left out and
    // maxBytes holds.
    while (done < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return setError(error, errnoText("cannot read file")), false;
        if (n == 0) break;  // the file shrank while reading
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return true;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string* error,
                         mode_t mode) {
    if (path.empty()) return setError(error, "empty path"), false;
    // The temporary file lies beside the target because rename replaces a file atomically only
    // within one file system. mkstemp overwrites the six X characters in place, hence the writable
    // buffer.
    std::string temp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return setError(error, errnoText("cannot create temporary file")), false;
    bool ok = writeAll(fd, static_cast<const unsigned char*>(data), size);
    if (!ok) setError(error, errnoText("cannot write file"));
    // mkstemp creates the file readable by its owner alone; fchmod sets the requested mode without
    // applying the umask.
    if (ok && ::fchmod(fd, mode) != 0)
        ok = false, setError(error, errnoText("cannot set file mode"));
    // Without the flush a crash after the rename can leave an empty file in place of both.
    if (ok && ::fsync(fd) != 0) ok = false, setError(error, errnoText("cannot flush file"));
    // The descriptor is closed even after an earlier failure, but a close error is reported only
    // if nothing failed before, so the first message stands.
    if (::close(fd) != 0 && ok) ok = false, setError(error, errnoText("cannot close file"));
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        setError(error, errnoText("cannot rename file into place"));
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself is a change to the folder, which needs its own flush to survive a crash.
    int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);  // best effort: the file is complete either way
        ::close(dir);
    }
    return true;
}

}  // namespace paperon::platform
