// The document commands as a newcomer meets them, each checked with a peer:
// a saved page is written in the format its name says (ImageMagick's identify
// reads what each file holds), and a black-and-white page of a series is a
// 1-bit PNG (pngcheck).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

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

    ScopedTempDir home_;
};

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

}  // namespace
