// Values of an encrypted file: strings and stream data deciphered once on
// first access of their object, and enciphered for the length of a write.
#include "file/pdf_file.h"
#include "objects/pdf_containers.h"
#include "objects/pdf_data_object.h"
#include "objects/pdf_values.h"
#include "security/pdf_encryption.h"
#include "security/pdf_encryption_keys.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "support/pdf_depth_guard.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"

namespace {

constexpr size_t kXmpProbe = 200;  // bytes looked at to tell a clear XMP packet

long TooDeep(PDF_File_S* file) {
    PDF_Message_Set(file->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                    "Values nested too deeply to decrypt.");
    return PDF_ERR_ARGUMENT;
}

bool IsXmp(PDF_Stream_S* stream) {
    return PDF_Name__Compare(PDF_Stream__Type(stream), "Metadata") == 0 &&
           PDF_Name__Compare(PDF_Stream__Subtype(stream), "XML") == 0;
}

// Clear XMP is mostly ASCII, while about half the bytes of RC4 output are 0x80 or above, so this
// count tells the two apart. Over a full probe of 200 bytes, enciphered data gives around 100.
size_t HighBytes(const PDF_Stream_S* stream) {
    size_t count = 0;
    for (uint64_t i = 0; i < stream->dataLength && i < kXmpProbe; ++i)
        if (stream->data[i] >= 0x80) ++count;
    return count;
}

// An XMP packet may be stored in clear although the rest of the file is not.
// Returns true when the stream is settled (left in clear, or already deciphered).
long XmpInClear(PDF_Stream_S* stream, PDF_File_S* file, PDF_Object_S* owner, bool* settled) {
    *settled = true;
    // Once the flag is set, as the trial below may do, later packets are left alone without a
    // test.
    if (file->metadataInClear) return PDF_OK;
    // Filtered data is judged by decoding, since compressed bytes look much alike clear or
    // enciphered. A failure to decode returns PDF_OK with *settled false, which sends
    // PDF_Stream__Decrypt on to decipher.
    uint64_t filters = 0;
    if (PDF_Stream__Number_Of_Filters(stream, &filters) == PDF_OK && filters > 0) {
        // Data that decodes as stored was never enciphered.
        *settled = PDF_Stream__Decompress(stream, false) == PDF_OK;
        return PDF_OK;
    }
    size_t before = HighBytes(stream);
    // A trial in place: enciphered data, say with 100 high bytes before and 2 after, shows a fall
    // and stays deciphered. A clear packet rises from 0 to about 100 instead; a tie also counts as
    // clear.
    long status = PDF_Encryption__Decrypt_Buffer(file, owner, stream->data, stream->dataLength);
    if (status != PDF_OK || HighBytes(stream) < before) return status;
    file->metadataInClear = true;
    // RC4 XORs the same key stream again, so this second run puts the clear bytes back.
    return PDF_Encryption__Decrypt_Buffer(file, owner, stream->data, stream->dataLength);
}

}  // namespace

long PDF_String__Decrypt(PDF_String_S* string, PDF_File_S* file, PDF_Object_S* owner) {
    if (!string || !file) return PDF_ERR_ARGUMENT;
    if (string->decrypted) return PDF_OK;
    if (string->kind == PDF_STRING_PLAIN) return PDF_ERR_ARGUMENT;
    // Set before the work, so that a second visit does not run RC4 again, which would turn the
    // plain text back into cipher text.
    string->decrypted = true;
    if (string->length == 0) return PDF_OK;
    unsigned char* bytes = nullptr;
    size_t length = 0;
    // The cipher covers the bytes a string stands for, so escapes and hex digits must be resolved
    // before deciphering.
    long status = PdfEncryptionStringBytes(file->memory, string, &bytes, &length);
    if (status != PDF_OK) return status;
    status = PDF_Encryption__Decrypt_Buffer(file, owner, bytes, length);
    if (status == PDF_OK)
        status = PDF_String__Set(string, file, bytes, PDF_STRING_LITERAL, length, true);
    PdfWipe(bytes, length);
    PDF_Memory_Free(file->memory, &bytes);
    return status;
}

