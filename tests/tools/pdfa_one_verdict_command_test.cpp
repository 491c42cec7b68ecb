// One file, one answer: our own PDF/A-1b conversion with an object added that
// nests arrays 600 deep, past the reader's 500 levels, is refused alike by
// every form of `pdf rewrite` and by `pdf pdfa`, whether a page refers to the
// object or nothing does (a linearised write drops what nothing refers to,
// and was written without it). And a file that claims no PDF/A level cannot
// be judged without --level.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "test_support.h"

namespace pdfa_one_verdict_command_test {

using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();

using paperon::test::quoted;
using paperon::test::readText;
using paperon::test::writeText;

// `file` (one classic table, as our writer makes it, page dictionaries
// written "/Type/Page") with object N (`body`) added and, when `referred`,
// named by the page in an entry of its own; the table is written again for
// the objects where they now stand.
std::string WithObject(const std::string& file, const std::string& body, bool referred) {
    const size_t xref = file.rfind("\nxref\n") + 1;
    const size_t count = std::stoul(file.substr(xref + 7));
    const std::string number = std::to_string(count);
    std::string objects = file.substr(0, xref) + number + " 0 obj\n" + body + "\nendobj\n";
    const std::string page = "/Type/Page/";
    if (referred)
        objects.replace(objects.find(page), page.size(), page + "Deep " + number + " 0 R/");
    std::string table = "xref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f \n";
    for (size_t n = 1; n <= count; ++n) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n",
                      objects.find("\n" + std::to_string(n) + " 0 obj\n") + 1);
        table += entry;
    }
    std::string trailer = file.substr(file.find("trailer", xref));
    const std::string size = "/Size " + number;
    trailer.replace(trailer.find(size), size.size(), "/Size " + std::to_string(count + 1));
    const size_t at = trailer.find("startxref\n") + 10;
    trailer.replace(at, trailer.find('\n', at) - at, std::to_string(objects.size()));
    return objects + table + trailer;
}

fs::path ConvertedFile(const fs::path& dir) {
    fs::path plain = dir / "plain.pdf", converted = dir / "a1b.pdf";
    writeText(plain, pdftest::ClassicFile({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                                           "/Resources << >> >>"}));
    auto made = runCommand(kTool + " pdf pdfa " + quoted(plain) + " --level 1b --convert " +
                           quoted(converted));
    EXPECT_EQ(0, made.exitCode) << made.output;
    return converted;
}

TEST(PdfaOneVerdictCommand, AnObjectNestedTooDeepIsRefusedInEveryMode) {
    paperon::test::ScopedTempDir dir;
    const std::string base = readText(ConvertedFile(dir.path()));
    ASSERT_FALSE(base.empty());
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    for (bool referred : {false, true}) {
        SCOPED_TRACE(referred ? "a page refers to it" : "nothing refers to it");
        const std::string bytes = WithObject(base, deep, referred);
        const size_t at = bytes.rfind(" 0 obj\n[[[");
        const std::string number =
            bytes.substr(bytes.rfind('\n', at) + 1, at - bytes.rfind('\n', at) - 1);
        const std::string said = "Object " + number + " at offset " + std::to_string(at + 6) +
                                 " is nested more than 500 levels deep.";
        fs::path input = dir.path() / "deep.pdf", out = dir.path() / "out.pdf";
        writeText(input, bytes);
        // qpdf finds the table sound and ignores the deep object with a warning.
        auto checked = runCommand("qpdf --check " + quoted(input));
        EXPECT_NE(std::string::npos, checked.output.find("deeply nested")) << checked.output;
        for (const char* mode : {"", " --compress", " --decompress", " --linearize"}) {
            SCOPED_TRACE(std::string("pdf rewrite") + mode);
            auto run =
                runCommand(kTool + " pdf rewrite " + quoted(input) + " " + quoted(out) + mode);
            EXPECT_EQ(1, run.exitCode) << run.output;
            EXPECT_NE(std::string::npos, run.output.find(said)) << run.output;
            EXPECT_FALSE(fs::exists(out));
        }
        for (const char* level : {"", " --level 1b", " --json"}) {
            SCOPED_TRACE(std::string("pdf pdfa") + level);
            auto run = runCommand(kTool + " pdf pdfa " + quoted(input) + level);
            EXPECT_EQ(1, run.exitCode) << run.output;
            EXPECT_NE(std::string::npos,
                      run.output.find(input.string() + " is not a PDF file we can read: "))
                << run.output;
            EXPECT_NE(std::string::npos, run.output.find(said)) << run.output;
        }
    }
}

}  // namespace

}  // namespace pdfa_one_verdict_command_test
