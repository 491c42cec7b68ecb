// String values, held in their written form (literal, hex or plain bytes).
#include <cstring>

#include "objects/pdf_object.h"
#include "objects/pdf_values.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_misc.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace {

// Builds, reads, compares and writes PDF strings without normalising them, so unencrypted output
// repeats the content byte for byte. Parsing starts in PDF_String__New_Read, which tries the
// literal form and then the hex form; both gather bytes in chunks and append them through
// PDF_String__Add. PDF_String__Set replaces content and PDF_String__Add extends it, and both keep
// a terminating 0 that `length` does not count. PDF_String__Length and PDF_String__Write both
// consult CipherText first, so the announced size and the written bytes rest on the same
// encryption decision. Records and buffers are allocated from and released to context->memory, so
// a string has to stay with the memory it was made from.
constexpr size_t kChunk = 1024;

// Returns the code it reports, so that a caller can set the message and leave in a single return
// statement.
long OutOfMemory(PDF_Context_S* context) {
    PDF_Message_Set(context->message, PDF_ERR_OUT_OF_MEMORY, PDF_SEVERITY_ERROR,
                    "Unable to allocate memory for string object!");
    return PDF_ERR_OUT_OF_MEMORY;
}

// Whitespace passes because a hex string may be broken across lines; it stays in the content and
// so counts towards the consumed length.
bool IsHexOrBlank(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') ||
           (byte >= 'a' && byte <= 'f') || PDF_Is_Whitespace(byte);
}

// Literal form: the bytes between balanced parentheses, escapes kept.
long ReadLiteral(PDF_String_S* string, PDF_Context_S* context, PDF_Read_Data_S* source,
                 uint64_t offset) {
    unsigned char byte = 0;
    long skipped = PDF_Read_Skip_Comment_And_Whitespace(source, offset, &byte);
    // `skipped` includes the parenthesis itself, which is why reading continues at offset +
    // skipped.
    if (skipped <= 0 || byte != '(') return 0;
    // Setting zero bytes empties the string and fixes its kind, but leaves an already allocated
    // buffer in place for the appends below.
    if (PDF_String__Set(string, context, nullptr, PDF_STRING_LITERAL, 0, false) != PDF_OK) return 0;
    unsigned char chunk[kChunk];
    size_t filled = 0;
    uint64_t position = offset + static_cast<uint64_t>(skipped);
    // Counts unescaped parentheses still open, starting with the outer one. For (a(b)c) it goes 1,
    // 2, 1, 0, and the content becomes a(b)c.
    uint64_t depth = 1;
    bool escaped = false;
    for (;;) {
        if (PDF_Read_Data_Array(source, &byte, position++, 1) != 1) return 0;
        if (escaped) {
            escaped = false;
        } else if (byte == '\\') {
            escaped = true;
        } else if (byte == '(') {
            // `depth` drops only in the next condition, on an unescaped closing parenthesis. The
            // one that brings it to 0 leaves the loop before being stored, while inner ones are
            // kept as content.
            ++depth;
        } else if (byte == ')' && --depth == 0) {
            break;
        }
        chunk[filled++] = byte;
        if (filled == kChunk) {
            if (PDF_String__Add(string, context, chunk, filled) != PDF_OK) return 0;
            filled = 0;
        }
    }
    // Flushes the last partial chunk; this must come before the return, which takes the content
    // size from string->length.
    if (filled && PDF_String__Add(string, context, chunk, filled) != PDF_OK) return 0;
    // Leading bytes and opening parenthesis, plus 1 for the closing one, plus the content. Two
    // blanks followed by (a(b)c) give 3 + 1 + 5 = 9.
    return skipped + 1 + static_cast<long>(string->length);
}

