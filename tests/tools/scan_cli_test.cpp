// `paperon scan`, the main job, on small copies of the shared real scans
// (one a TIFF): the PDF it saves passes qpdf --check, holds three pages with
// the creator pdfinfo reads and the PDF/A-2u claim pikepdf reads, and renders
// in pdftoppm; as images it gives numbered page files; --detect takes the
// page of a real receipt photo; refused names (also a name another document
// holds) and bad arguments leave the documents folder as it was; two scans
// started together never lose a document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using paperon::test::linesOf;
using paperon::test::namesIn;
using paperon::test::runCommand;

class ScanCommand : public ::testing::Test {
  protected:
    // Three real scans, shrunk so a run stays short under the sanitizers.
    static void SetUpTestSuite() {
        photos_ = new paperon::test::ScopedTempDir();
        ASSERT_NO_FATAL_FAILURE(paperon::test::writeSmallScans(
            *photos_, 420, {"photo-1.jpg", "photo-2.jpg", "photo-3.tif"}));
    }
    static void TearDownTestSuite() { delete photos_; }

    paperon::test::CommandResult scan(std::string const& arguments) {
        return runCommand("PAPERON_HOME='" + home_.path().string() + "' '" +
                          paperon::test::toolPath() + "' scan " + arguments);
    }
    fs::path documents() const { return home_.path() / "Documents"; }

    static paperon::test::ScopedTempDir* photos_;
    paperon::test::ScopedTempDir home_;
};

paperon::test::ScopedTempDir* ScanCommand::photos_ = nullptr;

TEST_F(ScanCommand, PhotographsBecomeAPdfAThatPeersAccept) {
    auto run = scan("--name 'Three pages' --format A4 '" + photos_->path().string() + "'");
    ASSERT_EQ(0, run.exitCode) << run.output;
    auto lines = linesOf(run.output);
    for (std::string expected : {"saving \"Three pages\"", "  compressed page 1 of 3",
                                 "  compressed page 2 of 3", "  compressed page 3 of 3"})
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), expected)) << expected << '\n'
                                                                                << run.output;
    std::string pdf = (documents() / "Three pages.pdf").string();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(pdf, lines.back());
    // Pages in the folder's name order: the TIFF is the third.
    EXPECT_NE(std::string::npos, run.output.find("page 3: " + photos_->file("photo-3.tif")));

    auto check = runCommand("qpdf --check '" + pdf + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    auto info = paperon::test::pdfInfoFields(pdf);
    EXPECT_EQ("3", info["Pages"]);
    EXPECT_EQ("Kelvane Paperonner", info["Creator"]);
    std::string python = paperon::test::pythonWith("pikepdf");
    ASSERT_FALSE(python.empty()) << "pikepdf is missing";
    EXPECT_EQ("2U\n", paperon::test::pdfaClaim(python, pdf));
    paperon::test::ScopedTempDir rendered;
    auto render = runCommand("pdftoppm -r 12 -png '" + pdf + "' '" + rendered.file("page") + "'");
    EXPECT_EQ(0, render.exitCode) << render.output;
    EXPECT_EQ((std::vector<std::string>{"page-1.png", "page-2.png", "page-3.png"}),
              namesIn(rendered.path()));
    // The session's temporary page files went with it.
    EXPECT_TRUE(paperon::test::temporaryFilesIn(home_.path() / "tmp").empty());
}

