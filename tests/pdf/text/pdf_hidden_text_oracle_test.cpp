// The invisible text layer of a document as peers read it: OCR XML written
// here for pages with known word boxes (Latin-1, the euro sign, Latin
// Extended-A, Cyrillic, CJK) is laid over pages turned by every quarter turn,
// with and without the XML's own rotation, and pdftotext -bbox finds every
// word with its extent along the line within 1 pt of its box; pdffonts lists
// the fonts the text needs (embedded or standard, with ToUnicode where codes
// differ from WinAnsi); qpdf --check passes; on a tagged document the
// paragraphs are structure elements that pdfinfo -struct-text reads.
#include <gtest/gtest.h>
#include <pdf/pdf.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_test_support.h"
#include "test_support.h"
#include "text/pdf_hidden_text_support.h"

namespace {

using namespace pdftest;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

constexpr int kResolution = 300;

struct Document {
    CountingAllocator allocator;
    MessageLog log;
    PDF_Document_S* handle = nullptr;
    Document() {
        EXPECT_EQ(0L,
                  PDF_Document_Start(&handle, CountingAllocator::alloc, &allocator,
                                     CountingAllocator::free, &allocator, nullptr, nullptr,
                                     MessageLog::Callback, reinterpret_cast<intptr_t>(&log), 0));
    }
    ~Document() {
        if (handle) {
            EXPECT_EQ(0L, PDF_Document_End(&handle));
        }
        EXPECT_TRUE(allocator.live.empty()) << allocator.live.size() << " blocks never released";
    }
    // A Letter page (inches), turned by `quarterTurns`.
    void AddLetterPage(unsigned long quarterTurns) {
        const double letter[] = {0, 0, 8.5, 11};
        ASSERT_EQ(0L, PDF_Document_Add_Page(handle, letter, 0, UINT64_MAX, nullptr, 1.0));
        ASSERT_EQ(0L, PDF_Document_Set_Page_Property(handle, count++, 250, quarterTurns));
    }
    std::string Write(ScopedTempDir& dir, const std::string& name) {
        ByteSink sink;
        EXPECT_EQ(0L, PDF_Document_Export_Document(handle, WriteBytes, &sink));
        std::string path = dir.file(name);
        paperon::test::writeFile(path, sink.bytes);
        return path;
    }
    uint64_t count = 0;
};

struct Box {
    double xMin, yMin, xMax, yMax;
};

// pdftotext -bbox: the words of page `page` with their boxes (top-down).
std::multimap<std::string, Box> Words(const std::string& path, int page = 1) {
    auto run = runCommand("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) +
                          " -bbox '" + path + "' -");
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::multimap<std::string, Box> words;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        Box b{};
        if (line.find("<word ") == std::string::npos ||
            std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">",
                        &b.xMin, &b.yMin, &b.xMax, &b.yMax) != 4)
            continue;
        size_t open = line.find('>'), close = line.rfind("</word>");
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        words.emplace(line.substr(open + 1, close - open - 1), b);
    }
    return words;
}

double Pt(int pixels) { return pixels * 72.0 / kResolution; }

// The two lines every page shows, in pixels of a page 2550 wide (at least).
std::vector<OcrLine> Lines() {
    return {
        {600,
         540,
         620,
         {{"Hello", 300, 700},
          {"Gr\xC3\xB6\xC3\x9F"
           "e",
           760, 1200},
          {"\xE2\x82\xAC"
           "100",
           1260, 1700}}},
        {900,
         840,
         920,
         {{"\xC5\x81\xC3\xB3"
           "d\xC5\xBA",
           300, 800},
          {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 860, 1500},
          {"\xE6\xBC\xA2\xE5\xAD\x97", 1560, 1900}}},
    };
}

// Where a word's extent along its line and the middle across it lie on the
// displayed page (top-down points), for a layer turned by `extra` quarter
// turns against the page as displayed (width dw, height dh).
struct Expected {
    double alongMin, alongMax, acrossMin, acrossMax;
    bool horizontal;
};
Expected Place(const OcrWord& w, const OcrLine& line, int extra, double dw, double dh) {
    double u1 = Pt(w.left), u2 = Pt(w.right), p1 = Pt(line.top), p2 = Pt(line.bottom);
    switch (extra) {
        case 1:
            return {dh - u2, dh - u1, p1, p2, false};
        case 2:
            return {dw - u2, dw - u1, dh - p2, dh - p1, true};
        case 3:
            return {u1, u2, dw - p2, dw - p1, false};
        default:
            return {u1, u2, p1, p2, true};
    }
}