// Hex form: hex digits and whitespace between < and >, kept as written.
long ReadHex(PDF_String_S* string, PDF_Context_S* context, PDF_Read_Data_S* source,
             uint64_t offset) {
    unsigned char byte = 0;
    long skipped = PDF_Read_Skip_Comment_And_Whitespace(source, offset, &byte);
    if (skipped <= 0 || byte != '<') return 0;
    // Also discards whatever a failed literal attempt on the same string may have left behind.
    if (PDF_String__Set(string, context, nullptr, PDF_STRING_HEX, 0, false) != PDF_OK) return 0;
    unsigned char chunk[kChunk];
    uint64_t position = offset + static_cast<uint64_t>(skipped);
    for (;;) {
        size_t got = PDF_Read_Data_Array(source, chunk, position, kChunk);
        size_t run = 0;
        while (run < got && IsHexOrBlank(chunk[run])) ++run;
        // `run` may be 0, as when > opens the chunk; PDF_String__Add then succeeds without
        // touching the string.
        if (PDF_String__Add(string, context, chunk, run) != PDF_OK) return 0;
        position += run;
        if (run < got) {
            // A foreign byte rejects the whole string. This also turns away a dictionary's <<,
            // whose second < is neither a digit nor the end mark.
            if (chunk[run] != '>') return 0;
            return skipped + 1 + static_cast<long>(string->length);
        }
        if (got < kChunk) return 0;  // the data ended inside the string
    }
}

// Strings of an encrypted output are written enciphered with their object's
// key, except those of the Encrypt dictionary. Without the handler's state
// for this file, encrypted output is refused rather than written in clear.
long Encrypting(PDF_Context_S* context, PDF_Object_S* owner, bool* encrypt) {
    *encrypt = context && (context->encryptOnWrite || context->encryptionState) && owner &&
               PDF_Object__Type(owner) != PDF_OBJECT_ENCRYPT;
    // A null context leaves *encrypt false, so the first test returns before the context is
    // dereferenced.
    if (!*encrypt || context->encryptionState) return PDF_OK;
    PDF_Message_Set(context->message, PDF_ERR_ARGUMENT, PDF_SEVERITY_ERROR,
                    "No encryption state to encrypt a string with!");
    return PDF_ERR_ARGUMENT;
}

// The escaped enciphered content, when the string is written encrypted.
long CipherText(PDF_String_S* string, PDF_Context_S* context, PDF_Object_S* owner, bool* encrypt,
                unsigned char** text, size_t* length) {
    *text = nullptr;
    long status = Encrypting(context, owner, encrypt);
    // With PDF_OK and *encrypt false, `text` stays null and the caller uses the string's own
    // bytes. With *encrypt true, the caller owns `text` and frees it through context->memory.
    if (status != PDF_OK || !*encrypt) return status;
    return context->cipher->encryptedStringText(string, context, owner, text, length);
}

}  // namespace

long PDF_String__New(PDF_String_S** out, PDF_Context_S* context, const unsigned char* bytes,
                     int32_t kind, uint64_t length, bool escape) {
    if (!out || !context) return PDF_ERR_ARGUMENT;
    *out = nullptr;
    // PDF_String__Set looks at `buffer` and `capacity` before anything assigns them, so it relies
    // on the record starting out with both empty.
    PDF_String_S* string = PDF_Memory_New_Record<PDF_String_S>(context->memory);
    if (!string) return OutOfMemory(context);
    string->kind = kind;
    long status = PDF_String__Set(string, context, bytes, kind, length, escape);
    if (status != PDF_OK) {
        // *out is still null here, so a failed call hands no half-built string to the caller.
        PDF_String__Delete(&string, context);
        return status;
    }
    *out = string;
    return PDF_OK;
}

