// Packs a text of '0' and '1' (other characters ignored) into bytes, the
// first bit highest, zero-padded to a whole byte.
#pragma once

#include <string>
#include <vector>

namespace jbig2test {

inline std::vector<unsigned char> bitsToBytes(const std::string& bits) {
    std::vector<unsigned char> out;
    int used = 8;
    for (char c : bits) {
        if (c != '0' && c != '1') continue;
        if (used == 8) out.push_back(0), used = 0;
        if (c == '1') out.back() = static_cast<unsigned char>(out.back() | (0x80 >> used));
        ++used;
    }
    return out;
}

}  // namespace jbig2test
