// paperon pdf pdfa on real files whose white space is changed where the syntax
// allows any: qpdf's QDF copies of conforming corpus files and of our own
// PDF/A-1b conversion, each copy edited without moving a byte, so offsets and
// lengths hold. qpdf checks every edited copy clean, and the check answers as
// it does for the unedited copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "classic_pdf.h"
#include "test_support.h"

namespace pdfa_white_space_command_test {

using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();

using paperon::test::quoted;
using paperon::test::readText;
using paperon::test::writeText;

// The command's answer without the file's name, which differs between copies.
std::string Answer(const fs::path& file, const std::string& level) {
    auto run = runCommand(kTool + " pdf pdfa " + quoted(file) + " --level " + level);
    std::string text = run.output;
    for (size_t at = text.find(file.string()); at != std::string::npos;
         at = text.find(file.string(), at))
        text.replace(at, file.string().size(), "FILE");
    return std::to_string(run.exitCode) + "\n" + text;
}

TEST(PdfaWhiteSpaceCommand, WhiteSpaceInsideAnIndirectLengthKeepsTheAnswer) {
    paperon::test::ScopedTempDir dir;
    std::vector<fs::path> sources;
    for (const char* test :
         {"6.1 File structure/6.1.3 File trailer/veraPDF test suite 6-1-3-t01-pass-a",
          "6.1 File structure/6.1.6 String objects/veraPDF test suite 6-1-6-t01-pass-a",
          "6.2 Graphics/6.2.11 Fonts/6.2.11.6 Character encodings/veraPDF test suite "
          "6-2-11-6-t02-pass-b"})
        sources.push_back(
            paperon::test::testdata(std::string("pdfa-corpus/PDF_A-2b/") + test + ".pdf"));
    // Our own conversion, which conforms to PDF/A-1b.
    fs::path plain = dir.path() / "plain.pdf", converted = dir.path() / "a1b.pdf";
    writeText(plain, pdftest::ClassicFile({"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                                           "/Resources << >> >>"}));
    ASSERT_EQ(0, runCommand(kTool + " pdf pdfa " + quoted(plain) + " --level 1b --convert " +
                            quoted(converted))
                     .exitCode);
    sources.push_back(converted);

    // QDF writes every Length as "N 0 R"; these keep its size.
    const struct {
        const char* what;
        const char* space;
    } rows[] = {{"tab", "\t"}, {"form feed", "\f"}, {"carriage return", "\r"}};
    const std::regex length("/Length (\\d+) 0 R");
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.filename().string());
        ASSERT_TRUE(fs::exists(source));
        fs::path qdf = dir.path() / "copy.pdf", edited = dir.path() / "edited.pdf";
        ASSERT_EQ(0, runCommand("qpdf --qdf --object-streams=disable " + quoted(source) + " " +
                                quoted(qdf))
                         .exitCode);
        const std::string original = readText(qdf);
        ASSERT_TRUE(std::regex_search(original, length));
        const std::string level = source == converted ? "1b" : "2b";
        const std::string answer = Answer(qdf, level);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            std::string text = std::regex_replace(
                original, length, std::string("/Length $1") + row.space + "0" + row.space + "R");
            ASSERT_EQ(original.size(), text.size());
            writeText(edited, text);
            auto checked = runCommand("qpdf --check " + quoted(edited));
            EXPECT_EQ(0, checked.exitCode) << checked.output;
            EXPECT_EQ(answer, Answer(edited, level));
        }
    }
}

}  // namespace

}  // namespace pdfa_white_space_command_test
