// What `paperon scan` makes of pictures that hold more than one plain page: every page of a
// multi-page TIFF becomes a page of the document, in the file's order, each at the resolution
// its own directory states (and `info` counts them); transparent parts are laid on white paper
// as a viewer shows them, whether the file stores its alpha straight (PNG, a TIFF's
// unassociated alpha) or multiplied into the colours (a TIFF's associated alpha). Pictures are
// made by ImageMagick and libtiff's tiffcp at test time; pages are read back with poppler.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "paper_level.h"
#include "test_support.h"

namespace scan_pages_command_test {
namespace {

using paperon::test::paperLevel;
using paperon::test::runCommand;

std::string Quote(const std::string& text) { return "'" + text + "'"; }
std::string Quote(const std::filesystem::path& path) { return Quote(path.string()); }

std::string scan(const paperon::test::ScopedTempDir& home, const std::string& arguments) {
    return "PAPERON_HOME=" + Quote(home.path()) + " " + Quote(paperon::test::toolPath()) +
           " scan " + arguments + " 2>&1";
}

TEST(ScanPages, EveryPageOfAMultiPageTiffInItsOrder) {
    paperon::test::ScopedTempDir dir;
    // Three pages: white, light grey and mid grey (tests/data/shapes/README.md).
    const std::string tiff = paperon::test::testdata("shapes/three-page.tif").string();
    auto info = runCommand(Quote(paperon::test::toolPath()) + " info " + Quote(tiff) + " 2>&1");
    ASSERT_EQ(0, info.exitCode) << info.output;
    EXPECT_NE(std::string::npos, info.output.find("\npages: 3\n")) << info.output;

    auto run = runCommand(scan(dir, "--mode 1 --name T " + Quote(tiff)));
    ASSERT_EQ(0, run.exitCode) << run.output;
    for (const char* page : {"page 1: ", "page 2: ", "page 3: "})
        EXPECT_NE(std::string::npos, run.output.find(page)) << run.output;
    const std::string pdf = (dir.path() / "Documents" / "T.pdf").string();
    auto pages = runCommand("pdfinfo " + Quote(pdf));
    EXPECT_NE(std::string::npos, pages.output.find("Pages:           3\n")) << pages.output;
    auto render = runCommand("pdftoppm -gray -r 20 " + Quote(pdf) + " " + Quote(dir.file("p")));
    ASSERT_EQ(0, render.exitCode) << render.output;
    const int first = paperLevel(dir.file("p-1.pgm")), second = paperLevel(dir.file("p-2.pgm")),
              third = paperLevel(dir.file("p-3.pgm"));
    EXPECT_GT(first, second + 10) << "white, then light grey";
    EXPECT_GT(second, third + 10) << "light grey, then mid grey";
}

TEST(ScanPages, EachTiffPageKeepsTheResolutionItStates) {
    paperon::test::ScopedTempDir dir;
    // 200 x 100 pixels at 100, 5 (out of range: warned of, 300 taken) and 400 dpi.
    const char* pages[][2] = {{"white", "100"}, {"gray80", "5"}, {"gray50", "400"}};
    std::string files;
    for (size_t i = 0; i < std::size(pages); ++i) {
        const std::string file = dir.file("p" + std::to_string(i) + ".tif");
        auto made = runCommand("convert -size 200x100 xc:" + std::string(pages[i][0]) +
                               " -units PixelsPerInch -density " + pages[i][1] + " " + Quote(file) +
                               " 2>&1");
        ASSERT_EQ(0, made.exitCode) << made.output;
        files += " " + Quote(file);
    }
    const std::string tiff = dir.file("pages.tif");
    auto joined = runCommand("tiffcp" + files + " " + Quote(tiff) + " 2>&1");
    ASSERT_EQ(0, joined.exitCode) << joined.output;

    auto run = runCommand(scan(dir, "--name R " + Quote(tiff)));
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("warning: " + tiff +
                                                 ", page 2 of 3 states 5 x 5 dpi, outside the 10 "
                                                 "to 10000 dpi taken; 300 x 300 dpi is used"))
        << run.output;
    auto sizes =
        runCommand("pdfinfo -f 1 -l 3 " + Quote((dir.path() / "Documents" / "R.pdf").string()));
    EXPECT_NE(std::string::npos, sizes.output.find("Page    1 size:  144 x 72 pts"))
        << sizes.output;
    EXPECT_NE(std::string::npos, sizes.output.find("Page    2 size:  48 x 24 pts")) << sizes.output;
    EXPECT_NE(std::string::npos, sizes.output.find("Page    3 size:  36 x 18 pts")) << sizes.output;
}

TEST(ScanPages, TransparentPartsAreLaidOnWhitePaper) {
    paperon::test::ScopedTempDir dir;
    // 96 x 64 pixels at 300 dpi in three columns: red hidden behind alpha 0, blue at alpha 128,
    // opaque green. OpenCV's PNG writer keeps the hidden red as given.
    cv::Mat picture(64, 96, CV_8UC4);
    for (int x = 0; x < 96; ++x) {
        const cv::Vec4b colour = x < 32   ? cv::Vec4b(0, 0, 255, 0)
                                 : x < 64 ? cv::Vec4b(255, 0, 0, 128)
                                          : cv::Vec4b(0, 160, 0, 255);
        picture.col(x).setTo(cv::Scalar(colour[0], colour[1], colour[2], colour[3]));
    }
    const std::string png = dir.file("straight.png");
    ASSERT_TRUE(cv::imwrite(png, picture));
    struct Case {
        const char* file;
        const char* alpha;  // ImageMagick's tiff:alpha; null: the PNG itself
    } const cases[] = {
        {"straight.png", nullptr},
        {"unassociated.tif", "unassociated"},
        {"associated.tif", "associated"},  // colours stored multiplied by alpha
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string input = dir.file(c.file);
        if (c.alpha) {
            auto made = runCommand("convert " + Quote(png) + " -define tiff:alpha=" + c.alpha +
                                   " -units PixelsPerInch -density 300 " + Quote(input) + " 2>&1");
            ASSERT_EQ(0, made.exitCode) << made.output;
        }
        const std::string name = std::string("a-") + c.file;
        auto run = runCommand(scan(dir, "--mode 1 --name " + name + " " + Quote(input)));
        ASSERT_EQ(0, run.exitCode) << run.output;
        const std::string pdf = (dir.path() / "Documents" / (name + ".pdf")).string();
        auto render = runCommand("pdftoppm -r 300 -singlefile " + Quote(pdf) + " " +
                                 Quote(dir.file(name)) + " 2>&1");
        ASSERT_EQ(0, render.exitCode) << render.output;
        cv::Mat page = cv::imread(dir.file(name + ".ppm"));
        ASSERT_EQ(cv::Size(96, 64), page.size());
        auto near = [&](int x, cv::Vec3b expected) {
            const cv::Vec3b found = page.at<cv::Vec3b>(32, x);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(expected[k], found[k], 16)
                    << "column " << x << " channel " << k << ": " << found;
        };
        near(16, {255, 255, 255});  // white paper, not the hidden red
        near(48, {255, 127, 127});  // half the blue over white
        near(80, {0, 160, 0});
    }
}

}  // namespace
}  // namespace scan_pages_command_test
