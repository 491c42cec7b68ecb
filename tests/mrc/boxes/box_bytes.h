// Box files written by hand for the box tests: big-endian headers around
// given contents, nested to any depth.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace mrc_test {

using Bytes = std::vector<unsigned char>;

inline void PutU32(Bytes* out, uint64_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<unsigned char>(value >> shift));
}

inline uint32_t TypeCode(const std::string& type) {
    return static_cast<uint32_t>(static_cast<unsigned char>(type[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(type[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(type[2])) << 8 |
           static_cast<unsigned char>(type[3]);
}

// A box with an 8-byte header giving its true length.
inline Bytes Box(const std::string& type, const Bytes& contents) {
    Bytes out;
    PutU32(&out, contents.size() + 8);
    PutU32(&out, TypeCode(type));
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// A header with any LBox (and XLBox when `extended`), then `contents`.
inline Bytes RawBox(uint32_t lbox, const std::string& type, const Bytes& contents,
                    bool extended = false, uint64_t xlbox = 0) {
    Bytes out;
    PutU32(&out, lbox);
    PutU32(&out, TypeCode(type));
    if (extended) {
        PutU32(&out, xlbox >> 32);
        PutU32(&out, xlbox & 0xFFFFFFFFu);
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes Filled(size_t count, unsigned char value) { return Bytes(count, value); }

}  // namespace mrc_test
