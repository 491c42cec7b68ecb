// `paperon scan --to PATH`: the PDF saved where a host asks for it, through
// the public manager's save-as, on small copies of two shared real scans. The
// file at PATH passes qpdf --check, pdfinfo counts its pages and pikepdf reads
// its PDF/A-2u claim; the documents folder keeps no copy, nor a thumbnail or
// cache record of one. Paths the manager refuses are told in words, with its
// error code after them, before any page is made (exit 2), and leave no file
// anywhere; a path that is one of the photographs is a usage error; a path
// that is a document is refused, and a file already at the path is replaced
// only with --force.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using paperon::test::linesOf;
using paperon::test::namesIn;
using paperon::test::runCommand;

class ScanToCommand : public ::testing::Test {
  protected:
    // Two real scans, shrunk so a run stays short under the sanitizers.
    static void SetUpTestSuite() {
        photos_ = new paperon::test::ScopedTempDir();
        ASSERT_NO_FATAL_FAILURE(
            paperon::test::writeSmallScans(*photos_, 360, {"photo-1.jpg", "photo-2.jpg"}));
    }
    static void TearDownTestSuite() { delete photos_; }

    void SetUp() override { fs::create_directories(host()); }

    paperon::test::CommandResult scan(std::string const& arguments) {
        return runCommand("PAPERON_HOME='" + home_.path().string() + "' '" +
                          paperon::test::toolPath() + "' scan " + arguments);
    }
    // Standard error alone.
    paperon::test::CommandResult scanErrors(std::string const& arguments) {
        return runCommand("{ PAPERON_HOME='" + home_.path().string() + "' '" +
                          paperon::test::toolPath() + "' scan " + arguments +
                          " 2>&1 >/dev/null; }");
    }
    fs::path documents() const { return home_.path() / "Documents"; }
    fs::path host() const { return home_.path() / "host"; }

    static paperon::test::ScopedTempDir* photos_;
    paperon::test::ScopedTempDir home_;
};

paperon::test::ScopedTempDir* ScanToCommand::photos_ = nullptr;

TEST_F(ScanToCommand, ThePdfLandsAtTheHostsPathAndPeersAcceptIt) {
    std::string pdf = (host() / "Field notes.pdf").string();
    std::ofstream(pdf) << "an older file the save replaces";
    auto run = scan("--format A4 --force --to '" + pdf + "' '" + photos_->path().string() + "'");
    ASSERT_EQ(0, run.exitCode) << run.output;
    auto lines = linesOf(run.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(pdf, lines.back());
    // The document is named after the file, with the usual progress.
    for (std::string expected : {"saving \"Field notes\"", "  compressed page 2 of 2"})
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), expected)) << expected;
    EXPECT_EQ(std::vector<std::string>{"Field notes.pdf"}, namesIn(host()));
    // The session's file moved away; no copy stays in the documents folder.
    EXPECT_EQ(std::vector<std::string>{}, namesIn(documents()));
    EXPECT_EQ(std::vector<std::string>{}, namesIn(home_.path() / "Caches" / "thumbnails"));
    auto list = runCommand("PAPERON_HOME='" + home_.path().string() + "' '" +
                           paperon::test::toolPath() + "' list --wait");
    EXPECT_EQ(0, list.exitCode) << list.output;
    EXPECT_EQ("", list.output);
    std::ifstream cache(home_.path() / "Caches" / "metaDataCache.txt");
    EXPECT_EQ(std::string::npos,
              std::string(std::istreambuf_iterator<char>(cache), {}).find("Field notes"));

    auto check = runCommand("qpdf --check '" + pdf + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto info = paperon::test::pdfInfoFields(pdf);
    EXPECT_EQ("2", info["Pages"]);
    std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty()) << "pikepdf is missing";
    EXPECT_EQ("2U\n", paperon::test::pdfaClaim(python, pdf));
}

