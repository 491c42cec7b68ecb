// RC4: key schedule and keystream, the table on the caller's stack.
#include "security/pdf_rc4.h"

#include <utility>

// Permutes the 256 byte values by the repeated key, then swaps two entries for each byte XORed,
// with unsigned char indices that wrap at 256 and so stay inside the table; a null or empty key or
// null buffer changes nothing.
void rc4(const unsigned char* key, size_t keyLength, unsigned char* buffer, size_t length) {
    if (!key || keyLength == 0 || !buffer) return;
    unsigned char table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    unsigned char j = 0;
    for (size_t i = 0; i < 256; ++i) {
        j = static_cast<unsigned char>(j + table[i] + key[i % keyLength]);
        std::swap(table[i], table[j]);
    }
    unsigned char x = 0, y = 0;
    for (size_t n = 0; n < length; ++n) {
        x = static_cast<unsigned char>(x + 1);
        y = static_cast<unsigned char>(y + table[x]);
        std::swap(table[x], table[y]);
        buffer[n] ^= table[static_cast<unsigned char>(table[x] + table[y])];
    }
}
