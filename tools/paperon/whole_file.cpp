/*
 * Reads a file to its end in 64 KiB blocks into the caller's vector; success is an empty string,
 * failure a text naming the path.
 */
#include "whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace paperon::tools {

std::string ReadWholeFile(const std::string& path, std::vector<unsigned char>* data) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
    struct stat st {};
    std::string error;
    if (fstat(fd, &st) != 0)
        error = "cannot open " + path + ": " + std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        error = path + " is a folder, not a file";
    else
        data->reserve(static_cast<size_t>(std::max<off_t>(st.st_size, 0)));
    unsigned char chunk[1 << 16];
    // The size from fstat only sets the reservation; reading goes on until read returns 0, so a
    // file that grew or reports size 0 is still read whole.
    while (error.empty()) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = "cannot read " + path + ": " + std::strerror(errno);
        if (n <= 0) break;
        data->insert(data->end(), chunk, chunk + n);
    }
    ::close(fd);
    return error;
}

}  // namespace paperon::tools
