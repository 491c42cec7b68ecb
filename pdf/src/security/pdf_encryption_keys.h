// Key algorithms of the standard security handler over plain bytes: password
// padding, the owner key and O, the file key, U and the per-object key.
#pragma once

#include <cstddef>
#include <cstdint>

struct PdfKeyInputs {
    const unsigned char* o;   // 32 bytes
    uint32_t p;               // P as a 32-bit value
    const unsigned char* id;  // first ID string
    size_t idLength;
    size_t keyLength;  // n: 5 to 16
    bool revision3;
    bool metadataInClear;  // adds FF FF FF FF after the ID
};

// The first 32 bytes of the password, or all of it followed by the start of
// the standard padding string.
void PdfPadPassword(const unsigned char* password, size_t length, unsigned char padded[32]);
// MD5 of the padded password and, for revision 3, 50 more rounds, each over
// the first keyLength bytes of the digest before (as readers of the format do).
void PdfOwnerKey(const unsigned char* password, size_t length, bool revision3, size_t keyLength,
                 unsigned char digest[16]);
// O from the owner password (the user password when it is empty).
void PdfComputeO(const unsigned char* owner, size_t ownerLength, const unsigned char* user,
                 size_t userLength, bool revision3, size_t keyLength, unsigned char o[32]);
// The file key (first keyLength bytes of `key`).
void PdfFileKey(const unsigned char* user, size_t userLength, const PdfKeyInputs& in,
                unsigned char key[16]);
// U from the file key; for revision 3 only the first 16 bytes count, the rest is 0xFF.
void PdfComputeU(const unsigned char* key, const PdfKeyInputs& in, unsigned char u[32]);
// O deciphered with the owner key: the padded user password it was made from.
void PdfRecoverUser(const unsigned char* owner, size_t ownerLength, const unsigned char* o,
                    bool revision3, size_t keyLength, unsigned char padded[32]);
// The object key: MD5 of the file key, three bytes of the number and two of
// the generation; *objectKeyLength is min(n + 5, 16).
void PdfObjectKey(const unsigned char* key, size_t keyLength, uint64_t number, uint64_t generation,
                  unsigned char objectKey[16], size_t* objectKeyLength);
// Clears secrets in a way the optimiser keeps.
void PdfWipe(void* bytes, size_t length);
