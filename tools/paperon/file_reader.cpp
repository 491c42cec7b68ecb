#include "file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace paperon::tools {

namespace {

// A few pages: a parser reading a dictionary token by token is served from
// memory, while the window stays small beside the document's own records.
constexpr size_t kWindow = 64 * 1024;

// Every byte asked for, or as many as there are; 0 on an error.
size_t ReadAt(int fd, unsigned char* buffer, uint64_t offset, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace

FileReader::~FileReader() {
    if (fd_ >= 0) close(fd_);
}

bool FileReader::open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat info {};
    if (fstat(fd_, &info) != 0) return false;
    size_ = static_cast<uint64_t>(info.st_size);
    return true;
}

bool FileReader::fill(uint64_t offset) {
    window_.resize(kWindow);
    windowOffset_ = offset;
    windowLength_ = ReadAt(fd_, window_.data(), offset, kWindow);
    return windowLength_ > 0;
}

size_t FileReader::read(void* buffer, uint64_t offset, size_t count) {
    if (fd_ < 0 || count == 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    // Large reads (stream data copied through) go straight to the file.
    if (count >= kWindow) return ReadAt(fd_, out, offset, count);
    size_t done = 0;
    while (done < count) {
        uint64_t at = offset + done;
        if (at < windowOffset_ || at >= windowOffset_ + windowLength_) {
            if (!fill(at)) break;
        }
        size_t from = static_cast<size_t>(at - windowOffset_);
        size_t n = std::min(count - done, windowLength_ - from);
        std::memcpy(out + done, window_.data() + from, n);
        done += n;
        if (windowLength_ < kWindow && from + n == windowLength_) break;  // the end of the file
    }
    return done;
}

}  // namespace paperon::tools
