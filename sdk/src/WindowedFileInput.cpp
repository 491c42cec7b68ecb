#include "WindowedFileInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace Kelvane::Mobile::detail {

namespace {

// Reads up to count bytes at offset, retrying interrupted reads; -1 on error.
ssize_t readAt(int fd, char* target, size_t count, off_t offset) {
    for (;;) {
        ssize_t got = ::pread(fd, target, count, offset);
        if (got >= 0 || errno != EINTR) return got;
    }
}

int openForReading(std::string const& path, int& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return fd;
}

}  // namespace

WindowedFileBuffer::WindowedFileBuffer(int fd) : fd_(fd), window_(kWindowBytes) { restartAt(0); }

WindowedFileBuffer::~WindowedFileBuffer() {
    if (fd_ >= 0) ::close(fd_);
}

void WindowedFileBuffer::restartAt(off_t at) {
    windowStart_ = at;
    setg(window_.data(), window_.data(), window_.data());
}

bool WindowedFileBuffer::fill(off_t at) {
    restartAt(at);
    if (fd_ < 0) return false;
    ssize_t got = readAt(fd_, window_.data(), window_.size(), at);
    if (got <= 0) return false;
    setg(window_.data(), window_.data(), window_.data() + got);
    return true;
}

WindowedFileBuffer::int_type WindowedFileBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!fill(position())) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

std::streamsize WindowedFileBuffer::xsgetn(char* target, std::streamsize count) {
    std::streamsize done = 0;
    while (done < count) {
        if (gptr() == egptr()) {
            const off_t at = position();
            const auto rest = static_cast<size_t>(count - done);
            if (rest >= window_.size()) {
                // A large piece goes straight to the caller, not through the window.
                ssize_t got = fd_ >= 0 ? readAt(fd_, target + done, rest, at) : -1;
                if (got <= 0) break;
                done += got;
                restartAt(at + got);
                continue;
            }
            if (!fill(at)) break;
        }
        const auto take = std::min<std::streamsize>(egptr() - gptr(), count - done);
        std::memcpy(target + done, gptr(), static_cast<size_t>(take));
        gbump(static_cast<int>(take));
        done += take;
    }
    return done;
}

WindowedFileBuffer::pos_type WindowedFileBuffer::seekoff(off_type offset,
                                                         std::ios_base::seekdir from,
                                                         std::ios_base::openmode which) {
    off_type base = 0;
    if (from == std::ios_base::cur) {
        base = position();
    } else if (from == std::ios_base::end) {
        struct stat facts {};
        if (fd_ < 0 || ::fstat(fd_, &facts) != 0) return pos_type(off_type(-1));
        base = facts.st_size;
    }
    if ((offset > 0 && base > std::numeric_limits<off_type>::max() - offset) || base + offset < 0)
        return pos_type(off_type(-1));
    return seekpos(pos_type(base + offset), which);
}

WindowedFileBuffer::pos_type WindowedFileBuffer::seekpos(pos_type position,
                                                         std::ios_base::openmode which) {
    const auto at = static_cast<off_type>(position);
    if (!(which & std::ios_base::in) || at < 0 ||
        at > static_cast<off_type>(std::numeric_limits<off_t>::max()))
        return pos_type(off_type(-1));
    const off_type held = egptr() - eback();
    if (at >= windowStart_ && at <= windowStart_ + held)
        setg(eback(), eback() + (at - windowStart_), egptr());
    else
        restartAt(static_cast<off_t>(at));
    return position;
}

WindowedFileInput::WindowedFileInput(std::string const& path)
    : std::istream(nullptr), buffer_(openForReading(path, openError_)) {
    // The base is built before the buffer; it takes the buffer only now.
    rdbuf(&buffer_);
}

}  // namespace Kelvane::Mobile::detail