const char* const kRotationWords[] = {"", "RotatedClockwise", "RotatedUpsidedown",
                                      "RotatedCounterclockwise"};  // by extra quarter turns

class HiddenTextOracle : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"qpdf", "pdffonts", "pdftotext", "pdfinfo"})
            ASSERT_TRUE(paperon::test::hasTool(tool)) << tool << " missing";
    }
};

// Every quarter turn of the page, each with every turn the XML asks for.
TEST_F(HiddenTextOracle, WordsCoverTheirBoxesOnEveryTurn) {
    ScopedTempDir dir;
    for (unsigned long turns = 0; turns < 4; ++turns) {
        for (int extra = 0; extra < 4; ++extra) {
            SCOPED_TRACE("page turns " + std::to_string(turns) + ", XML turns " +
                         std::to_string(extra));
            double dw = turns % 2 ? 792 : 612, dh = turns % 2 ? 612 : 792;
            // The XML's page is the layer: across for odd extra turns.
            double lw = extra % 2 ? dh : dw, lh = extra % 2 ? dw : dh;
            std::string rotation =
                extra ? std::string(" rotation=\"") + kRotationWords[extra] + "\"" : "";
            XmlSource source{DocumentXml(PageXml(static_cast<int>(lw * kResolution / 72),
                                                 static_cast<int>(lh * kResolution / 72),
                                                 kResolution, Lines(), rotation))};
            Document doc;
            doc.AddLetterPage(turns);
            bool embed = (turns + static_cast<unsigned long>(extra)) % 2 == 0;
            ASSERT_EQ(0L, PDF_Page_Add_Hidden_Text(doc.handle, 0, XmlSource::Read, &source, 0,
                                                   embed ? 1u : 0x100u, 1));
            std::string path = doc.Write(dir, "turns.pdf");
            auto check = runCommand("qpdf --check '" + path + "'");
            EXPECT_EQ(0, check.exitCode) << check.output;
            auto words = Words(path);
            for (const OcrLine& line : Lines()) {
                for (const OcrWord& word : line.words) {
                    auto found = words.find(word.text);
                    ASSERT_NE(words.end(), found) << word.text << " missing";
                    const Box& b = found->second;
                    Expected e = Place(word, line, extra, dw, dh);
                    double along0 = e.horizontal ? b.xMin : b.yMin;
                    double along1 = e.horizontal ? b.xMax : b.yMax;
                    EXPECT_NEAR(e.alongMin, along0, 1.0) << word.text;
                    EXPECT_NEAR(e.alongMax, along1, 1.0) << word.text;
                    double across = e.horizontal ? (b.yMin + b.yMax) / 2 : (b.xMin + b.xMax) / 2;
                    EXPECT_GT(across, e.acrossMin - 8) << word.text;
                    EXPECT_LT(across, e.acrossMax + 8) << word.text;
                }
            }
        }
    }
}

// Without the rotation flag the XML's rotation changes nothing.
TEST_F(HiddenTextOracle, RotationFlagOffKeepsLayerUpright) {
    ScopedTempDir dir;
    XmlSource source{
        DocumentXml(PageXml(2550, 3300, kResolution, Lines(), " rotation=\"RotatedClockwise\""))};
    Document doc;
    doc.AddLetterPage(0);
    ASSERT_EQ(0L, PDF_Page_Add_Hidden_Text(doc.handle, 0, XmlSource::Read, &source, 0, 1, 0));
    auto words = Words(doc.Write(dir, "upright.pdf"));
    auto found = words.find("Hello");
    ASSERT_NE(words.end(), found);
    EXPECT_NEAR(Pt(300), found->second.xMin, 1.0);
    EXPECT_NEAR(Pt(700), found->second.xMax, 1.0);
}

struct FontRow {
    std::string name, type, encoding, emb, uni;
};

