// Escaping and unescaping of literal-string content, hex strings, line separators.
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"
#include "support/pdf_read_data.h"

namespace {

bool IsOctal(unsigned char byte) { return byte >= '0' && byte <= '7'; }

// Returns -1 for a byte that is no hex digit, so callers can tell it from the digit 0.
int HexValue(unsigned char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return -1;
}

// The escape sequence for a byte, or 0 when it is copied unchanged.
unsigned char EscapeLetter(unsigned char byte) {
    switch (byte) {
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        case '(':
        case ')':
        case '\\':
            return byte;
        default:
            return 0;
    }
}

// Undoes EscapeLetter. Octal codes and escaped line ends never get here, since PdfMiscUnescapeNext
// handles them before.
unsigned char UnescapeLetter(unsigned char letter) {
    switch (letter) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        default:
            return letter;  // \( \) \\ and any other byte: the byte itself
    }
}

}  // namespace

// Counts first, then writes, and both passes ask EscapeLetter so that they agree. The four bytes
// "a(b" and a line feed need 1 + 2 + 1 + 2 = 6 bytes. Parentheses are escaped even where they are
// balanced.
long PDF_Misc__Escape_String(PDF_Memory_S* memory, const unsigned char* bytes, size_t length,
                             unsigned char** text, size_t* textLength) {
    if ((!bytes && length) || !text || !textLength) return PDF_ERR_ARGUMENT;
    size_t needed = 0;
    for (size_t i = 0; i < length; ++i) needed += EscapeLetter(bytes[i]) ? 2u : 1u;
    auto* out = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, needed + 1));
    if (!out) return PDF_ERR_OUT_OF_MEMORY;
    size_t w = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char letter = EscapeLetter(bytes[i]);
        if (letter) {
            out[w++] = '\\';
            out[w++] = letter;
        } else {
            out[w++] = bytes[i];
        }
    }
    out[w] = 0;
    *text = out;
    *textLength = w;
    return PDF_OK;
}

// Each call yields one decoded byte and moves the position past everything that byte took. The
// loop repeats only after an escaped line end, which yields nothing. *byte is written only when
// PDF_UNESCAPE_BYTE is returned.
int PdfMiscUnescapeNext(PDF_Unescaper* decoder, unsigned char* byte) {
    const unsigned char* in = decoder->content;
    size_t& r = decoder->position;
    const size_t length = decoder->length;
    while (r < length) {
        unsigned char current = in[r++];
        // An unescaped CR or CR LF in the content counts as a single line feed.
        if (current == '\r') {
            if (r < length && in[r] == '\n') ++r;
            *byte = '\n';
            return PDF_UNESCAPE_BYTE;
        }
        if (current != '\\') {
            *byte = current;
            return PDF_UNESCAPE_BYTE;
        }
        if (r == length) return PDF_UNESCAPE_TRAILING_BACKSLASH;
        if (in[r] == '\n') {
            ++r;  // line continuation
            continue;
        }
        if (in[r] == '\r') {
            ++r;
            if (r < length && in[r] == '\n') ++r;
            continue;
        }
        if (IsOctal(in[r])) {
            unsigned value = 0;
            // Takes one to three digits, so \101 gives 65 and \0053 gives the byte 5 followed by
            // the character 3. A value above 255 keeps its low eight bits: \400 gives 0.
            for (int digits = 0; digits < 3 && r < length && IsOctal(in[r]); ++digits)
                value = value * 8 + static_cast<unsigned>(in[r++] - '0');
            *byte = static_cast<unsigned char>(value & 0xFF);
            return PDF_UNESCAPE_BYTE;
        }
        *byte = UnescapeLetter(in[r++]);
        return PDF_UNESCAPE_BYTE;
    }
    return PDF_UNESCAPE_END;
}

// Runs the streaming decoder over the buffer it writes to. With measure set the buffer stays
// untouched and only the length is counted.
long PDF_Misc__Unescape_String(unsigned char* buffer, size_t length, size_t* outLength,
                               bool measure) {
    if (!buffer || !outLength) return PDF_ERR_ARGUMENT;
    // Every output byte consumes at least one input byte, so writing trails reading.
    PDF_Unescaper decoder{buffer, length, 0};
    size_t w = 0;
    unsigned char byte = 0;
    // A trailing backslash ends the loop just as the end of the content does, and is dropped
    // without an error.
    while (PdfMiscUnescapeNext(&decoder, &byte) == PDF_UNESCAPE_BYTE) {
        if (!measure) buffer[w] = byte;
        ++w;
    }
    *outLength = w;
    return PDF_OK;
}

