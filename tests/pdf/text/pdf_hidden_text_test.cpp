// The invisible text layer's reader and content: what the content stream
// holds for small OCR pages (numbers, fonts, character codes, word and blank
// scales, tagging), and how malformed or hostile XML ends.
#include "text/pdf_hidden_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "file/pdf_file.h"
#include "file/pdf_file_header.h"
#include "pdf_test_support.h"
#include "test_support.h"
#include "text/pdf_hidden_text_support.h"

namespace {

using namespace pdftest;
using paperon::test::SweepAllocationFailures;

class HiddenTextTest : public PdfTest {
  protected:
    void SetUp() override {
        PdfTest::SetUp();
        file->version = 6;
    }
    // Formats `page` (1-based) of the XML; the content in *out.
    long Format(const std::string& xml, std::string* out, uint64_t page = 1, int tagging = 0,
                int64_t firstMcid = 0, const PDF_Font_Spec_S* fixed = nullptr) {
        XmlSource source{xml};
        PDF_Hidden_Text_S* ht = nullptr;
        long status = PDF_Hidden_Text__New(&ht, file, XmlSource::Read, &source);
        EXPECT_STATUS_OK(status);
        if (status != 0) return status;
        EXPECT_STATUS_OK(PDF_Hidden_Text__SetFormattingPage(ht, page));
        EXPECT_STATUS_OK(PDF_Hidden_Text__SetTagging(ht, tagging, firstMcid));
        if (fixed) {
            EXPECT_STATUS_OK(PDF_Hidden_Text__SetFixedFont(ht, fixed));
        }
        status = PDF_Hidden_Text__Format(ht);
        if (out)
            out->assign(reinterpret_cast<const char*>(PDF_Hidden_Text__GetWriteBuffer(ht)),
                        PDF_Hidden_Text__GetWriteBufferPos(ht));
        tags = PDF_Hidden_Text__GetNumberOfTags(ht);
        rotation = PDF_Hidden_Text__GetRotation(ht);
        for (int f = 0; f < PDF_HIDDEN_TEXT_FAMILIES; ++f)
            for (int s = 0; s < PDF_HIDDEN_TEXT_STYLES; ++s)
                used[f][s] = PDF_Hidden_Text__GetFontIsUsed(ht, f, s);
        fixedUsed[0] = PDF_Hidden_Text__GetFixedFontIsUsed(ht, false);
        fixedUsed[1] = PDF_Hidden_Text__GetFixedFontIsUsed(ht, true);
        EXPECT_STATUS_OK(PDF_Hidden_Text__Delete(&ht));
        EXPECT_EQ(nullptr, ht);
        return status;
    }
    // One line of words at 72 dpi (a pixel is a point), page 200 x 100.
    std::string OneLine(const std::vector<OcrWord>& words,
                        const std::string& formatting = "ff=\"Arial\" fs=\"10\"") {
        OcrLine line{80, 70, 82, words, formatting};
        return DocumentXml(PageXml(200, 100, 72, {line}));
    }