TEST_F(ScanCommand, AsBlackAndWhiteImagesUnderTheDefaultName) {
    auto run = scan("--images --mode 3 '" + photos_->file("photo-1.jpg") + "' '" +
                    photos_->file("photo-2.jpg") + "' '" + photos_->file("photo-3.tif") + "'");
    ASSERT_EQ(0, run.exitCode) << run.output;
    auto folders = namesIn(documents());
    ASSERT_EQ(1u, folders.size());
    std::string name = folders[0];
    // "Scan " and the local time as yyyy-MM-dd HH-mm-ss
    ASSERT_EQ(24u, name.size()) << name;
    EXPECT_EQ(0u, name.find("Scan 20"));
    EXPECT_EQ((documents() / name).string(), linesOf(run.output).back());
    EXPECT_EQ((std::vector<std::string>{name + "_page_001.png", name + "_page_002.png",
                                        name + "_page_003.png"}),
              namesIn(documents() / name));
    cv::Mat page =
        cv::imread((documents() / name / (name + "_page_001.png")).string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(1, page.channels());
}

// A grey and a black-and-white page in the default (balanced colour) mode
// stay one channel all the way: the PDF holds no RGB image, as pdfimages
// lists them, and pdftoppm draws the pages as the scans look.
TEST_F(ScanCommand, GreyAndBitonalPagesStayGreyInColourMode) {
    paperon::test::ScopedTempDir pages;
    cv::Mat grey = cv::imread(photos_->file("photo-2.jpg"), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(grey.empty());
    ASSERT_TRUE(cv::imwrite(pages.file("1-grey.png"), grey));
    ASSERT_TRUE(cv::imwrite(pages.file("2-bitonal.png"), grey >= 128));
    auto run = scan("--name Grey --mode 0 '" + pages.path().string() + "'");
    ASSERT_EQ(0, run.exitCode) << run.output;
    std::string pdf = (documents() / "Grey.pdf").string();
    auto list = runCommand("pdfimages -list '" + pdf + "'");
    ASSERT_EQ(0, list.exitCode) << list.output;
    EXPECT_EQ(std::string::npos, list.output.find(" rgb ")) << list.output;
    EXPECT_NE(std::string::npos, list.output.find(" gray ")) << list.output;
    paperon::test::ScopedTempDir rendered;
    for (int page : {1, 2}) {
        std::string stem = rendered.file("page" + std::to_string(page));
        auto render =
            runCommand("pdftoppm -gray -r 72 -scale-to-x " + std::to_string(grey.cols) +
                       " -scale-to-y " + std::to_string(grey.rows) + " -f " + std::to_string(page) +
                       " -l " + std::to_string(page) + " -singlefile '" + pdf + "' '" + stem + "'");
        ASSERT_EQ(0, render.exitCode) << render.output;
        cv::Mat drawn = cv::imread(stem + ".pgm", cv::IMREAD_GRAYSCALE);
        ASSERT_EQ(grey.size(), drawn.size());
        cv::Mat expected = page == 1 ? grey : cv::Mat(grey >= 128);
        EXPECT_GT(cv::PSNR(expected, drawn), 15.0) << "page " << page;
    }
}

TEST_F(ScanCommand, RefusedNamesAndBadArgumentsLeaveTheDocumentsFolderAlone) {
    fs::create_directories(documents() / "Series");
    std::ofstream(documents() / "Series" / "Series_page_001.jpg") << "page";
    std::ofstream(documents() / "Kept.pdf") << "pdf";
    auto before = namesIn(documents());
    std::string photo = "'" + photos_->file("photo-1.jpg") + "'";
    struct Case {
        std::string arguments;
        int exitCode;
    };
    // Each name is refused before any photograph is read.
    for (Case const& c : {
             Case{"--name '' " + photo, 2},
             Case{"--name .. --images " + photo + " " + photo, 2},
             Case{"--name ../outside " + photo, 2},
             Case{"--name Fine '" + photos_->file("missing.jpg") + "'", 1},
             // a name another document holds, of the same kind or another
             Case{"--name Kept " + photo, 1},
             Case{"--name Kept --images " + photo, 1},
             Case{"--name Series " + photo, 1},
             // too long for a file name, or for the page files of a series
             Case{"--name " + std::string(300, 'n') + " " + photo, 2},
             Case{"--name " + std::string(250, 's') + " --images " + photo + " " + photo, 2},
         }) {
        auto run = scan(c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << c.arguments << '\n' << run.output;
        EXPECT_EQ(before, namesIn(documents())) << c.arguments;
        EXPECT_EQ((std::vector<std::string>{"Series_page_001.jpg"}),
                  namesIn(documents() / "Series"));
    }
    EXPECT_FALSE(fs::exists(home_.path() / "outside.pdf"));
    std::ifstream kept(documents() / "Kept.pdf");
    EXPECT_EQ("pdf", std::string(std::istreambuf_iterator<char>(kept), {}));
    auto taken = scan("--name Series " + photo);
    EXPECT_NE(std::string::npos, taken.output.find("\"Series\": another document holds that name"))
        << taken.output;
    // The reason comes before any page is made.
    auto tooLong = scan("--name " + std::string(300, 'n') + " " + photo);
    EXPECT_NE(std::string::npos,
              tooLong.output.find("too long for a file name (300 bytes, at most 251)"))
        << tooLong.output;
    EXPECT_EQ(std::string::npos, tooLong.output.find("page 1:")) << tooLong.output;
    auto help = runCommand("'" + paperon::test::toolPath() + "' scan --help");
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(0u, help.output.find("usage: paperon scan [--name N]")) << help.output;
}

// The printed pixel size of the one page a scan made ("  W x H pixels at ...").
cv::Size pageSizeIn(std::string const& output) {
    for (auto const& line : linesOf(output)) {
        int width = 0, height = 0;
        if (std::sscanf(line.c_str(), "  %d x %d pixels", &width, &height) == 2)
            return {width, height};
    }
    return {};
}

// With --detect the page found in a real receipt photo is taken, straightened
// to about the size its true corners span; without it the whole picture is.
TEST_F(ScanCommand, DetectTakesThePageOfARealReceiptPhoto) {
    std::string name = "contrast_high_01.jpeg";
    std::ifstream csv(paperon::test::testdata("receipt-photos/corners.csv"));
    std::vector<double> c;
    for (std::string line; std::getline(csv, line);) {
        if (line.rfind(name + ",", 0) != 0) continue;
        std::istringstream fields(line.substr(name.size() + 1));
        for (std::string field; std::getline(fields, field, ',');) c.push_back(std::stod(field));
    }
    ASSERT_EQ(8u, c.size());
    auto length = [&](int a, int b) {
        return std::hypot(c[2 * a] - c[2 * b], c[2 * a + 1] - c[2 * b + 1]);
    };
    // corners: 0 top left, 1 top right, 2 bottom right, 3 bottom left
    double width = (length(0, 1) + length(3, 2)) / 2, height = (length(0, 3) + length(1, 2)) / 2;

    std::string photo = "'" + paperon::test::testdata("receipt-photos/" + name).string() + "'";
    auto detected = scan("--detect --name Receipt " + photo);
    ASSERT_EQ(0, detected.exitCode) << detected.output;
    cv::Size page = pageSizeIn(detected.output);
    EXPECT_NEAR(width, page.width, 0.06 * width) << detected.output;
    EXPECT_NEAR(height, page.height, 0.06 * height) << detected.output;

    auto whole = scan("--name Whole " + photo);
    ASSERT_EQ(0, whole.exitCode) << whole.output;
    EXPECT_EQ(cv::Size(1024, 1024), pageSizeIn(whole.output)) << whole.output;
}

// pdfinfo's page size of a one-page PDF in points, (0, 0) when it has none.
cv::Size2d pdfPageSize(std::string const& pdf) {
    std::string size = paperon::test::pdfInfoFields(pdf)["Page size"];
    double width = 0, height = 0;
    if (std::sscanf(size.c_str(), "%lf x %lf", &width, &height) != 2) return {};
    return {width, height};
}

// A photo that states its resolution gives a page of that physical size; one
// that states none is taken at 300 dpi. The files are written by ImageMagick
// from a real scan.
TEST_F(ScanCommand, AutoFormatPagesTakeTheResolutionTheFileStates) {
    paperon::test::ScopedTempDir inputs;
    std::string scan3 = paperon::test::testdata("scans/dev03_kant_aufklaerung_1784_0017.tif");
    struct Row {
        const char* file;
        const char* options;
        double dpi;
    } rows[] = {
        {"at400.tif", "-units PixelsPerInch -density 400", 400},
        {"at200.png", "-units PixelsPerCentimeter -density 78.74", 200},
        {"at150.jpg", "-units PixelsPerInch -density 150", 150},
        {"plain.png", "-strip -units Undefined -density 1", 300},
    };
    for (Row const& row : rows) {
        std::string input = inputs.file(row.file);
        auto made =
            runCommand("convert '" + scan3 + "' -resize 800x " + row.options + " '" + input + "'");
        ASSERT_EQ(0, made.exitCode) << made.output;
        std::string name = std::string("Sized ") + row.file;
        auto run = scan("--name '" + name + "' '" + input + "'");
        ASSERT_EQ(0, run.exitCode) << run.output;
        cv::Size pixels = pageSizeIn(run.output);
        ASSERT_EQ(800, pixels.width) << run.output;
        cv::Size2d points = pdfPageSize((documents() / (name + ".pdf")).string());
        EXPECT_NEAR(pixels.width * 72.0 / row.dpi, points.width, 0.6) << row.file;
        EXPECT_NEAR(pixels.height * 72.0 / row.dpi, points.height, 0.6) << row.file;
    }
}

// Pages fitted to A4 and saved as images carry the fitted resolution: opened
// and saved again, then scanned as they are, they give A4 pages again.
TEST_F(ScanCommand, PagesSavedAsImagesKeepTheirFormatWhenReadBack) {
    auto fitted = scan("--images --format A4 --name Fitted '" + photos_->file("photo-1.jpg") +
                       "' '" + photos_->file("photo-2.jpg") + "'");
    ASSERT_EQ(0, fitted.exitCode) << fitted.output;
    auto reopened = runCommand("PAPERON_HOME='" + home_.path().string() + "' '" +
                               paperon::test::toolPath() + "' open Fitted --move 1:2 --save Again");
    ASSERT_EQ(0, reopened.exitCode) << reopened.output;
    fs::path page = documents() / "Again" / "Again_page_001.jpg";
    auto identify = runCommand("identify -format '%U' '" + page.string() + "'");
    EXPECT_EQ("PixelsPerInch", identify.output);
    auto back = scan("--name Back '" + page.string() + "'");
    ASSERT_EQ(0, back.exitCode) << back.output;
    // A4 is 595 x 842 points; the fit's whole dots per inch leave a little over.
    cv::Size2d points = pdfPageSize((documents() / "Back.pdf").string());
    EXPECT_NEAR(595.3, points.width, 0.03 * 595.3);
    EXPECT_NEAR(841.9, points.height, 0.03 * 841.9);
}

// A JPEG cut short is refused with the file named, and nothing is saved.
TEST_F(ScanCommand, ATruncatedJpegIsRefused) {
    paperon::test::ScopedTempDir inputs;
    std::vector<unsigned char> bytes = paperon::test::readFile(photos_->file("photo-1.jpg"));
    bytes.resize(bytes.size() * 2 / 3);
    std::string cut = inputs.file("cut.jpg");
    paperon::test::writeFile(cut, bytes);
    auto run = scan("--name Cut '" + photos_->file("photo-2.jpg") + "' '" + cut + "'");
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos,
              run.output.find("cannot read " + cut + ": the JPEG data ends early"))
        << run.output;
    EXPECT_FALSE(fs::exists(documents() / "Cut.pdf"));
}

// Balanced colour on a real yellowed, foxed book page: the paper comes out
// white and neutral, the print stays dark; colour mode 1 keeps the tint.
TEST_F(ScanCommand, BalancedColourMakesYellowedPaperWhite) {
    paperon::test::ScopedTempDir inputs;
    cv::Mat full =
        cv::imread(paperon::test::testdata("scans/dev06_clauren_mimil_1815_0023.jpg").string());
    ASSERT_FALSE(full.empty());
    std::string photo = inputs.file("yellowed.png");
    ASSERT_TRUE(cv::imwrite(photo, full));
    for (int mode : {0, 1}) {
        std::string name = "Mode " + std::to_string(mode);
        auto run = scan("--images --mode " + std::to_string(mode) + " --name '" + name + "' '" +
                        photo + "'");
        ASSERT_EQ(0, run.exitCode) << run.output;
        cv::Mat page = cv::imread((documents() / (name + ".jpg")).string());
        ASSERT_EQ(full.size(), page.size());
        // Paper and print as the input shows them.
        cv::Mat gray;
        cv::cvtColor(full, gray, cv::COLOR_BGR2GRAY);
        cv::Mat paper = gray > 170, ink = gray < 90;
        cv::Scalar paperMean = cv::mean(page, paper), inkMean = cv::mean(page, ink);
        double spread = std::max({paperMean[0], paperMean[1], paperMean[2]}) -
                        std::min({paperMean[0], paperMean[1], paperMean[2]});
        if (mode == 0) {
            for (int c = 0; c < 3; ++c) EXPECT_GE(paperMean[c], 225.0) << "channel " << c;
            EXPECT_LE(spread, 10.0) << paperMean;
            for (int c = 0; c < 3; ++c) EXPECT_LE(inkMean[c], 110.0) << "channel " << c;
        } else {
            EXPECT_GE(spread, 20.0) << "mode 1 keeps the paper's tint " << paperMean;
        }
    }
}

// Two scans started together, as children of one shell. Under one name (of
// one kind or two), one saves and the other is refused with the reason: never
// both "saved" with one document lost. Under the default name made from the
// time, both are saved, the second numbered when the second is the same.
TEST_F(ScanCommand, TwoScansAtOnceNeverLoseADocument) {
    std::string photo = "'" + photos_->file("photo-1.jpg") + "'";
    struct Row {
        std::string first, second;
        bool bothSaved;
    };
    for (Row const& row : {
             Row{"--name Same " + photo, "--name Same " + photo, false},
             Row{"--name Kinds " + photo, "--name Kinds --images " + photo + " " + photo, false},
             Row{photo, photo, true},
         }) {
        fs::remove_all(documents());
        paperon::test::ScopedTempDir logs;
        std::string script;
        for (int k : {1, 2})
            script += "( PAPERON_HOME='" + home_.path().string() + "' '" +
                      paperon::test::toolPath() + "' scan " + (k == 1 ? row.first : row.second) +
                      " >'" + logs.file("out" + std::to_string(k)) + "' 2>&1; echo $? >'" +
                      logs.file("code" + std::to_string(k)) + "' ) & ";
        runCommand(script + "wait");
        std::vector<std::string> saved;
        int refused = 0;
        for (int k : {1, 2}) {
            std::ifstream codeFile(logs.file("code" + std::to_string(k)));
            std::ifstream outFile(logs.file("out" + std::to_string(k)));
            int code = -1;
            codeFile >> code;
            std::string output(std::istreambuf_iterator<char>(outFile), {});
            if (code == 0) {
                ASSERT_FALSE(linesOf(output).empty());
                saved.push_back(linesOf(output).back());
            } else {
                EXPECT_EQ(1, code) << output;
                EXPECT_NE(std::string::npos, output.find("another document holds")) << output;
                ++refused;
            }
        }
        EXPECT_EQ(row.bothSaved ? 2u : 1u, saved.size()) << row.first;
        EXPECT_EQ(row.bothSaved ? 0 : 1, refused) << row.first;
        if (saved.size() == 2) EXPECT_NE(saved[0], saved[1]);
        // Every document reported is there and whole, and nothing else is.
        EXPECT_EQ(saved.size(), namesIn(documents()).size()) << row.first;
        for (std::string const& path : saved) {
            if (fs::is_directory(path)) {
                EXPECT_EQ(2u, namesIn(path).size()) << path;
                continue;
            }
            auto check = runCommand("qpdf --check '" + path + "'");
            EXPECT_EQ(0, check.exitCode) << path << '\n' << check.output;
        }
    }
}

}  // namespace
