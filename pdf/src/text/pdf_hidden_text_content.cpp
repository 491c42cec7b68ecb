// Bytes of the invisible text layer: numbers and operators, font choice, the
// mapping of each OCR character to a font code, and the horizontal scaling
// that makes every word and blank as wide as its OCR box.
#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file/pdf_file.h"
#include "file/pdf_file_header.h"
#include "objects/pdf_values.h"
#include "support/pdf_memory.h"
#include "text/pdf_hidden_text.h"

namespace {

// Turns OCR characters and their pixel boxes into text operators in a growing byte buffer.
// Choosing a font writes Tf, characters collect in one open word, and closing that word measures
// it and writes a Tz scale followed by the Tj. A character goes to the Latin font, its Latin
// Extended-A companion or the two-byte CID font, and one that needs another font closes the
// pending word first. Page text must be started before characters or blanks are accepted. Failures
// are kept in the shared status, which stops later characters, words and blanks.
constexpr unsigned char kBullet = 149;
constexpr size_t kBufferStep = 4096;
// PrintNumber refuses anything beyond this for files up to version 1.4, so EndWord and AddBlanc
// test their scale against the same bound before writing it.
constexpr double kMaxOldVersionNumber = 32767.0;

// Keeps the first failure and drops later ones, but hands back the status of the present call, so
// the return value can differ from ht->status. The context must not be null.
long Fail(PDF_Hidden_Text_S* ht, long status) {
    if (status != PDF_OK && ht->status == PDF_OK) ht->status = status;
    return status;
}

// A missing file or a version below 1 does not count as old, so the number limit is not applied
// then.
bool OldVersion(const PDF_Hidden_Text_S* ht) {
    return ht->file && ht->file->version >= 1 && ht->file->version <= PDF_VERSION_1_4;
}

// The font number of the current Latin font: fixed font 0, else 4f + s.
int LatinNumber(const PDF_Hidden_Text_S* ht) {
    // With four styles per family, Courier bold is 4 * 2 + 2 = 10. The fixed font has no family or
    // style of its own here and is number 0.
    return ht->hasFixedFont ? 0 : 4 * ht->family + ht->style;
}

// Width of one byte in 1/1000 em, as the word's scale counts it.
double ByteWidth(const PDF_Hidden_Text_S* ht, unsigned char byte) {
    // CID bytes first: the fixed font's widths do not describe the CID font.
    if (ht->cidMode) return 500;
    if (ht->hasFixedFont) {
        const PDF_Font_Spec_S& f = ht->fixedFont;
        // A code outside the font's range adds nothing to the word's natural width, and the test
        // keeps the index inside the widths array.
        if (!f.widths || byte < f.firstChar || byte > f.lastChar) return 0;
        return f.widths[byte - f.firstChar];
    }
    if (ht->cidMode || ht->family > 2) return 500;
    // The table starts at code 30, so a lower code would index before its row.
    if (byte < 30) return 0;
    // A family takes 4 * 226 = 904 entries. Helvetica bold 'A' (65) is entry 904 + 2 * 226 + 35 =
    // 1391.
    return g_usCharSize[904 * ht->family + 226 * ht->style + (byte - 30)];
}

// PrintNumber ends each number with a space, so the pieces join to a line such as "/F10 12 Tf" for
// a prefix F. The size is divided by the user unit because the page multiplies its units by it.
long WriteFontSelection(PDF_Hidden_Text_S* ht, int number) {
    long status = PDF_Hidden_Text__Print(ht, "/%s", ht->prefix);
    if (status == PDF_OK) status = PDF_Hidden_Text__PrintNumber(ht, 0, number);
    if (status == PDF_OK) status = PDF_Hidden_Text__PrintNumber(ht, 3, ht->fontSize / ht->userUnit);
    if (status == PDF_OK) status = PDF_Hidden_Text__Print(ht, "Tf\n");
    return status;
}

// Back to the current Latin font after an extended or CID character.
long WriteLatinFont(PDF_Hidden_Text_S* ht) {
    // Cleared before the selection so that the bytes that follow are measured with Latin widths.
    ht->cidMode = false;
    return WriteFontSelection(ht, LatinNumber(ht));
}

// Starts an empty word, dropping bytes that were not yet shown, so callers end a filled word
// first. Within a line the word starts at the previous character's right edge, which makes the
// space between the two boxes part of the word and leaves no hole. At a line start there is no
// such edge and the character's own left side is used.
void OpenWord(PDF_Hidden_Text_S* ht) {
    ht->wordOpen = true;
    ht->wordLength = 0;
    ht->wordStart = ht->lineStartFlag ? ht->charLeft : ht->previousRight;
    ht->wordEnd = ht->wordStart;
}

bool AppendWordByte(PDF_Hidden_Text_S* ht, unsigned char byte) {
    // The word holds at most 1023 bytes, which keeps its length below the size that EndWord
    // rejects.
    if (ht->wordLength + 1 >= PDF_HIDDEN_TEXT_WORD_SIZE) return false;
    ht->word[ht->wordLength++] = byte;
    return true;
}

// A string byte, escaped for a literal string.
bool AppendEscaped(PDF_Hidden_Text_S* ht, unsigned char byte) {
    // An unescaped parenthesis or backslash would end or alter the literal string of the Tj. Such
    // a byte takes two places in the word.
    if (byte == '(' || byte == ')' || byte == '\\')
        return AppendWordByte(ht, '\\') && AppendWordByte(ht, byte);
    return AppendWordByte(ht, byte);
}

// PDF_ContStreamStringCharOut: the escapes of the two bytes of a CID.
bool PDF_ContStreamStringCharOut(PDF_Hidden_Text_S* ht, unsigned char byte) {
    switch (byte) {
        case 0:
            // All three octal digits are written because a shorter escape would swallow a digit
            // that follows: a zero byte before '3' must not become \03.
            return AppendWordByte(ht, '\\') && AppendWordByte(ht, '0') && AppendWordByte(ht, '0') &&
                   AppendWordByte(ht, '0');
        case 8:
            return AppendWordByte(ht, '\\') && AppendWordByte(ht, 'b');
        case 9:
            return AppendWordByte(ht, '\\') && AppendWordByte(ht, 't');
        case 10:
            return AppendWordByte(ht, '\\') && AppendWordByte(ht, 'n');
        case 12:
            return AppendWordByte(ht, '\\') && AppendWordByte(ht, 'f');
        // A raw carriage return inside a literal string is read back as a line feed, which would
        // change the code.
        case 13:
            return AppendWordByte(ht, '\\') && AppendWordByte(ht, 'r');
        default:
            return AppendEscaped(ht, byte);
    }
}

// The code point of a whole UTF-8 character; false when malformed.
bool DecodeUtf8(const unsigned char* s, size_t n, uint32_t* cp) {
    if (n == 0) return false;
    unsigned char c = s[0];
    size_t need;
    uint32_t v;
    if (c < 0x80) {
        *cp = c;
        // An ASCII character must be exactly one byte long; trailing bytes make it malformed.
        return n == 1;
    } else if ((c & 0xE0) == 0xC0) {
        need = 2, v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        need = 3, v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        need = 4, v = c & 0x07;
    } else {
        return false;
    }
    // The lead byte fixes the length, so both a truncated character and extra bytes are refused.
    if (n != need) return false;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return false;
        v = (v << 6) | (s[i] & 0x3F);
    }
    // The smallest value for each length rejects overlong forms: C0 80 decodes to 0, below 0x80.
    // Surrogates and values above 0x10FFFF are refused as well.
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[need] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *cp = v;
    return true;
}

