// Files whose cross-reference tables place objects a few bytes from where
// they start: `pdf rewrite`, plain and linearised, keeps every page's text as
// qpdf does, and what qpdf and poppler read of the output is clean. An object
// found nowhere is named with the pages that lose what they draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "test_support.h"

namespace pdf_shifted_offsets_command_test {

using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

namespace {

// The test support's, not std::quoted, which the strings would find by their namespace.
std::string quoted(const std::string& path) { return paperon::test::quoted(path); }

const std::string kThreePages =
    paperon::test::testdata("shapes/xref-offsets-four-early.pdf").string();

std::string Text(const std::string& pdf) {
    return runCommand("pdftotext " + quoted(pdf) + " -").output;
}

// The offsets of the first cross-reference table of `bytes` moved `by` bytes
// earlier, as a linearised file's first-page table that runs short.
std::string FirstTableEarlier(std::string bytes, uint64_t by) {
    size_t at = bytes.find("\nxref");
    size_t end = bytes.find("trailer", at);
    for (size_t line = bytes.find('\n', bytes.find('\n', at + 1) + 1); line < end;
         line = bytes.find('\n', line + 1)) {
        if (bytes.compare(line + 17, 2, " n") != 0) continue;
        const uint64_t offset = std::stoull(bytes.substr(line + 1, 10));
        char field[11];
        std::snprintf(field, sizeof field, "%010llu", static_cast<unsigned long long>(offset - by));
        bytes.replace(line + 1, 10, field);
    }
    return bytes;
}

}  // namespace

TEST(PdfShiftedOffsetsCommand, RewriteKeepsEveryPageAsQpdfDoes) {
    for (const char* tool : {"qpdf", "pdftotext"})
        ASSERT_TRUE(paperon::test::hasTool(tool)) << tool << " comes from scripts/install-deps.sh";
    ScopedTempDir dir;
    // A linearised copy made by qpdf, whose first-page table then runs 4 bytes short.
    const std::string linearised = dir.file("linearised.pdf");
    runCommand("qpdf --linearize " + quoted(kThreePages) + " " + quoted(linearised));
    const std::string shortTable = dir.file("short-first-table.pdf");
    paperon::test::writeText(shortTable, FirstTableEarlier(paperon::test::readText(linearised), 4));
    for (const std::string& in : {kThreePages, shortTable}) {
        for (const char* mode : {"", " --linearize"}) {
            SCOPED_TRACE(in + mode);
            const std::string out = dir.file("out.pdf");
            const auto run = runCommand(paperon::test::toolPath() + " pdf rewrite " + quoted(in) +
                                        " " + quoted(out) + mode);
            EXPECT_EQ(0, run.exitCode) << run.output;
            EXPECT_NE(std::string::npos, run.output.find("is damaged and was repaired"))
                << run.output;
            EXPECT_EQ(std::string::npos, run.output.find("cannot be found")) << run.output;
            const std::string text = Text(out);
            for (const char* page : {"Page 0", "Page 1", "Page 2"})
                EXPECT_NE(std::string::npos, text.find(page)) << text;
            EXPECT_EQ(std::string::npos, text.find("Error")) << text;  // poppler read it whole
            const auto check = runCommand("qpdf --check " + quoted(out));
            EXPECT_EQ(0, check.exitCode) << check.output;
            if (*mode) {
                const auto lin = runCommand("qpdf --check-linearization " + quoted(out));
                EXPECT_EQ(0, lin.exitCode) << lin.output;
            }
        }
    }
}

TEST(PdfShiftedOffsetsCommand, ObjectsFoundNowhereAreNamedWithThePagesThatLoseThem) {
    ScopedTempDir dir;
    std::string bytes = paperon::test::readText(kThreePages);
    // Headers of another generation than the table's: page 2 itself and page 1's contents.
    for (const char* header : {"4 0 obj", "6 0 obj"}) {
        const size_t at = bytes.find(header);
        ASSERT_NE(std::string::npos, at);
        bytes[at + 2] = '1';
    }
    const std::string in = dir.file("lost.pdf"), out = dir.file("out.pdf");
    paperon::test::writeText(in, bytes);
    const auto run =
        runCommand(paperon::test::toolPath() + " pdf rewrite " + quoted(in) + " " + quoted(out));
    EXPECT_EQ(0, run.exitCode) << run.output;
    // Said on the one line of the repairs.
    EXPECT_EQ(1, std::count(run.output.begin(), run.output.end(), '\n')) << run.output;
    EXPECT_EQ(0u, run.output.find("paperon: warning: " + in + " is damaged")) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find("); objects 4 and 6 cannot be found in the file and are not in " +
                              out + "; pages 1 and 2 lose what they draw with them\n"))
        << run.output;
    const std::string text = Text(out);
    EXPECT_NE(std::string::npos, text.find("Page 2")) << text;
}

}  // namespace pdf_shifted_offsets_command_test