    uint64_t tags = 0;
    int rotation = 0;
    int used[PDF_HIDDEN_TEXT_FAMILIES][PDF_HIDDEN_TEXT_STYLES] = {};
    int fixedUsed[2] = {};
};

// Decimals, the forced '.', trailing zeros and minus zero, and the range of
// PDF 1.4 files.
TEST_F(HiddenTextTest, NumbersAsWritten) {
    const struct {
        uint8_t version;
        int decimals;
        double value;
        long status;
        const char* text;
    } rows[] = {
        {6, 3, 10, 0, "10 "},         {6, 3, 12.5, 0, "12.5 "},   {6, 3, -0.0001, 0, "0 "},
        {6, 2, 98.125, 0, "98.12 "},  {6, 0, 24, 0, "24 "},       {6, 3, -1.25, 0, "-1.25 "},
        {6, 14, 0.5, 0, "0.5 "},      {6, 3, 40000, 0, "40000 "}, {4, 3, 40000, -38, ""},
        {4, 3, -32767, 0, "-32767 "}, {1, 2, 32767.5, -38, ""},   {6, 3, HUGE_VAL, -250, ""},
    };
    for (const auto& row : rows) {
        file->version = row.version;
        XmlSource source;
        PDF_Hidden_Text_S* ht = nullptr;
        ASSERT_STATUS_OK(PDF_Hidden_Text__New(&ht, file, XmlSource::Read, &source));
        EXPECT_EQ(row.status, PDF_Hidden_Text__PrintNumber(ht, row.decimals, row.value))
            << row.value;
        std::string text(reinterpret_cast<const char*>(PDF_Hidden_Text__GetWriteBuffer(ht)),
                         PDF_Hidden_Text__GetWriteBufferPos(ht));
        EXPECT_EQ(row.text, text) << row.value;
        EXPECT_STATUS_OK(PDF_Hidden_Text__Delete(&ht));
    }
}

// One line "Ab c" in Helvetica 10 at 72 dpi: each word and blank is scaled
// to its box with the published widths (A 667, b 556, blank 278, c 500).
TEST_F(HiddenTextTest, OneLineExactly) {
    std::string out;
    ASSERT_STATUS_OK(Format(OneLine({{"Ab", 10, 22}, {"c", 25, 30}}), &out));
    EXPECT_EQ(
        "3 Tr\nBT\n1 0 0 1 10 20 Tm\n/F4 10 Tf\n"
        "98.12 Tz\n(Ab) Tj\n"  // 12 / 12.23
        "107.91 Tz ( ) Tj\n"   // 3 / 2.78
        "100 Tz\n(c) Tj\n"     // 5 / 5
        "100 Tz ( ) Tj\nET\n",
        out);
    EXPECT_EQ(1, used[1][0]);
}

// Character codes: Latin-1 and the cp1252 range in the WinAnsi font, Latin
// Extended-A in the companion (its own word, then back), everything else of
// the BMP in the CID font, beyond it a bullet; escapes inside strings.
TEST_F(HiddenTextTest, CharacterCodes) {
    const struct {
        const char* text;
        const char* expected;
    } rows[] = {
        {"\xC3\xA9", "(\xE9) Tj\n"},
        {"\xE2\x82\xAC", "(\x80) Tj\n"},
        {"\xE2\x84\xA2", "(\x99) Tj\n"},
        {"\xE2\x80\xA2", "(\x95) Tj\n"},
        {"(", "(\\() Tj\n"},
        {"\\", "(\\\\) Tj\n"},
        {"\xC4\x80", "/F16 10 Tf\n179.86 Tz\n(0) Tj\n/F4 10 Tf\n"},  // '0' is 556
        {"\xC5\x82", "/F16 10 Tf\n"},                                // U+0142 at 0xB0 + 2
        {"\xC4\xAC", "(\\\\) Tj\n/F4 10 Tf\n"},                      // U+012C at 0x5C
        {"\xD0\x96", "/F24 10 Tf\n"},                                // Cyrillic Zhe, CID 0x0416
        {"\xF0\x9F\x98\x80", "(\x95) Tj\n"},                         // beyond the BMP
    };
    for (const auto& row : rows) {
        std::string out;
        ASSERT_STATUS_OK(Format(OneLine({{row.text, 10, 20}}), &out)) << row.text;
        EXPECT_NE(std::string::npos, out.find(row.expected)) << row.text << "\n" << out;
    }
    std::string out;
    ASSERT_STATUS_OK(Format(OneLine({{"\xC5\x82", 10, 20}}), &out));
    EXPECT_NE(std::string::npos, out.find(std::string("(\xB2) Tj\n"))) << out;
    EXPECT_EQ(1, used[4][0]);  // the Helvetica companion
    ASSERT_STATUS_OK(Format(OneLine({{"\xD0\x96", 10, 20}}), &out));
    EXPECT_NE(std::string::npos, out.find(std::string("(\x04\x16) Tj\n", 8))) << out;
    EXPECT_EQ(1, used[6][0]);
    // A zero byte and the escaped control bytes of CIDs: U+0A28 holds 0x0A.
    ASSERT_STATUS_OK(Format(OneLine({{"\xE0\xA8\xA8", 10, 20}}), &out));
    EXPECT_NE(std::string::npos, out.find("(\\n\\() Tj\n")) << out;
}

// Two CJK characters of 30 and 40 pixels become two words; 30 and 34 stay one.
TEST_F(HiddenTextTest, CidWordsSplitOnWidthDifference) {
    auto xml = [&](int second) {
        std::string chars =
            "<charParams l=\"10\" t=\"70\" r=\"40\" b=\"82\">\xE6\xBC\xA2</charParams>"
            "<charParams l=\"40\" t=\"70\" r=\"" +
            std::to_string(40 + second) + "\" b=\"82\">\xE5\xAD\x97</charParams>";
        return DocumentXml(
            "<page width=\"200\" height=\"100\" resolution=\"72\"><text><par>"
            "<line baseline=\"80\" l=\"10\"><formatting ff=\"Arial\" fs=\"10\">" +
            chars + "</formatting></line></par></text></page>");
    };
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    std::string out;
    ASSERT_STATUS_OK(Format(xml(40), &out));
    EXPECT_EQ(3u, count(out, ") Tj\n")) << out;  // two words and the line's blank
    ASSERT_STATUS_OK(Format(xml(34), &out));
    EXPECT_EQ(2u, count(out, ") Tj\n")) << out;
}

// A word of one character 10 pixels right of the previous one is written at
// once, its box starting at the previous character's right edge.
TEST_F(HiddenTextTest, GapWithoutBlankStartsWordAtPreviousEdge) {
    std::string xml = DocumentXml(
        "<page width=\"200\" height=\"100\" resolution=\"72\"><text><par>"
        "<line baseline=\"80\" l=\"10\"><formatting ff=\"Courier New\" fs=\"10\">"
        "<charParams l=\"10\" r=\"16\">a</charParams><charParams l=\"16\" r=\"20\"> </charParams>"
        "<charParams l=\"30\" r=\"36\">b</charParams><charParams l=\"36\" r=\"42\">c</charParams>"
        "</formatting></line></par></text></page>");
    std::string out;
    ASSERT_STATUS_OK(Format(xml, &out));
    // Courier is 6 wide at 10: "a" covers 6 (100%), the blank 4, "b" 16 from
    // the blank's edge 20 to 36, and "c" a word of its own.
    EXPECT_NE(std::string::npos,
              out.find("100 Tz\n(a) Tj\n66.67 Tz ( ) Tj\n266.67 Tz\n(b) Tj\n100 Tz\n(c) Tj\n"))
        << out;
}

// Fonts and sizes: families and styles by number, small caps, fs cut to a
// whole number, superscript rise and size.
TEST_F(HiddenTextTest, FormattingSelectsFontAndSize) {
    const struct {
        const char* formatting;
        const char* expected;
    } rows[] = {
        {"ff=\"Times New Roman\" fs=\"10.7\"", "/F0 10 Tf\n"},
        {"ff=\"Unknown Face\" bold=\"true\" italic=\"true\" fs=\"9\"", "/F3 9 Tf\n"},
        {"ff=\"Courier New\" bold=\"true\" fs=\"10\"", "/F10 10 Tf\n"},
        {"ff=\"Arial\" italic=\"true\" fs=\"10\"", "/F5 10 Tf\n"},
        {"ff=\"Arial\" smallcaps=\"true\" fs=\"10\"", "/F4 8 Tf\n"},
        {"ff=\"Arial\" superscript=\"true\" fs=\"10\"", "/F4 6.5 Tf\n4.53 Ts\n"},
        {"ff=\"Arial\" subscript=\"true\" fs=\"10\"", "/F4 6.5 Tf\n-1.43 Ts\n"},
    };
    for (const auto& row : rows) {
        std::string out;
        ASSERT_STATUS_OK(Format(OneLine({{"ab", 10, 20}}, row.formatting), &out));
        EXPECT_NE(std::string::npos, out.find(row.expected)) << row.formatting << "\n" << out;
    }
    std::string out;
    ASSERT_STATUS_OK(Format(OneLine({{"ab", 10, 20}}, "smallcaps=\"true\""), &out));
    EXPECT_NE(std::string::npos, out.find("(AB) Tj")) << out;
}

// A PDF 1.4 file cannot hold a scale above 32767: the word is moved with Td
// and written at 100; PDF 1.6 writes the large scale.
TEST_F(HiddenTextTest, HugeScaleOnOldVersionsBecomesMove) {
    std::string xml = OneLine({{"i", 10, 190}}, "ff=\"Arial\" fs=\"1\"");  // 180 / 0.222
    std::string out;
    file->version = 6;
    ASSERT_STATUS_OK(Format(xml, &out));
    EXPECT_NE(std::string::npos, out.find("81081.08 Tz\n(i) Tj\n")) << out;
    file->version = 4;
    ASSERT_STATUS_OK(Format(xml, &out));
    // The word ends at 190: it starts 0.222 before, 179.778 from the line start 10.
    EXPECT_NE(std::string::npos, out.find("179.778 0 Td\n100 Tz\n(i) Tj\n")) << out;
}

// Paragraphs and lines without characters are taken back.
TEST_F(HiddenTextTest, EmptyParagraphsLeaveNothing) {
    std::string xml = DocumentXml(
        "<page width=\"200\" height=\"100\" resolution=\"72\"><text><par/>"
        "<par><line baseline=\"20\" l=\"10\"><formatting/></line></par></text></page>");
    std::string out;
    ASSERT_STATUS_OK(Format(xml, &out));
    EXPECT_EQ(std::string::npos, out.find("BT")) << out;
}

// Tagging level 2: each paragraph is /P with its MCID, counting up.
TEST_F(HiddenTextTest, TaggedParagraphsCountMcids) {
    OcrLine a{30, 20, 32, {{"one", 10, 40}}};
    OcrLine b{60, 50, 62, {{"two", 10, 40}}};
    std::string out;
    ASSERT_STATUS_OK(Format(DocumentXml(PageXml(200, 100, 72, {a, b})), &out, 1, 2, 5));
    size_t first = out.find("BT\n/P <</MCID 5>> BDC\n");
    size_t second = out.find("BT\n/P <</MCID 6>> BDC\n");
    ASSERT_NE(std::string::npos, first) << out;
    ASSERT_NE(std::string::npos, second) << out;
    EXPECT_LT(first, second);
    EXPECT_NE(std::string::npos, out.find("EMC\nET\n")) << out;
    EXPECT_EQ(2u, tags);
    // Level 1 marks without IDs.
    ASSERT_STATUS_OK(Format(DocumentXml(PageXml(200, 100, 72, {a})), &out, 1, 1, 5));
    EXPECT_NE(std::string::npos, out.find("BT\n/P BMC\n")) << out;
}

// Level 3: a paragraph's style gives its tag; an artifact is marked without
// an ID and leaves the tag list; a figure block adds a tag without content.
TEST_F(HiddenTextTest, StylesGiveTagsAtLevelThree) {
    const char* heading = "{00000000-0000-0000-0000-0000000000A1}";
    const char* noise = "{00000000-0000-0000-0000-0000000000B2}";
    std::string styles = std::string("<documentData><paragraphStyles>") + "<paragraphStyle id=\"" +
                         heading +
                         "\" name=\"h\" mainFontStyleId=\"x\" role=\"heading\" roleLevel=\"2\"/>" +
                         "<paragraphStyle id=\"" + noise +
                         "\" name=\"g\" mainFontStyleId=\"x\" role=\"garbage\" roleLevel=\"0\"/>" +
                         "</paragraphStyles></documentData>";
    std::string line = LineXml({30, 20, 32, {{"Title", 10, 60}}});
    std::string page =
        "<page width=\"200\" height=\"100\" resolution=\"72\">"
        "<block blockType=\"Picture\" l=\"100\" t=\"10\" r=\"150\" b=\"40\"/>"
        "<block blockType=\"Text\"><text><par style=\"" +
        std::string(heading) + "\">" + line + "</par><par style=\"" + noise + "\">" + line +
        "</par></text></block></page>";
    std::string out;
    ASSERT_STATUS_OK(Format(DocumentXml(styles + page), &out, 1, 3, 0));
    EXPECT_NE(std::string::npos, out.find("BT\n/H2 <</MCID 0>> BDC\n")) << out;
    EXPECT_NE(std::string::npos, out.find("BT\n/Artifact BMC\n")) << out;
    EXPECT_EQ(2u, tags);  // the figure and the heading
    // Fewer than five attributes: refused instead of read past.
    std::string shortStyle = std::string("<documentData><paragraphStyle id=\"") + heading +
                             "\" role=\"heading\"/></documentData>";
    EXPECT_EQ(-252L, Format(DocumentXml(shortStyle + page), &out, 1, 3, 0));
    // A style the table does not hold.
    EXPECT_EQ(-252L, Format(DocumentXml(page), &out, 1, 3, 0));
}

// originalCoords with a clockwise rotation exchanges width and height and
// reads positions from the turned attribute names; without it only the
// rotation is reported.
TEST_F(HiddenTextTest, OriginalCoordinatesTurnAttributeNames) {
    // Rotation 1: a line's x is its b, y its baseline; a character spans b to t.
    std::string xml = DocumentXml(
        "<page width=\"100\" height=\"200\" resolution=\"72\" rotation=\"RotatedClockwise\" "
        "originalCoords=\"true\"><text><par><line baseline=\"80\" l=\"0\" b=\"30\">"
        "<formatting ff=\"Courier New\" fs=\"10\">"
        "<charParams b=\"30\" t=\"36\" l=\"0\" r=\"0\">a</charParams>"
        "</formatting></line></par></text></page>");
    std::string out;
    ASSERT_STATUS_OK(Format(xml, &out));
    EXPECT_EQ(1, rotation);
    // Width 200 after the exchange: x = 200 - 30, y = 100 - 80.
    EXPECT_NE(std::string::npos, out.find("1 0 0 1 170 20 Tm\n")) << out;
    EXPECT_NE(std::string::npos, out.find("100 Tz\n(a) Tj\n")) << out;
    std::string plain = DocumentXml(
        "<page width=\"100\" height=\"200\" resolution=\"72\" rotation=\"rotatedupsidedown\">"
        "<text><par><line baseline=\"80\" l=\"30\"><formatting>"
        "<charParams l=\"30\" r=\"36\">a</charParams></formatting></line></par></text></page>");
    ASSERT_STATUS_OK(Format(plain, &out));
    EXPECT_EQ(3, rotation);
    EXPECT_NE(std::string::npos, out.find("1 0 0 1 30 120 Tm\n")) << out;
}

// With a fixed font every Latin text uses number 0, Latin Extended-A number 4.
TEST_F(HiddenTextTest, FixedFontNumbers) {
    PDF_Font_Spec_S helvetica = PDF_Font__Get_Helvetica();
    std::string out;
    ASSERT_STATUS_OK(Format(OneLine({{"a\xC4\x80", 10, 30}}, "ff=\"Courier New\" bold=\"true\""),
                            &out, 1, 0, 0, &helvetica));
    EXPECT_NE(std::string::npos, out.find("/F0 10 Tf\n")) << out;
    EXPECT_NE(std::string::npos, out.find("/F4 10 Tf\n179.86 Tz\n(0) Tj\n/F0 10 Tf\n"))
        << out;  // '0' in the embedded font is 556: 5.56 over a box of 10 is 179.86
    EXPECT_EQ(1, fixedUsed[0]);
    EXPECT_EQ(1, fixedUsed[1]);
    for (int f = 0; f < 6; ++f)
        for (int s = 0; s < 4; ++s) EXPECT_EQ(0, used[f][s]) << f << " " << s;
}

// Statuses of whole documents.
TEST_F(HiddenTextTest, DocumentStatuses) {
    std::string page = PageXml(200, 100, 72, {{30, 20, 32, {{"x", 10, 20}}}});
    std::string upper = "HTTP://WWW.PAPERON.EXAMPLE/FINEREADER_XML/FINEREADER8-SCHEMA-V2.XML";
    const struct {
        std::string xml;
        uint64_t page;
        long status;
    } rows[] = {
        {DocumentXml(page, upper.c_str()), 1, 0},
        {"<document>" + page + "</document>", 1, -254},
        {DocumentXml(page, "http://www.paperon.example/FineReader_xml/FineReader9-schema-v1.xml"),
         1, -254},
        {DocumentXml(page,
                     "http://www.paperon.example/FineReader_xml/FineReader10-schema-v1.xml/x"),
         1, -254},
        {DocumentXml(page + page), 3, -253},
        {DocumentXml(page + page), 2, 0},
        {DocumentXml("<page width=\"200\" height=\"100\"/>"), 1, -255},
        {DocumentXml("<page width=\"200\" height=\"100\" resolution=\"0\"/>"), 1, -255},
        {DocumentXml("<page width=\"200\" height=\"100\" resolution=\"72\"><text><par><line "
                     "baseline=\"3\" l=\"1\"><formatting><charParams l=\"1\">a</charParams>"
                     "</formatting></line></par></text></page>"),
         1, -255},
        {DocumentXml("<page width=\"200\" height=\"100\" resolution=\"72\"><text><par><line "
                     "baseline=\"3\"/></par></text></page>"),
         1, -255},
        {DocumentXml(page).substr(0, 200), 1, -252},
        {DocumentXml("<page width=\"200\" height=\"100\" resolution=\"72\"><text>"
                     "<charParams l=\"1\" r=\"2\">a</charParams></text></page>"),
         1, -252},
    };
    for (const auto& row : rows) {
        std::string out;
        EXPECT_EQ(row.status, Format(row.xml, &out, row.page)) << row.xml;
    }
}

// A word longer than the word buffer is written in pieces, every byte kept;
// its show lines are not cut at any scratch size.
TEST_F(HiddenTextTest, LongWordsAreWrittenWhole) {
    for (const char* unit : {"a", "(", "\xC3\xA9"}) {
        std::string word;
        for (int i = 0; i < 3000; ++i) word += unit;
        std::string out;
        ASSERT_STATUS_OK(Format(OneLine({{word, 10, 190}}), &out)) << unit;
        size_t shown = 0, pieces = 0;
        for (size_t at = out.find("Tz\n("); at != std::string::npos;
             at = out.find("Tz\n(", at + 1)) {
            size_t end = out.find(") Tj\n", at);
            ASSERT_NE(std::string::npos, end);
            std::string piece = out.substr(at + 4, end - at - 4);
            EXPECT_LE(piece.size(), 1023u);
            for (size_t i = 0; i < piece.size(); ++i) {
                if (piece[i] == '\\') ++i;
                ++shown;
            }
            ++pieces;
        }
        EXPECT_EQ(3000u, shown) << unit;
        EXPECT_GE(pieces, 3u) << unit;
    }
}

// Hostile XML: external entities are never loaded, entity expansion stays
// within the parser's amplification limits, and a callback that claims more
// than it was asked for ends the run.
TEST_F(HiddenTextTest, HostileXml) {
    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.file("secret.txt"), Bytes("SECRET"));
    std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE document [<!ENTITY x SYSTEM \"file://" +
        dir.file("secret.txt") + "\">]>" +
        DocumentXml(PageXml(200, 100, 72, {{30, 20, 32, {{"&x;", 10, 20}}}}))
            .substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n").size());
    std::string out;
    long status = Format(external, &out);
    EXPECT_EQ(std::string::npos, out.find("SECRET")) << status;

    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE document [<!ENTITY a \"aaaaaaaaaa\">";
    std::string previous = "a";
    for (int i = 0; i < 9; ++i) {
        std::string name = "e" + std::to_string(i);
        laughs += "<!ENTITY " + name + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&" + previous + ";";
        laughs += "\">";
        previous = name;
    }
    laughs += "]><document xmlns=\"" + std::string(kOcrNamespace) +
              "\"><page width=\"1\" height=\"1\" "
              "resolution=\"72\"><text><par><line baseline=\"1\" l=\"1\"><formatting><charParams "
              "l=\"1\" r=\"2\">&" +
              previous + ";</charParams></formatting></line></par></text></page></document>";
    EXPECT_EQ(-252L, Format(laughs, &out));

    struct Greedy {
        static size_t Read(void* buffer, size_t, uint64_t, size_t count, unsigned long, void*) {
            std::memset(buffer, ' ', count);
            return count + 1;
        }
    };
    PDF_Hidden_Text_S* ht = nullptr;
    ASSERT_STATUS_OK(PDF_Hidden_Text__New(&ht, file, Greedy::Read, nullptr));
    EXPECT_EQ(-252L, PDF_Hidden_Text__Format(ht));
    EXPECT_STATUS_OK(PDF_Hidden_Text__Delete(&ht));
}

// Setters and queries.
TEST_F(HiddenTextTest, SettersAndQueries) {
    XmlSource source;
    PDF_Hidden_Text_S* ht = nullptr;
    EXPECT_EQ(-500L, PDF_Hidden_Text__New(nullptr, file, XmlSource::Read, &source));
    EXPECT_EQ(-500L, PDF_Hidden_Text__New(&ht, nullptr, XmlSource::Read, &source));
    EXPECT_EQ(-4L, PDF_Hidden_Text__New(&ht, file, nullptr, &source));
    ASSERT_STATUS_OK(PDF_Hidden_Text__New(&ht, file, XmlSource::Read, &source));
    EXPECT_EQ(-251L, PDF_Hidden_Text__SetFormattingPage(ht, 0));
    EXPECT_EQ(-22L, PDF_Hidden_Text__SetTagging(ht, 4, 0));
    EXPECT_EQ(-36L, PDF_Hidden_Text__SetUserUnit(ht, 0.5));
    EXPECT_EQ(-36L, PDF_Hidden_Text__SetUserUnit(ht, 75001));
    EXPECT_EQ(-251L, PDF_Hidden_Text__SetFontResourcePrefix(ht, nullptr));
    PDF_Font_Spec_S helvetica = PDF_Font__Get_Helvetica();
    EXPECT_STATUS_OK(PDF_Hidden_Text__SetFixedFont(ht, &helvetica));
    EXPECT_EQ(-500L, PDF_Hidden_Text__SetFixedFont(ht, &helvetica));
    EXPECT_STATUS_OK(PDF_Hidden_Text__Delete(&ht));
    EXPECT_EQ(-500L, PDF_Hidden_Text__Delete(&ht));

    uint32_t widths[PDF_HIDDEN_TEXT_WIDTH_COUNT];
    ASSERT_STATUS_OK(PDF_Hidden_Text__GetFontCharWidths(widths, 4, 2));  // Helvetica-Bold
    EXPECT_EQ(750u, widths[0]);                                          // code 30
    EXPECT_EQ(278u, widths[32 - 30]);
    EXPECT_EQ(722u, widths['A' - 30]);
    EXPECT_EQ(556u, widths[0x80 - 30]);  // Euro
    EXPECT_EQ(-220L, PDF_Hidden_Text__GetFontCharWidths(widths, 6, 0));
    EXPECT_EQ(-220L, PDF_Hidden_Text__GetFontCharWidths(widths, 0, 4));
    EXPECT_EQ(-500L, PDF_Hidden_Text__GetFontCharWidths(nullptr, 0, 0));
    ASSERT_STATUS_OK(PDF_Hidden_Text__GetFontCharWidths(widths, 2, 3));
    for (uint32_t w : widths) EXPECT_EQ(600u, w);

    int family = -1, style = -1;
    EXPECT_STREQ("Times-BoldItalic", PDF_Hidden_Text__GetFontFromResource("3", &family, &style));
    EXPECT_STREQ("Courier-Oblique", PDF_Hidden_Text__GetFontFromResource("21", &family, &style));
    EXPECT_EQ(5, family);
    EXPECT_EQ(1, style);
    EXPECT_EQ(nullptr, PDF_Hidden_Text__GetFontFromResource("24", &family, &style));
    EXPECT_EQ(nullptr, PDF_Hidden_Text__GetFontFromResource("32", &family, &style));
    EXPECT_EQ(nullptr, PDF_Hidden_Text__GetFontFromResource("4a", &family, &style));
    EXPECT_EQ(nullptr, PDF_Hidden_Text__GetFontFromResource("", &family, &style));
}

// Every refused allocation ends the run with -7 and leaves nothing behind.
TEST(HiddenTextAllocation, EveryRefusalFailsCleanly) {
    std::string xml = DocumentXml(
        PageXml(200, 100, 72, {{30, 20, 32, {{"Ab\xC4\x80\xD0\x96", 10, 60}, {"cd", 70, 90}}}}));
    SweepAllocationFailures([&](CountingAllocator& allocator) -> long {
        PDF_Memory_S* memory = nullptr;
        if (PDF_Memory_New(&memory, CountingAllocator::alloc, &allocator, CountingAllocator::free,
                           &allocator) != 0)
            return -7;
        PDF_File_S* file = nullptr;
        long status = PdfFileNewRecord(&file, memory, nullptr);
        PDF_Hidden_Text_S* ht = nullptr;
        XmlSource source{xml};
        if (status == 0) status = PDF_Hidden_Text__New(&ht, file, XmlSource::Read, &source);
        if (status == 0) status = PDF_Hidden_Text__SetTagging(ht, 2, 0);
        if (status == 0) status = PDF_Hidden_Text__Format(ht);
        if (ht) {
            EXPECT_STATUS_OK(PDF_Hidden_Text__Delete(&ht));
        }
        if (file) PDF_File__Delete(&file);
        PDF_Memory_Delete(&memory);
        return status;
    });
}

}  // namespace
