// RC4 stream cipher, as the standard security handler of PDF requires it for
// reading and writing its files. Weak; never a confidentiality claim.
#pragma once

#include <cstddef>

// Key schedule over `keyLength` key bytes (1 to 256), then the keystream XORed
// over `length` bytes of `buffer` in place. Applying it twice restores the bytes.
void rc4(const unsigned char* key, size_t keyLength, unsigned char* buffer, size_t length);
