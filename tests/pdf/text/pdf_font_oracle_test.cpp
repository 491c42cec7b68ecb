// Fonts and ToUnicode maps in a written file, read by peers: a page shows
// words in a non-embedded standard Type1 font (without and with the Latin
// Extended-A map), the embedded compact Helvetica with that map, and the
// generic CID font with the identity map. The file passes qpdf --check,
// pdffonts lists each font with its type, encoding, emb and uni, pdftotext and
// mutool get the Latin Extended-A and CJK text back through our maps, and
// fontTools reads the embedded programs (the compact font's glyph names for
// every WinAnsi code and its widths, the TrueType's six tables and four
// glyphs, the CIDToGIDMap's 65,536 entries).
//
// The font objects are put together here the way the file layer's font
// placement will: a descriptor object with its font file stream, then the
// font; a Type0 font over a CIDFontType2 descendant.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pdf_test_support.h"
#include "pdf_written_page.h"
#include "streams/pdf_filter.h"
#include "streams/pdf_stream.h"
#include "test_support.h"
#include "text/pdf_font.h"
#include "text/pdf_font_data.h"
#include "text/pdf_to_unicode.h"

namespace {

class PdfFontWritten : public pdftest::WrittenPageTest {
  protected:
    void SetUp() override {
        WrittenPageTest::SetUp();
        for (const char* tool : {"qpdf", "pdffonts", "pdftotext", "mutool"})
            if (!paperon::test::hasTool(tool)) GTEST_SKIP() << tool << " missing";
        ASSERT_NO_FATAL_FAILURE(
            StartFile("<</Type/Catalog/Pages 2 0 R>>",
                      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 300]/Resources<</Font<<>>>>"
                      "/Contents 4 0 R>>"));
        content = Parsed("<</Length 0>>stream\n\nendstream");
        Register(content);
    }
    PDF_Object_S* Registered(PDF_Object_S* object) {
        EXPECT_STATUS_OK(PDF_Xref_Trailer__Add_Object(file->mainSection, file, object));
        return object;
    }
    PDF_Object_S* NewStream(const unsigned char* bytes, uint64_t length) {
        PDF_Object_S* object = Parsed("<</Length 0>>stream\n\nendstream");
        auto* stream = static_cast<PDF_Stream_S*>(object->value->data);
        EXPECT_STATUS_OK(PDF_Stream__Set_Stream(stream, bytes, length));
        return Registered(object);
    }
    PDF_Data_Object_S* Value(const std::string& text) {
        PDF_Data_Object_S* value = nullptr;
        EXPECT_GT(Read(text, &value), 0) << text;
        return value;
    }
    PDF_Data_Object_S* WidthsOf(const PDF_Font_Spec_S& spec) {
        std::string text = "[";
        for (uint32_t i = 0; i <= spec.lastChar - spec.firstChar; ++i)
            text += std::to_string(spec.widths[i]) + " ";
        return Value(text + "]");
    }

    // A descriptor object, with the embedded program as FontFile3 /Type1C
    // (type 8) or FontFile2 (type 7).
    PDF_Object_S* Descriptor(const PDF_Font_Spec_S& spec) {
        PDF_Dictionary_S* dictionary = nullptr;
        EXPECT_STATUS_OK(PDF_Font__Create_Font_Descriptor_Dict(spec.descriptor, spec.baseFont, file,
                                                               &dictionary));
        const PDF_Font_Descriptor_S* d = spec.descriptor;
        if (d->fontProgram) {
            PDF_Object_S* program = NewStream(d->fontProgram, d->programLength);
            auto* stream = static_cast<PDF_Stream_S*>(program->value->data);
            bool compact = spec.fontType == PDF_FONT_TYPE1_CFF;
            if (compact) {
                EXPECT_STATUS_OK(PDF_Stream__Set_Name(stream, "Subtype", "Type1C"));
            } else {
                EXPECT_STATUS_OK(PDF_Stream__Set_Number(stream, "Length1", 0,
                                                        static_cast<double>(d->programLength)));
            }
            EXPECT_STATUS_OK(PDF_Dictionary__Add_Reference(
                dictionary, file, compact ? "FontFile3" : "FontFile2", program));
        }
        PDF_Object_S* object = nullptr;
        EXPECT_STATUS_OK(PdfXrefTrailerRegisterData(file, PDF_DATA_DICTIONARY, dictionary,
                                                    PDF_OBJECT_FONT_DESCRIPTOR, &object));
        return object;
    }

