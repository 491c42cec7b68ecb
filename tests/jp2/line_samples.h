// The samples of a line as the decoder's line callback hands them: one, two
// or four bytes a sample (the last in the machine's own order), signed or not.
#pragma once

#include <cstdint>
#include <cstring>

namespace jp2test {

inline int64_t lineSample(const unsigned char* s, unsigned bytes, bool isSigned) {
    if (bytes == 1) return isSigned ? static_cast<int8_t>(s[0]) : s[0];
    if (bytes == 2) {
        const auto u = static_cast<uint16_t>(s[0] | (s[1] << 8));
        return isSigned ? static_cast<int16_t>(u) : u;
    }
    uint32_t u;
    std::memcpy(&u, s, 4);
    return isSigned ? static_cast<int32_t>(u) : u;
}

}  // namespace jp2test