// PDF_Hidden_Text__WriteCIDChar: true when the character was written.
bool WriteCidChar(PDF_Hidden_Text_S* ht) {
    uint32_t cp = 0;
    // The CID font is addressed with two bytes, so only code points up to 0xFFFF fit. Nothing has
    // been changed yet at this point, which lets the caller put a bullet in place of U+1F600, for
    // example.
    if (!DecodeUtf8(ht->character, ht->characterLength, &cp) || cp > 0xFFFF) return false;
    double width = ht->charRight - ht->charLeft;
    // All characters of a word share one scale and every CID counts as one em, so boxes of
    // different width cannot share a word without drifting. A change of more than 5 pixels from
    // the previous CID character starts a new one.
    double difference = ht->lineStartFlag ? 0 : std::fabs(width - ht->previousCidWidth);
    if (ht->wordOpen && ht->wordLength > 0) {
        if (!(ht->cidMode && difference <= 5)) {
            // True is returned on failure too, because the status is already set and the caller
            // must not add a bullet.
            if (PDF_Hidden_Text__EndWord(ht) != PDF_OK) return true;
            OpenWord(ht);
        }
    } else if (!ht->wordOpen) {
        OpenWord(ht);
    }
    // A pending Latin word was ended above, so switching the font here cannot affect bytes already
    // collected. The number 24 is 4 * 6 + 0, the CID family in its regular style.
    if (!ht->cidMode) {
        ht->used[PDF_HIDDEN_TEXT_CID_FAMILY][0] = true;
        long status = PDF_Hidden_Text__Print(ht, "/%s24 ", ht->prefix);
        if (status == PDF_OK)
            status = PDF_Hidden_Text__PrintNumber(ht, 3, ht->fontSize / ht->userUnit);
        if (status == PDF_OK) status = PDF_Hidden_Text__Print(ht, "Tf\n");
        if (status != PDF_OK) return true;
        ht->cidMode = true;
    }
    // Taken before the bytes are added, since the length is no longer zero afterwards.
    bool first = ht->wordLength == 0;
    ht->wordEnd = ht->charRight;
    if (!PDF_ContStreamStringCharOut(ht, static_cast<unsigned char>(cp >> 8)) ||
        !PDF_ContStreamStringCharOut(ht, static_cast<unsigned char>(cp))) {
        Fail(ht, PDF_ERR_ARGUMENT);
        return true;
    }
    // A first character more than 5 pixels to the right of the word's start is shown alone, so
    // that only it is stretched over the gap and the next ones keep their boxes.
    if (first && ht->charLeft > ht->wordStart + 5)
        PDF_Hidden_Text__EndWord(ht);
    else if (ht->wordLength >= PDF_HIDDEN_TEXT_WORD_SIZE - 10)
        PDF_Hidden_Text__EndWord(ht);
    ht->previousCidWidth = width;
    return true;
}

