// A file read where it is asked for: positioned reads through one small
// window, so that a reader that asks for a few bytes at a time makes few
// system calls, and the file is never held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace paperon::tools {

class FileReader {
  public:
    FileReader() = default;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    // Opens `path` for reading; false with errno set when it cannot be opened.
    bool open(const std::string& path);
    uint64_t size() const { return size_; }
    // Copies up to `count` bytes from `offset` into `buffer`: the bytes
    // delivered, fewer at the end of the file, 0 past it or on a read error.
    size_t read(void* buffer, uint64_t offset, size_t count);

  private:
    bool fill(uint64_t offset);

    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<unsigned char> window_;
    uint64_t windowOffset_ = 0;
    size_t windowLength_ = 0;
};

}  // namespace paperon::tools