long PDF_String__Set(PDF_String_S* string, PDF_Context_S* context, const unsigned char* bytes,
                     int32_t kind, uint64_t length, bool escape) {
    // Null bytes are accepted only with length 0. The upper bound keeps length + 1, the size
    // including the terminator, from wrapping to 0.
    if (!string || !context || (!bytes && length) || length >= SIZE_MAX) return PDF_ERR_ARGUMENT;
    string->kind = kind;
    // An empty value allocates nothing, so a string that never had content keeps a null buffer;
    // readers of `buffer` must go by `length` first.
    if (length == 0) {
        string->length = 0;
        if (string->buffer) string->buffer[0] = 0;
        return PDF_OK;
    }
    if (string->capacity < length + 1) {
        // The old content is about to be replaced, so it is released without being copied.
        if (string->buffer) PDF_Memory_Free(context->memory, &string->buffer);
        string->buffer = static_cast<unsigned char*>(PDF_Memory_Alloc(context->memory, length + 1));
        if (!string->buffer) {
            // Keeps the fields consistent with the null buffer, so the string can still be set
            // again or deleted.
            string->capacity = string->length = 0;
            return OutOfMemory(context);
        }
        string->capacity = length + 1;
    }
    // memmove rather than memcpy allows `bytes` to overlap the string's present buffer when the
    // capacity suffices.
    std::memmove(string->buffer, bytes, length);
    string->buffer[length] = 0;
    string->length = length;
    if (!escape) return PDF_OK;
    unsigned char* escaped = nullptr;
    size_t escapedLength = 0;
    long status =
        PDF_Misc__Escape_String(context->memory, string->buffer, length, &escaped, &escapedLength);
    if (status != PDF_OK) return status == PDF_ERR_OUT_OF_MEMORY ? OutOfMemory(context) : status;
    // The escaped text arrives in its own allocation, which the string takes over in place of the
    // unescaped buffer; length and capacity must change with it.
    PDF_Memory_Free(context->memory, &string->buffer);
    string->buffer = escaped;
    string->capacity = escapedLength + 1;
    string->length = escapedLength;
    return PDF_OK;
}

long PDF_String__Add(PDF_String_S* string, PDF_Context_S* context, const unsigned char* bytes,
                     uint64_t count) {
    if (!string || !context) return PDF_ERR_ARGUMENT;
    if (count == 0) return PDF_OK;
    if (!bytes) return PDF_ERR_MISSING_BYTES;
    // Bounds the sum of old length, new bytes and terminator, so that `needed` cannot wrap.
    if (count >= SIZE_MAX - string->length - 1) return PDF_ERR_ARGUMENT;
    uint64_t needed = string->length + count + 1;
    if (string->capacity < needed) {
        // Doubling keeps a long string read chunk by chunk linear in its size.
        uint64_t grown = needed < 2 * string->capacity ? 2 * string->capacity : needed;
        auto* buffer = static_cast<unsigned char*>(PDF_Memory_Alloc(context->memory, grown));
        // The old buffer has not been touched yet, so the string keeps its earlier content when
        // the allocation fails.
        if (!buffer) return OutOfMemory(context);
        if (string->buffer) {
            std::memcpy(buffer, string->buffer, string->length);
            PDF_Memory_Free(context->memory, &string->buffer);
        }
        string->buffer = buffer;
        string->capacity = grown;
    }
    std::memcpy(string->buffer + string->length, bytes, count);
    string->length += count;
    string->buffer[string->length] = 0;
    return PDF_OK;
}

long PDF_String__Add_String(PDF_String_S* string, PDF_Context_S* context, const PDF_String_S* other,
                            bool delimiters) {
    // Appends the other string as written, without converting between forms; the target's kind
    // does not change. A failure part way leaves the pieces already added.
    if (!string || !context || !other) return PDF_ERR_ARGUMENT;
    const char* open = !delimiters || other->kind == PDF_STRING_PLAIN ? ""
                       : other->kind == PDF_STRING_HEX                ? "<"
                                                                      : "(";
    // Derived from the opening mark so that the two always match; an empty `open` yields its
    // terminating 0 and therefore no closing mark.
    const char* close = *open == '<' ? ">" : *open == '(' ? ")" : "";
    long status = PDF_String__Add(string, context, reinterpret_cast<const unsigned char*>(open),
                                  std::strlen(open));
    if (status == PDF_OK) status = PDF_String__Add(string, context, other->buffer, other->length);
    if (status == PDF_OK)
        status = PDF_String__Add(string, context, reinterpret_cast<const unsigned char*>(close),
                                 std::strlen(close));
    return status;
}

const unsigned char* PDF_String__Get(const PDF_String_S* string) {
    return string ? string->buffer : nullptr;
}

int32_t PDF_String__Get_Type(const PDF_String_S* string) { return string ? string->kind : -1; }

uint64_t PDF_String__Length_Plain(const PDF_String_S* string) {
    return string ? string->length : 0;
}