// The file passes through the documents folder on its way: a document there
// under the same name stays as it was.
TEST_F(ScanToCommand, ADocumentOfTheSameNameStaysInTheDocumentsFolder) {
    fs::create_directories(documents());
    std::ofstream(documents() / "Field notes.pdf") << "the user's own document";
    std::string pdf = (host() / "Field notes.pdf").string();
    auto run = scan("--to '" + pdf + "' '" + photos_->file("photo-1.jpg") + "'");
    ASSERT_EQ(0, run.exitCode) << run.output;
    auto check = runCommand("qpdf --check '" + pdf + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_EQ(std::vector<std::string>{"Field notes.pdf"}, namesIn(documents()));
    std::ifstream kept(documents() / "Field notes.pdf");
    EXPECT_EQ("the user's own document", std::string(std::istreambuf_iterator<char>(kept), {}));
}

TEST_F(ScanToCommand, RefusedPathsSayWhyWithTheCodeAndWriteNothing) {
    std::string photo = "'" + photos_->file("photo-1.jpg") + "'";
    struct Case {
        std::string to;
        std::string why;
        const char* code;
    } const cases[] = {
        {(host() / "Upper.PDF").string(), "the extension must be .pdf, in small letters",
         "NSCocoaErrorDomain 514"},
        {(host() / "Notes.txt").string(), "the extension must be .pdf, in small letters",
         "NSCocoaErrorDomain 514"},
        {(host() / ".pdf").string(), "the file name is no document name: the name is empty",
         "NSCocoaErrorDomain 514"},
        {(host() / "missing" / "Notes.pdf").string(),
         "the folder " + (host() / "missing").string() + " does not exist",
         "NSCocoaErrorDomain 516"},
    };
    // Refused as a usage error before the first page is made: nothing on standard output.
    for (Case const& c : cases) {
        auto run = scan("--to '" + c.to + "' " + photo);
        EXPECT_EQ(2, run.exitCode) << c.to << '\n' << run.output;
        EXPECT_EQ("paperon scan: cannot save to " + c.to + ": " + c.why + " (" + c.code +
                      ") (see 'paperon scan --help')\n",
                  run.output);
        EXPECT_EQ(std::vector<std::string>{}, namesIn(host())) << c.to;
        EXPECT_EQ(std::vector<std::string>{}, namesIn(documents())) << c.to;
    }
}

// The PDF would replace the photo it is made of: refused before any work,
// --force or not, under any name of the photo.
TEST_F(ScanToCommand, APathThatIsAPhotographIsAUsageError) {
    const fs::path photo = host() / "photo.pdf";
    fs::copy_file(photos_->file("photo-1.jpg"), photo);
    fs::create_symlink(photo, host() / "link.jpg");
    auto before = paperon::test::readFile(photo);
    struct Case {
        std::string arguments;
        std::string input;
    } const cases[] = {
        {"--to '" + photo.string() + "' '" + photo.string() + "'", photo.string()},
        {"--force --to '" + photo.string() + "' '" + photo.string() + "'", photo.string()},
        {"--force --to '" + photo.string() + "' '" + photos_->file("photo-2.jpg") + "' '" +
             (host() / "link.jpg").string() + "'",
         (host() / "link.jpg").string()},
    };
    for (Case const& c : cases) {
        auto run = scanErrors(c.arguments);
        EXPECT_EQ(2, run.exitCode) << c.arguments << '\n' << run.output;
        EXPECT_EQ("paperon scan: " + photo.string() + " is the input file " + c.input +
                      "; write the output to another file\n",
                  run.output);
        EXPECT_EQ(before, paperon::test::readFile(photo));
        EXPECT_EQ(std::vector<std::string>{}, namesIn(documents()));
    }
}

TEST_F(ScanToCommand, ToGoesWithNeitherImagesNorAName) {
    std::string photo = "'" + photos_->file("photo-1.jpg") + "'";
    std::string to = "--to '" + (host() / "A.pdf").string() + "' ";
    for (std::string const& arguments : {to + "--images " + photo, to + "--name B " + photo}) {
        auto run = scan(arguments);
        EXPECT_EQ(2, run.exitCode) << arguments << '\n' << run.output;
    }
    EXPECT_EQ(std::vector<std::string>{}, namesIn(host()));
    auto help = runCommand("'" + paperon::test::toolPath() + "' scan --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find("[--to PATH.pdf [--force]]")) << help.output;
    EXPECT_NE(std::string::npos, help.output.find("--force      with --to: replace"))
        << help.output;
}

// A path in the documents folder names a document: one a document holds is
// refused as a taken --name is, --force or not, and one inside a series
// folder is no document at all. A free name there is saved as the document.
TEST_F(ScanToCommand, APathThatIsADocumentIsRefused) {
    std::string photo = "'" + photos_->file("photo-1.jpg") + "'";
    auto keep = scan("--name Keep '" + photos_->path().string() + "'");
    ASSERT_EQ(0, keep.exitCode) << keep.output;
    auto series = scan("--images --name S '" + photos_->path().string() + "'");
    ASSERT_EQ(0, series.exitCode) << series.output;
    const fs::path kept = documents() / "Keep.pdf";
    auto before = paperon::test::readFile(kept);
    auto to = [](fs::path const& path) { return "--to '" + path.string() + "' "; };
    struct Case {
        std::string options;
        const char* says;
    } const cases[] = {
        {to(kept), "another document holds that name"},
        {"--force " + to(kept), "another document holds that name"},
        {to(documents() / "S.pdf"), "another document holds that name"},
        {to(documents() / "S" / "x.pdf"), "inside a document of the documents folder"},
    };
    for (Case const& c : cases) {
        auto run = scan(c.options + photo);
        EXPECT_EQ(1, run.exitCode) << c.options << '\n' << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.says)) << run.output;
        EXPECT_EQ((std::vector<std::string>{"Keep.pdf", "S"}), namesIn(documents())) << c.options;
        EXPECT_EQ(before, paperon::test::readFile(kept));
    }
    EXPECT_EQ("2", paperon::test::pdfInfoFields(kept.string())["Pages"]);

    std::string fresh = (documents() / "Fresh.pdf").string();
    auto run = scan("--to '" + fresh + "' " + photo);
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(fresh, linesOf(run.output).back());
    EXPECT_EQ("1", paperon::test::pdfInfoFields(fresh)["Pages"]);
}

