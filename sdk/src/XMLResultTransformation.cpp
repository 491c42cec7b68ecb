#include "sdk/XMLResultTransformation.h"

#include <algorithm>
#include <locale>
#include <ostream>

namespace Kelvane::Mobile {

namespace {

// The schema the PDF library's hidden-text import accepts first.
constexpr const char* kSchemaUri =
    "http://www.paperon.example/FineReader_xml/FineReader6-schema-v1.xml";
constexpr const char* kSchemaInstanceUri = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kIndent = "        ";

constexpr char16_t kFirstTwoByteUnit = 0x80;
constexpr char16_t kFirstThreeByteUnit = 0x800;
constexpr char16_t kFirstPrintableUnit = 0x20;
constexpr char16_t kFirstHighSurrogate = 0xD800;
constexpr char16_t kFirstLowSurrogate = 0xDC00;
constexpr char16_t kPastLowSurrogate = 0xE000;
constexpr char16_t kFirstNonCharacter = 0xFFFE;

std::ostream& operator<<(std::ostream& out, Rect const& rect) {
    return out << "l=\"" << rect.left << "\" t=\"" << rect.top << "\" r=\"" << rect.right
               << "\" b=\"" << rect.bottom << '"';
}

bool allowedControl(char16_t unit) { return unit == u'\t' || unit == u'\n' || unit == u'\r'; }

bool isHighSurrogate(char16_t unit) {
    return unit >= kFirstHighSurrogate && unit < kFirstLowSurrogate;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= kFirstLowSurrogate && unit < kPastLowSurrogate;
}

// XML 1.0 has no form for the other control characters, for U+FFFE and
// U+FFFF, nor for a surrogate half without its partner: they become a blank.
bool writable(char16_t unit) {
    if (unit < kFirstPrintableUnit) return allowedControl(unit);
    return unit < kFirstHighSurrogate || (unit >= kPastLowSurrogate && unit < kFirstNonCharacter);
}

void putUtf8(std::ostream& out, char32_t code) {
    if (code < kFirstTwoByteUnit) {
        out.put(static_cast<char>(code));
    } else if (code < kFirstThreeByteUnit) {
        out.put(static_cast<char>(0xC0 | (code >> 6)));
        out.put(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.put(static_cast<char>(0xE0 | (code >> 12)));
        out.put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.put(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.put(static_cast<char>(0xF0 | (code >> 18)));
        out.put(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.put(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

void writeUnicode(std::ostream& out, char16_t unit) {
    if (writable(unit))
        putUtf8(out, unit);
    else
        out.put(' ');
}

std::ostream& operator<<(std::ostream& out, TextChar const& character) {
    switch (character.character) {
        case u'&':
            return out << "&amp;";
        case u'<':
            return out << "&lt;";
        case u'>':
            return out << "&gt;";
        default:
            writeUnicode(out, character.character);
            return out;
    }
}

Rect unionOf(Rect const& a, Rect const& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

char32_t combined(char16_t high, char16_t low) {
    return 0x10000 + ((static_cast<char32_t>(high - kFirstHighSurrogate) << 10) |
                      static_cast<char32_t>(low - kFirstLowSurrogate));
}

}  // namespace

void XMLResultTransformation::transform(OCRResult const& result) {
    initStream();
    startDocument();
    writePage(result);
    finishDocument();
}

std::string XMLResultTransformation::detachStream() {
    std::string text = stream.str();
    stream.str(std::string());
    attached = false;
    return text;
}

void XMLResultTransformation::initStream() {
    // A detached stream is already empty; only its state is reset.
    if (attached) stream.str(std::string());
    stream.clear();
    // Numbers must not take the separators of a user's locale.
    stream.imbue(std::locale::classic());
    attached = true;
}

void XMLResultTransformation::startDocument() {
    stream << "<document version=\"1.0\" producer=\"KelvaDocument XML Exporter for ABBYY "
              "FineReader\" pagesCount=\"1\"\n"
           << kIndent << "xmlns=\"" << kSchemaUri << "\"\n"
           << kIndent << "xmlns:xsi=\"" << kSchemaInstanceUri << "\"\n"
           << kIndent << "xsi:schemaLocation=\"" << kSchemaUri << "\"\n"
           << kIndent << ">\n"
           << kIndent;
}

void XMLResultTransformation::writePage(OCRResult const& result) {
    stream << "<page width=\"" << result.width << "\" height=\"" << result.height
           << "\" resolution=\"" << result.resolution << "\" originalCoords=\"true\">\n";
    for (auto const& block : result.blocks) writeBlock(block);
    stream << "</page>\n";
}

void XMLResultTransformation::writeBlock(TextBlock const& block) {
    stream << "<block blockType=\"Text\" " << block.rect << ">\n"
           << "<text orientation=\"Normal\" backgroundColor=\"-1\">\n"
           << "<par>\n";
    for (auto const& line : block.lines) writeLine(line);
    stream << "</par>\n</text>\n</block>\n";
}

void XMLResultTransformation::writeLine(TextLine const& line) {
    stream << "<line baseline=\"" << line.rect.bottom << "\" " << line.rect << ">\n"
           << "<formatting lang=\"\" ff=\"Times New Roman\" fs=\"" << line.fontSize << "\">\n";
    auto const& chars = line.chars;
    for (size_t i = 0; i < chars.size(); ++i) {
        // A character beyond U+FFFF comes as two code units: one element
        // over both boxes holds it whole.
        if (i + 1 < chars.size() && isHighSurrogate(chars[i].character) &&
            isLowSurrogate(chars[i + 1].character)) {
            stream << "<charParams " << unionOf(chars[i].rect, chars[i + 1].rect) << ">";
            putUtf8(stream, combined(chars[i].character, chars[i + 1].character));
            stream << "</charParams>\n";
            ++i;
        } else {
            writeChar(chars[i]);
        }
    }
    stream << "</formatting>\n</line>\n";
}

void XMLResultTransformation::writeChar(TextChar const& character) {
    stream << "<charParams " << character.rect << ">" << character << "</charParams>\n";
}

void XMLResultTransformation::finishDocument() { stream << "</document>"; }

}  // namespace Kelvane::Mobile
