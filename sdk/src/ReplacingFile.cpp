#include "sdk/detail/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

}  // namespace

ReplacingFile::ReplacingFile(std::string const& target) : target_(target) {
    int fd = createTemporary(target, temporary_);
    if (fd < 0) throw Exception("Failed to open output file");
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    ::close(fd);
    stream_.open(temporary_, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream_) {
        ::unlink(temporary_.c_str());
        throw Exception("Failed to open output file");
    }
}

ReplacingFile::~ReplacingFile() {
    if (committed_) return;
    stream_.close();
    ::unlink(temporary_.c_str());
}

void ReplacingFile::commit() {
    stream_.close();
    if (stream_.fail() || !syncPath(temporary_, O_RDONLY) ||
        std::rename(temporary_.c_str(), target_.c_str()) != 0)
        throw Exception("Failed to write output file");
    committed_ = true;
    std::filesystem::path folder = std::filesystem::path(target_).parent_path();
    // The rename is durable only once the folder is; the file itself is
    // complete either way, so a folder that cannot be synced is not a failure.
    syncPath(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY);
}

}  // namespace Kelvane::Mobile::detail
