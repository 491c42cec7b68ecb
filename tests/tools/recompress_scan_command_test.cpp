// `recompress --method layered` of the product's own PDF files: real scans,
// saved by `paperon scan` as pages already in layers. The whole-page
// background may be split again; the foreground and its mask, no whole pages,
// are kept with a line saying why; the file passes qpdf's check and poppler
// draws it as it draws the scan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <regex>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "test_support.h"

namespace recompress_scan_command_test {

namespace {

using paperon::test::linesOf;
using paperon::test::runCommand;

// The mean difference of two renderings allowed, in grey levels of 255: the
// background is coded again at a loss.
constexpr double kMeanLevels = 8.0;

// Page 1 of `pdf` drawn by poppler at 72 dpi in grey.
cv::Mat Drawn(const std::string& pdf, const std::string& stem) {
    runCommand("pdftoppm -r 72 -gray -singlefile '" + pdf + "' '" + stem + "'");
    return cv::imread(stem + ".pgm", cv::IMREAD_GRAYSCALE);
}

struct Row {
    const char* photo;  // in the test data
    int mode;           // the scan's colour mode
    bool layers;        // the page is saved in layers (not as one mask)
};

// The photo shrunk to 600 pixels across, which keeps the run short under the
// sanitizers.
std::string SmallCopy(const std::string& photo, const paperon::test::ScopedTempDir& dir) {
    const cv::Mat full = cv::imread(paperon::test::testdata(photo).string());
    EXPECT_FALSE(full.empty()) << photo;
    if (full.empty()) return "";
    cv::Mat small;
    cv::resize(full, small, cv::Size(600, full.rows * 600 / full.cols), 0, 0, cv::INTER_AREA);
    const std::string file = dir.file("photo.png");
    EXPECT_TRUE(cv::imwrite(file, small));
    return file;
}

class RecompressScan : public ::testing::TestWithParam<Row> {
  protected:
    paperon::test::ScopedPaperonHome home_;
    paperon::test::ScopedTempDir dir_;
};

TEST_P(RecompressScan, LayeredRecodingKeepsTheLayersAndDrawsTheSamePage) {
    const Row row = GetParam();
    const std::string photo = SmallCopy(row.photo, dir_);
    ASSERT_FALSE(photo.empty());
    const std::string tool = paperon::test::toolPath();
    const std::string in = dir_.file("scan.pdf"), out = dir_.file("recoded.pdf");
    const auto scan = runCommand(tool + " scan --mode " + std::to_string(row.mode) + " --to '" +
                                 in + "' '" + photo + "'");
    ASSERT_EQ(0, scan.exitCode) << scan.output;
    const auto recoded =
        runCommand(tool + " recompress '" + in + "' '" + out + "' --method layered");
    ASSERT_EQ(0, recoded.exitCode) << recoded.output;
    EXPECT_EQ(std::string::npos, recoded.output.find("engine status")) << recoded.output;
    // Each image: replaced, or kept with the reason.
    const std::regex replaced("image [0-9]+: [0-9]+ -> [0-9]+ bytes \\([0-9]+ layers?\\)");
    const std::regex kept("image [0-9]+: [0-9]+ bytes kept: .+");
    int notWhole = 0;
    for (const std::string& line : linesOf(recoded.output)) {
        if (line.rfind("image ", 0) != 0) continue;
        EXPECT_TRUE(std::regex_match(line, replaced) || std::regex_match(line, kept)) << line;
        notWhole += line.find("kept: not a whole editable page") != std::string::npos;
    }
    // The foreground and its mask.
    EXPECT_EQ(row.layers ? 2 : 0, notWhole) << recoded.output;
    const auto check = runCommand("qpdf --check '" + out + "'");
    EXPECT_EQ(0, check.exitCode) << check.output;
    const cv::Mat before = Drawn(in, dir_.file("before")), after = Drawn(out, dir_.file("after"));
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.size(), after.size());
    cv::Mat difference;
    cv::absdiff(before, after, difference);
    EXPECT_LE(cv::mean(difference)[0], kMeanLevels);
}

// Scans and a receipt photo in colour and grey, saved in layers, and in black
// and white, saved as one mask.
INSTANTIATE_TEST_SUITE_P(
    Scans, RecompressScan,
    ::testing::Values(Row{"scans/dev01_linnsequencer_brochure.jpg", 0, true},
                      Row{"scans/dev02_ruempler_gartenbau_1882_0018.jpg", 1, true},
                      Row{"scans/dev03_kant_aufklaerung_1784_0017.tif", 2, true},
                      Row{"receipt-photos/contrast_high_00.jpeg", 0, true},
                      Row{"scans/dev03_kant_aufklaerung_1784_0017.tif", 3, false}));

}  // namespace

}  // namespace recompress_scan_command_test