// Decodes in place: each output byte uses up at least one input character, so writing never
// overtakes reading.
long PDF_Misc__Hex_String_To_Literal_String(unsigned char* buffer, size_t length, size_t* count,
                                            bool measure) {
    if (!buffer || !count) return PDF_ERR_ARGUMENT;
    // This count is an upper bound, since whitespace is counted as if it were digits; the
    // conversion itself reports the exact number.
    if (measure) {
        *count = (length + 1) / 2;
        return PDF_OK;
    }
    size_t r = 0, w = 0;
    auto skip = [&]() {
        while (r < length && PDF_Is_Whitespace(buffer[r])) ++r;
    };
    for (;;) {
        skip();
        if (r >= length) break;
        unsigned char first = buffer[r++];
        skip();
        // A missing last digit counts as 0, so "41 4" becomes 0x41 and 0x40.
        unsigned char second = r < length ? buffer[r++] : '0';
        int high = HexValue(first), low = HexValue(second);
        // Conversion stops at the first character that is not a hex digit.
        int value = high < 0 ? 0 : low < 0 ? high : high * 16 + low;
        buffer[w++] = static_cast<unsigned char>(value);
    }
    // With a single digit as input this lands at index 1, just behind the content, so the buffer
    // needs room for length + 1 bytes.
    buffer[w] = 0;
    *count = w;
    return PDF_OK;
}

long PDF_Misc__Literal_String_To_Hex_String(PDF_Memory_S* memory, const unsigned char* bytes,
                                            size_t length, unsigned char** text, size_t* textLength,
                                            bool measure) {
    if ((!bytes && length) || !textLength || (!measure && !text)) return PDF_ERR_ARGUMENT;
    // Keeps 2 * length + 1 from wrapping around.
    if (length > (SIZE_MAX - 1) / 2) return PDF_ERR_ARGUMENT;
    *textLength = 2 * length;
    if (measure) return PDF_OK;
    auto* out = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, 2 * length + 1));
    if (!out) return PDF_ERR_OUT_OF_MEMORY;
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; ++i) {
        // High half first: 0x4A becomes the characters 4 and A. No angle brackets are added.
        out[2 * i] = static_cast<unsigned char>(kDigits[bytes[i] >> 4]);
        out[2 * i + 1] = static_cast<unsigned char>(kDigits[bytes[i] & 0x0F]);
    }
    out[2 * length] = 0;
    *text = out;
    return PDF_OK;
}

// Turns CR LF and a lone CR into one line feed, in place. In UTF-16 the bytes 00 0D 00 0A 00 41
// become 00 0A 00 41, and the length falls from 6 to 4.
long PDF_Misc__Cleanup_Line_Separators(unsigned char* buffer, bool utf16, size_t length,
                                       size_t* outLength) {
    if (!buffer || !outLength) return PDF_ERR_ARGUMENT;
    size_t unit = utf16 ? 2 : 1;
    auto isUnit = [&](size_t at, unsigned char low) {
        // For UTF-16 the high byte must be 0 too; otherwise U+010D would pass for a carriage
        // return because of its low byte.
        return at + unit <= length && buffer[at + unit - 1] == low && (!utf16 || buffer[at] == 0);
    };
    size_t r = 0, w = 0;
    while (r + unit <= length) {
        bool carriageReturn = isUnit(r, '\r');
        for (size_t i = 0; i < unit; ++i) buffer[w + i] = buffer[r + i];
        if (carriageReturn) buffer[w + unit - 1] = '\n';
        r += unit;
        w += unit;
        // The line feed of a CR LF pair is skipped, as the CR was already written as one.
        if (carriageReturn && isUnit(r, '\n')) r += unit;
    }
    while (r < length) buffer[w++] = buffer[r++];  // an odd byte of a UTF-16 text
    *outLength = w;
    return PDF_OK;
}