// The owner is handed down unchanged, so nested values use the key of the object that encloses
// them. The first failure ends the walk and leaves the elements before it deciphered.
long PDF_Array__Decrypt(PDF_Array_S* array, PDF_File_S* file, PDF_Object_S* owner) {
    if (!array || !file) return PDF_ERR_ARGUMENT;
    for (PDF_Array_Element_S* e = array->first; e; e = e->next) {
        long status = PDF_Data_Object__Decrypt(e->value, file, owner);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long PDF_Dictionary__Decrypt(PDF_Dictionary_S* dictionary, PDF_File_S* file, PDF_Object_S* owner) {
    if (!dictionary || !file) return PDF_ERR_ARGUMENT;
    // Only the values are visited; the keys are names, which are not enciphered.
    for (PDF_Dictionary_Entry_S* e = dictionary->first; e; e = e->next) {
        long status = PDF_Data_Object__Decrypt(e->value, file, owner);
        if (status != PDF_OK) return status;
    }
    return PDF_OK;
}

long PDF_Data_Object__Decrypt(PDF_Data_Object_S* value, PDF_File_S* file, PDF_Object_S* owner) {
    if (!value || !file) return PDF_ERR_ARGUMENT;
    // The contents of arrays, dictionaries and stream dictionaries all come back through here, so
    // this one guard covers the nesting of each.
    PdfDepthGuard guard;
    if (!guard.ok()) return TooDeep(file);
    switch (value->kind) {
        case PDF_DATA_STRING:
            return PDF_String__Decrypt(static_cast<PDF_String_S*>(value->data), file, owner);
        case PDF_DATA_ARRAY:
            return PDF_Array__Decrypt(static_cast<PDF_Array_S*>(value->data), file, owner);
        case PDF_DATA_DICTIONARY:
            return PDF_Dictionary__Decrypt(static_cast<PDF_Dictionary_S*>(value->data), file,
                                           owner);
        case PDF_DATA_STREAM:
            return PDF_Stream__Decrypt(static_cast<PDF_Stream_S*>(value->data), file, owner);
        default:
            return PDF_OK;
    }
}

long PDF_Stream__Decrypt(PDF_Stream_S* stream, PDF_File_S* file, PDF_Object_S* owner) {
    if (!stream || !file) return PDF_ERR_ARGUMENT;
    if (stream->decrypted) return PDF_OK;
    stream->decrypted = true;
    // Strings in the dictionary are enciphered apart from the data. PdfStreamLoad must come before
    // the XMP test and the cipher, as both work on stream->data.
    long status = PDF_Dictionary__Decrypt(stream->dictionary, file, owner);
    if (status == PDF_OK) status = PdfStreamLoad(stream);
    if (status != PDF_OK) return status;
    if (IsXmp(stream)) {
        bool settled = false;
        status = XmpInClear(stream, file, owner, &settled);
        if (status != PDF_OK || settled) return status;
    }
    return PDF_Encryption__Decrypt_Buffer(file, owner, stream->data, stream->dataLength);
}

long PdfStringEncryptedText(PDF_String_S* string, PDF_File_S* file, PDF_Object_S* owner,
                            unsigned char** text, size_t* length) {
    if (!string || !file || !text || !length || !file->encryptionState) return PDF_ERR_ARGUMENT;
    *text = nullptr;
    *length = 0;
    unsigned char* bytes = nullptr;
    size_t count = 0;
    // The cipher runs on this copy, so the string in memory stays plain and can be read or written
    // again.
    long status = PdfEncryptionStringBytes(file->memory, string, &bytes, &count);
    if (status != PDF_OK) return status;
    // Written strings leave as literal strings of the same bytes.
    if (string->kind != PDF_STRING_LITERAL)
        status = PDF_String__Set(string, file, bytes, PDF_STRING_LITERAL, count, true);
    if (status == PDF_OK)
        status = PDF_Encryption__Encrypt_Buffer(
            static_cast<PDF_Encryption_S*>(file->encryptionState), owner, bytes, count);
    // Cipher bytes can take any value, parentheses and backslashes included, so escaping has to
    // follow the cipher.
    if (status == PDF_OK)
        status = PDF_Misc__Escape_String(file->memory, bytes, count, text, length);
    PdfWipe(bytes, count);
    PDF_Memory_Free(file->memory, &bytes);
    return status;
}

long PdfStreamEncryptForWrite(PDF_Stream_S* stream, PDF_File_S* file, PDF_Object_S* owner,
                              bool* applied) {
    if (!stream || !file || !applied || !file->encryptionState) return PDF_ERR_ARGUMENT;
    *applied = false;
    // *applied stays false here, which tells the caller that there is nothing to decipher back.
    if (file->leaveMetadataUnencrypted && IsXmp(stream)) return PDF_OK;
    long status = PdfStreamLoad(stream);
    if (status != PDF_OK) return status;
    // Unlike a string, the stream has its own buffer changed. A second call with the same owner
    // and key restores it, and is due only when *applied came back true; an empty stream leaves it
    // false.
    status = PDF_Encryption__Encrypt_Buffer(static_cast<PDF_Encryption_S*>(file->encryptionState),
                                            owner, stream->data, stream->dataLength);
    *applied = status == PDF_OK && stream->dataLength > 0;
    stream->decrypted = false;
    return status;
}

namespace {

// The ciphers the values and streams reach through their context, which is
// always a file record's.
PDF_File_S* FileOf(PDF_Context_S* context) { return static_cast<PDF_File_S*>(context); }

long DecryptValue(PDF_Data_Object_S* value, PDF_Context_S* context, PDF_Object_S* owner) {
    return PDF_Data_Object__Decrypt(value, FileOf(context), owner);
}

long EncryptedStringText(PDF_String_S* string, PDF_Context_S* context, PDF_Object_S* owner,
                         unsigned char** text, size_t* length) {
    return PdfStringEncryptedText(string, FileOf(context), owner, text, length);
}

long EncryptStream(PDF_Stream_S* stream, PDF_Context_S* context, PDF_Object_S* owner,
                   bool* applied) {
    return PdfStreamEncryptForWrite(stream, FileOf(context), owner, applied);
}

// Both states are released even if the first release fails; the first failure is the one returned.
long ReleaseStates(PDF_Context_S* context) {
    long status = PDF_Encryption__Delete_Decryption(
        reinterpret_cast<PDF_Decryption_S**>(&context->decryptionState), context->memory);
    long released = PDF_Encryption__Delete_Encryption(
        reinterpret_cast<PDF_Encryption_S**>(&context->encryptionState), context->memory);
    return status != PDF_OK ? status : released;
}

// The initialisers match by position, so their order must follow the members of
// PDF_Cipher_Calls_S.
constexpr PDF_Cipher_Calls_S kCipher{DecryptValue, EncryptedStringText, EncryptStream,
                                     ReleaseStates};

}  // namespace

const PDF_Cipher_Calls_S* PdfEncryptionCipherCalls() { return &kCipher; }
