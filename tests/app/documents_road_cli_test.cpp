// The document commands as a newcomer meets them, each checked with a peer:
// a saved page is written in the format its name says (ImageMagick's identify
// reads what each file holds), a black-and-white page of a series is a 1-bit
// PNG (pngcheck), every listed document shows its pages at once, long names
// included, a PDF the list cannot open says so, a renamed series names its
// pages as a new series would, a killed save never lists fewer pages than
// its file holds (qpdf counts them), and refusals name the file and the reason.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "child_run.h"
#include "command_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using paperon::test::CommandResult;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

class DocumentsRoad : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(documents()); }

    CommandResult paperon(std::string const& arguments) const {
        return runCommand("PAPERON_HOME='" + home_.path().string() + "' '" +
                          paperon::test::toolPath() + "' " + arguments);
    }
    fs::path documents() const { return home_.path() / "Documents"; }
    // The names in a folder of the documents folder ("" for the folder itself), sorted.
    std::vector<std::string> filesIn(std::string const& folder = "") const {
        return paperon::test::namesIn(documents() / folder);
    }
    // A real scan, shrunk so runs stay short, written as `file` (the extension picks the format).
    static void writeScan(fs::path const& file, int width = 240) {
        cv::Mat full =
            cv::imread(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string());
        ASSERT_FALSE(full.empty());
        cv::Mat small;
        cv::resize(full, small, cv::Size(width, full.rows * width / full.cols), 0, 0,
                   cv::INTER_AREA);
        ASSERT_TRUE(cv::imwrite(file.string(), small)) << file;
    }
    // The tab-separated fields of the list line that starts with name and a tab.
    std::vector<std::string> listed(std::string const& output, std::string const& name) const {
        for (std::string const& line : paperon::test::linesOf(output)) {
            if (line.rfind(name + "\t", 0) != 0) continue;
            std::vector<std::string> fields;
            size_t at = 0;
            for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
                fields.push_back(line.substr(at, tab - at));
            fields.push_back(line.substr(at));
            return fields;
        }
        return {};
    }

    ScopedTempDir home_;
};

// The pages qpdf counts in a PDF.
int qpdfPages(fs::path const& pdf) {
    auto run = runCommand("qpdf --show-npages '" + pdf.string() + "'");
    return run.exitCode == 0 ? std::stoi(run.output) : -1;
}

// What ImageMagick reads the file as ("PNG", "JPEG"), whatever its name says.
std::string formatOf(fs::path const& file) {
    return runCommand("identify -format '%m' '" + file.string() + "'").output;
}

// Pictures dropped into the documents folder by another program, each opened
// and saved: the saved file's name and its contents agree, a picture in PNG or
// JPEG is kept as it is, and one in another format is coded anew.
TEST_F(DocumentsRoad, SavedPagesAreWrittenInTheFormatTheirNamesSay) {
    ASSERT_NO_FATAL_FAILURE(writeScan(documents() / "photo.png"));
    ASSERT_NO_FATAL_FAILURE(writeScan(documents() / "shot.jpg"));
    ASSERT_NO_FATAL_FAILURE(writeScan(home_.file("jpeg-data.jpg")));
    fs::copy_file(home_.file("jpeg-data.jpg"), documents() / "odd.png");
    ASSERT_NO_FATAL_FAILURE(writeScan(home_.file("tiff-data.tif")));
    fs::copy_file(home_.file("tiff-data.tif"), documents() / "tiff.png");
    fs::create_directory(documents() / "mixed");
    ASSERT_NO_FATAL_FAILURE(writeScan(documents() / "mixed" / "a.png"));
    ASSERT_NO_FATAL_FAILURE(writeScan(documents() / "mixed" / "b.jpg"));
    const auto photo = paperon::test::readFile(documents() / "photo.png");
    struct Case {
        std::string arguments;
        std::vector<std::pair<std::string, std::string>> saved;  // file, format
        bool sameBytes;  // the one file saved is a copy of photo.png
    } const cases[] = {
        {"open photo --save photo2", {{"photo2.png", "PNG"}}, true},
        {"open photo --save photo", {{"photo.png", "PNG"}}, true},
        {"open shot --save shot2", {{"shot2.jpg", "JPEG"}}, false},
        {"open odd --save odd2", {{"odd2.jpg", "JPEG"}}, false},
        {"open tiff --save tiff2", {{"tiff2.jpg", "JPEG"}}, false},
        {"open mixed --save mixed2",
         {{"mixed2/mixed2_page_001.png", "PNG"}, {"mixed2/mixed2_page_002.jpg", "JPEG"}},
         false},
        {"open mixed --move 1:2 --save mixed3",
         {{"mixed3/mixed3_page_001.jpg", "JPEG"}, {"mixed3/mixed3_page_002.png", "PNG"}},
         false},
    };
    for (Case const& c : cases) {
        auto run = paperon(c.arguments);
        ASSERT_EQ(0, run.exitCode) << c.arguments << "\n" << run.output;
        for (auto const& [saved, format] : c.saved)
            EXPECT_EQ(format, formatOf(documents() / saved)) << c.arguments << ": " << saved;
        if (c.sameBytes) {
            EXPECT_EQ(photo, paperon::test::readFile(documents() / c.saved[0].first));
        }
    }
    EXPECT_EQ(
        (std::vector<std::string>{"mixed", "mixed2", "mixed3", "odd.png", "odd2.jpg", "photo.png",
                                  "photo2.png", "shot.jpg", "shot2.jpg", "tiff.png", "tiff2.jpg"}),
        filesIn());
    EXPECT_EQ((std::vector<std::string>{"mixed2_page_001.png", "mixed2_page_002.jpg"}),
              filesIn("mixed2"));
}

