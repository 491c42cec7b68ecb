// Standard security handler with RC4, revisions 2 and 3: file keys from
// passwords, the test of a password against U and of an owner password against
// O, per-object keys for strings and stream data, and the Encrypt dictionary of
// a file written encrypted. RC4 and MD5 are what the format requires; they give
// no real confidentiality. Keys and passwords are wiped when released and never
// appear in a message.
#pragma once

#include "support/pdf_context.h"
#include "support/pdf_types.h"

// PDF_Encryption_Type
enum : uint64_t {
    PDF_ENCRYPTION_NONE = 0,
    PDF_ENCRYPTION_RC4_40_R2 = 1,   // V 1, R 2, 5-byte key
    PDF_ENCRYPTION_RC4_40_R3 = 2,   // V 1, R 3, 5-byte key
    PDF_ENCRYPTION_RC4_128_R3 = 3,  // V 2, R 3, 16-byte key
};

// Status codes of the handler.
// -241, -243 and -103 are public (pdf.h).
inline constexpr long PDF_ERR_ENCRYPTION_UNSUPPORTED_TYPE = -242;  // type above 3
inline constexpr long PDF_ERR_EXTENDED_PERMISSIONS = -244;         // bits 0xF00 with type 1
inline constexpr long PDF_ERR_ENCRYPTION_FLAG = -245;              // flag with type 1

inline constexpr size_t kPdfKeyMax = 16;

// Held by the file while an encrypted input is open.
struct PDF_Decryption_S {
    unsigned char* o;   // owned; the 32 bytes of O, decoded
    unsigned char* u;   // owned; the 32 bytes of U, decoded
    uint8_t keyLength;  // 5 to 16
    uint8_t revision3;
    unsigned char key[kPdfKeyMax];
};

// Held by the file while it is written encrypted.
struct PDF_Encryption_S {
    uint8_t keyLength;
    unsigned char key[kPdfKeyMax];
};

// Tests the password against the Encrypt dictionary and, on a match, installs
// the decryption state in the file. -241 wrong password, -103 revision or key
// length not supported, -500 missing argument, O, U, P or first ID string,
// -7 allocation. A failure leaves the file without decryption state.
long PDF_Encryption__Init_Decryption(PDF_File_S* file, const unsigned char* password, size_t length,
                                     PDF_Dictionary_S* encrypt);
// Wipes and frees the state; clears *state. 0 also for an absent state.
long PDF_Encryption__Delete_Decryption(PDF_Decryption_S** state, PDF_Memory_S* memory);
// 0 when the owner password (or, when it is empty, the user password) turns O
// back into the padded user password; -241 otherwise; -500 no decryption state.
long PDF_Encryption__Validate_Owner_Password(PDF_File_S* file, const unsigned char* user,
                                             size_t userLength, const unsigned char* owner,
                                             size_t ownerLength);
// P masked with 0xF3F (revision 3) or 0x3F. -500 when P is missing or 0.
long PDF_Encryption__Get_AccessPermissions(PDF_Dictionary_S* encrypt, uint64_t* permissions,
                                           bool revision3);
// Builds the encryption state of `type` in the file and a new Encrypt
// dictionary that the caller owns. -500 missing argument or type 0, -242 type
// above 3, -245 flag with type 1, -244 permission bits 0xF00 with type 1, -7.
long PDF_Encryption__Init_Encryption(PDF_File_S* file, uint64_t type, const unsigned char* user,
                                     size_t userLength, const unsigned char* owner,
                                     size_t ownerLength, uint64_t permissions, bool flag,
                                     PDF_Dictionary_S** encrypt);
long PDF_Encryption__Delete_Encryption(PDF_Encryption_S** state, PDF_Memory_S* memory);
// RC4 in place with the key of `owner` (its number and generation). Length 0
// does nothing; -500 without state, owner or buffer, for 2^32 bytes or more and
// for a key of zero bytes only.
long PDF_Encryption__Decrypt_Buffer(PDF_File_S* file, PDF_Object_S* owner, unsigned char* buffer,
                                    uint64_t length);
long PDF_Encryption__Encrypt_Buffer(PDF_Encryption_S* state, PDF_Object_S* owner,
                                    unsigned char* buffer, uint64_t length);
// Moves the Encrypt object of the first section into the table of `first`, out
// of that of `second`, marks it accessed and points the second section's
// trailer at it. -500 without file or Encrypt entry.
long PDF_Encryption__Move_For_Linearization(PDF_File_S* file, PDF_Xref_Trailer_S* first,
                                            PDF_Xref_Trailer_S* second);

// The padded user password that O yields with `owner` as the owner password,
// so that the owner password opens the file too.
long PdfEncryptionRecoverUserPassword(PDF_File_S* file, const unsigned char* owner,
                                      size_t ownerLength, PDF_Dictionary_S* encrypt,
                                      unsigned char padded[32]);

// The bytes a string stands for (escapes resolved, hex decoded) in a new
// 0-terminated block the caller frees. -500 for a plain string or name.
long PdfEncryptionStringBytes(PDF_Memory_S* memory, const PDF_String_S* string,
                              unsigned char** bytes, size_t* length);

// Decryption of values read from an encrypted file, each once (pdf_encryption_values.cpp).
long PDF_String__Decrypt(PDF_String_S* string, PDF_File_S* file, PDF_Object_S* owner);
long PDF_Array__Decrypt(PDF_Array_S* array, PDF_File_S* file, PDF_Object_S* owner);
long PDF_Dictionary__Decrypt(PDF_Dictionary_S* dictionary, PDF_File_S* file, PDF_Object_S* owner);
long PDF_Data_Object__Decrypt(PDF_Data_Object_S* value, PDF_File_S* file, PDF_Object_S* owner);
long PDF_Stream__Decrypt(PDF_Stream_S* stream, PDF_File_S* file, PDF_Object_S* owner);
// The encrypted, escaped literal content a string is written with for `owner`
// (a new block the caller frees); the string itself becomes a literal string
// with its plain content.
long PdfStringEncryptedText(PDF_String_S* string, PDF_File_S* file, PDF_Object_S* owner,
                            unsigned char** text, size_t* length);
// Enciphers the stream's bytes in place for writing, or deciphers them back;
// *applied tells whether anything was done (XMP kept in clear is not).
long PdfStreamEncryptForWrite(PDF_Stream_S* stream, PDF_File_S* file, PDF_Object_S* owner,
                              bool* applied);
// The calls above as the context of the values holds them; installed in the
// file with either state.
const PDF_Cipher_Calls_S* PdfEncryptionCipherCalls();

// Unlocking (pdf_encryption_file.cpp). -500 null file or no Encrypt
// dictionary, -243 already decrypted, -241 wrong password (user or owner).
long PDF_File__Decrypt(PDF_File_S* file, const unsigned char* password, size_t length);
// -500 null file, -243 file not encrypted, -240 not decrypted yet, else 0 or -241.
long PDF_File__Verify_Owner_Password(PDF_File_S* file, const unsigned char* owner,
                                     size_t ownerLength, const unsigned char* user,
                                     size_t userLength);