// pdffonts' table, the type read between the name and the encoding.
std::vector<FontRow> Fonts(const std::string& path) {
    auto run = runCommand("pdffonts '" + path + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<FontRow> rows;
    std::istringstream lines(run.output);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> t;
        for (std::string f; fields >> f;) t.push_back(f);
        if (t.size() < 8) continue;
        size_t n = t.size();
        FontRow row{t[0], "", t[n - 6], t[n - 5], t[n - 3]};
        for (size_t i = 1; i < n - 6; ++i) row.type += (i > 1 ? " " : "") + t[i];
        rows.push_back(row);
    }
    return rows;
}

// The fonts a page needs, in the order they are made: the embedded font,
// its Latin Extended-A form and the CID font; or one standard face per
// family and style, the companions and the CID font.
TEST_F(HiddenTextOracle, FontsAsPeersList) {
    ScopedTempDir dir;
    const struct {
        bool embed;
        std::vector<OcrLine> lines;
        std::vector<FontRow> fonts;
    } rows[] = {
        {true,
         {{600, 540, 620, {{"Latin", 300, 700}}}},
         {{"Helvetica", "Type 1C", "WinAnsi", "yes", "no"}}},
        {true,
         {{600,
           540,
           620,
           {{"L\xC3\xB3"
             "d\xC5\xBA",
             300, 700}}}},
         {{"Helvetica", "Type 1C", "WinAnsi", "yes", "no"},
          {"Helvetica", "Type 1C", "WinAnsi", "yes", "yes"}}},
        {true,
         {{600, 540, 620, {{"\xE6\xBC\xA2", 300, 400}}}},
         {{"Helvetica", "Type 1C", "WinAnsi", "yes", "no"},
          {"InvisibleOCR", "CID TrueType", "Identity-H", "yes", "yes"}}},
        {false,
         {{600, 540, 620, {{"Roman", 300, 700}}, "ff=\"Times New Roman\" fs=\"12\""},
          {700, 640, 720, {{"Bold", 300, 700}}, "ff=\"Times New Roman\" bold=\"true\" fs=\"12\""},
          {800, 740, 820, {{"Mono", 300, 700}}, "ff=\"Courier New\" fs=\"12\""},
          {900,
           840,
           920,
           {{"Slant\xC4\x99", 300, 700}},
           "ff=\"Courier New\" italic=\"true\" fs=\"12\""}},
         {{"Times-Roman", "Type 1", "WinAnsi", "no", "no"},
          {"Times-Bold", "Type 1", "WinAnsi", "no", "no"},
          {"Courier", "Type 1", "WinAnsi", "no", "no"},
          {"Courier-Oblique", "Type 1", "WinAnsi", "no", "no"},
          {"Courier-Oblique", "Type 1", "WinAnsi", "no", "yes"}}},
    };
    for (const auto& row : rows) {
        XmlSource source{DocumentXml(PageXml(2550, 3300, kResolution, row.lines))};
        Document doc;
        doc.AddLetterPage(0);
        ASSERT_EQ(
            0L, PDF_Page_Add_Hidden_Text(doc.handle, 0, XmlSource::Read, &source, 0, row.embed, 0));
        std::string path = doc.Write(dir, "fonts.pdf");
        auto fonts = Fonts(path);
        ASSERT_EQ(row.fonts.size(), fonts.size()) << runCommand("pdffonts " + path).output;
        for (size_t i = 0; i < fonts.size(); ++i) {
            EXPECT_EQ(row.fonts[i].name, fonts[i].name) << i;
            EXPECT_EQ(row.fonts[i].type, fonts[i].type) << i;
            EXPECT_EQ(row.fonts[i].encoding, fonts[i].encoding) << i;
            EXPECT_EQ(row.fonts[i].emb, fonts[i].emb) << i;
            EXPECT_EQ(row.fonts[i].uni, fonts[i].uni) << i;
        }
        // What pdftotext reads back is what the XML said.
        auto words = Words(path);
        for (const auto& line : row.lines)
            for (const auto& word : line.words)
                EXPECT_NE(words.end(), words.find(word.text)) << word.text;
    }
}

