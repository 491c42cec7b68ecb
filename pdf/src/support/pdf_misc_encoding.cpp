// Conversions between the PDF text encodings, UTF-8 and UTF-16.
#include <cstring>
#include <utility>

#include "support/pdf_context.h"
#include "support/pdf_memory.h"
#include "support/pdf_misc.h"

namespace {

// Code page 1252 for 0x80..0x9F; 0 marks the five undefined codes (byte maps to itself).
const uint16_t g_usCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// PDFDocEncoding for 0x18..0x1F.
const uint16_t g_usPdfDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};

// PDFDocEncoding for 0x80..0xA0; 0 falls back to code page 1252. 0x8A is a plain
// hyphen-minus here, and 0x9C, 0x9E have no entry of their own.
const uint16_t g_usPdfDocHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x002D,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0,      0x0161, 0,      0,      0x20AC};

// Only 0x80..0x9F goes through the table: 0x80 becomes U+20AC, while 0x81 finds a 0 entry and
// stays U+0081. The other bytes are their own code point, as in Latin-1.
uint32_t Cp1252(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F && g_usCp1252High[byte - 0x80])
        return g_usCp1252High[byte - 0x80];
    return byte;
}

// Tries the two PDFDocEncoding tables first and leaves the rest to Cp1252. 0xA0 gives U+20AC from
// the table, while 0x9C has a 0 entry there and becomes U+0153 through Cp1252.
uint32_t PdfDoc(unsigned char byte) {
    if (byte >= 0x18 && byte <= 0x1F) return g_usPdfDocLow[byte - 0x18];
    if (byte >= 0x80 && byte <= 0xA0 && g_usPdfDocHigh[byte - 0x80])
        return g_usPdfDocHigh[byte - 0x80];
    return Cp1252(byte);
}

// Must agree with PutUtf8 for every code point: PDF_Misc__Convert_To_UTF8 sizes its buffer with
// this function and then writes through PutUtf8 without a bounds check.
size_t Utf8Size(uint32_t codePoint) {
    if (codePoint < 0x80) return 1;
    if (codePoint < 0x800) return 2;
    if (codePoint < 0x10000) return 3;
    if (codePoint <= 0x10FFFF) return 4;
    return 1;  // written as one blank
}

size_t PutUtf8(unsigned char* out, uint32_t codePoint) {
    uint32_t count = 0;
    uint32_t packed = UnicodeToUtf8(codePoint, &count);
    if (count == 0) {
        out[0] = ' ';
        return 1;
    }
    // The first byte sits highest in the packed value. U+20AC is packed as 0xE282AC with count 3,
    // so the shifts are 16, 8 and 0 and the bytes come out as E2 82 AC.
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(packed >> (8 * (count - 1 - i)));
    return count;
}

// Walks the code points of a text in a PDF text encoding or UTF-16.
template <typename Visit>
void EachCodePoint(const unsigned char* text, size_t length, int32_t encoding, Visit visit) {
    if (encoding != PDF_TEXT_UTF16) {
        for (size_t i = 0; i < length; ++i) visit(PdfMiscCodePoint(encoding, text[i]));
        return;
    }
    bool little = false;
    size_t i = 0;
    // A mark with text after it is skipped and sets the byte order; without a mark the units are
    // read as big-endian.
    if (length > 2 && text[0] == 0xFF && text[1] == 0xFE)
        little = true, i = 2;
    else if (length > 2 && text[0] == 0xFE && text[1] == 0xFF)
        i = 2;
    auto unitAt = [&](size_t at) {
        return little ? uint32_t{text[at]} | uint32_t{text[at + 1]} << 8
                      : uint32_t{text[at]} << 8 | uint32_t{text[at + 1]};
    };
    // The bound needs a whole unit, so a single byte left at the end is dropped.
    for (; i + 2 <= length; i += 2) {
        uint32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 4 > length) return;  // a high surrogate without its pair ends the text
            // The pair D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600. The arithmetic is
            // signed because the second unit may lie below 0xDC00.
            int64_t combined =
                (int64_t{unit} - 0xD800) * 0x400 + (int64_t{unitAt(i + 2)} - 0xDC00) + 0x10000;
            visit(combined < 0 ? 0x110000u : static_cast<uint32_t>(combined));
            i += 2;
        } else {
            visit(unit);
        }
    }
}