// PDF_Hidden_Text__WriteExtendedChar.
void WriteExtendedChar(PDF_Hidden_Text_S* ht) {
    const unsigned char* c = ht->character;
    // Lead bytes C4 and C5 with one continuation byte are exactly U+0100 to U+017F.
    if ((c[0] == 0xC4 || c[0] == 0xC5) && ht->characterLength == 2 && (c[1] & 0xC0) == 0x80) {
        // The pending word belongs to the font now in force and must be shown before the Tf of the
        // companion is written.
        if (ht->wordOpen && ht->wordLength > 0 && PDF_Hidden_Text__EndWord(ht) != PDF_OK) return;
        OpenWord(ht);
        ht->wordEnd = ht->charRight;
        int number;
        if (ht->hasFixedFont) {
            ht->fixedUsed[1] = true;
            number = 4;
        } else {
            ht->used[ht->family + 3][ht->style] = true;
            number = 4 * (ht->family + 3) + ht->style;
        }
        if (WriteFontSelection(ht, number) != PDF_OK) return;
        // The companion's word is measured with its own widths, not the CID font's.
        ht->cidMode = false;
        // The range is split over two blocks of 64 codes: U+0100 to U+013F become 0x30 to 0x6F,
        // and U+0140 to U+017F become 0xB0 to 0xEF. U+0151 is C5 91, so its code is 0xB0 + 0x11 =
        // 0xC1. U+012C gives 0x5C, the backslash, which is why the code goes through the escaping.
        unsigned char code =
            static_cast<unsigned char>((c[0] == 0xC4 ? 0x30 : 0xB0) + (c[1] & 0x3F));
        AppendEscaped(ht, code);
        if (PDF_Hidden_Text__EndWord(ht) != PDF_OK) return;
        // The companion is used for a single character; the code that adds plain characters relies
        // on the Latin font being selected whenever cidMode is false.
        WriteLatinFont(ht);
        return;
    }
    if (WriteCidChar(ht)) return;
    if (!ht->wordOpen) OpenWord(ht);
    ht->wordEnd = ht->charRight;
    if (ht->cidMode) {
        // The bullet belongs to the Latin font, not to the CID font.
        if (ht->wordLength > 0 && PDF_Hidden_Text__EndWord(ht) != PDF_OK) return;
        if (WriteLatinFont(ht) != PDF_OK) return;
        OpenWord(ht);
        ht->wordEnd = ht->charRight;
    }
    AppendWordByte(ht, kBullet);
    PDF_Hidden_Text__EndWord(ht);
}

}  // namespace

