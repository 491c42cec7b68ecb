// paperon render on pages other programs wrote: img2pdf pages of a real scan
// come back pixel for pixel at their own resolution, in colour and in grey, a
// quarter-turned page comes back turned, and refusals leave no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "test_support.h"

using paperon::test::runCommand;

namespace {

namespace fs = std::filesystem;

const std::string kTool = paperon::test::toolPath();

// Single quotes let the shell take spaces and most special characters literally; the path itself
// must hold no single quote.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// The largest difference in any one channel of any pixel: minMaxLoc takes one channel when it has
// no mask, so reshape(1) lays the channels side by side first. Pixels (10, 20, 30) and (10, 23,
// 29) give 3. absdiff throws unless both images agree in size and channel count.
double LargestDifference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    double largest = 0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
    return largest;
}

// googletest builds a new fixture for each test, so each has its own folder and page.pdf. A failed
// ASSERT in SetUp keeps the test body from running.
class RenderCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(paperon::test::hasTool("img2pdf"));
        // A piece of a real scan, written as a PNG img2pdf places at 100 dpi.
        cv::Mat scan = cv::imread(
            paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(scan.empty());
        // Unequal sides make a quarter turn show in the size alone. The clone owns its pixels
        // rather than pointing into the scan.
        piece = scan(cv::Rect(100, 150, 301, 207)).clone();
        ASSERT_TRUE(cv::imwrite(dir.path() / "piece.png", piece));
        // At 100 dpi the 301 x 207 pixels become a page of 216.72 x 149.04 points, so rendering at
        // 100 dpi needs no resampling.
        auto made = runCommand("img2pdf --imgsize 100dpi " + Quote(dir.path() / "piece.png") +
                               " -o " + Quote(dir.path() / "page.pdf"));
        ASSERT_EQ(0, made.exitCode) << made.output;
    }
    paperon::test::ScopedTempDir dir;
    cv::Mat piece;  // BGR, as OpenCV reads it
};

TEST_F(RenderCommand, PagesComeBackPixelForPixelAtTheirOwnResolution) {
    auto run = runCommand(kTool + " render " + Quote(dir.path() / "page.pdf") + " 1 " +
                          Quote(dir.path() / "colour.png") + " --dpi 100");
    ASSERT_EQ(0, run.exitCode) << run.output;
    // IMREAD_UNCHANGED keeps the channel count of the file, which the checks on channels rely on.
    cv::Mat colour = cv::imread(dir.path() / "colour.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(piece.size(), colour.size());
    ASSERT_EQ(3, colour.channels());
    EXPECT_EQ(0, LargestDifference(piece, colour));

    run = runCommand(kTool + " render " + Quote(dir.path() / "page.pdf") + " 1 " +
                     Quote(dir.path() / "grey.png") + " --dpi 100 --gray");
    ASSERT_EQ(0, run.exitCode) << run.output;
    cv::Mat grey = cv::imread(dir.path() / "grey.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(1, grey.channels());
    cv::Mat expected;
    cv::cvtColor(piece, expected, cv::COLOR_BGR2GRAY);
    // Two levels leave room for rounding in the weighted sum of the channels; the colour page
    // allows none.
    EXPECT_LE(LargestDifference(expected, grey), 2) << "grey is the page's luminance";
}

TEST_F(RenderCommand, ATurnedPageIsDrawnTurned) {
    // qpdf adds 90 degrees clockwise to the page's Rotate entry and leaves its content as it was.
    auto turned = runCommand("qpdf " + Quote(dir.path() / "page.pdf") + " --rotate=+90 " +
                             Quote(dir.path() / "turned.pdf"));
    ASSERT_EQ(0, turned.exitCode) << turned.output;
    auto run = runCommand(kTool + " render " + Quote(dir.path() / "turned.pdf") + " 1 " +
                          Quote(dir.path() / "turned.png") + " --dpi 100");
    ASSERT_EQ(0, run.exitCode) << run.output;
    cv::Mat page = cv::imread(dir.path() / "turned.png", cv::IMREAD_UNCHANGED);
    cv::Mat expected;
    cv::rotate(piece, expected, cv::ROTATE_90_CLOCKWISE);
    // 301 x 207 must come back as 207 x 301.
    ASSERT_EQ(expected.size(), page.size());
    EXPECT_EQ(0, LargestDifference(expected, page));
}

TEST_F(RenderCommand, RefusalsWriteNothing) {
    struct Case {
        std::string arguments;
        int exitCode;
    };
    const fs::path out = dir.path() / "out.png";
    // Status 1 is for well-formed arguments that the input cannot satisfy, 2 for a page number or
    // dpi of 0.
    const Case cases[] = {
        {Quote(dir.path() / "page.pdf") + " 2 " + Quote(out), 1},
        {Quote(dir.path() / "page.pdf") + " 0 " + Quote(out), 2},
        {Quote(dir.path() / "piece.png") + " 1 " + Quote(out), 1},
        {Quote(dir.path() / "page.pdf") + " 1 " + Quote(out) + " --dpi 0", 2},
    };
    for (const Case& c : cases) {
        auto run = runCommand(kTool + " render " + c.arguments);
        EXPECT_EQ(c.exitCode, run.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(std::string::npos, run.output.find("paperon")) << run.output;
    }
    // The cases share one output path, so a single look after the loop covers them all.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.path() == out;
    EXPECT_EQ(0u, files) << "a refused render left " << out;
    EXPECT_EQ(0, runCommand(kTool + " render --help").exitCode);
}

}  // namespace
