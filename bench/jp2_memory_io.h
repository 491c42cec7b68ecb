// The JPEG 2000 benchmarks' input and output in memory: a byte vector read
// through the codec's read callback and one grown by its write callback.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace jp2bench {

using Bytes = std::vector<unsigned char>;

struct Output {
    Bytes bytes;
    static long write(const unsigned char* data, uint64_t offset, size_t length, void* param) {
        auto* o = static_cast<Output*>(param);
        if (o->bytes.size() < offset + length) o->bytes.resize(offset + length);
        std::memcpy(o->bytes.data() + offset, data, length);
        return 0;
    }
};

// REQUIRES: param is the const Bytes* being read.
inline size_t readBytes(unsigned char* buffer, uint64_t offset, size_t length, void* param) {
    const auto* data = static_cast<const Bytes*>(param);
    if (offset >= data->size()) return 0;
    const size_t n = std::min<size_t>(length, data->size() - offset);
    std::memcpy(buffer, data->data() + offset, n);
    return n;
}

}  // namespace jp2bench
