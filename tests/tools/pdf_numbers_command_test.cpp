// paperon pdf rewrite of the small shapes with numbers a double cannot carry
// (tests/data/shapes/README.md): integers beyond 2^53 and at the ends of 64
// bits, which qpdf and pikepdf must read back digit for digit; integers beyond
// 64 bits, written as read; and malformed numbers in a page's arrays, which
// cost themselves at most and are told as repairs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace pdf_numbers_command_test {

using paperon::test::quoted;
using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();

// The first page's entries named on the command line, one a line, each
// element with its type (pikepdf reads integers as Python's exact ints).
const char kEntries[] = R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0].obj
for key in sys.argv[2:]:
    print(key, [(type(x).__name__, str(x)) for x in page[key]] if key in page else None)
)";

// What pikepdf reads of `keys` in `file`; "" when pikepdf is missing.
std::string PikepdfEntries(const paperon::test::ScopedTempDir& dir, const fs::path& file,
                           const std::string& keys) {
    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) return "";
    const fs::path script = dir.path() / "entries.py";
    paperon::test::writeText(script, kEntries);
    auto read = runCommand(python + " " + quoted(script) + " " + quoted(file) + " " + keys);
    EXPECT_EQ(0, read.exitCode) << read.output;
    return read.output;
}

void ExpectCleanCheck(const fs::path& file) {
    auto checked = runCommand("qpdf --check " + quoted(file));
    EXPECT_EQ(0, checked.exitCode) << checked.output;
    EXPECT_EQ(std::string::npos, checked.output.find("WARNING")) << checked.output;
}

// qpdf's reading of object 3 (the page), without its warnings.
std::string QpdfPage(const fs::path& file) {
    return runCommand("(qpdf --show-object=3 " + quoted(file) + " 2>/dev/null)").output;
}

std::string Rewrite(const fs::path& in, const fs::path& out) {
    auto rewrite = runCommand(kTool + " pdf rewrite " + quoted(in) + " " + quoted(out));
    EXPECT_EQ(0, rewrite.exitCode) << rewrite.output;
    return rewrite.output;
}

const char kBig[] = "9007199254740993 1234567890123456789 9223372036854775807 -9223372036854775808";

TEST(PdfNumbersCommand, IntegersBeyondADoubleKeepTheirDigits) {
    paperon::test::ScopedTempDir dir;
    const fs::path in = paperon::test::testdata("shapes/integers-beyond-double.pdf");
    const fs::path out = dir.path() / "out.pdf";
    EXPECT_EQ("", Rewrite(in, out));  // a sound file: not a word
    // 9223372036854775808 made qpdf read the whole page as null.
    ExpectCleanCheck(out);
    EXPECT_NE(std::string::npos, QpdfPage(out).find("/Big [ " + std::string(kBig) + " ]"));
    EXPECT_EQ(QpdfPage(in), QpdfPage(out));
    EXPECT_NE(std::string::npos,
              runCommand("pdftotext " + quoted(out) + " -").output.find("Numbers"));
    std::string before = PikepdfEntries(dir, in, "/Big");
    if (before.empty()) GTEST_SKIP() << "pikepdf comes from scripts/install-deps.sh";
    EXPECT_EQ(before, PikepdfEntries(dir, out, "/Big"));
}

TEST(PdfNumbersCommand, IntegersBeyond64BitsAreWrittenAsRead) {
    paperon::test::ScopedTempDir dir;
    // The same page with integers no 64 bits hold, padded to the same length
    // so that the cross-reference table stays right.
    std::string text =
        paperon::test::readText(paperon::test::testdata("shapes/integers-beyond-double.pdf"));
    const std::string beyond = "18446744073709551616 99999999999999999999 -9223372036854775809 1";
    const size_t at = text.find(kBig);
    ASSERT_NE(std::string::npos, at);
    text.replace(at, sizeof kBig - 1, beyond + std::string(sizeof kBig - 1 - beyond.size(), ' '));
    const fs::path in = dir.path() / "beyond-64-bits.pdf";
    const fs::path out = dir.path() / "out.pdf";
    paperon::test::writeText(in, text);
    Rewrite(in, out);
    // Was 18446744073709551616 100000000000000000000 -9223372036854775808 1.
    EXPECT_NE(std::string::npos, paperon::test::readText(out).find("/Big[" + beyond + "]"));
    // qpdf refuses such integers in what we write as in what it was given;
    // poppler still draws the page from both.
    EXPECT_EQ(QpdfPage(in), QpdfPage(out));
    EXPECT_NE(std::string::npos,
              runCommand("pdftotext " + quoted(out) + " -").output.find("Numbers"));
}

TEST(PdfNumbersCommand, MalformedNumbersCostOnlyThemselvesAndAreTold) {
    paperon::test::ScopedTempDir dir;
    const fs::path in = paperon::test::testdata("shapes/malformed-number-in-array.pdf");
    const fs::path out = dir.path() / "out.pdf";
    // Both arrays were dropped whole, and nothing said so.
    std::string said = Rewrite(in, out);
    EXPECT_NE(std::string::npos, said.find("2 repairs")) << said;
    EXPECT_NE(std::string::npos, said.find("'--200'")) << said;
    auto info = runCommand(kTool + " pdf info " + quoted(in));
    EXPECT_NE(std::string::npos, info.output.find("repaired: yes")) << info.output;
    ExpectCleanCheck(out);
    EXPECT_NE(std::string::npos,
              paperon::test::readText(out).find("/CropBox[0 0 -200 200]/Marks[1 2 4.2 5]"));
    EXPECT_NE(std::string::npos,
              runCommand("pdftotext " + quoted(out) + " -").output.find("Numbers"));
    std::string entries = PikepdfEntries(dir, out, "/CropBox /Marks");
    if (entries.empty()) GTEST_SKIP() << "pikepdf comes from scripts/install-deps.sh";
    EXPECT_EQ(
        "/CropBox [('int', '0'), ('int', '0'), ('int', '-200'), ('int', '200')]\n"
        "/Marks [('int', '1'), ('int', '2'), ('Decimal', '4.2'), ('int', '5')]\n",
        entries);
}

}  // namespace

}  // namespace pdf_numbers_command_test
