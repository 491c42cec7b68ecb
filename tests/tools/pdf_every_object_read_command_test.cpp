// Files whose every object is read only with repairs: hundreds of streams
// whose ends are searched for (a Length missing or wrong), and objects
// numbered far above the trailer's Size. `pdf rewrite`, plain and linearised,
// keeps the pages, text and drawing of qpdf's own rewrite (`qpdf IN OUT`) with
// one warning naming the repairs, and `pdf info` says "repaired: yes" exactly
// when rewrite warns. qpdf checks every output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace pdf_every_object_read_command_test {

using paperon::test::quoted;
using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();
const char kRepaired[] = "is damaged and was repaired as it was read";

struct Case {
    const char* name;
    const char* file;     // in tests/data; nullptr: qpdf's rewrite of the last shape
    const char* repairs;  // what the warning says; nullptr: a sound file
};

const Case kCases[] = {
    {"ThreeHundredLengthsWrong", "shapes/streams-300-lengths-wrong.pdf",
     "(300 repairs, the first: The data of the stream at offset 2645 ends after 31 bytes, not "
     "after its Length 99.)"},
    {"SixHundredWithoutLength", "shapes/streams-600-without-length.pdf",
     "(600 repairs, the first: The stream at offset 5034 has no Length; its data ends after 31 "
     "bytes, where endstream follows.)"},
    {"NumberedAboveSize", "shapes/objects-numbered-above-size.pdf",
     "(1 repair, the first: The data of the stream at offset 296 ends after 41 bytes, not after "
     "its Length 5.)"},
    {"NumberedAboveSizeAsQpdfWritesIt", nullptr, nullptr},
};

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class PdfEveryObjectRead : public ::testing::TestWithParam<Case> {
  protected:
    // What a peer makes of a PDF: its page count, text and drawing.
    struct Seen {
        std::string pages, text, pixels;
    };
    Seen See(const fs::path& pdf) {
        return {runCommand("qpdf --show-npages " + quoted(pdf)).output,
                runCommand("pdftotext " + quoted(pdf) + " - 2>/dev/null").output,
                paperon::test::popplerPages(pdf.string(), dir)};
    }
    paperon::test::ScopedTempDir dir;
};

TEST_P(PdfEveryObjectRead, RewriteKeepsWhatQpdfKeepsAndInfoAgrees) {
    for (const char* tool : {"qpdf", "pdftotext", "pdftoppm"})
        if (!paperon::test::hasTool(tool)) GTEST_SKIP() << tool << " is not installed";
    const Case& c = GetParam();
    const fs::path in =
        c.file ? paperon::test::testdata(c.file) : fs::path(dir.file("qpdf-written.pdf"));
    if (!c.file) {
        runCommand("qpdf " +
                   quoted(paperon::test::testdata("shapes/objects-numbered-above-size.pdf")) + " " +
                   quoted(in));
        auto check = runCommand("qpdf --check " + quoted(in));
        ASSERT_EQ(0, check.exitCode) << check.output;
    }
    // qpdf's own rewrite is the yardstick (exit 3: written with warnings).
    const fs::path yardstick = dir.file("qpdf.pdf");
    auto qpdf = runCommand("qpdf " + quoted(in) + " " + quoted(yardstick));
    ASSERT_TRUE(qpdf.exitCode == 0 || qpdf.exitCode == 3) << qpdf.output;
    const Seen expected = See(yardstick);
    ASSERT_NE("", expected.pixels);

    auto info = runCommand(kTool + " pdf info " + quoted(in));
    ASSERT_EQ(0, info.exitCode) << info.output;
    EXPECT_NE(std::string::npos, info.output.find(c.repairs ? "repaired: yes\n" : "repaired: no\n"))
        << info.output;
    for (const char* mode : {"", "--linearize"}) {
        SCOPED_TRACE(std::string("mode '") + mode + "'");
        const fs::path out = dir.file(std::string("out") + mode + ".pdf");
        auto run =
            runCommand(kTool + " pdf rewrite " + quoted(in) + " " + quoted(out) + " " + mode);
        ASSERT_EQ(0, run.exitCode) << run.output;
        EXPECT_EQ(c.repairs ? 1u : 0u, Count(run.output, kRepaired)) << run.output;
        if (c.repairs) EXPECT_NE(std::string::npos, run.output.find(c.repairs)) << run.output;
        auto check = runCommand("qpdf --check " + quoted(out));
        EXPECT_EQ(0, check.exitCode) << check.output;
        if (*mode) {
            auto linear = runCommand("qpdf --check-linearization " + quoted(out));
            EXPECT_EQ(0, linear.exitCode) << linear.output;
        }
        const Seen seen = See(out);
        EXPECT_EQ(expected.pages, seen.pages);
        EXPECT_EQ(expected.text, seen.text);
        EXPECT_TRUE(expected.pixels == seen.pixels) << "the pages draw otherwise";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PdfEveryObjectRead, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace pdf_every_object_read_command_test
