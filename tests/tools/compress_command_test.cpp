// paperon compress: real scans into one MRC PDF that qpdf accepts, whose
// layers pdfimages lists, whose PDF/A claim pikepdf reads and whose Producer
// pdfinfo shows; refusals write nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace compress_command_test {

using paperon::test::runCommand;

namespace {

// Runs the tool as a process and judges it by exit code, printed output and what it leaves on
// disk. Each test makes its own temporary folder, so counting entries or finding it empty speaks
// only of that test's runs. Files from successful runs are opened again with separate PDF
// programs, which checks the result independently of the code that wrote it; refused runs are
// checked for a message and an untouched folder.
const std::string kTool = paperon::test::toolPath();

// The path comes back unquoted; callers wrap it in single quotes so that the shell keeps it as one
// word.
std::string Scan(const std::string& name) {
    return paperon::test::testdata("scans/" + name).string();
}

// The search resumes one character after each hit, not after the whole word, so overlapping
// matches count too: "aa" occurs twice in "aaa".
int Count(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST(CompressCommand, RealScansBecomeOneCheckedPdfA2uFile) {
    paperon::test::ScopedTempDir dir;
    const std::string out = dir.file("book.pdf");
    const auto run = runCommand(kTool + " compress '" + Scan("dev07_huckfinn_c02-22.jpg") + "' '" +
                                Scan("dev03_kant_aufklaerung_1784_0017.tif") + "' -o '" + out +
                                "' --pdfa 2u --mask jbig2 --background jp2 --quality 40");
    // An assertion, not an expectation, because the checks below need the written file.
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("page 1: background")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("page 2: background")) << run.output;
    EXPECT_EQ(2, Count(run.output, " total ")) << run.output;
    // Nothing but the file is left in the folder.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    // A second entry would be a leftover beside the output, such as a working file.
    EXPECT_EQ(1, entries);

    const auto check = runCommand("qpdf --check '" + out + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    const auto images = runCommand("pdfimages -list '" + out + "'");
    ASSERT_EQ(0, images.exitCode) << images.output;
    // The numbers are for the whole two-page file: each page brings one soft mask coded as JBIG2
    // and two JPEG 2000 images, so 2, 2 and 4.
    EXPECT_EQ(2, Count(images.output, "smask")) << images.output;
    EXPECT_EQ(2, Count(images.output, "jbig2")) << images.output;
    EXPECT_EQ(4, Count(images.output, "jpx")) << images.output;
    const auto info = runCommand("pdfinfo '" + out + "'");
    EXPECT_NE(std::string::npos, info.output.find("KelvaDocument PDF v2.72")) << info.output;
    // The run of spaces matches pdfinfo's column layout, so it must be kept exactly.
    EXPECT_NE(std::string::npos, info.output.find("Pages:           2")) << info.output;
    const std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty()) << "pikepdf missing";
    // Double quotes hold the script for the shell, leaving the single quotes around the path to
    // serve as Python's string marks.
    const auto claim = runCommand(python + " -c \"import pikepdf; print(pikepdf.open('" + out +
                                  "').open_metadata().pdfa_status)\"");
    EXPECT_EQ("2U\n", claim.output);
}

TEST(CompressCommand, CodersAndLevelsShowInTheFile) {
    paperon::test::ScopedTempDir dir;
    struct Case {
        const char* options;
        const char* mask;
        const char* image;
        // Empty when no PDF/A claim is expected; Python then prints just a newline, which the
        // comparison below adds.
        const char* claim;
        const char* absent;  // a mask coder that must not show
    };
    // MMR shows as ccitt in the pdfimages list, but a Flate mask has no coder name there, so the
    // second row looks for the smask type instead.
    const Case cases[] = {
        {"--mask mmr --background jpeg --pdfa 1b", "ccitt", "jpeg", "1B", "jbig2"},
        {"--mask flate --background jpeg --layered --dpi 150", "smask", "jpeg", "", "jbig2"},
    };
    const std::string python = paperon::test::pythonWith("pikepdf");
    for (const Case& c : cases) {
        // Both cases write to the same path, so the second run must replace the first file: a
        // stale one would still claim 1B where no claim is expected.
        const std::string out = dir.file("page.pdf");
        const auto run =
            runCommand(kTool + " compress '" + Scan("dev05_receipt_mediamarkt_14052020.jpg") +
                       "' -o '" + out + "' " + c.options);
        ASSERT_EQ(0, run.exitCode) << c.options << "\n" << run.output;
        EXPECT_EQ(0, runCommand("qpdf --check '" + out + "'").exitCode) << c.options;
        const auto images = runCommand("pdfimages -list '" + out + "'").output;
        EXPECT_NE(std::string::npos, images.find(c.mask)) << c.options << "\n" << images;
        EXPECT_NE(std::string::npos, images.find(c.image)) << c.options << "\n" << images;
        EXPECT_EQ(std::string::npos, images.find(c.absent)) << c.options << "\n" << images;
        const auto claim = runCommand(python + " -c \"import pikepdf; print(pikepdf.open('" + out +
                                      "').open_metadata().pdfa_status)\"");
        EXPECT_EQ(std::string(c.claim) + "\n", claim.output) << c.options;
    }
}

TEST(CompressCommand, RefusalsWriteNothing) {
    paperon::test::ScopedTempDir dir;
    const std::string out = dir.file("x.pdf");
    const std::string page = Scan("dev05_receipt_mediamarkt_14052020.jpg");
    // Each entry starts with a space because it is joined straight onto the tool's path, and each
    // has one thing wrong, so a refusal points to that fault.
    const std::string refused[] = {
        " compress -o '" + out + "'",
        " compress '" + page + "'",
        " compress '" + page + "' -o '" + out + "' --quality 101",
        " compress '" + page + "' -o '" + out + "' --mask jpeg",
        " compress '" + page + "' -o '" + out + "' --pdfa 4x",
        " compress '" + page + "' -o '" + out + "' --dpi 10",
        " compress '" + dir.file("missing.png") + "' -o '" + out + "'",
        " compress '" + page + "' -o '" + dir.file("no/such/folder/x.pdf") + "'",
    };
    for (const std::string& args : refused) {
        const auto run = runCommand(kTool + args);
        EXPECT_NE(0, run.exitCode) << args;
        EXPECT_FALSE(run.output.empty()) << args;
        // Checked after every run in the shared folder, so a partial output, or a folder created
        // for the missing output path, shows at the entry that caused it.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << args;
    }
    const auto help = runCommand(kTool + " compress --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("PAGE... -o OUT.pdf")) << help.output;
}

}  // namespace

}  // namespace compress_command_test
