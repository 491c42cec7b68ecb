// The fuzzer's bytes as the read callbacks of the codecs see a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The JBIG2 codec's allocation and read callbacks over the C heap and an Input.
inline void* allocate(unsigned long size, void*) { return std::malloc(size); }
inline long release(void* block, void*) {
    std::free(block);
    return 0;
}
inline unsigned long readInput(unsigned char* buffer, unsigned long offset, unsigned long size,
                               void* param) {
    return readAt(*static_cast<Input*>(param), buffer, offset, size);
}

}  // namespace paperon::fuzz
