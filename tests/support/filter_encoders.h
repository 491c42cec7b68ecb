// The PDF filters' encodings, written plainly for tests that make filtered
// streams: Flate through zlib, ASCIIHex, ASCII85 and the PNG Up predictor.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace paperon::test {

inline std::string Deflate(const std::string& in) {
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
             static_cast<uLong>(in.size()));
    out.resize(size);
    return out;
}

// Two lower-case digits a byte, then the end marker.
inline std::string AsciiHex(const std::string& in) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : in) out += {kDigits[c >> 4], kDigits[c & 15]};
    return out + ">";
}

// Groups of five digits, "z" for a zero group, the last group cut to n + 1.
inline std::string Ascii85(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); i += 4) {
        const size_t n = in.size() - i < 4 ? in.size() - i : 4;
        uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k)
            value = value << 8 | (k < n ? static_cast<unsigned char>(in[i + k]) : 0u);
        if (value == 0 && n == 4) {
            out += 'z';
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k, value /= 85) group[k] = static_cast<char>('!' + value % 85);
        out.append(group, n + 1);
    }
    return out + "~>";
}

// PNG Up rows of `columns` bytes, each tagged 2; a short last row stays short.
inline std::string PngUp(const std::string& in, size_t columns) {
    std::string out, above(columns, '\0');
    for (size_t i = 0; i < in.size(); i += columns) {
        out += '\2';
        for (size_t k = 0; k < columns && i + k < in.size(); ++k)
            out += static_cast<char>(in[i + k] - above[k]);
        above = in.substr(i, columns);
    }
    return out;
}

}  // namespace paperon::test
