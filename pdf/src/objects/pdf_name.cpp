// Name values: the bytes after the slash, #xx sequences kept as written; every
// comparison reads them decoded, so /#49m3 and /Im3 are one name.
#include <cstring>

#include "objects/pdf_name_text.h"
#include "objects/pdf_values.h"
#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_message.h"
#include "support/pdf_read_data.h"
#include "support/pdf_write_data.h"

namespace {

// Rejects bytes that would end the name when read back, such as the space in "A B" or a slash.
// Empty text passes and gives the empty name; '#' passes and is kept as written.
bool ValidNameText(const char* text) {
    for (const char* p = text; *p; ++p) {
        auto byte = static_cast<unsigned char>(*p);
        if (PDF_Is_Whitespace(byte) || PDF_Is_Delimiter(byte)) return false;
    }
    return true;
}

// A '#' that does not start a two-digit hex escape would make readers
// decode the bytes after it: written as "#23" it reads back as itself.
bool IsHex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Both digits must lie inside the name: in "A#41" (length 4, i = 1) 3 < 4 holds and the '#' starts
// an escape, while in "A#4" (length 3) it is stray.
bool StrayHash(const unsigned char* bytes, size_t length, size_t i) {
    return bytes[i] == '#' && !(i + 2 < length && IsHex(bytes[i + 1]) && IsHex(bytes[i + 2]));
}

// Bytes a name cannot hold as they are (a stray '#', NUL and other controls,
// bytes beyond ASCII) are written as #xx, which reads back as the same name.
bool WrittenEscaped(const unsigned char* bytes, size_t length, size_t i) {
    // A valid escape such as #20 passes untouched, because its three bytes are printable and its
    // '#' is not stray; nothing gets escaped twice.
    return StrayHash(bytes, length, i) || bytes[i] < 0x21 || bytes[i] > 0x7E;
}

// Valid only for bytes IsHex accepts. OR with 0x20 lowers a letter's case: 'F' becomes 'f', giving
// 5 + 10 = 15.
int HexValue(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The byte a name means at text[*i], a #xx escape read as one byte; moves *i past it.
unsigned char DecodedByte(const unsigned char* text, size_t length, size_t* i) {
    unsigned char c = text[*i];
    if (c == '#' && *i + 2 < length && IsHex(text[*i + 1]) && IsHex(text[*i + 2])) {
        // For #49 this is 4 * 16 + 9 = 73, the letter I.
        c = static_cast<unsigned char>(HexValue(text[*i + 1]) * 16 + HexValue(text[*i + 2]));
        *i += 3;
        return c;
    }
    ++*i;
    return c;
}

// Whether the decoded a equals the decoded b, or (prefix) starts with it.
bool DecodedMatch(const unsigned char* a, size_t aLength, const unsigned char* b, size_t bLength,
                  bool prefix) {
    // With no '#' on either side each byte stands for itself, so the raw bytes can be compared
    // without decoding.
    if (!std::memchr(a, '#', aLength) && !std::memchr(b, '#', bLength)) {
        if (prefix ? bLength > aLength : aLength != bLength) return false;
        return bLength == 0 || std::memcmp(a, b, bLength) == 0;
    }
    // The two indexes advance separately, as an escape takes three bytes on one side and perhaps
    // one on the other: for "#49m3" against "Im3" the first step moves i to 3 and j to 1.
    size_t i = 0, j = 0;
    while (i < aLength && j < bLength)
        if (DecodedByte(a, aLength, &i) != DecodedByte(b, bLength, &j)) return false;
    // b must be used up in both modes; bytes left over in a are allowed only for a prefix match.
    return j == bLength && (prefix || i == aLength);
}

uint64_t EscapedBytes(const PDF_Name_S* name) {
    uint64_t count = 0;
    for (size_t i = 0; i < name->length; ++i)
        count += WrittenEscaped(name->buffer, name->length, i);
    return count;
}

}  // namespace

// The text is checked before anything is allocated, so an invalid name creates no record.
long PDF_Name__New(PDF_Name_S** out, PDF_Context_S* context, const char* text) {
    if (!out || !context || !text) return PDF_ERR_ARGUMENT;
    if (!ValidNameText(text)) return PDF_ERR_INVALID_NAME;
    return PDF_String__New(out, context, reinterpret_cast<const unsigned char*>(text),
                           PDF_STRING_PLAIN, std::strlen(text), false);
}

long PDF_Name__Set(PDF_Name_S* name, PDF_Context_S* context, const char* text) {
    if (!name || !context || !text) return PDF_ERR_ARGUMENT;
    return PDF_String__Set(name, context, reinterpret_cast<const unsigned char*>(text),
                           PDF_STRING_PLAIN, std::strlen(text), false);
}

// The stored bytes without the slash, escapes undecoded. An empty name without a buffer gives "",
// so null is returned only for a null name.
const char* PDF_Name__Get(const PDF_Name_S* name) {
    if (!name) return nullptr;
    return name->buffer ? reinterpret_cast<const char*>(name->buffer) : "";
}

uint64_t PDF_Name__Length(const PDF_Name_S* name) {
    // One byte for the slash, and two more for each byte that Write expands to #xx: "A#" takes 2 +
    // 1 + 2 = 5, written as /A#23. PDF_Name__Write checks its output against this count, so the
    // two must change together.
    return name ? name->length + 1 + 2 * EscapedBytes(name) : 0;
}

// Copies the stored bytes after a slash. The buffer needs name->length + 2 bytes, for the slash
// and the closing NUL; the NUL is not in the returned count.
uint64_t PDF_Name__To_Buffer(const PDF_Name_S* name, char* buffer) {
    if (!name || !buffer) return 0;
    buffer[0] = '/';
    if (name->length) std::memcpy(buffer + 1, name->buffer, name->length);
    buffer[name->length + 1] = 0;
    return name->length + 1;
}

bool PdfNameTextsEqual(const char* a, size_t aLength, const char* b, size_t bLength) {
    // A null text counts as empty, whatever length comes with it.
    if (!a || !b) return (!a || aLength == 0) && (!b || bLength == 0);
    return DecodedMatch(reinterpret_cast<const unsigned char*>(a), aLength,
                        reinterpret_cast<const unsigned char*>(b), bLength, false);
}

size_t PdfNameDecode(const char* text, size_t length, unsigned char* out) {
    auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t written = 0;
    // DecodedByte moves i on by one or three, so the output is never longer than the input. No NUL
    // is appended.
    for (size_t i = 0; i < length;) out[written++] = DecodedByte(bytes, length, &i);
    return written;
}

// Returns 0 for a match and 1 otherwise; the result gives no ordering. A null text matches only an
// empty name, and a null name matches nothing.
int PDF_Name__Compare(const PDF_Name_S* name, const char* text) {
    if (!name) return 1;
    if (!text) return name->length == 0 ? 0 : 1;
    return PdfNameTextsEqual(PDF_Name__Get(name), name->length, text, std::strlen(text)) ? 0 : 1;
}

// Returns 0 when the decoded name starts with the decoded text; empty text therefore matches every
// name that is not null.
int PDF_Name__Compare_Prefix(const PDF_Name_S* name, const char* text) {
    if (!name || !text) return 1;
    return DecodedMatch(reinterpret_cast<const unsigned char*>(PDF_Name__Get(name)), name->length,
                        reinterpret_cast<const unsigned char*>(text), std::strlen(text), true)
               ? 0
               : 1;
}

int PDF_Name__Compare_Name(const PDF_Name_S* a, const PDF_Name_S* b) {
    if (!a || !b) return 0;
    return PDF_Name__Compare(a, PDF_Name__Get(b));
}

// Returns the bytes consumed from offset, or 0 on failure. The skipped count includes the slash
// itself, so position starts at the name's first byte.
long PDF_Name__New_Read(PDF_Name_S** out, PDF_Context_S* context, PDF_Read_Data_S* source,
                        uint64_t offset) {
    if (!out || !context || !source) return 0;
    unsigned char byte = 0;
    long skipped = PDF_Read_Skip_Comment_And_Whitespace(source, offset, &byte);
    if (skipped <= 0 || byte != '/') return 0;
    PDF_Name_S* name = nullptr;
    if (PDF_String__New(&name, context, nullptr, PDF_STRING_PLAIN, 0, false) != PDF_OK) return 0;
    // Bytes are gathered here and appended in blocks, which spares the string an append for each
    // byte; names longer than 256 bytes take several rounds.
    unsigned char chunk[256];
    size_t filled = 0;
    uint64_t position = offset + static_cast<uint64_t>(skipped);
    bool ok = true;
    // The byte that ends the name is not consumed and remains for the next token. The end of the
    // data ends a name as well, and a slash with nothing after it gives an empty name.
    while (ok && PDF_Read_Data_Array(source, &byte, position, 1) == 1 && !PDF_Is_Whitespace(byte) &&
           !PDF_Is_Delimiter(byte)) {
        chunk[filled++] = byte;
        ++position;
        if (filled == sizeof chunk) {
            ok = PDF_String__Add(name, context, chunk, filled) == PDF_OK;
            filled = 0;
        }
    }
    if (ok && filled) ok = PDF_String__Add(name, context, chunk, filled) == PDF_OK;
    if (!ok) {
        PDF_String__Delete(&name, context);
        return 0;
    }
    *out = name;
    // Escapes are stored as written, so the stored length equals the bytes read: two spaces and
    // /Im3 give 3 + 3 = 6.
    return skipped + static_cast<long>(name->length);
}

long PDF_Name__New_Copy(PDF_Name_S** out, PDF_Context_S* context, const PDF_Name_S* source) {
    if (!source) return PDF_ERR_ARGUMENT;
    return PDF_String__New(out, context, source->buffer, PDF_STRING_PLAIN, source->length, false);
}

long PDF_Name__Write(const PDF_Name_S* name, PDF_Context_S* /*context*/, PDF_Write_Data_S* sink,
                     uint64_t offset, uint64_t* length) {
    if (!name || !length) return PDF_ERR_ARGUMENT;
    *length = 0;
    // The write calls add to *length, which makes offset + *length the position of the next piece.
    long status = PDF_Write_Data_All(sink, "/", offset, 1, length);
    size_t from = 0;
    // Unescaped bytes collect into a run from `from` to i, written in one piece when an escaped
    // byte or the end is reached. The extra pass at i == length flushes the last run. "A#B" goes
    // out as /, A, #23, B.
    for (size_t i = 0; status == PDF_OK && i <= name->length; ++i) {
        const bool escaped = i < name->length && WrittenEscaped(name->buffer, name->length, i);
        if (i < name->length && !escaped) continue;
        if (i > from)
            status =
                PDF_Write_Data_All(sink, name->buffer + from, offset + *length, i - from, length);
        if (status == PDF_OK && escaped) {
            static const char kHex[] = "0123456789ABCDEF";
            const char escape[3] = {'#', kHex[name->buffer[i] >> 4], kHex[name->buffer[i] & 15]};
            status = PDF_Write_Data_All(sink, escape, offset + *length, 3, length);
        }
        from = i + 1;
    }
    if (status != PDF_OK) return status;
    // A mismatch would mean that the length planned for this name differs from what was written,
    // so it is reported as an error.
    return *length == PDF_Name__Length(name) ? PDF_OK : PDF_ERR_ARGUMENT;
}

long PDF_Name__Delete(PDF_Name_S** name, PDF_Context_S* context) {
    return PDF_String__Delete(name, context);
}

long PDF_Name__Set_Data_Object(PDF_Name_S* name, PDF_Data_Object_S* owner) {
    return PDF_String__Set_Data_Object(name, owner);
}

PDF_Data_Object_S* PDF_Name__Get_Data_Object(const PDF_Name_S* name) {
    return PdfStringGetDataObject(name);
}