// Appends raw bytes, growing the buffer when needed. The buffer may move, so a pointer to it must
// not be kept across a call.
long PDF_Hidden_Text__AppendBuffer(PDF_Hidden_Text_S* ht, const void* bytes, size_t length) {
    if (!ht) return PDF_ERR_ARGUMENT;
    if (length == 0) return PDF_OK;
    if (!bytes) return Fail(ht, PDF_ERR_ARGUMENT);
    if (length > SIZE_MAX - ht->length) return Fail(ht, PDF_ERR_OUT_OF_MEMORY);
    size_t needed = ht->length + length;
    if (needed > ht->capacity) {
        // The capacity doubles first and then grows in steps of 4096 until the bytes fit: from
        // 4096 with 9000 needed it goes to 8192 and then 12288. An empty buffer starts at 4096.
        size_t capacity = ht->capacity > SIZE_MAX / 2 ? SIZE_MAX : ht->capacity * 2;
        while (capacity < needed) {
            if (capacity > SIZE_MAX - kBufferStep) return Fail(ht, PDF_ERR_OUT_OF_MEMORY);
            capacity += kBufferStep;
        }
        // The old buffer is released only after the copy, so a failed allocation leaves the bytes
        // written so far in place.
        auto* grown = static_cast<unsigned char*>(PDF_Memory_Alloc(ht->memory, capacity));
        if (!grown) return Fail(ht, PDF_ERR_OUT_OF_MEMORY);
        if (ht->length) std::memcpy(grown, ht->buffer, ht->length);
        if (ht->buffer) PDF_Memory_Free(ht->memory, &ht->buffer);
        ht->buffer = grown;
        ht->capacity = capacity;
    }
    std::memcpy(ht->buffer + ht->length, bytes, length);
    ht->length = needed;
    return PDF_OK;
}