// A PNG's bit depth as its header states it (byte 24 of the file).
int pngBitDepth(fs::path const& file) {
    auto bytes = paperon::test::readFile(file);
    return bytes.size() > 24 ? bytes[24] : -1;
}

// A real scan made black and white and stored as a G4 TIFF (by ImageMagick at
// test time): its pages are written as 1-bit PNGs, which pngcheck passes.
TEST_F(DocumentsRoad, BlackAndWhitePagesOfAnImageSeriesAreOneBitPngs) {
    const std::string g4 = home_.file("page.tif");
    auto made = runCommand("convert '" +
                           paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string() +
                           "' -threshold 60% -monochrome -compress Group4 '" + g4 + "'");
    ASSERT_EQ(0, made.exitCode) << made.output;
    ASSERT_EQ(0, paperon("scan --images --name one '" + g4 + "'").exitCode);
    ASSERT_EQ(0, paperon("scan --images --name two '" + g4 + "' '" + g4 + "'").exitCode);
    ASSERT_EQ(0, paperon("open two --move 1:2 --save three").exitCode);
    for (std::string page :
         {"one.png", "two/two_page_001.png", "two/two_page_002.png", "three/three_page_001.png"}) {
        const fs::path file = documents() / page;
        EXPECT_EQ(1, pngBitDepth(file)) << page;
        auto check = runCommand("pngcheck '" + file.string() + "'");
        EXPECT_EQ(0, check.exitCode) << check.output;
        EXPECT_NE(std::string::npos, check.output.find("1-bit grayscale")) << check.output;
        // Read back as it was: only black and white, the scan's size.
        cv::Mat pixels = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(CV_8UC1, pixels.type()) << page;
        EXPECT_EQ(800, pixels.cols);
        EXPECT_EQ(pixels.total(), static_cast<size_t>(cv::countNonZero(pixels == 0) +
                                                      cv::countNonZero(pixels == 255)));
    }
    // Smaller than the TIFF's pixels a byte each by far.
    EXPECT_LT(fs::file_size(documents() / "one.png"), 800u * 981u / 4);
}

// Names the rules allow, up to the longest: every kind of document lists its
// pages and a thumbnail that is there at once, before any thumbnail task of the
// list has run, as the save recorded them.
TEST_F(DocumentsRoad, DocumentsOfLongNamesListTheirPagesAtOnce) {
    const std::string photo = home_.file("photo.png");
    ASSERT_NO_FATAL_FAILURE(writeScan(photo));
    struct Case {
        std::string arguments;
        std::string name;
        std::string type;
        std::string pages;
    } const cases[] = {
        {"", "short", "pdf", "1"},
        {"", std::string(248, 'p'), "pdf", "1"},
        {"", std::string(251, 'q'), "pdf", "1"},
        {"--images", std::string(251, 'i'), "image", "1"},
        // The longest name whose page files fit in a file name.
        {"--images", std::string(242, 's'), "series", "2"},
    };
    for (Case const& c : cases) {
        const std::string photos =
            "'" + photo + "'" + (c.type == "series" ? " '" + photo + "'" : "");
        auto scan = paperon("scan " + c.arguments + " --name " + c.name + " " + photos);
        ASSERT_EQ(0, scan.exitCode) << c.name.size() << " bytes\n" << scan.output;
    }
    auto list = paperon("list");
    ASSERT_EQ(0, list.exitCode) << list.output;
    for (Case const& c : cases) {
        auto fields = listed(list.output, c.name);
        ASSERT_EQ(4u, fields.size()) << c.name.size() << " bytes\n" << list.output;
        EXPECT_EQ(c.type, fields[1]) << c.name.size() << " bytes";
        EXPECT_EQ(c.pages, fields[2]) << c.name.size() << " bytes";
        EXPECT_TRUE(fs::is_regular_file(fields[3])) << c.name.size() << " bytes: " << fields[3];
    }
}