// Outside the documents folder a file at the path stays unless --force is
// given; a folder there is never replaced. Refused before any page is made.
TEST_F(ScanToCommand, AnExistingFileIsReplacedOnlyWithForce) {
    std::string photo = "'" + photos_->file("photo-1.jpg") + "'";
    const fs::path pdf = host() / "Old.pdf";
    std::ofstream(pdf) << "the host's file";
    fs::create_directories(host() / "Folder.pdf");
    for (fs::path const& to : {pdf, host() / "Folder.pdf"}) {
        for (std::string const force : {"", "--force "}) {
            if (to == pdf && !force.empty()) continue;
            auto run = scan(force + "--to '" + to.string() + "' " + photo);
            EXPECT_EQ(1, run.exitCode) << to << '\n' << run.output;
            EXPECT_NE(std::string::npos, run.output.find("cannot save to " + to.string() + ": "))
                << run.output;
            EXPECT_EQ(std::string::npos, run.output.find("page 1:")) << run.output;
        }
    }
    std::ifstream kept(pdf);
    EXPECT_EQ("the host's file", std::string(std::istreambuf_iterator<char>(kept), {}));
    EXPECT_EQ(std::vector<std::string>{}, namesIn(documents()));

    auto forced = scan("--force --to '" + pdf.string() + "' " + photo);
    ASSERT_EQ(0, forced.exitCode) << forced.output;
    EXPECT_EQ("1", paperon::test::pdfInfoFields(pdf.string())["Pages"]);
    auto alone = scan("--force " + photo);
    EXPECT_EQ(2, alone.exitCode) << alone.output;
}

}  // namespace
