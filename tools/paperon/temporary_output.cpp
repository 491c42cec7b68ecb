#include "temporary_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "commands.h"

namespace paperon::tools {

TemporaryOutput::~TemporaryOutput() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
}

int TemporaryOutput::create(const std::string& target) {
    std::filesystem::path out(target);
    std::string pattern = (out.parent_path() / ("." + out.filename().string())).string();
    pattern += ".tmp-XXXXXX";
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0)
        return fail("cannot create a temporary file beside " + target + ": " +
                    std::strerror(errno));
    path_ = pattern;
    target_ = target;
    // mkstemp makes it private; the result gets the modes a new file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    return kExitOk;
}

int TemporaryOutput::commit() {
    int fd = fd_;
    fd_ = -1;
    if (fsync(fd) != 0 || close(fd) != 0)
        return fail("cannot write " + target_ + ": " + std::strerror(errno));
    if (rename(path_.c_str(), target_.c_str()) != 0)
        return fail("cannot rename the temporary file to " + target_ + ": " + std::strerror(errno));
    path_.clear();
    std::filesystem::path folder = std::filesystem::path(target_).parent_path();
    if (folder.empty()) folder = ".";
    if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return kExitOk;
}

int WriteFileAtomically(const std::string& target, const std::vector<unsigned char>& bytes) {
    TemporaryOutput output;
    if (int code = output.create(target)) return code;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(output.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write " + target + ": " + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    return output.commit();
}

}  // namespace paperon::tools
