// Read and write callbacks over memory for the libraries' positional I/O.
// The JPEG 2000, JBIG2 and MRC read callbacks take (buffer, offset, length,
// param); the PDF library's adds an element size and flags. Both forms are
// overloads of `read`, picked by the callback type they are passed as.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace paperon::test {

// Serves `bytes`; may serve at most `limit` bytes from the start (a cut file)
// and at most `chunk` bytes per call (a short read).
struct ByteSource {
    std::vector<unsigned char> bytes;
    size_t limit = SIZE_MAX;
    size_t chunk = SIZE_MAX;
    size_t calls = 0;
    // With `logReads`, every request (offset and length asked for), in order.
    struct Read {
        uint64_t offset;
        size_t length;
    };
    bool logReads = false;
    std::vector<Read> reads;

    ByteSource() = default;
    ByteSource(std::vector<unsigned char> data) : bytes(std::move(data)) {}
    ByteSource(std::initializer_list<unsigned char> data) : bytes(data) {}
    explicit ByteSource(const std::string& data)
        : bytes(reinterpret_cast<const unsigned char*>(data.data()),
                reinterpret_cast<const unsigned char*>(data.data()) + data.size()) {}

    size_t copy(void* buffer, uint64_t offset, size_t length) {
        ++calls;
        if (logReads) reads.push_back({offset, length});
        size_t end = std::min(bytes.size(), limit);
        if (offset >= end) return 0;
        size_t n = std::min({length, chunk, static_cast<size_t>(end - offset)});
        std::memcpy(buffer, bytes.data() + offset, n);
        return n;
    }
    static size_t read(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
        return static_cast<ByteSource*>(param)->copy(buffer, offset, length);
    }
    static size_t read(void* buffer, size_t elementSize, uint64_t offset, size_t count,
                       unsigned long /*flags*/, void* param) {
        if (elementSize == 0) return 0;
        return static_cast<ByteSource*>(param)->copy(buffer, offset, elementSize * count) /
               elementSize;
    }
};

// Collects positional writes; accepts at most `limit` bytes in all (a full disk).
struct ByteSink {
    std::vector<unsigned char> bytes;
    size_t limit = SIZE_MAX;
    size_t accepted = 0;

    size_t store(const void* buffer, uint64_t offset, size_t length) {
        size_t n = std::min(length, limit - accepted);
        accepted += n;
        if (bytes.size() < offset + n) bytes.resize(static_cast<size_t>(offset) + n);
        if (n) std::memcpy(bytes.data() + offset, buffer, n);
        return n;
    }
    std::string text() const {
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

}  // namespace paperon::test