    PDF_Object_S* AddFont(const PDF_Font_Spec_S& spec, PDF_Object_S* toUnicode) {
        PDF_Object_S* font = nullptr;
        if (spec.fontType == PDF_FONT_TYPE0) {
            PDF_Font_Spec_S cid = spec;
            cid.fontType = PDF_FONT_CID_TYPE2;
            cid.encoding = PDF_FONT_ENCODING_NONE;  // a CIDFont has no Encoding
            PDF_Object_S* descendant = AddFont(cid, nullptr);
            PDF_Array_S* array = nullptr;
            EXPECT_STATUS_OK(PDF_Array__New(&array, file));
            EXPECT_STATUS_OK(PDF_Array__Add_Reference(array, file, descendant));
            PDF_Data_Object_S* descendants = nullptr;
            EXPECT_STATUS_OK(PDF_Data_Object__New(&descendants, file, PDF_DATA_ARRAY, array));
            EXPECT_STATUS_OK(PDF_Font__New(&font, file, spec.fontType, spec.baseFont, 0, 0, nullptr,
                                           nullptr, spec.encoding, toUnicode, &descendants, nullptr,
                                           nullptr));
            return Registered(font);
        }
        PDF_Data_Object_S* widths = spec.widths ? WidthsOf(spec) : nullptr;
        PDF_Data_Object_S* info = nullptr;
        PDF_Object_S* map = nullptr;
        if (spec.fontType == PDF_FONT_CID_TYPE2) {
            info = Value("<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>");
            map = NewStream(spec.extraData, spec.extraLength);
            EXPECT_STATUS_OK(PdfStreamSetFilter(static_cast<PDF_Stream_S*>(map->value->data),
                                                spec.extraFilters, spec.extraFilterCount));
        }
        PDF_Object_S* descriptor = spec.descriptor ? Descriptor(spec) : nullptr;
        EXPECT_STATUS_OK(PDF_Font__New(&font, file, spec.fontType, spec.baseFont, spec.firstChar,
                                       spec.lastChar, &widths, descriptor, spec.encoding, toUnicode,
                                       nullptr, &info, map));
        return Registered(font);
    }

    void UseFont(const char* name, PDF_Object_S* font) {
        ASSERT_STATUS_OK(PDF_Dictionary__Add_Reference(PageResources("Font"), file, name, font));
    }

    std::string WriteFile() {
        auto* stream = static_cast<PDF_Stream_S*>(content->value->data);
        EXPECT_STATUS_OK(PDF_Stream__Set_Stream(
            stream, reinterpret_cast<const unsigned char*>(contentText.data()),
            contentText.size()));
        // Made objects wait in the section's list; numbering them is the
        // writer's step, done here by moving them into the table in order.
        PDF_Xref_Trailer_S* section = file->mainSection;
        std::vector<PDF_Object_S*> made(section->objects, section->objects + section->count);
        section->count = 0;
        for (PDF_Object_S* object : made) Register(object);
        return WriteSection(true);
    }

    PDF_Object_S* content = nullptr;
    std::string contentText;
    paperon::test::ScopedTempDir dir;
};

struct FontLine {
    std::string name, type, encoding, emb, sub, uni;
};

// pdffonts' table: name, type (may hold spaces), encoding, emb, sub, uni, object number,
// generation.
std::vector<FontLine> ParsePdffonts(const std::string& output) {
    std::vector<FontLine> lines;
    std::istringstream in(output);
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {
    }
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() < 8) continue;
        size_t n = w.size();
        std::string type = w[1];
        for (size_t i = 2; i + 6 < n; ++i) type += " " + w[i];
        lines.push_back({w[0], type, w[n - 6], w[n - 5], w[n - 4], w[n - 3]});
    }
    return lines;
}

