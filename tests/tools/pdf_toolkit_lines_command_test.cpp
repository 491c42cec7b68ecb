// Real corpus files whose metadata the XMP toolkit refuses (a date in a form
// it does not read, an alt-text item that is a list), and one whose stream a
// decoded show cannot take, through the pdf commands as a user runs them:
// standard error holds no bare toolkit line and no bare status, only lines
// that name the file; the answer on standard output and the exit code are
// the check's own.
#include <gtest/gtest.h>

#include <string>

#include "command_test_support.h"
#include "test_support.h"

namespace pdf_toolkit_lines_command_test {

namespace {

using paperon::test::linesOf;
using paperon::test::runCommand;

const std::string kTool = paperon::test::toolPath();
constexpr const char* kSchemas =
    "pdfa-corpus/PDF_A-2b/6.6 Metadata/6.6.2 Metadata streams/6.6.2.3 Schemas/"
    "6.6.2.3.1 General/veraPDF test suite 6-6-2-3-1-";

std::string Quote(const std::string& text) { return "'" + text + "'"; }

struct Row {
    std::string file;       // under the shared test data
    const char* arguments;  // after the input
    const char* action;     // "pdf pdfa" ...
    int exitCode;
    const char* answer;  // a line standard output holds, "" for none
    const char* reason;  // what the one line on standard error says, "" for no line
};

const Row kRows[] = {
    // CreateDate="2016-02-01T13:19:21Z+01:00": a zone after the zone.
    {std::string(kSchemas) + "t07-fail-c.pdf", "", "pdf pdfa", 4,
     "6.6.2.3 Schemas\tviolation\tdocument\tXMP property 'CreateDate'", ""},
    // ModifyDate="2016-02-01TIME13:19:21+01:00": no hour after the T.
    {std::string(kSchemas) + "t07-fail-g.pdf", "", "pdf pdfa", 4,
     "6.6.2.3 Schemas\tviolation\tdocument\tXMP property 'ModifyDate'", ""},
    // tiff:ImageDescription, an alias of dc:description, holds a list.
    {std::string(kSchemas) + "t14-fail-t.pdf", "", "pdf pdfa", 5,
     "6.6.2.3 Schemas\tnot judged\tdocument\tXMP property 'ImageDescription'", ""},
    {std::string(kSchemas) + "t14-pass-t.pdf", "", "pdf pdfa", 5,
     "6.6.2.3 Schemas\tnot judged\tdocument\tXMP property 'ImageDescription'", ""},
    {std::string(kSchemas) + "t07-fail-g.pdf", "--level 2b", "pdf pdfa", 4,
     "6.6.2.3 Schemas\tviolation\tdocument\tXMP property 'ModifyDate'", ""},
    // Object 10 is a DCT image: shown decoded it is refused with the filter's name.
    {"pdfa-corpus/PDF_A-2b/6.2 Graphics/6.2.10 Transparency/"
     "veraPDF test suite 6-2-10-t07-fail-c.pdf",
     "10 --decode", "pdf show", 1, "",
     "object 10 0: its data cannot be written decoded through DCTDecode. (status -107)"},
};

struct ToolRun {
    int exitCode;
    std::string out, err;
};

ToolRun RunTool(const Row& row, const paperon::test::ScopedTempDir& folder) {
    const std::string input = paperon::test::testdata(row.file).string();
    const std::string out = folder.file("out.txt");
    auto result = runCommand("{ " + kTool + " " + row.action + " " + Quote(input) + " " +
                             row.arguments + " 2>&1 >" + Quote(out) + "; }");
    const auto bytes = paperon::test::readFile(out);
    return {result.exitCode, std::string(bytes.begin(), bytes.end()), result.output};
}

}  // namespace

TEST(PdfToolkitLinesCommand, StandardErrorHoldsOnlyLinesNamingTheFile) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.action) + " " + row.file + " " + row.arguments);
        paperon::test::ScopedTempDir folder;
        const ToolRun run = RunTool(row, folder);
        EXPECT_EQ(row.exitCode, run.exitCode) << run.err;
        if (*row.answer) {
            EXPECT_NE(std::string::npos, run.out.find(row.answer)) << run.out;
        }
        const std::string input = paperon::test::testdata(row.file).string();
        const auto lines = linesOf(run.err);
        if (!*row.reason) {
            EXPECT_TRUE(lines.empty()) << run.err;
            continue;
        }
        ASSERT_EQ(1u, lines.size()) << run.err;
        EXPECT_EQ(0u, lines[0].rfind("paperon", 0)) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find(input)) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find(row.reason)) << lines[0];
    }
}

}  // namespace pdf_toolkit_lines_command_test
