// Key algorithms of the standard security handler (RC4, revisions 2 and 3).
#include "security/pdf_encryption_keys.h"

#include <string.h>  // explicit_bzero

#include <cstring>

#include "security/pdf_md5.h"
#include "security/pdf_rc4.h"

namespace {

// Used twice: its start fills up passwords shorter than 32 bytes, and PdfComputeU enciphers or
// hashes the whole of it as a known text.
constexpr unsigned char kPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Revision 3 runs RC4 20 times, the key bytes XORed with the pass number.
void Rc4Passes(const unsigned char* key, size_t keyLength, unsigned char* buffer, size_t length,
               bool revision3, bool reverse) {
    // Revision 2 makes only pass 0, where the XOR changes nothing, so the key is used as it is.
    // Reverse runs passes 19 down to 0 to undo 0 up to 19.
    int passes = revision3 ? 20 : 1;
    unsigned char varied[16];
    for (int k = 0; k < passes; ++k) {
        int pass = reverse ? passes - 1 - k : k;
        // A key byte 0x41 becomes 0x41, 0x40, 0x43 in passes 0, 1, 2. keyLength must not exceed
        // the 16 bytes of varied.
        for (size_t i = 0; i < keyLength; ++i)
            varied[i] = static_cast<unsigned char>(key[i] ^ pass);
        rc4(varied, keyLength, buffer, length);
    }
    PdfWipe(varied, sizeof varied);
}

}  // namespace

void PdfWipe(void* bytes, size_t length) { explicit_bzero(bytes, length); }

// A 5-byte password gets the first 27 padding bytes; one of 32 bytes or more gets none and loses
// what follows its 32nd byte. An empty password becomes the whole padding string, and its pointer
// may then be null.
void PdfPadPassword(const unsigned char* password, size_t length, unsigned char padded[32]) {
    size_t used = length < 32 ? length : 32;
    if (used) std::memcpy(padded, password, used);
    std::memcpy(padded + used, kPadding, 32 - used);
}

void PdfOwnerKey(const unsigned char* password, size_t length, bool revision3, size_t keyLength,
                 unsigned char digest[16]) {
    unsigned char padded[32];
    PdfPadPassword(password, length, padded);
    md5_buffer(padded, 32, digest);
    // Each round reads keyLength bytes but writes all 16 back into the same array: with a 5-byte
    // key, bytes 5 to 15 do not feed the next round.
    for (int i = 0; revision3 && i < 50; ++i) md5_buffer(digest, keyLength, digest);
    PdfWipe(padded, sizeof padded);
}

void PdfComputeO(const unsigned char* owner, size_t ownerLength, const unsigned char* user,
                 size_t userLength, bool revision3, size_t keyLength, unsigned char o[32]) {
    unsigned char ownerKey[16];
    if (ownerLength)
        PdfOwnerKey(owner, ownerLength, revision3, keyLength, ownerKey);
    else
        PdfOwnerKey(user, userLength, revision3, keyLength, ownerKey);
    PdfPadPassword(user, userLength, o);
    Rc4Passes(ownerKey, keyLength, o, 32, revision3, false);
    PdfWipe(ownerKey, sizeof ownerKey);
}

void PdfFileKey(const unsigned char* user, size_t userLength, const PdfKeyInputs& in,
                unsigned char key[16]) {
    unsigned char padded[32];
    PdfPadPassword(user, userLength, padded);
    // P is hashed low byte first whatever the machine's byte order: 0xFFFFFFFC gives FC FF FF FF.
    unsigned char p[4] = {static_cast<unsigned char>(in.p), static_cast<unsigned char>(in.p >> 8),
                          static_cast<unsigned char>(in.p >> 16),
                          static_cast<unsigned char>(in.p >> 24)};
    md5_ctx context;
    md5_init_ctx(&context);
    // The order of the inputs is part of the algorithm. O is one of them, so it must be final
    // before the file key is made; U comes after, from the key.
    md5_process_bytes(padded, 32, &context);
    md5_process_bytes(in.o, 32, &context);
    md5_process_bytes(p, 4, &context);
    md5_process_bytes(in.id, in.idLength, &context);
    if (in.metadataInClear) {
        const unsigned char clear[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        md5_process_bytes(clear, 4, &context);
    }
    md5_finish_ctx(&context, key);
    for (int i = 0; in.revision3 && i < 50; ++i) md5_buffer(key, in.keyLength, key);
    PdfWipe(padded, sizeof padded);
    PdfWipe(&context, sizeof context);
}

void PdfComputeU(const unsigned char* key, const PdfKeyInputs& in, unsigned char u[32]) {
    if (!in.revision3) {
        std::memcpy(u, kPadding, 32);
        rc4(key, in.keyLength, u, 32);
        return;
    }
    md5_ctx context;
    md5_init_ctx(&context);
    md5_process_bytes(kPadding, 32, &context);
    md5_process_bytes(in.id, in.idLength, &context);
    md5_finish_ctx(&context, u);
    Rc4Passes(key, in.keyLength, u, 16, true, false);
    std::memset(u + 16, 0xFF, 16);
}

void PdfRecoverUser(const unsigned char* owner, size_t ownerLength, const unsigned char* o,
                    bool revision3, size_t keyLength, unsigned char padded[32]) {
    unsigned char ownerKey[16];
    PdfOwnerKey(owner, ownerLength, revision3, keyLength, ownerKey);
    // A wrong owner password gives 32 meaningless bytes, not an error, so the caller has to test
    // the result as a user password. Being 32 bytes long, it passes through PdfPadPassword
    // unchanged.
    std::memcpy(padded, o, 32);
    Rc4Passes(ownerKey, keyLength, padded, 32, revision3, true);
    PdfWipe(ownerKey, sizeof ownerKey);
}

void PdfObjectKey(const unsigned char* key, size_t keyLength, uint64_t number, uint64_t generation,
                  unsigned char objectKey[16], size_t* objectKeyLength) {
    unsigned char input[16 + 5];
    std::memcpy(input, key, keyLength);
    // Only the low three bytes of the number count, lowest first: object 258 gives 02 01 00.
    for (size_t i = 0; i < 3; ++i)
        input[keyLength + i] = static_cast<unsigned char>(number >> (8 * i));
    for (size_t i = 0; i < 2; ++i)
        input[keyLength + 3 + i] = static_cast<unsigned char>(generation >> (8 * i));
    // A 5-byte file key hashes 10 bytes and yields a 10-byte object key; a 16-byte one hashes 21
    // bytes and is held to the 16 of the digest.
    md5_buffer(input, keyLength + 5, objectKey);
    *objectKeyLength = keyLength + 5 < 16 ? keyLength + 5 : 16;
    PdfWipe(input, sizeof input);
}
