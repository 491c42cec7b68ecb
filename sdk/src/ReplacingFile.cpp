#include "sdk/detail/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/Exception.h"

namespace Kelvane::Mobile::detail {

namespace {

// A name no other writer in this or another process picks: pid and a counter,
// created exclusively.
int createTemporary(std::string const& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool syncPath(std::string const& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// The system's reason for the last failed call, or what failed when the call
// left none.
std::string reasonOf(int error, const char* otherwise) {
    return error != 0 ? std::strerror(error) : otherwise;
}

}  // namespace

ReplacingFile::ReplacingFile(std::string const& target) : target_(target) {
    int fd = createTemporary(target, temporary_);
    if (fd < 0)
        throw Exception("Failed to open output file " + target + ": " +
                        reasonOf(errno, "no free temporary name"));
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    ::close(fd);
    errno = 0;
    stream_.open(temporary_, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream_) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        throw Exception("Failed to open output file " + target + ": " +
                        reasonOf(error, "the stream could not be opened"));
    }
}

ReplacingFile::~ReplacingFile() {
    if (committed_) return;
    stream_.close();
    ::unlink(temporary_.c_str());
}

std::string ReplacingFile::writeFailure(int error) const {
    return "Failed to write output file " + target_ + ": " +
           reasonOf(error, "the data could not be written");
}

void ReplacingFile::commit() {
    // A full disk shows at the last flush at the latest.
    errno = 0;
    stream_.close();
    if (stream_.fail()) throw Exception(writeFailure(errno));
    if (!syncPath(temporary_, O_RDONLY) || std::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw Exception(writeFailure(errno));
    committed_ = true;
    std::filesystem::path folder = std::filesystem::path(target_).parent_path();
    // The rename is durable only once the folder is; the file itself is
    // complete either way, so a folder that cannot be synced is not a failure.
    syncPath(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY);
}

}  // namespace Kelvane::Mobile::detail