// Decodes one UTF-8 character at `i`; false for malformed input.
bool NextUtf8(const unsigned char* text, size_t length, size_t* i, uint32_t* codePoint) {
    // REQUIRES: *i < length. The position and the code point are written only on success, so a
    // failed call leaves both as they were.
    unsigned char lead = text[*i];
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    if (extra < 0) return false;  // continuation byte as lead, or five or more leading ones
    if (*i + static_cast<size_t>(extra) >= length) return false;  // cut off by the end
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // extra bytes. For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    uint32_t value = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char next = text[*i + static_cast<size_t>(k)];
        if ((next & 0xC0) != 0x80) return false;
        value = value << 6 | (next & 0x3Fu);
    }
    *i += static_cast<size_t>(extra) + 1;
    *codePoint = value;
    return true;
}

// Tells which code points PDF_Misc__Convert_From_UTF8 may store as one byte of the same value.
// Control codes and 127..160 are left out, so a single line feed or tab already turns the whole
// text into UTF-16.
bool SingleByte(uint32_t codePoint) {
    return (codePoint >= 32 && codePoint <= 126) || (codePoint >= 161 && codePoint <= 255);
}

}  // namespace

// Each branch puts the length marker on the top bits and 0x80 on every following group of six
// bits. U+00E9 becomes 0xC3 and 0xA9, packed as 0xC3A9. Above U+10FFFF the result stays 0 as well
// as the count, which PutUtf8 turns into a blank. The count pointer may be null.
uint32_t UnicodeToUtf8(uint32_t codePoint, uint32_t* byteCount) {
    uint32_t count = 0, packed = 0;
    if (codePoint < 0x80) {
        count = 1, packed = codePoint;
    } else if (codePoint < 0x800) {
        count = 2, packed = (0xC0 | codePoint >> 6) << 8 | (0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        count = 3;
        packed = (0xE0 | codePoint >> 12) << 16 | (0x80 | (codePoint >> 6 & 0x3F)) << 8 |
                 (0x80 | (codePoint & 0x3F));
    } else if (codePoint <= 0x10FFFF) {
        count = 4;
        packed = (0xF0 | codePoint >> 18) << 24 | (0x80 | (codePoint >> 12 & 0x3F)) << 16 |
                 (0x80 | (codePoint >> 6 & 0x3F)) << 8 | (0x80 | (codePoint & 0x3F));
    }
    if (byteCount) *byteCount = count;
    return packed;
}

// Any encoding other than the two with tables, Latin-1 included, maps the byte to itself. The
// result fits 16 bits, which PDF_Misc__Convert_To_UTF16 relies on.
uint32_t PdfMiscCodePoint(int32_t encoding, unsigned char byte) {
    if (encoding == PDF_TEXT_WINANSI) return Cp1252(byte);
    if (encoding == PDF_TEXT_PDFDOC) return PdfDoc(byte);
    return byte;
}

// Walks the text twice with the same visitor order, first to add up the sizes and then to write.
// When only measuring, memory and out may be null and nothing is allocated.
long PDF_Misc__Convert_To_UTF8(PDF_Memory_S* memory, const unsigned char* text, size_t length,
                               int32_t encoding, unsigned char** out, size_t* outLength,
                               bool measure) {
    if ((!text && length) || !outLength) return PDF_ERR_ARGUMENT;
    if (!measure && (!memory || !out)) return PDF_ERR_ARGUMENT;
    // PDF_TEXT_UNSUPPORTED lies inside the range of valid values, so it needs a test of its own.
    if (encoding < 0 || encoding == PDF_TEXT_UNSUPPORTED || encoding > PDF_TEXT_UTF16)
        return PDF_ERR_ARGUMENT;
    size_t needed = 0;
    EachCodePoint(text, length, encoding, [&](uint32_t cp) { needed += Utf8Size(cp); });
    *outLength = needed;
    if (measure) return PDF_OK;
    // The extra byte holds the terminator and also keeps an empty text from requesting size 0,
    // which PDF_Memory_Alloc answers with null. The terminator is not part of *outLength.
    auto* buffer = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, needed + 1));
    if (!buffer) return PDF_ERR_OUT_OF_MEMORY;
    size_t w = 0;
    EachCodePoint(text, length, encoding, [&](uint32_t cp) { w += PutUtf8(buffer + w, cp); });
    buffer[w] = 0;
    *out = buffer;
    return PDF_OK;
}

