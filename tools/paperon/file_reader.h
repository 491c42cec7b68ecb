// A file read where it is asked for: positioned reads through a few small
// windows, so that a reader that asks for a few bytes at a time, here and
// there in the file, makes few system calls, and the file is never held whole
// in memory.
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
    struct Window {
        std::vector<unsigned char> bytes;
        uint64_t offset = 0;
        size_t length = 0;
        uint64_t used = 0;  // when it last served a read
    };
    // The window holding `offset`, read into the one used longest ago when
    // none does; null at the end of the file or on a read error.
    Window* windowAt(uint64_t offset);

    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<Window> windows_;
    uint64_t clock_ = 0;
};

}  // namespace paperon::tools
