// `paperon open` over documents that `paperon scan` saved from small copies of
// real scans: pages moved and deleted come out in the expected order (the new
// PDF's pdftoppm renders against the original's, a series' page files byte
// for byte), the new PDF passes qpdf --check and stays PDF/A-2u (pikepdf), the
// original stays as it was, a re-save under the document's own name replaces
// it, and every refusal (a name another document holds, a document that
// cannot be opened, a bad page number, a bad name) leaves every file of the
// home as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using paperon::test::CommandResult;
using paperon::test::linesOf;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

bool hasLine(std::string const& output, std::string const& line) {
    auto lines = linesOf(output);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every file under the folder with its bytes.
std::map<std::string, std::vector<unsigned char>> snapshot(fs::path const& folder) {
    std::map<std::string, std::vector<unsigned char>> files;
    for (auto const& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).string()] = paperon::test::readFile(e.path());
    return files;
}

// The PDF's pages as pdftoppm draws them, in page order.
std::vector<cv::Mat> render(fs::path const& pdf) {
    ScopedTempDir out;
    auto run = runCommand("pdftoppm -r 30 -png '" + pdf.string() + "' '" + out.file("p") + "'");
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<fs::path> files;
    for (auto const& e : fs::directory_iterator(out.path())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<cv::Mat> pages;
    for (auto const& file : files) pages.push_back(cv::imread(file.string(), cv::IMREAD_COLOR));
    return pages;
}

// The same drawing: equal size and at most a rounding step apart on average.
bool samePage(cv::Mat const& a, cv::Mat const& b) {
    if (a.empty() || a.size() != b.size()) return false;
    return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total() * a.channels()) < 1.0;
}

std::string pdfInfo(fs::path const& pdf, std::string const& key) {
    return paperon::test::pdfInfoFields(pdf.string())[key];
}

struct Refusal {
    std::string arguments;
    int exitCode;
    std::string message;
};

class OpenCommand : public ::testing::Test {
  protected:
    // A home with "Orig" (a 3-page PDF) and "Ser" (a 3-page series), scanned
    // once from three real scans shrunk so every run stays short, and a corpus
    // PDF made elsewhere, listed so its cache and thumbnails are complete; each
    // test works on a copy.
    static void SetUpTestSuite() {
        origin_ = new ScopedTempDir();
        ScopedTempDir photos;
        ASSERT_NO_FATAL_FAILURE(paperon::test::writeSmallScans(
            photos, 200, {"photo-1.jpg", "photo-2.jpg", "photo-3.jpg"}));
        for (std::string arguments : {"scan --name Orig", "scan --images --name Ser"}) {
            auto run = paperonIn(origin_->path(), arguments + " '" + photos.path().string() + "'");
            ASSERT_EQ(0, run.exitCode) << run.output;
        }
        // A PDF made elsewhere (the corpus' first): listed, but it cannot be opened.
        fs::path foreign;
        for (auto const& e : fs::directory_iterator(paperon::test::testdata("pdf-corpus")))
            if (e.path().extension() == ".pdf" && (foreign.empty() || e.path() < foreign))
                foreign = e.path();
        ASSERT_FALSE(foreign.empty());
        fs::copy_file(foreign, origin_->path() / "Documents" / "Foreign.pdf");
        auto list = paperonIn(origin_->path(), "list --wait");
        ASSERT_EQ(0, list.exitCode) << list.output;
    }
    static void TearDownTestSuite() { delete origin_; }

    void SetUp() override { fs::copy(origin_->path(), home_.path(), fs::copy_options::recursive); }

    static CommandResult paperonIn(fs::path const& home, std::string const& arguments) {
        return runCommand("PAPERON_HOME='" + home.string() + "' '" + paperon::test::toolPath() +
                          "' " + arguments);
    }
    CommandResult paperon(std::string const& arguments) const {
        return paperonIn(home_.path(), arguments);
    }
    fs::path documents() const { return home_.path() / "Documents"; }
    void expectRefused(std::vector<Refusal> const& cases) const;