// PDFs another program wrote, dropped into the documents folder: a valid one
// from the corpus lists the pages qpdf counts, an encrypted one the library
// cannot read and junk list none; all three say why they cannot be opened,
// and `open` refuses them naming the file and the reason.
TEST_F(DocumentsRoad, ForeignPdfsListWhatTheFileHoldsAndWhyTheyCannotBeOpened) {
    const fs::path corpus = paperon::test::testdata("pdf-corpus");
    fs::copy_file(corpus / "11-pages.pdf", documents() / "eleven.pdf");
    fs::copy_file(corpus / "V4-aes.pdf", documents() / "locked.pdf");
    paperon::test::writeFile(documents() / "junk.pdf", paperon::test::randomBytes(3000, 7));
    const std::string docs = documents().string();
    struct Case {
        std::string name;
        int pages;
        std::string reason;   // after "cannot be opened: " in the list
        std::string refusal;  // of `open`
    } const cases[] = {
        {"eleven", qpdfPages(corpus / "11-pages.pdf"),
         "Currently only Tarvo Europe mobile PDFs can be opened",
         "loading \"eleven\" failed: " + docs +
             "/eleven.pdf: Currently only Tarvo Europe mobile PDFs can be opened"},
        {"locked", 0, docs + "/locked.pdf cannot be read as a PDF: AES encryption",
         "loading \"locked\" failed: " + docs + "/locked.pdf cannot be read as a PDF: AES"},
        {"junk", 0,
         docs + "/junk.pdf cannot be read as a PDF: Unable to find startxref keyword. "
                "(JPM_ERROR_SHORT_READ, engine status -70)",
         "loading \"junk\" failed: " + docs +
             "/junk.pdf cannot be read as a PDF: Unable to find startxref keyword. "
             "(JPM_ERROR_SHORT_READ, engine status -70)"},
    };
    ASSERT_EQ(11, cases[0].pages);
    for (std::string arguments : {"list", "list --wait"}) {
        auto list = paperon(arguments);
        ASSERT_EQ(0, list.exitCode) << list.output;
        for (Case const& c : cases) {
            auto fields = listed(list.output, c.name);
            ASSERT_EQ(5u, fields.size()) << arguments << "\n" << list.output;
            EXPECT_EQ("pdf", fields[1]);
            EXPECT_EQ(std::to_string(c.pages), fields[2]) << c.name;
            EXPECT_EQ("-", fields[3]) << c.name;
            EXPECT_EQ(0u, fields[4].find("cannot be opened: " + c.reason)) << fields[4];
        }
    }
    auto json = paperon("list --json");
    EXPECT_NE(std::string::npos,
              json.output.find("{\"name\": \"eleven\", \"type\": \"pdf\", \"pages\": 11, "
                               "\"thumbnail\": null, \"cannot_be_opened\": \"Currently only"))
        << json.output;
    for (Case const& c : cases) {
        auto open = paperon("open " + c.name + " --save copy");
        EXPECT_EQ(1, open.exitCode) << open.output;
        EXPECT_NE(std::string::npos, open.output.find("paperon: " + c.refusal)) << open.output;
    }
    EXPECT_EQ((std::vector<std::string>{"eleven.pdf", "junk.pdf", "locked.pdf"}), filesIn());
}

