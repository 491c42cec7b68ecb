#include "file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace paperon::tools {

namespace {

// Eight windows of four pages: a parser reading a dictionary token by
// token is served from memory, a writer going back and forth between a few
// objects too, while all of it stays small beside the document's own records.
constexpr size_t kWindow = 16 * 1024;
constexpr size_t kWindows = 8;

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

FileReader::Window* FileReader::windowAt(uint64_t offset) {
    if (windows_.empty()) windows_.resize(kWindows);
    Window* oldest = &windows_[0];
    for (Window& w : windows_) {
        if (w.length && offset >= w.offset && offset - w.offset < w.length) {
            w.used = ++clock_;
            return &w;
        }
        if (w.used < oldest->used) oldest = &w;
    }
    oldest->bytes.resize(kWindow);
    oldest->offset = offset - offset % kWindow;
    oldest->length = ReadAt(fd_, oldest->bytes.data(), oldest->offset, kWindow);
    oldest->used = ++clock_;
    if (offset - oldest->offset >= oldest->length) return nullptr;
    return oldest;
}

size_t FileReader::read(void* buffer, uint64_t offset, size_t count) {
    if (fd_ < 0 || count == 0) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    // Large reads (stream data copied through) go straight to the file.
    if (count >= kWindow) return ReadAt(fd_, out, offset, count);
    size_t done = 0;
    while (done < count) {
        Window* w = windowAt(offset + done);
        if (!w) break;
        size_t from = static_cast<size_t>(offset + done - w->offset);
        size_t n = std::min(count - done, w->length - from);
        std::memcpy(out + done, w->bytes.data() + from, n);
        done += n;
    }
    return done;
}

}  // namespace paperon::tools