    static ScopedTempDir* origin_;
    ScopedTempDir home_;
};

ScopedTempDir* OpenCommand::origin_ = nullptr;

TEST_F(OpenCommand, PdfPagesMovedAndDeletedSavedUnderANewName) {
    fs::path orig = documents() / "Orig.pdf";
    auto before = paperon::test::readFile(orig);
    // ABC, page 1 to place 3: BCA; delete page 1: CA.
    auto run = paperon("open Orig --move 1:3 --delete 1 --save 'New one'");
    ASSERT_EQ(0, run.exitCode) << run.output;
    for (std::string expected :
         {"loading \"Orig\"", "  loaded page 3 of 3", "moved page 1 to 3", "deleted page 1",
          "saving \"New one\"", "  compressed page 2 of 2"})
        EXPECT_TRUE(hasLine(run.output, expected)) << expected << '\n' << run.output;
    fs::path saved = documents() / "New one.pdf";
    EXPECT_EQ(saved.string(), linesOf(run.output).back());

    auto check = runCommand("qpdf --check '" + saved.string() + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_EQ("2", pdfInfo(saved, "Pages"));
    EXPECT_EQ("Kelvane Paperonner", pdfInfo(saved, "Creator"));
    std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty()) << "pikepdf is missing";
    EXPECT_EQ("2U\n", paperon::test::pdfaClaim(python, saved.string()));
    auto source = render(orig), edited = render(saved);
    ASSERT_EQ(3u, source.size());
    ASSERT_EQ(2u, edited.size());
    // The three scans draw three different pages, so the order is seen.
    EXPECT_FALSE(samePage(source[0], source[2]));
    EXPECT_FALSE(samePage(source[0], source[1]));
    EXPECT_TRUE(samePage(source[2], edited[0]));
    EXPECT_TRUE(samePage(source[0], edited[1]));

    EXPECT_EQ(before, paperon::test::readFile(orig));
    auto list = paperon("list");
    EXPECT_TRUE(
        hasLine(list.output,
                "New one\tpdf\t2\t" +
                    (home_.path() / "Caches" / "thumbnails" / "New one.pdf_thumb.jpg").string()))
        << list.output;
    EXPECT_TRUE(paperon::test::temporaryFilesIn(home_.path() / "tmp").empty());
}

TEST_F(OpenCommand, ImagesStayImagesWithTheirPageFilesInTheNewOrder) {
    auto before = snapshot(documents() / "Ser");
    // ABC, page 3 to place 1: CAB; delete page 2: CB.
    auto run = paperon("open Ser --move 3:1 --delete 2 --save Ser2");
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ((documents() / "Ser2").string(), linesOf(run.output).back());
    EXPECT_EQ(before, snapshot(documents() / "Ser"));
    auto saved = snapshot(documents() / "Ser2");
    ASSERT_EQ(2u, saved.size());
    EXPECT_EQ(before["Ser_page_003.jpg"], saved["Ser2_page_001.jpg"]);
    EXPECT_EQ(before["Ser_page_002.jpg"], saved["Ser2_page_002.jpg"]);

    // Down to one page, a series saves as one image; under its own name that
    // image takes the series' place in the list, and the folder goes.
    auto single = paperon("open Ser2 --delete 1 --save Ser2");
    ASSERT_EQ(0, single.exitCode) << single.output;
    EXPECT_EQ((documents() / "Ser2.jpg").string(), linesOf(single.output).back());
    EXPECT_EQ(before["Ser_page_002.jpg"], paperon::test::readFile(documents() / "Ser2.jpg"));
    EXPECT_FALSE(fs::exists(documents() / "Ser2"));
    EXPECT_EQ(before, snapshot(documents() / "Ser"));
    auto list = paperon("list");
    EXPECT_TRUE(hasLine(
        list.output, "Ser2\timage\t1\t" +
                         (home_.path() / "Caches" / "thumbnails" / "Ser2.jpg_thumb.jpg").string()))
        << list.output;
}

