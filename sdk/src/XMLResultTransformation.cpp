#include "sdk/XMLResultTransformation.h"

#include <locale>
#include <ostream>

namespace Kelvane::Mobile {

namespace {

// The schema the PDF library's hidden-text import accepts first.
constexpr const char* kSchemaUri =
    "http://www.paperon.example/FineReader_xml/FineReader6-schema-v1.xml";
constexpr const char* kSchemaInstanceUri = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kIndent = "        ";

constexpr char16_t kFirstThreeByteUnit = 0x800;
constexpr char16_t kFirstTwoByteUnit = 0x80;
constexpr char16_t kFirstPrintableUnit = 0x20;

std::ostream& operator<<(std::ostream& out, Rect const& rect) {
    return out << "l=\"" << rect.left << "\" t=\"" << rect.top << "\" r=\"" << rect.right
               << "\" b=\"" << rect.bottom << '"';
}

bool allowedControl(char16_t unit) { return unit == u'\t' || unit == u'\n' || unit == u'\r'; }

// XML 1.0 has no form for the other control characters, so they become a blank.
void writeUnicode(std::ostream& out, char16_t unit) {
    if (unit < kFirstPrintableUnit && !allowedControl(unit)) {
        out.put(' ');
    } else if (unit < kFirstTwoByteUnit) {
        out.put(static_cast<char>(unit));
    } else if (unit < kFirstThreeByteUnit) {
        out.put(static_cast<char>(0xC0 + (unit >> 6)));
        out.put(static_cast<char>(0x80 + (unit & 0x3F)));
    } else {
        out.put(' ');
    }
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
    for (auto const& character : line.chars) writeChar(character);
    stream << "</formatting>\n</line>\n";
}

void XMLResultTransformation::writeChar(TextChar const& character) {
    stream << "<charParams " << character.rect << ">" << character << "</charParams>\n";
}

void XMLResultTransformation::finishDocument() { stream << "</document>"; }

}  // namespace Kelvane::Mobile