long PDF_String__Get_Buffer(const PDF_String_S* string, const unsigned char** buffer,
                            uint64_t* length, int32_t* kind) {
    // Without a buffer the outputs are null, 0 and the literal kind, and the call still returns
    // PDF_OK. Each output pointer may be null if the caller does not want that value.
    bool present = string && string->buffer && string->capacity;
    if (buffer) *buffer = present ? string->buffer : nullptr;
    if (length) *length = present ? string->length : 0;
    if (kind) *kind = present ? string->kind : PDF_STRING_LITERAL;
    return PDF_OK;
}

uint64_t PDF_String__Length(PDF_String_S* string, PDF_Context_S* context, PDF_Object_S* owner) {
    if (!string) return 0;
    bool encrypt = false;
    unsigned char* text = nullptr;
    size_t cipherLength = 0;
    if (CipherText(string, context, owner, &encrypt, &text, &cipherLength) != PDF_OK) return 0;
    // Literal and hex strings gain two delimiter bytes, so abc takes 5 bytes, or 3 as a plain
    // string.
    if (!encrypt) return string->length + (string->kind == PDF_STRING_PLAIN ? 0 : 2);
    // Only the size of the enciphered text is needed here. The 2 added below stands for the
    // parentheses that PDF_String__Write puts around it, whatever the string's kind.
    PDF_Memory_Free(context->memory, &text);
    return cipherLength + 2;
}

int PDF_String__Compare(const PDF_String_S* string, const unsigned char* bytes, int32_t kind,
                        uint64_t length) {
    // Equality is that of the written form: the same text in hex and literal form, or with
    // different escapes, counts as different. The result is only 0 or 1 and gives no order.
    if (!string || string->kind != kind || string->length != length) return 1;
    // Leaves before memcmp, since an empty string may have a null buffer.
    if (length == 0) return 0;
    return bytes && std::memcmp(string->buffer, bytes, length) == 0 ? 0 : 1;
}

int PDF_String__Compare_String(const PDF_String_S* a, const PDF_String_S* b) {
    if (!a || !b) return 1;
    return PDF_String__Compare(a, b->buffer, b->kind, b->length);
}

int PDF_String__Compare_Prefix(const PDF_String_S* string, const unsigned char* bytes, int32_t kind,
                               uint64_t length) {
    // The string may be longer than `bytes`, but its kind must match even for an empty prefix.
    if (!string || string->kind != kind || string->length < length) return 1;
    if (length == 0) return 0;
    return bytes && std::memcmp(string->buffer, bytes, length) == 0 ? 0 : 1;
}

int PDF_String__Compare_Lexically(const PDF_String_S* string, const unsigned char* bytes,
                                  int32_t kind, uint64_t length) {
    // 2 means not comparable, distinct from the order results -1, 0 and 1.
    if (!string || !bytes || string->kind != kind) return 2;
    // Other kinds are compared as raw bytes, so hex digits are case-sensitive: 4a sorts after 4A.
    // If one is a prefix of the other, the shorter comes first.
    if (kind != PDF_STRING_LITERAL) {
        uint64_t shorter = string->length < length ? string->length : length;
        for (uint64_t i = 0; i < shorter; ++i)
            if (string->buffer[i] != bytes[i]) return string->buffer[i] < bytes[i] ? -1 : 1;
        return string->length == length ? 0 : string->length < length ? -1 : 1;
    }
    // Only the string is unescaped, byte by byte and without a copy; `bytes` must already be in
    // decoded form.
    PDF_Unescaper decoder{string->buffer, string->length, 0};
    for (uint64_t i = 0;; ++i) {
        unsigned char byte = 0;
        int step = PdfMiscUnescapeNext(&decoder, &byte);
        if (step == PDF_UNESCAPE_TRAILING_BACKSLASH) return -1;
        // Tested before the length check below, so that two sequences ending together give 0,
        // while a string that ends early sorts first.
        if (step == PDF_UNESCAPE_END) return i == length ? 0 : -1;
        // The string still has a byte where `bytes` has run out, so it sorts after; this also
        // keeps bytes[i] within range.
        if (i == length) return 1;
        if (byte != bytes[i]) return byte < bytes[i] ? -1 : 1;
    }
}

