// Reading the text of a PBM, PGM or PPM file: its header numbers and a plain file's samples.
// Header only, so that programs that must start without the platform library can use it.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>

namespace paperon::platform {

struct PnmCursor {
    const unsigned char* data;
    size_t size;
    size_t at = 2;  // after the magic number

    void skipBlanks() {
        while (at < size) {
            if (data[at] == '#')
                while (at < size && data[at] != '\n') ++at;
            else if (std::isspace(data[at]))
                ++at;
            else
                break;
        }
    }
    // A decimal number of at most max; false when there is none or it is larger.
    bool number(uint64_t max, uint64_t* value) {
        skipBlanks();
        const size_t start = at;
        uint64_t v = 0;
        while (at < size && std::isdigit(data[at]) && v <= max) v = v * 10 + (data[at++] - '0');
        *value = v;
        return at > start && v <= max;
    }
    // A plain PBM's bits may follow one another without blanks.
    bool bit(uint64_t* value) {
        skipBlanks();
        if (at >= size || (data[at] != '0' && data[at] != '1')) return false;
        *value = data[at++] - '0';
        return true;
    }
};

}  // namespace paperon::platform
