// paperon pdf rewrite of two small shapes (tests/data/shapes/README.md): a
// page holding reals whose fraction is zero, one of them beyond 64 bits, which
// qpdf and pikepdf must read back as the same reals; and a page whose
// marked-content properties are dictionaries typed Page outside the page tree,
// whose linearised hint tables qpdf must find right.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace pdf_reals_and_hints_command_test {

using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// The first page's Scales, one element a line: its type and its value
// (normalised, so 2.000000 and 2.0 are the same).
const char kScales[] = R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for x in pdf.pages[0].obj.Scales:
    print(type(x).__name__, x.normalize() if hasattr(x, 'normalize') else x)
)";

void ExpectCleanCheck(const std::string& option, const fs::path& file) {
    auto checked = runCommand("qpdf " + option + " " + Quote(file));
    EXPECT_EQ(0, checked.exitCode) << checked.output;
    EXPECT_EQ(std::string::npos, checked.output.find("WARNING")) << checked.output;
}

TEST(PdfRealsAndHintsCommand, RealsWithAZeroFractionStayReals) {
    paperon::test::ScopedTempDir dir;
    const fs::path in = paperon::test::testdata("shapes/reals-with-zero-fraction.pdf");
    const fs::path out = dir.path() / "out.pdf";
    auto rewrite = runCommand(kTool + " pdf rewrite " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(0, rewrite.exitCode) << rewrite.output;
    // An integer text beyond 64 bits made qpdf read the whole page as null.
    ExpectCleanCheck("--check", out);
    auto shown = runCommand("qpdf --qdf --object-streams=disable " + Quote(out) + " -");
    for (const char* text : {"-340282346600000016151267322115014000640.0", "2.0", "1000.0", "0.5"})
        EXPECT_NE(std::string::npos, shown.output.find(" " + std::string(text) + "\n")) << text;
    EXPECT_NE(std::string::npos, runCommand("pdftotext " + Quote(out) + " -").output.find("Hello"));

    std::string python = paperon::test::pythonWith("pikepdf");
    if (python.empty()) GTEST_SKIP() << "pikepdf comes from scripts/install-deps.sh";
    const fs::path script = dir.path() / "scales.py";
    paperon::test::writeFile(script,
                             std::vector<unsigned char>(kScales, kScales + sizeof kScales - 1));
    auto before = runCommand(python + " " + Quote(script) + " " + Quote(in));
    auto after = runCommand(python + " " + Quote(script) + " " + Quote(out));
    ASSERT_EQ(0, before.exitCode) << before.output;
    EXPECT_EQ(before.output, after.output);
    EXPECT_EQ(4u, std::count(before.output.begin(), before.output.end(), '\n'));
}

TEST(PdfRealsAndHintsCommand, PagesOutsideThePageTreeAreNoObjectsOfThePageThatNamesThem) {
    paperon::test::ScopedTempDir dir;
    const fs::path in = paperon::test::testdata("shapes/page-dicts-outside-page-tree.pdf");
    const fs::path out = dir.path() / "out.pdf";
    auto rewrite =
        runCommand(kTool + " pdf rewrite " + Quote(in) + " " + Quote(out) + " --linearize");
    ASSERT_EQ(0, rewrite.exitCode) << rewrite.output;
    // The page's hint entry counted the two dictionaries as its objects.
    ExpectCleanCheck("--check-linearization", out);
    ExpectCleanCheck("--check", out);
    auto pages = runCommand("qpdf --show-npages " + Quote(out));
    EXPECT_EQ("1\n", pages.output);
}

}  // namespace

}  // namespace pdf_reals_and_hints_command_test