TEST_F(OpenCommand, SavingUnderItsOwnNameReplacesTheDocument) {
    auto source = render(documents() / "Orig.pdf");
    auto pdf = paperon("open Orig --delete 2 --save Orig");
    ASSERT_EQ(0, pdf.exitCode) << pdf.output;
    auto check = runCommand("qpdf --check '" + (documents() / "Orig.pdf").string() + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto edited = render(documents() / "Orig.pdf");
    ASSERT_EQ(2u, edited.size());
    EXPECT_TRUE(samePage(source[0], edited[0]));
    EXPECT_TRUE(samePage(source[2], edited[1]));

    auto pages = snapshot(documents() / "Ser");
    auto series = paperon("open Ser --delete 1 --save Ser");
    ASSERT_EQ(0, series.exitCode) << series.output;
    // No stale third page is left behind.
    auto saved = snapshot(documents() / "Ser");
    ASSERT_EQ(2u, saved.size());
    EXPECT_EQ(pages["Ser_page_002.jpg"], saved["Ser_page_001.jpg"]);
    EXPECT_EQ(pages["Ser_page_003.jpg"], saved["Ser_page_002.jpg"]);

    // The list (and the cache a new process reads) knows the new counts.
    auto list = paperon("list");
    auto lines = linesOf(list.output);
    ASSERT_EQ(3u, lines.size()) << list.output;
    EXPECT_EQ(0u, lines[1].find("Orig\tpdf\t2\t")) << list.output;
    EXPECT_EQ(0u, lines[2].find("Ser\tseries\t2\t")) << list.output;
}

// Each refused run is checked to leave every file of the home as it was.
void OpenCommand::expectRefused(std::vector<Refusal> const& cases) const {
    auto before = snapshot(home_.path());
    for (Refusal const& c : cases) {
        auto run = paperon(c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << c.arguments << '\n' << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.message)) << c.arguments << '\n'
                                                                 << run.output;
        EXPECT_EQ(before, snapshot(home_.path())) << c.arguments;
    }
    EXPECT_FALSE(fs::exists(documents() / "X.pdf"));
    EXPECT_FALSE(fs::exists(documents() / "X"));
}

TEST_F(OpenCommand, ANameAnotherDocumentHoldsIsRefused) {
    // A file the list skips (empty) still holds its name.
    paperon::test::writeFile(documents() / "Empty.pdf", {});
    expectRefused({
        {"open Orig --move 1:2 --save Ser", 1, "another document holds that name"},
        {"open Ser --delete 1 --save Foreign", 1, "another document holds that name"},
        {"open Orig --save Empty", 1, "another document holds that name"},
    });
}

TEST_F(OpenCommand, DocumentsThatCannotOpenAreRefused) {
    expectRefused({
        {"open Missing --save X", 1, "no document named 'Missing'"},
        {"open Foreign --save X", 1, "Currently only Tarvo Europe mobile PDFs can be opened"},
    });
}

TEST_F(OpenCommand, PageNumbersOutsideThePagesAreRefused) {
    expectRefused({
        {"open Orig --move 1:4 --save X", 2, "--move 1:4: the document has pages 1 to 3"},
        // The second delete counts the pages left after the first.
        {"open Ser --delete 3 --delete 3 --save X", 2, "--delete 3: the document has pages 1 to 2"},
        {"open Orig --delete 1 --delete 1 --delete 1 --save X", 2, "no page would be left to save"},
    });
}

TEST_F(OpenCommand, BadArgumentsAreRefused) {
    expectRefused({
        {"open Orig --move 1 --save X", 2, "--move wants A:B"},
        {"open Orig --save ../X", 2, "--save:"},
    });
}

TEST(OpenCommandHelp, GivesTheUsageAndThePageNumbering) {
    auto help = runCommand("'" + paperon::test::toolPath() + "' open --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(0u, help.output.find(
                      "usage: paperon open NAME [--move A:B] [--delete I]... [--pdf|--images] "
                      "--save N"))
        << help.output;
    EXPECT_NE(std::string::npos, help.output.find("pages numbered from 1")) << help.output;
}

}  // namespace
