// The fuzzer's bytes as the read callbacks of the codecs see a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace paperon::fuzz {

struct Input {
    const uint8_t* data;
    size_t size;
};

// Copies what the input holds at [offset, offset + length).
inline size_t readAt(const Input& in, unsigned char* buffer, uint64_t offset, size_t length) {
    if (offset >= in.size) return 0;
    size_t n = std::min<size_t>(length, in.size - static_cast<size_t>(offset));
    std::memcpy(buffer, in.data + offset, n);
    return n;
}

}  // namespace paperon::fuzz
