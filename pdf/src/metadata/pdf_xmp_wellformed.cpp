// The XML check of XMP packets, on the text the toolkit's parser would see.
#include "metadata/pdf_xmp_wellformed.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "metadata/pdf_xml_memory.h"

namespace {

// Windows-1252 for the bytes 0x80..0x9F; 0 where it defines no character,
// which becomes a space, since those are restricted characters in XML.
constexpr uint16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Feeding the parser in pieces keeps each call's length within an int.
constexpr size_t kPiece = 1 << 20;

void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendLatin1(unsigned char byte, std::string* out) {
    uint32_t c = byte >= 0xA0 ? byte : kWindows1252[byte - 0x80];
    AppendUtf8(c ? c : ' ', out);
}

// The length of the sequence a lead byte announces when every byte after it
// continues it; 0 otherwise, and for a sequence the text cuts short. Overlong
// and oversized forms count: the XML parser judges those itself.
size_t SequenceLength(const std::string& text, size_t at) {
    auto lead = static_cast<unsigned char>(text[at]);
    if ((lead & 0xC0) != 0xC0) return 0;
    size_t length = 2;
    for (unsigned bits = (lead << 2) & 0xFF; bits & 0x80; bits = (bits << 1) & 0xFF) ++length;
    if (length > text.size() - at) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    return length;
}

bool IsForbiddenControl(unsigned value) {
    return value < 0x20 && value != '\t' && value != '\n' && value != '\r';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of a reference "&#xN;" or "&#xNN;" to a control other than tab,
// line feed and carriage return; 0 for anything else, other spellings of
// the same character among them (the toolkit replaces only these).
size_t ControlReferenceLength(const std::string& text, size_t at) {
    if (text.compare(at, 3, "&#x") != 0) return 0;
    size_t i = at + 3;
    unsigned value = 0;
    for (size_t digits = 0; digits < 2 && i < text.size() && HexDigit(text[i]) >= 0; ++digits)
        value = value * 16 + static_cast<unsigned>(HexDigit(text[i++]));
    if (i == at + 3 || i == text.size() || text[i] != ';' || !IsForbiddenControl(value)) return 0;
    return i - at + 1;
}

std::string ParserError(XML_Parser parser) {
    XML_Error code = XML_GetErrorCode(parser);
    if (code == XML_ERROR_NO_MEMORY) return "there was not enough memory to read it";
    const XML_LChar* words = XML_ErrorString(code);
    return std::string(words ? words : "it is not well-formed XML") + " at line " +
           std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
}

}  // namespace

std::string PdfXmpToolkitText(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        auto byte = static_cast<unsigned char>(utf8[at]);
        if (byte >= 0x80) {
            size_t length = SequenceLength(utf8, at);
            if (length) {
                out.append(utf8, at, length);
                at += length;
            } else {
                AppendLatin1(byte, &out);
                ++at;
            }
        } else if (IsForbiddenControl(byte) || byte == 0x7F) {
            out.push_back(' ');
            ++at;
        } else if (size_t reference = byte == '&' ? ControlReferenceLength(utf8, at) : 0) {
            out.push_back(' ');
            at += reference;
        } else {
            out.push_back(static_cast<char>(byte));
            ++at;
        }
    }
    return out;
}

bool PdfXmpIsWellFormed(const std::string& utf8, PDF_Memory_S* memory, std::string* reason) {
    reason->clear();
    XML_Parser parser = PDF_Expat_Namespace_Parser_New(memory);
    if (!parser) {
        *reason = "there was not enough memory to read it";
        return false;
    }
    const std::string text = PdfXmpToolkitText(utf8);
    bool ok = true;
    for (size_t at = 0; ok && at < text.size(); at += kPiece) {
        size_t length = std::min(kPiece, text.size() - at);
        ok = PDF_Expat_Parse(parser, memory, text.data() + at, static_cast<int>(length), 0) ==
             XML_STATUS_OK;
    }
    if (ok) ok = PDF_Expat_Parse(parser, memory, nullptr, 0, 1) == XML_STATUS_OK;
    if (!ok) *reason = ParserError(parser);
    PDF_Expat_Parser_Delete(parser, memory);
    return ok;
}