// A renamed series: the page files it saved take the new name as a new
// series' would, a picture another program put there keeps its own, the
// thumbnail and the page count follow, and the renamed series opens and saves.
TEST_F(DocumentsRoad, ARenamedSeriesNamesItsPagesAsANewSeriesWould) {
    const std::string photo = home_.file("photo.jpg");
    ASSERT_NO_FATAL_FAILURE(writeScan(photo));
    auto made = runCommand("convert '" + photo + "' -threshold 60% -monochrome '" +
                           home_.file("bw.tif") + "'");
    ASSERT_EQ(0, made.exitCode) << made.output;
    auto scan = paperon("scan --images --name S1 '" + photo + "' '" + home_.file("bw.tif") + "'");
    ASSERT_EQ(0, scan.exitCode) << scan.output;
    ASSERT_NO_FATAL_FAILURE(writeScan(documents() / "S1" / "notes.png"));
    ASSERT_EQ(0, paperon("list --wait").exitCode);

    auto renamed = paperon("rename S1 S2");
    ASSERT_EQ(0, renamed.exitCode) << renamed.output;
    EXPECT_EQ(documents().string() + "/S2\n", renamed.output);
    EXPECT_EQ((std::vector<std::string>{"S2"}), filesIn());
    EXPECT_EQ((std::vector<std::string>{"S2_page_001.jpg", "S2_page_002.png", "notes.png"}),
              filesIn("S2"));
    auto list = paperon("list");
    auto fields = listed(list.output, "S2");
    ASSERT_EQ(4u, fields.size()) << list.output;
    EXPECT_EQ("3", fields[2]);
    EXPECT_EQ((home_.path() / "Caches" / "thumbnails" / "S2_thumb.png").string(), fields[3]);

    // Too long for the page files of a series: refused as any bad name, nothing moves.
    auto tooLong = paperon("rename S2 " + std::string(243, 'x'));
    EXPECT_EQ(2, tooLong.exitCode);
    EXPECT_EQ(0u, tooLong.output.find("paperon rename: NEW: the name is too long for the page "
                                      "files of 3 pages (243 bytes, at most 242)"))
        << tooLong.output;
    EXPECT_EQ((std::vector<std::string>{"S2_page_001.jpg", "S2_page_002.png", "notes.png"}),
              filesIn("S2"));

    auto saved = paperon("open S2 --move 1:2 --save S3");
    ASSERT_EQ(0, saved.exitCode) << saved.output;
    EXPECT_EQ((std::vector<std::string>{"S3_page_001.png", "S3_page_002.jpg", "S3_page_003.png"}),
              filesIn("S3"));
}

// A name another document holds, of the same kind or another: refused in one
// line that quotes the name, and nothing moves.
TEST_F(DocumentsRoad, RenameToATakenNameQuotesIt) {
    const std::string photo = home_.file("photo.jpg");
    ASSERT_NO_FATAL_FAILURE(writeScan(photo));
    for (std::string arguments :
         {"--name Paper", "--name 'Old scan'", "--images --name Pic", "--images --name Pages"})
        ASSERT_EQ(0, paperon("scan " + arguments + " '" + photo + "' '" + photo + "'").exitCode);
    ASSERT_EQ(0, paperon("open Pic --delete 2 --save Single").exitCode);
    const auto before = filesIn();
    struct Case {
        std::string arguments, name;
    } const cases[] = {
        {"rename Paper 'Old scan'", "Old scan"}, {"rename Paper Pic", "Pic"},
        {"rename Pic Paper", "Paper"},           {"rename Pic Single", "Single"},
        {"rename Single Pages", "Pages"},
    };
    for (Case const& c : cases) {
        auto run = paperon(c.arguments);
        EXPECT_EQ(1, run.exitCode) << c.arguments;
        EXPECT_EQ("paperon: Rename failed: document with name \"" + c.name + "\" already exists.\n",
                  run.output)
            << c.arguments;
        EXPECT_EQ(before, filesIn()) << c.arguments;
    }
}

// A save killed once its pages were written, and a record older than its
// file: the list never shows fewer pages than the file holds (qpdf counts).
TEST_F(DocumentsRoad, AKilledSaveNeverListsFewerPagesThanTheFileHolds) {
    const std::string photo = "'" + home_.file("photo.jpg") + "'";
    ASSERT_NO_FATAL_FAILURE(writeScan(home_.file("photo.jpg")));
    ASSERT_EQ(0, paperon("scan --name doc " + photo + " " + photo + " " + photo).exitCode);
    ASSERT_EQ(0, paperon("scan --name two " + photo + " " + photo).exitCode);
    auto pagesListed = [&](std::string const& name) {
        auto fields = listed(paperon("list").output, name);
        return fields.size() >= 3 ? std::stoi(fields[2]) : -1;
    };
    for (int kill = 0; kill < 3; ++kill) {
        paperon::test::ChildRun run(home_.path(),
                                    {"open", "doc", "--move", "1:2", "--save", "doc"});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForLine("  compressed page 3 of 3")) << run.output();
        run.stop(SIGKILL);
        EXPECT_EQ(3, qpdfPages(documents() / "doc.pdf")) << "kill " << kill;
        EXPECT_EQ(3, pagesListed("doc")) << "kill " << kill << "\n" << run.output();
    }
    // Another save's file in its place, newer than the record.
    fs::copy_file(documents() / "two.pdf", documents() / "doc.pdf",
                  fs::copy_options::overwrite_existing);
    fs::last_write_time(documents() / "doc.pdf",
                        fs::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(2, pagesListed("doc"));
}

}  // namespace