long PDF_Hidden_Text__Print(PDF_Hidden_Text_S* ht, const char* format, ...) {
    if (!ht) return PDF_ERR_ARGUMENT;
    if (!format) return Fail(ht, PDF_ERR_HIDDEN_TEXT_FORMAT);
    // Formatted into a buffer of the text's own size: a show line holds a
    // whole word and must not be cut at any fixed scratch size.
    char small[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return Fail(ht, PDF_ERR_HIDDEN_TEXT_FORMAT);
    // The result of vsnprintf excludes the terminating NUL, so a length equal to the array's size
    // was already cut and takes the allocated path.
    if (static_cast<size_t>(n) < sizeof small)
        return PDF_Hidden_Text__AppendBuffer(ht, small, static_cast<size_t>(n));
    auto* text = static_cast<char*>(PDF_Memory_Alloc(ht->memory, static_cast<size_t>(n) + 1));
    if (!text) return Fail(ht, PDF_ERR_OUT_OF_MEMORY);
    // The first pass used up the argument list, so it has to be started again for the second.
    va_start(args, format);
    int m = std::vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    long status = m == n ? PDF_Hidden_Text__AppendBuffer(ht, text, static_cast<size_t>(n))
                         : Fail(ht, PDF_ERR_HIDDEN_TEXT_FORMAT);
    PDF_Memory_Free(ht->memory, &text);
    return status;
}

// Writes a number in the shortest fixed notation followed by a space that separates it from the
// next operand. With three decimals, 12.5 becomes "12.5 " and 12 becomes "12 ". PDF has no
// exponent form, hence the fixed format.
long PDF_Hidden_Text__PrintNumber(PDF_Hidden_Text_S* ht, int decimals, double value) {
    if (!ht || !ht->file) return PDF_ERR_ARGUMENT;
    if (!std::isfinite(value)) return Fail(ht, PDF_ERR_HIDDEN_TEXT_FORMAT);
    if (OldVersion(ht) && (value < -kMaxOldVersionNumber || value > kMaxOldVersionNumber))
        return Fail(ht, PDF_ERR_NUMBER_RANGE);
    if (decimals < 0) decimals = 0;
    if (decimals > 10) decimals = 10;
    char text[1100];
    int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
    if (n < 0 || n > 1021) return Fail(ht, PDF_ERR_HIDDEN_TEXT_FORMAT);
    size_t i = 0;
    while (text[i] == '-') ++i;
    while (text[i] >= '0' && text[i] <= '9') ++i;
    size_t end = static_cast<size_t>(n);
    // Only a text with a decimal part gets here; with no decimals the scan reaches the end, so the
    // zero of "10" is not trimmed.
    if (i < end) {
        // Whatever the locale wrote as the decimal mark.
        text[i] = '.';
        while (end > i + 1 && text[end - 1] == '0') --end;
        // When all decimals were zeros the mark itself goes too.
        if (end == i + 1) end = i;
        text[end] = '\0';
    }
    const char* out = text;
    // Small negative values round to "-0.000" and are trimmed to "-0", which is written as a plain
    // zero.
    if (std::strcmp(text, "-0") == 0 || std::strcmp(text, "-") == 0) out = "0";
    long status = PDF_Hidden_Text__AppendBuffer(ht, out, std::strlen(out));
    if (status == PDF_OK) status = PDF_Hidden_Text__AppendBuffer(ht, " ", 1);
    return status;
}

long PDF_Hidden_Text__InitializePageText(PDF_Hidden_Text_S* ht) {
    if (!ht) return PDF_ERR_ARGUMENT;
    // The render mode is written once per page; later calls find the flag and do nothing.
    if (ht->pageTextStarted) return PDF_OK;
    ht->pageTextStarted = true;
    long status = PDF_Hidden_Text__PrintNumber(ht, 0, ht->renderMode);
    if (status == PDF_OK) status = PDF_Hidden_Text__Print(ht, "Tr\n");
    return status;
}

// Every formatting element starts from Times regular at 10 points, so an absent attribute falls
// back to the default instead of keeping the previous value. Only the script is compared with what
// was last written.
long PDF_Hidden_Text__StartFormatting(PDF_Hidden_Text_S* ht, const char** attributes) {
    if (!ht) return PDF_ERR_ARGUMENT;
    ht->family = 0;
    ht->style = 0;
    ht->fontSize = 10;
    ht->smallCaps = false;
    ht->cidMode = false;
    bool bold = false, italic = false;
    int script = 0;
    // The attributes are name and value pairs that end with a null; a name without a value ends
    // the loop.
    for (size_t i = 0; attributes && attributes[i] && attributes[i + 1]; i += 2) {
        const char* name = attributes[i];
        const char* value = attributes[i + 1];
        if (strcasecmp(name, "ff") == 0) {
            if (strcasecmp(value, "Arial") == 0)
                ht->family = 1;
            else if (strcasecmp(value, "Courier New") == 0)
                ht->family = 2;
            else
                ht->family = 0;
        } else if (strcasecmp(name, "bold") == 0) {
            bold = strcasecmp(value, "true") == 0;
        } else if (strcasecmp(name, "italic") == 0) {
            italic = strcasecmp(value, "true") == 0;
        } else if (strcasecmp(name, "smallcaps") == 0) {
            ht->smallCaps = strcasecmp(value, "true") == 0;
        } else if (strcasecmp(name, "fs") == 0) {
            double size = std::strtod(value, nullptr);
            // A size the page cannot show is kept at the default.
            if (std::isfinite(size) && size >= 1 && size <= 10000) ht->fontSize = std::trunc(size);
        } else if (strcasecmp(name, "superscript") == 0) {
            if (strcasecmp(value, "true") == 0) script = 1;
        } else if (strcasecmp(name, "subscript") == 0) {
            if (strcasecmp(value, "true") == 0) script = 2;
        }
    }
    ht->fontSelected = true;
    // Bold counts 2 and italic 1, so both give style 3. The fixed font keeps style 0.
    if (!ht->hasFixedFont) ht->style = 2 * bold + italic;
    if (ht->hasFixedFont)
        ht->fixedUsed[0] = true;
    else
        ht->used[ht->family][ht->style] = true;
    double rise = 0;
    if (script == 1 || script == 2) {
        // The rise is taken from the full size, before the reduction below. A superscript at size
        // 20 is raised by 9.06 and set at 13, and with small caps at 10.4.
        if (script != ht->script) rise = (script == 1 ? 0.453 : -0.143) * ht->fontSize;
        ht->fontSize *= 0.65;
    }
    if (ht->smallCaps) ht->fontSize *= 0.8;
    long status = PDF_Hidden_Text__InitializePageText(ht);
    if (status == PDF_OK) status = WriteFontSelection(ht, LatinNumber(ht));
    // The rise stays in force in the content stream until changed, so it is written only when the
    // script differs; returning to normal text writes a rise of 0.
    if (status == PDF_OK && script != ht->script) {
        ht->script = script;
        status = PDF_Hidden_Text__PrintNumber(ht, 3, rise / ht->userUnit);
        if (status == PDF_OK) status = PDF_Hidden_Text__Print(ht, "Ts\n");
    }
    return status;
}

long PdfHiddenTextSelectFont(PDF_Hidden_Text_S* ht) {
    if (!ht) return PDF_ERR_ARGUMENT;
    if (ht->hasFixedFont)
        ht->fixedUsed[0] = true;
    else
        ht->used[ht->family][ht->style] = true;
    ht->fontSelected = true;
    ht->cidMode = false;
    return WriteFontSelection(ht, LatinNumber(ht));
}

unsigned char PDF_Hidden_Text__UTF8toWinAnsi(const unsigned char* bytes, size_t length) {
    static const struct {
        uint16_t unicode;
        unsigned char code;
    } kMap[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
                {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
                {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
                {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
                {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
                {0x017E, 0x9E}, {0x0178, 0x9F}};
    uint32_t cp = 0;
    if (!bytes || !DecodeUtf8(bytes, length, &cp)) return 0;
    // Only characters that cp1252 moves to 0x80 to 0x9F are listed, so E2 82 AC (U+20AC) gives
    // 0x80. A result of 0 is no character here and means that there is no mapping.
    for (const auto& entry : kMap)
        if (entry.unicode == cp) return entry.code;
    return 0;
}

// Maps the current character to one font code and adds it to the open word, which EndWord later
// shows. The caller must have set the character and its box, and the previous right edge unless
// the line has just started.
long PDF_Hidden_Text__AddCharToWord(PDF_Hidden_Text_S* ht) {
    if (!ht) return PDF_ERR_ARGUMENT;
    if (ht->status != PDF_OK) return ht->status;
    if (!ht->pageTextStarted) return Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);
    if (!ht->wordOpen) OpenWord(ht);
    const unsigned char* c = ht->character;
    size_t n = ht->characterLength;
    // The bullet stays for an empty character and for control characters other than the tab.
    unsigned char code = kBullet;
    if (n == 1) {
        if (c[0] == '\t')
            code = 32;
        else if (c[0] >= 32 && c[0] <= 127)
            code = c[0];
    } else if (n >= 2 && c[0] >= 0xC2 && c[0] <= 0xC3 && (c[1] & 0xC0) == 0x80) {
        // Two-byte characters up to U+00FF have their code point as code: C3 A9 gives 3 * 64 + 41
        // = 233.
        code = static_cast<unsigned char>(((c[0] & 3) << 6) | (c[1] & 0x3F));
    } else if (n >= 2) {
        unsigned char mapped = PDF_Hidden_Text__UTF8toWinAnsi(c, n);
        if (mapped) {
            code = mapped;
        } else {
            WriteExtendedChar(ht);
            ht->lineStartFlag = false;
            return ht->status;
        }
    }
    ht->lineStartFlag = false;
    if (ht->cidMode) {
        // The CID bytes must be shown while their font is still selected; the Latin word then
        // opens at the previous right edge, as the line start flag is already cleared.
        if (ht->wordLength > 0) {
            if (PDF_Hidden_Text__EndWord(ht) != PDF_OK) return ht->status;
            OpenWord(ht);
        }
        if (WriteLatinFont(ht) != PDF_OK) return ht->status;
    }
    bool first = ht->wordLength == 0;
    ht->wordEnd = ht->charRight;
    // Small caps are made from capitals at the reduced size that StartFormatting has set; only a
    // to z are changed.
    if (ht->smallCaps && code >= 'a' && code <= 'z') code = static_cast<unsigned char>(code - 32);
    if (!AppendEscaped(ht, code)) return Fail(ht, PDF_ERR_ARGUMENT);
    // Stopping at 1022 bytes always leaves room for an escaped pair. A first character 6 or more
    // pixels from the word's start is shown alone, so that the gap stretches no other character.
    if (ht->wordLength >= PDF_HIDDEN_TEXT_WORD_SIZE - 2 ||
        (first && ht->charLeft >= ht->wordStart + 6))
        return PDF_Hidden_Text__EndWord(ht);
    return PDF_OK;
}

// Shows the collected word, scaled so that its natural width fills the box from wordStart to
// wordEnd. Calling it with no open word is harmless and writes nothing.
long PDF_Hidden_Text__EndWord(PDF_Hidden_Text_S* ht) {
    if (!ht) return PDF_ERR_ARGUMENT;
    if (ht->status != PDF_OK) return ht->status;
    if (!ht->wordOpen) return PDF_OK;
    ht->wordOpen = false;
    if (ht->wordLength == 0) return PDF_OK;  // nothing to show
    if (ht->wordLength >= PDF_HIDDEN_TEXT_WORD_SIZE) return Fail(ht, PDF_ERR_ARGUMENT);
    double box = ht->wordEnd - ht->wordStart;
    double natural = 0;
    for (size_t i = 0; i < ht->wordLength; ++i) {
        // A backslash is not counted, the byte after it is; the zero byte's
        // three-digit escape counts once.
        if (ht->word[i] == '\\' && i + 1 < ht->wordLength) {
            bool zero = ht->word[i + 1] == '0' && i + 3 < ht->wordLength;
            ++i;
            natural += ht->fontSize * ByteWidth(ht, ht->word[i]) / 1000.0;
            if (zero) i += 2;
            continue;
        }
        natural += ht->fontSize * ByteWidth(ht, ht->word[i]) / 1000.0;
    }
    double scale = 100;
    // The box is converted from pixels to points and compared with the natural width. 150 pixels
    // at 300 dots per inch are 36 points; size 10 with widths adding up to 3000 gives 30 points,
    // so the scale is 120. An empty box or a word without width keeps 100.
    if (box > 0 && ht->wordLength > 0 && natural > 0)
        scale = (box / ht->resolution * 72.0) * 100.0 / natural;
    long status = PDF_OK;
    // A very narrow word in a wide box can exceed the bound, such as 0.1 points in 36, which gives
    // 36000. PrintNumber would then fail the run, so the word is shown at 100 percent after a move
    // instead.
    if (OldVersion(ht) && scale > kMaxOldVersionNumber) {
        double end = ht->orientation == 1 ? ht->width - ht->wordEnd : ht->wordEnd;
        double x = 72.0 / ht->userUnit * (end / ht->resolution) - natural - ht->lineStartX;
        status = PDF_Hidden_Text__PrintNumber(ht, 3, x);
        if (status == PDF_OK) status = PDF_Hidden_Text__Print(ht, "0 Td\n");
        scale = 100;
    }
    if (status == PDF_OK) status = PDF_Hidden_Text__PrintNumber(ht, 2, scale);
    if (status == PDF_OK) status = PDF_Hidden_Text__Print(ht, "Tz\n(");
    // The bytes were escaped when they were collected, so they go between the parentheses
    // unchanged.
    if (status == PDF_OK) status = PDF_Hidden_Text__AppendBuffer(ht, ht->word, ht->wordLength);
    if (status == PDF_OK) status = PDF_Hidden_Text__Print(ht, ") Tj\n");
    ht->wordLength = 0;
    return status;
}

long PDF_Hidden_Text__AddBlanc(PDF_Hidden_Text_S* ht, bool endOfLine) {
    if (!ht) return PDF_ERR_ARGUMENT;
    if (ht->status != PDF_OK) return ht->status;
    if (!ht->pageTextStarted) return Fail(ht, PDF_ERR_HIDDEN_TEXT_XML);
    // In the CID font the blank is the two-byte code 0x0020, written as an escaped zero byte and a
    // space.
    const char* blank = ht->cidMode ? "\\000 " : " ";
    // A blank at the end of a line has no following box to reach, so it is shown unscaled.
    if (endOfLine) return PDF_Hidden_Text__Print(ht, "100 Tz (%s) Tj\n", blank);
    // The blank is measured from the previous character's right edge to its own right edge, so it
    // covers the whole distance between two words.
    double gap = ht->charRight - (ht->lineStartFlag ? ht->charLeft : ht->previousRight);
    double natural;
    if (ht->cidMode || (!ht->hasFixedFont && ht->family > 2))
        natural = ht->fontSize;  // the CID blank is one em
    else if (ht->hasFixedFont)
        natural = ByteWidth(ht, 32) * ht->fontSize / 1000.0;
    else
        natural = g_usCharSize[904 * ht->family + 226 * ht->style + 2] * ht->fontSize / 1000.0;
    double scale = 100;
    // A gap of 25 pixels at 300 dots per inch is 6 points; a natural blank of 2.5 points is then
    // scaled to 240 percent.
    if (gap != 0 && natural > 0) scale = gap / ht->resolution * 72.0 * 100.0 / natural;
    bool replaced = false;
    if (OldVersion(ht) && scale > kMaxOldVersionNumber) {
        scale = 100;
        replaced = true;
    }
    long status = PDF_Hidden_Text__PrintNumber(ht, 2, scale);
    if (status == PDF_OK) status = PDF_Hidden_Text__Print(ht, "Tz (%s) Tj\n", blank);
    if (status == PDF_OK && replaced) {
        double right = ht->orientation == 1 ? ht->width - ht->charRight : ht->charRight;
        double x = 72.0 / ht->userUnit * (right / ht->resolution) - ht->lineStartX;
        status = PDF_Hidden_Text__PrintNumber(ht, 3, x);
        if (status == PDF_OK) status = PDF_Hidden_Text__Print(ht, "0 Td\n");
        ht->character[0] = ' ';
        ht->characterLength = 1;
        ht->charLeft = ht->wordEnd;
    }
    return status;
}

int PDF_Hidden_Text__GetFontIsUsed(const PDF_Hidden_Text_S* ht, int family, int style) {
    if (!ht || family < 0 || family >= PDF_HIDDEN_TEXT_FAMILIES || style < 0 ||
        style >= PDF_HIDDEN_TEXT_STYLES)
        return 0;
    // With a fixed font the Latin text uses that font instead of families 0 to 5, while the CID
    // font stays a separate font and is still reported.
    if (ht->hasFixedFont && family != PDF_HIDDEN_TEXT_CID_FAMILY) return 0;
    return ht->used[family][style] ? 1 : 0;
}

int PDF_Hidden_Text__GetFixedFontIsUsed(const PDF_Hidden_Text_S* ht, bool extended) {
    if (!ht || !ht->hasFixedFont) return 0;
    return ht->fixedUsed[extended ? 1 : 0] ? 1 : 0;
}

// Returns the size the caller must provide, not the length written, and returns the same value
// whether or not the name fitted. When the buffer is too small it is left as an empty string, and
// an unused font gives 0.
size_t PDF_Hidden_Text__GetFontResourceName(const PDF_Hidden_Text_S* ht, int family, int style,
                                            char* buffer, size_t size) {
    if (buffer && size) buffer[0] = '\0';
    if (!ht || !buffer || !PDF_Hidden_Text__GetFontIsUsed(ht, family, style)) return 0;
    size_t prefixLength = std::strlen(ht->prefix);
    // Room for the prefix, a number of up to two digits and the NUL, with one byte to spare.
    if (size < prefixLength + 4) return prefixLength + 4;
    std::snprintf(buffer, size, "%s%d", ht->prefix, 4 * family + style);
    return prefixLength + 4;
}

size_t PDF_Hidden_Text__GetFixedFontResourceName(const PDF_Hidden_Text_S* ht, bool extended,
                                                 char* buffer, size_t size) {
    if (buffer && size) buffer[0] = '\0';
    if (!ht || !buffer || !PDF_Hidden_Text__GetFixedFontIsUsed(ht, extended)) return 0;
    size_t prefixLength = std::strlen(ht->prefix);
    if (size < prefixLength + 4) return prefixLength + 4;
    // The digits must match the numbers written into the content: 0 for the fixed font and 4 for
    // its companion.
    std::snprintf(buffer, size, "%s%c", ht->prefix, extended ? '4' : '0');
    return prefixLength + 4;
}

const char* PDF_Hidden_Text__GetFontBaseName(const PDF_Hidden_Text_S* ht, int family, int style) {
    // The CID family has no standard base name and gives null, as does a font the page did not
    // use.
    if (family < 0 || family > 5 || !PDF_Hidden_Text__GetFontIsUsed(ht, family, style))
        return nullptr;
    return g_pucFontBaseName[family % 3][style];
}

long PDF_Hidden_Text__GetFontCharWidths(uint32_t* widths, int family, int style) {
    if (!widths) return PDF_ERR_ARGUMENT;
    if (family < 0 || family > 5 || style < 0 || style > 3) return PDF_ERR_HIDDEN_TEXT_WIDTHS;
    // Companions take the row of their base family: family 4 in bold starts at 904 + 452 = 1356,
    // the same as Helvetica bold. The caller's array must hold 226 entries.
    const uint16_t* row = g_usCharSize + 904 * (family % 3) + 226 * style;
    for (int i = 0; i < PDF_HIDDEN_TEXT_WIDTH_COUNT; ++i) widths[i] = row[i];
    return PDF_OK;
}

// Reverses the numbering 4 * family + style, taking only the digits after the prefix: "13" is
// family 3 in style 1.
const char* PDF_Hidden_Text__GetFontFromResource(const char* number, int* family, int* style) {
    if (!number || !family || !style) return nullptr;
    size_t n = std::strlen(number);
    if (n < 1 || n > 2) return nullptr;
    for (size_t i = 0; i < n; ++i)
        if (number[i] < '0' || number[i] > '9') return nullptr;
    int value = std::atoi(number);
    if (n == 2 && value > 31) return nullptr;
    *family = value / 4;
    *style = value % 4;
    // The CID numbers from 24 on have no standard name. Family and style have already been set by
    // then, so a caller must go by the returned pointer.
    if (*family > 5) return nullptr;
    return g_pucFontBaseName[*family % 3][*style];
}

// The comparison is exact. On an unknown name both outputs are 0, which is also Times regular, so
// only the status tells them apart.
long PDF_Hidden_Text__GetStandardFontFromName(const PDF_Name_S* name, int* family, int* style) {
    if (!name || !family || !style) return PDF_ERR_ARGUMENT;
    *family = 0;
    *style = 0;
    const char* text = PDF_Name__Get(name);
    if (!text) return PDF_ERR_HIDDEN_TEXT_WIDTHS;
    for (int f = 0; f < 3; ++f)
        for (int s = 0; s < 4; ++s)
            if (std::strcmp(text, g_pucFontBaseName[f][s]) == 0) {
                *family = f;
                *style = s;
                return PDF_OK;
            }
    return PDF_ERR_HIDDEN_TEXT_WIDTHS;
}