// *utf16 is read as well as written: true on entry forces UTF-16, false lets the content decide,
// and on success it tells which form was chosen. A measuring call validates the text too.
long PDF_Misc__Convert_From_UTF8(PDF_Memory_S* memory, const unsigned char* text, size_t length,
                                 unsigned char** out, size_t* outLength, bool* utf16,
                                 bool measure) {
    if ((!text && length) || !outLength || !utf16) return PDF_ERR_ARGUMENT;
    if (!measure && (!memory || !out)) return PDF_ERR_ARGUMENT;
    bool wide = *utf16;
    size_t characters = 0, pairs = 0;
    for (size_t i = 0; i < length;) {
        uint32_t cp = 0;
        // This pass checks the whole text before anything is allocated, which is why the writing
        // pass below can ignore the result of NextUtf8.
        if (!NextUtf8(text, length, &i, &cp)) return PDF_ERR_UTF8;
        ++characters;
        if (cp > 0xFFFF) ++pairs;
        if (!SingleByte(cp)) wide = true;
    }
    // Two bytes for the mark, two per character and two more for each surrogate pair. "A" followed
    // by U+1F600 takes 2 + 4 + 2 = 8 bytes: FE FF 00 41 D8 3D DE 00.
    size_t needed = wide ? 2 + 2 * characters + 2 * pairs : characters;
    *outLength = needed;
    *utf16 = wide;
    if (measure) return PDF_OK;
    auto* buffer = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, needed + 1));
    if (!buffer) return PDF_ERR_OUT_OF_MEMORY;
    size_t w = 0;
    auto putUnit = [&](uint32_t unit) {
        buffer[w++] = static_cast<unsigned char>(unit >> 8);
        buffer[w++] = static_cast<unsigned char>(unit);
    };
    if (wide) putUnit(0xFEFF);
    for (size_t i = 0; i < length;) {
        uint32_t cp = 0;
        NextUtf8(text, length, &i, &cp);
        if (!wide) {
            buffer[w++] = static_cast<unsigned char>(cp);
        } else if (cp > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600; its upper part 0x3D gives D83D and its low ten bits
            // 0x200 give DE00.
            putUnit(0xD800 + ((cp - 0x10000) >> 10));
            putUnit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            putUnit(cp);
        }
    }
    buffer[w] = 0;
    *out = buffer;
    return PDF_OK;
}

// Takes only the single-byte encodings, so each input byte becomes exactly one big-endian unit
// behind the mark and the size is known without a first pass.
long PDF_Misc__Convert_To_UTF16(PDF_Memory_S* memory, const unsigned char* text, size_t length,
                                int32_t encoding, unsigned char** out, size_t* outLength,
                                bool measure) {
    if ((!text && length) || !outLength || (!measure && (!memory || !out))) return PDF_ERR_ARGUMENT;
    if (encoding < PDF_TEXT_LATIN1 || encoding > PDF_TEXT_PDFDOC) return PDF_ERR_ARGUMENT;
    // Keeps 2 * length + 3, the mark, the units and the terminator, from wrapping around.
    if (length > (SIZE_MAX - 3) / 2) return PDF_ERR_ARGUMENT;
    *outLength = 2 * length + 2;
    if (measure) return PDF_OK;
    auto* buffer = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, 2 * length + 3));
    if (!buffer) return PDF_ERR_OUT_OF_MEMORY;
    buffer[0] = 0xFE;
    buffer[1] = 0xFF;
    for (size_t i = 0; i < length; ++i) {
        uint32_t cp = PdfMiscCodePoint(encoding, text[i]);
        buffer[2 + 2 * i] = static_cast<unsigned char>(cp >> 8);
        buffer[3 + 2 * i] = static_cast<unsigned char>(cp);
    }
    buffer[2 * length + 2] = 0;
    *out = buffer;
    return PDF_OK;
}