TEST_F(PdfFontWritten, ThreeKindsOfFontsReadBackInPeers) {
    // Non-embedded standard Type1, WinAnsi, codes 32..255 with Times widths
    // from the embedded program's table standing in for the writer's.
    PDF_Font_Spec_S times{};
    times.fontType = PDF_FONT_TYPE1;
    times.encoding = PDF_FONT_ENCODING_WIN_ANSI;
    times.baseFont = "Times-Roman";
    times.firstChar = 32;
    times.lastChar = 255;
    times.widths = g_pulCharWidthHelvetica;
    times.descriptor = PDF_Font__Get_Standard_Font_Descriptor("Times-Roman");
    PDF_Object_S* latin = nullptr;
    ASSERT_STATUS_OK(PDF_ToUnicode_Map__Create_Latin_Extended_A(&latin, file));
    PDF_Object_S* identity = nullptr;
    ASSERT_STATUS_OK(PDF_ToUnicode_Map__Create_Identity(&identity, file));

    UseFont("F1", AddFont(times, nullptr));
    UseFont("F2", AddFont(times, latin));
    UseFont("F3", AddFont(PDF_Font__Get_Helvetica(), nullptr));
    UseFont("F4", AddFont(PDF_Font__Get_Helvetica(), latin));
    UseFont("F5", AddFont(PDF_Font__Get_GenericCID(), identity));
    // Codes of the Latin Extended-A form: 0x30.. for U+0100.., 0xB0.. for
    // U+0140..; "Łysy wąż" and "Žuť". Identity-H codes are the Unicode values.
    contentText =
        "BT /F1 14 Tf 20 260 Td (Plain Times) Tj ET\n"
        "BT /F2 14 Tf 20 230 Td <ED75D5> Tj ET\n"
        "BT /F3 14 Tf 20 200 Td (Quick Helvetica) Tj ET\n"
        "BT /F4 14 Tf 20 170 Td <B1797379207735EC> Tj ET\n"
        "BT /F5 14 Tf 20 140 Td <65E5672C8A9E0150> Tj ET\n";
    std::string pdf = WriteFile();
    auto path = dir.path() / "fonts.pdf";
    paperon::test::writeFile(path, pdftest::Bytes(pdf));
    std::string quoted = "'" + path.string() + "'";

    auto check = paperon::test::runCommand("qpdf --check " + quoted);
    EXPECT_EQ(0, check.exitCode) << check.output;

    auto fonts = paperon::test::runCommand("pdffonts " + quoted);
    ASSERT_EQ(0, fonts.exitCode) << fonts.output;
    std::vector<FontLine> lines = ParsePdffonts(fonts.output);
    ASSERT_EQ(5u, lines.size()) << fonts.output;
    struct Expected {
        const char* name;
        const char* type;
        const char* encoding;
        const char* emb;
        const char* uni;
    };
    const Expected expected[] = {
        {"Times-Roman", "Type 1", "WinAnsi", "no", "no"},
        {"Times-Roman", "Type 1", "WinAnsi", "no", "yes"},
        {"Helvetica", "Type 1C", "WinAnsi", "yes", "no"},
        {"Helvetica", "Type 1C", "WinAnsi", "yes", "yes"},
        {"InvisibleOCR", "CID TrueType", "Identity-H", "yes", "yes"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::string(e.name) + " uni " + e.uni);
        bool found = false;
        for (const FontLine& l : lines)
            if (l.name == e.name && l.uni == e.uni) {
                found = true;
                EXPECT_EQ(e.type, l.type);
                EXPECT_EQ(e.encoding, l.encoding);
                EXPECT_EQ(e.emb, l.emb);
                EXPECT_EQ("no", l.sub);
            }
        EXPECT_TRUE(found) << fonts.output;
    }

    auto text = paperon::test::runCommand("pdftotext -enc UTF-8 " + quoted + " -");
    ASSERT_EQ(0, text.exitCode) << text.output;
    for (const char* words : {"Plain Times", "Žuť", "Quick Helvetica", "Łysy wąż", "日本語Ő"})
        EXPECT_NE(std::string::npos, text.output.find(words)) << words << "\n" << text.output;

    // mutool renders the page (loading every font program) and extracts the
    // same text.
    auto mutool = paperon::test::runCommand("mutool draw -F txt -o - " + quoted);
    ASSERT_EQ(0, mutool.exitCode) << mutool.output;
    for (const char* words : {"Žuť", "Łysy wąż", "日本語Ő"})
        EXPECT_NE(std::string::npos, mutool.output.find(words)) << words << "\n" << mutool.output;
    // Its build may warn that it lacks ICC support; nothing may concern fonts.
    std::istringstream reported(mutool.output);
    for (std::string line; std::getline(reported, line);) {
        bool complaint =
            line.find("warning") != std::string::npos || line.find("error") != std::string::npos;
        EXPECT_FALSE(complaint && line.find("ICC support") == std::string::npos) << line;
    }
}

