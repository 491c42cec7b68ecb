// Cross-reference and object streams under general-purpose filters and
// chains: `pdf rewrite`, plain and linearised, keeps the page's text and
// tells a sound file as needing no repair. qpdf checks every output and its linearisation,
// and pdftotext reads the text back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filter_encoders.h"
#include "test_support.h"

namespace pdf_stream_shapes_command_test {

using paperon::test::Ascii85;
using paperon::test::AsciiHex;
using paperon::test::Deflate;
using paperon::test::PngUp;

using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();
const char kRepaired[] = "is damaged and was repaired as it was read";

// Single quotes keep a path with spaces one shell word; the path itself must hold no single quote.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// Steps on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Length counts the data alone, not the newline put before endstream. The entries stand directly
// before /Length, so they must be complete by themselves; an empty string is fine.
std::string StreamObject(int number, const std::string& entries, const std::string& data) {
    return std::to_string(number) + " 0 obj\n<<" + entries + "/Length " +
           std::to_string(data.size()) + ">>stream\n" + data + "\nendstream\nendobj\n";
}

// One page saying "Hello" whose page and font lie in an object stream under
// [/ASCIIHexDecode /FlateDecode], listed by a cross-reference stream under
// [/ASCII85Decode /FlateDecode] with the PNG Up predictor.
std::string ChainedStreamsFile() {
    const std::string page =
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R"
        "/Resources<</Font<</F1 5 0 R>>>>>>";
    const std::string font = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";
    // The object stream's header: number and offset pairs, the offsets counted from First. The
    // page is 96 bytes and one space follows it, so this is "3 0 5 97 ", 9 bytes long, and First
    // is 9.
    const std::string pairs = "3 0 5 " + std::to_string(page.size() + 1) + " ";
    std::string file = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    // Indexed by object number. Entries 3 and 5 stay 0 and are never read, as those objects have
    // no place of their own in the file.
    std::vector<size_t> offsets(8, 0);
    // The offset is taken before the text is appended, so it is where the object's number begins.
    auto add = [&](int number, const std::string& text) {
        offsets[number] = file.size();
        file += text;
    };
    add(1, "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n");
    add(2, "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n");
    add(4, StreamObject(4, "", "BT /F1 24 Tf 40 90 Td (Hello) Tj ET"));
    // A reader undoes the filters in the order of the array, so the data is deflated first and put
    // into hexadecimal last.
    add(6, StreamObject(6,
                        "/Type/ObjStm/N 2/First " + std::to_string(pairs.size()) +
                            "/Filter[/ASCIIHexDecode/FlateDecode]",
                        AsciiHex(Deflate(pairs + page + " " + font))));
    // Taken before the rows are built, because the cross-reference stream lists itself as object
    // 7.
    offsets[7] = file.size();
    std::string rows;
    // Four bytes a row, as /W[1 2 1] says, with the middle field's high byte first: an object at
    // offset 300 gives 1, 1, 44, 0. Offsets must stay below 65536.
    auto row = [&rows](int type, size_t field2, int field3) {
        rows += {static_cast<char>(type), static_cast<char>(field2 >> 8),
                 static_cast<char>(field2 & 255), static_cast<char>(field3)};
    };
    row(0, 0, 255);
    // Type 2 rows name the object stream, 6, and the index within it; the others give a byte
    // offset. With row 0 that makes the 8 rows Size promises.
    for (int number = 1; number <= 7; ++number) {
        if (number == 3 || number == 5)
            row(2, 6, number == 3 ? 0 : 1);
        else
            row(1, offsets[number], 0);
    }
    // The null stands for the first filter, which takes no parameters. Columns 4 is the row width
    // and must agree with both W and the PngUp call.
    file += StreamObject(7,
                         "/Type/XRef/Size 8/W[1 2 1]/Root 1 0 R"
                         "/Filter[/ASCII85Decode/FlateDecode]"
                         "/DecodeParms[null<</Predictor 12/Columns 4>>]",
                         Ascii85(Deflate(PngUp(rows, 4))));
    return file + "startxref\n" + std::to_string(offsets[7]) + "\n%%EOF\n";
}

// Either shape or bytes is filled, the other left empty; an empty shape is what makes the test
// write the bytes to a file.
struct Case {
    const char* name;
    std::string shape;   // a file of tests/data/shapes, or
    std::string bytes;   // a file built here
    const char* repair;  // the repair the warning line names; nullptr: a sound file
};

// GoogleTest finds this by argument type and prints the name in a failure instead of a dump of the
// struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<Case> Cases() {
    return {
        {"a cross-reference stream under ASCIIHexDecode", "xref-stream-asciihex.pdf", "", nullptr},
        {"a cross-reference stream under FlateDecode", "xref-stream-flate.pdf", "", nullptr},
        {"object and cross-reference streams under chains with a predictor", "",
         ChainedStreamsFile(), nullptr},
    };
}

class PdfStreamShapes : public ::testing::TestWithParam<Case> {
  protected:
    paperon::test::ScopedTempDir dir;
};

TEST_P(PdfStreamShapes, RewriteKeepsTheTextAndTellsOnlyARealRepair) {
    for (const char* tool : {"qpdf", "pdftotext"})
        if (!paperon::test::hasTool(tool)) GTEST_SKIP() << tool << " is not installed";
    const Case& c = GetParam();
    fs::path in = c.shape.empty() ? fs::path(dir.file("in.pdf"))
                                  : paperon::test::testdata("shapes/" + c.shape);
    if (c.shape.empty()) {
        paperon::test::writeFile(in, std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        // What is built here is sound: qpdf finds nothing in it.
        auto check = runCommand("qpdf --check " + Quote(in));
        ASSERT_EQ(0, check.exitCode) << check.output;
    }
    // The mode is part of the output's name, so the second run does not write over the first one's
    // file.
    for (const char* mode : {"", "--linearize"}) {
        SCOPED_TRACE(std::string("mode '") + mode + "'");
        fs::path out = dir.file(std::string("out") + mode + ".pdf");
        auto run = runCommand(kTool + " pdf rewrite " + Quote(in) + " " + Quote(out) + " " + mode);
        ASSERT_EQ(0, run.exitCode) << run.output;
        // Counted rather than searched for, so a warning given twice fails as well.
        EXPECT_EQ(c.repair ? 1u : 0u, Count(run.output, kRepaired)) << run.output;
        if (c.repair) EXPECT_NE(std::string::npos, run.output.find(c.repair)) << run.output;
        auto check = runCommand("qpdf --check " + Quote(out));
        EXPECT_EQ(0, check.exitCode) << check.output;
        if (*mode) {
            auto linear = runCommand("qpdf --check-linearization " + Quote(out));
            EXPECT_EQ(0, linear.exitCode) << linear.output;
        }
        auto text = runCommand("pdftotext " + Quote(out) + " - 2>/dev/null");
        EXPECT_NE(std::string::npos, text.output.find("Hello")) << text.output;
    }
}

// Without a name generator the tests are numbered from 0 in the order of Cases().
INSTANTIATE_TEST_SUITE_P(Shapes, PdfStreamShapes, ::testing::ValuesIn(Cases()));

}  // namespace

}  // namespace pdf_stream_shapes_command_test