namespace {

// A copy of a UTF-16 text as big-endian with the mark FE FF in front.
long NormaliseUtf16(PDF_Memory_S* memory, const unsigned char* text, size_t length,
                    unsigned char** out, size_t* outLength) {
    bool big = length >= 2 && text[0] == 0xFE && text[1] == 0xFF;
    bool little = length >= 2 && text[0] == 0xFF && text[1] == 0xFE;
    // Without a mark the text is taken as big-endian already and two bytes are added for the mark.
    size_t size = big || little ? length : length + 2;
    auto* buffer = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, size + 1));
    if (!buffer) return PDF_ERR_OUT_OF_MEMORY;
    if (big || little) {
        std::memcpy(buffer, text, length);
        if (little) {
            // The swap starts at the mark itself, turning FF FE into FE FF. An odd last byte stays
            // in place.
            for (size_t i = 0; i + 1 < length; i += 2) std::swap(buffer[i], buffer[i + 1]);
        }
    } else {
        buffer[0] = 0xFE;
        buffer[1] = 0xFF;
        std::memcpy(buffer + 2, text, length);
    }
    buffer[size] = 0;
    *out = buffer;
    *outLength = size;
    return PDF_OK;
}

long CopyBytes(PDF_Memory_S* memory, const unsigned char* text, size_t length,
               unsigned char** out) {
    // One byte more than the text, for the terminator.
    auto* buffer = static_cast<unsigned char*>(PDF_Memory_Alloc(memory, length + 1));
    if (!buffer) return PDF_ERR_OUT_OF_MEMORY;
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    *out = buffer;
    return PDF_OK;
}

}  // namespace

// Plain bytes are copied, and UTF-8 that fits single bytes is returned in *bytes alone. Text that
// ends up as UTF-16 is returned twice, raw in *bytes and as hex digits in *hexText. The caller
// owns both buffers.
long PDF_Misc__Convert_String_Encoding(PDF_Context_S* context, const unsigned char* text,
                                       size_t length, int32_t encoding, unsigned char** bytes,
                                       unsigned char** hexText, size_t* bytesLength,
                                       size_t* hexLength, bool* utf16) {
    if (!context || !bytes || !hexText || !bytesLength || !hexLength || !utf16)
        return PDF_ERR_ARGUMENT;
    *bytes = nullptr;
    *hexText = nullptr;
    *bytesLength = *hexLength = 0;
    // The outputs are cleared before this check, so a refused encoding leaves null pointers and
    // zero lengths.
    if (encoding < PDF_INFO_TEXT_BYTES || encoding > PDF_INFO_TEXT_UTF16) return PDF_ERR_ENCODING;
    // An empty text succeeds with both pointers null, so callers must not take PDF_OK to mean that
    // a buffer exists.
    if (!text || length == 0) return PDF_OK;
    PDF_Memory_S* memory = context->memory;
    long status = PDF_OK;
    if (encoding == PDF_INFO_TEXT_BYTES) {
        status = CopyBytes(memory, text, length, bytes);
        if (status == PDF_OK) *bytesLength = length;
        return status;
    }
    if (encoding == PDF_INFO_TEXT_UTF8) {
        bool wide = false;
        status =
            PDF_Misc__Convert_From_UTF8(memory, text, length, bytes, bytesLength, &wide, false);
        *utf16 = wide;
        if (status != PDF_OK || !wide) return status;
    } else {
        status = NormaliseUtf16(memory, text, length, bytes, bytesLength);
        if (status != PDF_OK) return status;
        // Has to follow NormaliseUtf16, because the line separators are matched as big-endian
        // units. It works in place and can only shorten the text.
        PDF_Misc__Cleanup_Line_Separators(*bytes, true, *bytesLength, bytesLength);
        *utf16 = true;
    }
    status = PDF_Misc__Literal_String_To_Hex_String(memory, *bytes, *bytesLength, hexText,
                                                    hexLength, false);
    if (status != PDF_OK) {
        // The two forms are handed out together or not at all, so the raw one is released when the
        // hex one fails.
        PDF_Memory_Free(memory, bytes);
        *bytesLength = 0;
    }
    return status;
}
