#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/XMLResultTransformation.h"
#include "sdk/detail/EngineCallbacks.h"
#include "test_support.h"

namespace Kelvane::Mobile {
namespace {

const std::string kHeader =
    "<document version=\"1.0\" producer=\"KelvaDocument XML Exporter for ABBYY FineReader\" "
    "pagesCount=\"1\"\n"
    "        xmlns=\"http://www.paperon.example/FineReader_xml/FineReader6-schema-v1.xml\"\n"
    "        xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    "        xsi:schemaLocation=\"http://www.paperon.example/FineReader_xml/"
    "FineReader6-schema-v1.xml\"\n"
    "        >\n"
    "        ";

std::string toXml(OCRResult const& result) {
    XMLResultTransformation transformation;
    transformation.transform(result);
    return transformation.detachStream();
}

// One line of characters at 300 dpi, each 20 x 30 pixels, starting at x.
OCRResult lineOf(std::u16string const& text, int x = 100, int y = 200, float fontSize = 12) {
    OCRResult result{2550, 3300, 300, {}};
    TextLine line{{x, y, x + 20 * static_cast<int>(text.size()), y + 30}, fontSize, {}};
    for (size_t i = 0; i < text.size(); ++i) {
        int left = x + 20 * static_cast<int>(i);
        line.chars.push_back({{left, y, left + 20, y + 30}, text[i]});
    }
    result.blocks.push_back({line.rect, {line}});
    return result;
}

// The text between <charParams ...> and </charParams> of every character.
std::vector<std::string> charContents(std::string const& xml) {
    std::vector<std::string> contents;
    const std::string open = "<charParams ", close = "</charParams>\n";
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
        size_t start = xml.find('>', at) + 1;
        size_t end = xml.find(close, start);
        contents.push_back(xml.substr(start, end - start));
    }
    return contents;
}

// xmllint runs once over all the documents given.
void expectXmllintAccepts(std::vector<std::string> const& documents, std::string const& label) {
    paperon::test::ScopedTempDir dir;
    std::string files;
    for (size_t i = 0; i < documents.size(); ++i) {
        auto path = dir.file("ocr" + std::to_string(i) + ".xml");
        std::ofstream(path, std::ios::binary) << documents[i];
        files += " " + path;
    }
    auto result = paperon::test::runCommand("xmllint --noout" + files);
    EXPECT_EQ(0, result.exitCode) << label << "\n" << result.output;
    EXPECT_EQ("", result.output) << label;
}

TEST(XMLResultTransformation, EmptyResultIsHeaderPageAndEnd) {
    OCRResult result{640, 480, 150, {}};
    std::string xml = toXml(result);
    EXPECT_EQ(kHeader +
                  "<page width=\"640\" height=\"480\" resolution=\"150\" "
                  "originalCoords=\"true\">\n</page>\n</document>",
              xml);
    expectXmllintAccepts({xml}, "empty");
}

TEST(XMLResultTransformation, OneCharacterDocumentByteForByte) {
    OCRResult result{100, 50, 300, {}};
    TextLine line{{-5, 10, 40, 38}, 10.5f, {{{-5, 10, 7, -38}, u'A'}}};
    result.blocks.push_back({{-1, -2, 41, 39}, {line}});
    EXPECT_EQ(kHeader +
                  "<page width=\"100\" height=\"50\" resolution=\"300\" originalCoords=\"true\">\n"
                  "<block blockType=\"Text\" l=\"-1\" t=\"-2\" r=\"41\" b=\"39\">\n"
                  "<text orientation=\"Normal\" backgroundColor=\"-1\">\n"
                  "<par>\n"
                  "<line baseline=\"38\" l=\"-5\" t=\"10\" r=\"40\" b=\"38\">\n"
                  "<formatting lang=\"\" ff=\"Times New Roman\" fs=\"10.5\">\n"
                  "<charParams l=\"-5\" t=\"10\" r=\"7\" b=\"-38\">A</charParams>\n"
                  "</formatting>\n"
                  "</line>\n"
                  "</par>\n"
                  "</text>\n"
                  "</block>\n"
                  "</page>\n"
                  "</document>",
              toXml(result));
}

TEST(XMLResultTransformation, FontSizeAsTheStreamPrintsAFloat) {
    const struct {
        float size;
        const char* text;
    } cases[] = {{12.0f, "12"},          {10.5f, "10.5"},
                 {0.1f, "0.1"},          {0.0f, "0"},
                 {-3.25f, "-3.25"},      {1234567.0f, "1.23457e+06"},
                 {72.123456f, "72.1235"}};
    for (auto const& c : cases) {
        std::string xml = toXml(lineOf(u"a", 0, 0, c.size));
        EXPECT_NE(std::string::npos, xml.find(std::string("fs=\"") + c.text + "\">\n"))
            << c.size << "\n"
            << xml;
    }
}

TEST(XMLResultTransformation, CharactersEscapedEncodedOrBlanked) {
    const struct {
        char16_t unit;
        std::string written;
    } cases[] = {
        {u'&', "&amp;"},
        {u'<', "&lt;"},
        {u'>', "&gt;"},
        {u'"', "\""},
        {u'\'', "'"},
        {u'a', "a"},
        {u'\t', "\t"},
        {u'\r', "\r"},
        {0x7F, "\x7F"},
        {0x00, " "},
        {0x01, " "},
        {0x0B, " "},
        {0x1F, " "},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0xDF, "\xC3\x9F"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x201C, "\xE2\x80\x9C"},
        {0x2014, "\xE2\x80\x94"},
        {0x4E2D, "\xE4\xB8\xAD"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        // What XML cannot hold: lone surrogate halves and the two non-characters.
        {0xD83D, " "},
        {0xDE00, " "},
        {0xFFFE, " "},
        {0xFFFF, " "},
    };
    std::vector<std::string> documents;
    for (auto const& c : cases) {
        documents.push_back(toXml(lineOf(std::u16string(1, c.unit))));
        EXPECT_EQ(std::vector<std::string>{c.written}, charContents(documents.back()))
            << "U+" << std::hex << static_cast<int>(c.unit);
    }
    expectXmllintAccepts(documents, "one character each");
    // All of them in one line as well.
    std::u16string all;
    for (auto const& c : cases) all += c.unit;
    expectXmllintAccepts({toXml(lineOf(all))}, "all characters");
}

TEST(XMLResultTransformation, SurrogatePairsBecomeOneCharacterOverBothBoxes) {
    // U+1F600 and U+20BB7 between letters, a pair split by a letter, and a
    // high half at the end of the line.
    std::u16string text = u"a\U0001F600b\U00020BB7";
    text += {0xD83D, u'c', 0xDE00, 0xD83D};
    std::string xml = toXml(lineOf(text));
    EXPECT_EQ((std::vector<std::string>{"a", "\xF0\x9F\x98\x80", "b", "\xF0\xA0\xAE\xB7", " ", "c",
                                        " ", " "}),
              charContents(xml));
    // The pair's element spans both of its code units' boxes (20 pixels each).
    EXPECT_NE(std::string::npos,
              xml.find("<charParams l=\"120\" t=\"200\" r=\"160\" b=\"230\">\xF0\x9F\x98\x80<"))
        << xml;
    expectXmllintAccepts({xml}, "surrogates");
}

TEST(XMLResultTransformation, EveryCodeUnitGivesWellFormedXml) {
    OCRResult result{2550, 3300, 300, {}};
    TextBlock block{{0, 0, 2550, 3300}, {}};
    for (unsigned first = 0; first < 0x10000; first += 0x400) {
        TextLine line{{0, 0, 2550, 30}, 9.75f, {}};
        for (unsigned unit = first; unit < first + 0x400; ++unit)
            line.chars.push_back({{0, 0, 1, 1}, static_cast<char16_t>(unit)});
        block.lines.push_back(line);
    }
    result.blocks.push_back(block);
    std::string xml = toXml(result);
    EXPECT_EQ(0x10000u, charContents(xml).size());
    expectXmllintAccepts({xml}, "every code unit");
}

TEST(XMLResultTransformation, LineFeedInsideACharacterStaysWellFormed) {
    std::string xml = toXml(lineOf(u"a\nb"));
    EXPECT_NE(std::string::npos, xml.find(">\n</charParams>\n"));
    expectXmllintAccepts({xml}, "line feed");
}

TEST(XMLResultTransformation, DetachAndReuseGiveSeparateDocuments) {
    XMLResultTransformation transformation;
    transformation.transform(lineOf(u"first"));
    std::string first = transformation.detachStream();
    EXPECT_EQ("", transformation.detachStream());
    transformation.transform(lineOf(u"second"));
    std::string second = transformation.detachStream();
    EXPECT_EQ(toXml(lineOf(u"first")), first);
    EXPECT_EQ(toXml(lineOf(u"second")), second);

    // Without a detach the second call still starts from an empty text.
    transformation.transform(lineOf(u"first"));
    transformation.transform(lineOf(u"x"));
    EXPECT_EQ(toXml(lineOf(u"x")), transformation.detachStream());
}

// Decimal comma and grouped thousands, as many user locales print numbers.
struct CommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(XMLResultTransformation, NumbersIgnoreTheGlobalLocale) {
    std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    XMLResultTransformation transformation;
    OCRResult result = lineOf(u"a", 1000, 2000, 10.5f);
    result.width = 12345;
    transformation.transform(result);
    std::string xml = transformation.detachStream();
    std::locale::global(previous);
    EXPECT_NE(std::string::npos, xml.find("fs=\"10.5\""));
    EXPECT_NE(std::string::npos, xml.find("width=\"12345\""));
    EXPECT_NE(std::string::npos, xml.find("l=\"1000\""));
}

// The PDF library's hidden-text import is the reader of this form: the XML
// added as hidden text to a page of a corpus file, written to `dir`.
std::string pdfWithHiddenText(std::string const& xml, paperon::test::ScopedTempDir const& dir) {
    std::ifstream in(paperon::test::testdata("pdf-corpus/11-pages.pdf"), std::ios::binary);
    JPM_Handle_PDF_Document_S* raw = nullptr;
    EXPECT_EQ(0, JPM_PDF_Document_Start(&raw, detail::Mobile_AllocCallback, nullptr,
                                        detail::Mobile_FreeCallback, nullptr,
                                        detail::Mobile_StreamInputCallback, &in));
    detail::DocumentHandle document(raw);
    EXPECT_EQ(0, JPM_PDF_Document_Set_Page(document.get(), 0));
    std::istringstream xmlStream(xml);
    EXPECT_EQ(0, JPM_PDF_Document_Add_Hidden_Text(
                     document.get(), detail::Mobile_StreamInputCallback, &xmlStream, 0, 1));
    std::stringstream out;
    EXPECT_EQ(0,
              JPM_PDF_Document_Export_Document(document.get(), detail::Mobile_WriteCallback, &out));
    auto pdf = dir.file("hidden.pdf");
    std::ofstream(pdf, std::ios::binary) << out.str();
    return pdf;
}

// A line of `text` at (x, y), each character 40 x 50 pixels.
TextLine wordAt(std::u16string const& text, int x, int y) {
    TextLine line{{x, y, x + 40 * static_cast<int>(text.size()), y + 50}, 12, {}};
    for (size_t i = 0; i < text.size(); ++i) {
        int left = x + 40 * static_cast<int>(i);
        line.chars.push_back({{left, y, left + 40, y + 50}, text[i]});
    }
    return line;
}

// The words must land on the page at their boxes, as pdftotext reads them back.
TEST(XMLResultTransformation, HiddenTextImportPlacesTheWords) {
    OCRResult result{2550, 3300, 300, {}};
    TextBlock block{{300, 600, 2000, 1200}, {}};
    block.lines.push_back(wordAt(u"M\u00FCller&Co", 300, 600));
    block.lines.push_back(wordAt(u"a<b>c", 300, 1000));
    result.blocks.push_back(block);
    std::string xml = toXml(result);
    expectXmllintAccepts({xml}, "two lines");

    paperon::test::ScopedTempDir dir;
    auto pdf = pdfWithHiddenText(xml, dir);
    auto text = paperon::test::runCommand("pdftotext -f 1 -l 1 " + pdf + " -").output;
    EXPECT_THAT(text, ::testing::HasSubstr("M\u00FCller&Co")) << text;
    EXPECT_THAT(text, ::testing::HasSubstr("a<b>c")) << text;

    // 300 dpi pixels are 0.24 pt: the first word starts at x 72 pt, y 144 pt.
    auto bbox = paperon::test::runCommand("pdftotext -bbox -f 1 -l 1 " + pdf + " -").output;
    // The word's line in the bbox listing: <word xMin=".." yMin=".." xMax=".."
    // yMax="..">TEXT</word>
    size_t wordEnd = bbox.find(">M\u00FCller&amp;Co</word>");
    ASSERT_NE(std::string::npos, wordEnd) << bbox;
    size_t wordStart = bbox.rfind("<word ", wordEnd);
    std::string tag = bbox.substr(wordStart, wordEnd - wordStart);
    auto attribute = [&tag](std::string const& name) {
        size_t at = tag.find(name + "=\"");
        return at == std::string::npos ? -1.0 : std::stod(tag.substr(at + name.size() + 2));
    };
    double xMin = attribute("xMin"), yMin = attribute("yMin");
    double xMax = attribute("xMax"), yMax = attribute("yMax");
    EXPECT_NEAR(72.0, xMin, 3.0);
    EXPECT_NEAR(72.0 + 9 * 40 * 0.24, xMax, 6.0);
    EXPECT_GT(yMin, 144.0 - 6.0);
    EXPECT_LT(yMax, 156.0 + 6.0);
}

// Characters from U+0800 up reach the hidden text layer and come back out of
// it: the euro sign, typographic quotes and dashes, and CJK text.
TEST(XMLResultTransformation, HiddenTextKeepsCharactersFromU0800Up) {
    const struct {
        std::u16string ocr;
        std::string found;  // as pdftotext prints it, UTF-8
    } lines[] = {
        {u"Preis:\u00A012,50\u20AC", "12,50\u20AC"},
        {u"\u201EZitat\u201C", "\u201EZitat\u201C"},
        {u"\u201Cquoted\u201D", "\u201Cquoted\u201D"},
        {u"it\u2019s", "it\u2019s"},
        {u"1990\u20132000\u2014end", "1990\u20132000\u2014end"},
        {u"\u4E2D\u6587\u6587\u672C", "\u4E2D\u6587\u6587\u672C"},
        {u"\u65E5\u672C\u8A9E", "\u65E5\u672C\u8A9E"},
    };
    OCRResult result{2550, 3300, 300, {}};
    TextBlock block{{300, 300, 2400, 3000}, {}};
    int y = 300;
    for (auto const& line : lines) {
        block.lines.push_back(wordAt(line.ocr, 300, y));
        y += 200;
    }
    result.blocks.push_back(block);
    std::string xml = toXml(result);
    expectXmllintAccepts({xml}, "wide characters");

    paperon::test::ScopedTempDir dir;
    auto pdf = pdfWithHiddenText(xml, dir);
    auto text = paperon::test::runCommand("pdftotext -enc UTF-8 -f 1 -l 1 " + pdf + " -").output;
    for (auto const& line : lines) EXPECT_THAT(text, ::testing::HasSubstr(line.found)) << text;
}

}  // namespace
}  // namespace Kelvane::Mobile