long PDF_String__New_Read(PDF_String_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                          uint64_t offset) {
    if (!out || !context || !source) return 0;
    PDF_String_S* string = nullptr;
    if (PDF_String__New(&string, context, nullptr, PDF_STRING_LITERAL, 0, false) != PDF_OK)
        return 0;
    long count = ReadLiteral(string, context, source, offset);
    // Both readers start from the same offset and return 0 on failure, so the second can simply
    // follow the first. Even () consumes 2 bytes, so 0 never stands for a successful read.
    if (count == 0) count = ReadHex(string, context, source, offset);
    if (count == 0) {
        PDF_String__Delete(&string, context);
        return 0;
    }
    *out = string;
    return count;
}

long PDF_String__New_Copy(PDF_String_S** out, PDF_Context_S* context, const PDF_String_S* source) {
    if (!source) return PDF_ERR_ARGUMENT;
    long status =
        PDF_String__New(out, context, source->buffer, source->kind, source->length, false);
    if (status == PDF_OK) (*out)->decrypted = source->decrypted;
    return status;
}

long PDF_String__Write(PDF_String_S* string, PDF_Context_S* context, PDF_Object_S* owner,
                       PDF_Write_Data_S* sink, uint64_t offset, uint64_t* length) {
    if (!string || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    bool encrypt = false;
    unsigned char* text = nullptr;
    size_t cipherLength = 0;
    long status = CipherText(string, context, owner, &encrypt, &text, &cipherLength);
    if (status != PDF_OK) return status;
    if (encrypt) {
        // Enciphered content goes out as a literal string, even if the string was hex or plain.
        status = PDF_Write_Data_All(sink, "(", offset, 1, length);
        if (status == PDF_OK)
            status = PDF_Write_Data_All(sink, text, offset + 1, cipherLength, length);
        if (status == PDF_OK)
            status = PDF_Write_Data_All(sink, ")", offset + 1 + cipherLength, 1, length);
        // Freed before the status is examined, so that a failed write releases it too.
        PDF_Memory_Free(context->memory, &text);
        if (status != PDF_OK) return status;
        // `length` has been summed over the three writes: 16 enciphered bytes must give 18.
        return *length == cipherLength + 2 ? PDF_OK : PDF_ERR_SHORT_WRITE;
    }
    const char* open = string->kind == PDF_STRING_LITERAL ? "("
                       : string->kind == PDF_STRING_HEX   ? "<"
                                                          : "";
    const char* close = *open == '(' ? ")" : *open == '<' ? ">" : "";
    size_t openLength = std::strlen(open);
    status = PDF_Write_Data_All(sink, open, offset, openLength, length);
    // *length is the number of bytes written so far, so it places each piece directly after the
    // previous one.
    if (status == PDF_OK)
        status = PDF_Write_Data_All(sink, string->buffer, offset + *length, string->length, length);
    if (status == PDF_OK)
        status = PDF_Write_Data_All(sink, close, offset + *length, std::strlen(close), length);
    if (status != PDF_OK) return status;
    // The closing mark is as long as the opening one, or both are empty: abc must total 5 as a
    // literal and 3 as a plain string.
    return *length == string->length + 2 * openLength ? PDF_OK : PDF_ERR_SHORT_WRITE;
}

long PDF_String__Delete(PDF_String_S** string, PDF_Context_S* context) {
    if (!string || !*string || !context) return PDF_ERR_ARGUMENT;
    // The buffer has to go first, because the record holds the pointer to it. The owner is only a
    // back link and is left alone.
    if ((*string)->buffer) PDF_Memory_Free(context->memory, &(*string)->buffer);
    return PDF_Memory_Delete_Record(context->memory, string);
}

long PDF_String__Set_Data_Object(PDF_String_S* string, PDF_Data_Object_S* owner) {
    // A null owner is refused, so an existing link can be replaced here but not cleared.
    if (!string || !owner) return PDF_ERR_ARGUMENT;
    string->owner = owner;
    return PDF_OK;
}

PDF_Data_Object_S* PdfStringGetDataObject(const PDF_String_S* string) {
    return string ? string->owner : nullptr;
}