// A tagged document: MarkInfo, the page's StructParents and its paragraphs
// as structure elements that pdfinfo reads with their text.
TEST_F(HiddenTextOracle, TaggedParagraphsAreStructureElements) {
    ScopedTempDir dir;
    Document doc;
    ASSERT_EQ(0L, PDF_Document_Add_Tagging(doc.handle));
    doc.AddLetterPage(0);
    doc.AddLetterPage(0);
    for (uint64_t page = 0; page < 2; ++page) {
        XmlSource source{DocumentXml(
            PageXml(2550, 3300, kResolution, Lines()) +
            PageXml(2550, 3300, kResolution, {{600, 540, 620, {{"Second", 300, 700}}}}))};
        ASSERT_EQ(0L,
                  PDF_Page_Add_Hidden_Text(doc.handle, page, XmlSource::Read, &source, page, 1, 0));
    }
    std::string path = doc.Write(dir, "tagged.pdf");
    auto check = runCommand("qpdf --check '" + path + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto json = runCommand("qpdf --json=1 --json-key=objects '" + path + "'");
    ASSERT_EQ(0, json.exitCode);
    std::string flat;
    for (char c : json.output)
        if (c != ' ' && c != '\n') flat += c;
    EXPECT_NE(std::string::npos, flat.find("\"/Marked\":true")) << flat;
    EXPECT_NE(std::string::npos, flat.find("\"/StructParents\":0")) << flat;
    EXPECT_NE(std::string::npos, flat.find("\"/StructParents\":1")) << flat;
    auto structure = runCommand("pdfinfo -struct-text '" + path + "'");
    ASSERT_EQ(0, structure.exitCode) << structure.output;
    for (const char* text : {"Hello", "Second", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"})
        EXPECT_NE(std::string::npos, structure.output.find(text)) << structure.output;
    EXPECT_NE(std::string::npos, structure.output.find("Div")) << structure.output;
    EXPECT_NE(std::string::npos, structure.output.find("P")) << structure.output;
    // Ignoring tagging leaves the next page's text unmarked.
    ASSERT_EQ(0L, PDF_Document_Ignore_Tagging(doc.handle));
}

// The public entries' checks.
TEST_F(HiddenTextOracle, EntryStatuses) {
    XmlSource source{DocumentXml(PageXml(2550, 3300, kResolution, Lines()))};
    EXPECT_EQ(-500L, PDF_Page_Add_Hidden_Text(nullptr, 0, XmlSource::Read, &source, 0, 1, 0));
    EXPECT_EQ(-500L, PDF_Document_Add_Tagging(nullptr));
    EXPECT_EQ(-500L, PDF_Document_Ignore_Tagging(nullptr));
    EXPECT_EQ(-500L, PDF_Document_Set_Image_Alt_Text(nullptr, nullptr, 0, 1));
    Document doc;
    EXPECT_EQ(-25L, PDF_Page_Add_Hidden_Text(doc.handle, 0, XmlSource::Read, &source, 0, 1, 0));
    doc.AddLetterPage(0);
    EXPECT_EQ(-25L, PDF_Page_Add_Hidden_Text(doc.handle, 1, XmlSource::Read, &source, 0, 1, 0));
    EXPECT_EQ(-4L, PDF_Page_Add_Hidden_Text(doc.handle, 0, nullptr, &source, 0, 1, 0));
    EXPECT_EQ(-253L, PDF_Page_Add_Hidden_Text(doc.handle, 0, XmlSource::Read, &source, 1, 1, 0));
    // A failed run leaves the page without text.
    ScopedTempDir dir;
    auto words = Words(doc.Write(dir, "failed.pdf"));
    EXPECT_TRUE(words.empty());

    const unsigned char utf8[] = "Caf\xC3\xA9";
    const unsigned char bad[] = "Caf\xC3";
    const unsigned char utf16[] = {0xFE, 0xFF, 0x00, 'C', 0x00, 0xE9};
    EXPECT_EQ(0L, PDF_Document_Set_Image_Alt_Text(doc.handle, utf8, 5, 1));
    EXPECT_EQ(-304L, PDF_Document_Set_Image_Alt_Text(doc.handle, bad, 4, 1));
    EXPECT_EQ(0L, PDF_Document_Set_Image_Alt_Text(doc.handle, utf16, sizeof utf16, 2));
    EXPECT_EQ(0L, PDF_Document_Set_Image_Alt_Text(doc.handle, utf8, 0, 1));
}

}  // namespace