// fontTools (and pikepdf to take the programs out of a file we wrote) read
// the embedded programs as the font formats they claim to be.
TEST_F(PdfFontWritten, EmbeddedProgramsReadInFontTools) {
    const char* python = "/usr/bin/python3";
    if (paperon::test::runCommand(std::string(python) + " -c 'import fontTools, pikepdf'")
            .exitCode != 0)
        GTEST_SKIP() << "python3-fonttools or python3-pikepdf missing";
    UseFont("F1", AddFont(PDF_Font__Get_Helvetica(), nullptr));
    UseFont("F2", AddFont(PDF_Font__Get_GenericCID(), nullptr));
    auto path = dir.path() / "programs.pdf";
    paperon::test::writeFile(path, pdftest::Bytes(WriteFile()));
    const std::string script = R"PY(
import io, sys, zlib, pikepdf
from fontTools.cffLib import CFFFontSet
from fontTools.ttLib import TTFont
from fontTools.agl import UV2AGL
from fontTools.pens.basePen import NullPen
pdf = pikepdf.open(sys.argv[1])
fonts = pdf.pages[0].Resources.Font
helvetica, cid = fonts.F1, fonts.F2
cff = CFFFontSet()
cff.decompile(io.BytesIO(helvetica.FontDescriptor.FontFile3.read_bytes()), None)
top = cff.topDictIndex[0]
names = []
for code in range(32, 256):
    if code in (0xA0, 0xAD):
        names.append('space' if code == 0xA0 else 'hyphen')
        continue
    try:
        names.append(UV2AGL[ord(bytes([code]).decode('cp1252'))])
    except (UnicodeDecodeError, KeyError):
        names.append('bullet')
missing = [n for n in names if n not in top.CharStrings]
print('cff names missing', missing)
strings = top.CharStrings
widths = []
for n in names:
    cs = strings[n]
    cs.draw(NullPen())
    widths.append(int(cs.width))
print('cff widths equal', widths == [int(w) for w in helvetica.Widths])
descendant = cid.DescendantFonts[0]
tt = TTFont(io.BytesIO(descendant.FontDescriptor.FontFile2.read_bytes()))
print('tt tables', ' '.join(sorted(t for t in tt.keys() if t != 'GlyphOrder')))
print('tt glyphs', tt['maxp'].numGlyphs, len(tt['glyf'].glyphs))
out = io.StringIO()
tt.saveXML(out)
print('ttx dump', len(out.getvalue()) > 1000)
data = descendant.CIDToGIDMap.read_bytes()
print('map', len(data), data[:2].hex(), set(data[i:i+2] for i in range(2, len(data), 2)) == {b'\x00\x03'})
)PY";
    auto scriptPath = dir.path() / "check.py";
    paperon::test::writeFile(scriptPath, pdftest::Bytes(script));
    auto result = paperon::test::runCommand(std::string(python) + " '" + scriptPath.string() +
                                            "' '" + path.string() + "'");
    ASSERT_EQ(0, result.exitCode) << result.output;
    for (const char* line : {"cff names missing []", "cff widths equal True",
                             "tt tables glyf head hhea hmtx loca maxp", "tt glyphs 4 4",
                             "ttx dump True", "map 131072 0000 True"})
        EXPECT_NE(std::string::npos, result.output.find(line)) << line << "\n" << result.output;
}

}  // namespace
