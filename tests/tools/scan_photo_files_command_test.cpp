// Which files `paperon scan` takes from a folder and how it turns a TIFF's pages: a folder
// gives no hidden file (a name starting with a dot, such as the "._" file a Mac writes beside
// a copied photo), while a hidden file named alone is read; a TIFF page's Orientation tag turns
// it as a JPEG's EXIF tag of the same value does, each page of a multi-page file by its own tag
// and at its own resolution, x and y swapped by a quarter turn. TIFFs are made by ImageMagick
// and tiffcp, the pages read back with poppler and compared with ImageMagick's -auto-orient.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <string>
#include <vector>

#include "../platform/exif_jpeg.h"
#include "test_support.h"

namespace scan_photo_files_command_test {
namespace {

namespace fs = std::filesystem;
using paperon::test::runCommand;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

std::string tool(const paperon::test::ScopedTempDir& home, const std::string& arguments) {
    return "PAPERON_HOME=" + Quote(home.path().string()) + " " + Quote(paperon::test::toolPath()) +
           " " + arguments + " 2>&1";
}

int pdfPages(const std::string& pdf) {
    auto info = runCommand("pdfinfo " + Quote(pdf));
    std::smatch found;
    return std::regex_search(info.output, found, std::regex("Pages: +([0-9]+)"))
               ? std::stoi(found[1])
               : -1;
}

TEST(ScanPhotoFiles, AFolderGivesNoHiddenFileWhileOneNamedAloneIsRead) {
    paperon::test::ScopedTempDir dir;
    const fs::path folder = dir.path() / "photos";
    fs::create_directories(folder);
    const cv::Mat page(60, 40, CV_8UC3, cv::Scalar(235, 235, 235));
    ASSERT_TRUE(cv::imwrite((folder / "p1.jpg").string(), page));
    // What a Mac writes beside a copied photo: its attributes, no picture.
    paperon::test::writeText(folder / "._p1.jpg", std::string("\0\5\26\7\0\2\0\0Mac OS X", 16));
    ASSERT_TRUE(cv::imwrite((folder / ".p2.png").string(), page));  // hidden, though a picture

    auto run = runCommand(tool(dir, "scan --name X " + Quote(folder.string())));
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("page 1: " + (folder / "p1.jpg").string()))
        << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("page 2:")) << run.output;
    EXPECT_EQ(1, pdfPages((dir.path() / "Documents" / "X.pdf").string()));

    // Named alone, a hidden file is read as any other: the picture is taken, the other refused.
    auto picture = runCommand(tool(dir, "scan --name Y " + Quote((folder / ".p2.png").string())));
    EXPECT_EQ(0, picture.exitCode) << picture.output;
    EXPECT_EQ(1, pdfPages((dir.path() / "Documents" / "Y.pdf").string()));
    auto attributes =
        runCommand(tool(dir, "scan --name Z " + Quote((folder / "._p1.jpg").string())));
    EXPECT_NE(0, attributes.exitCode);
    EXPECT_NE(std::string::npos,
              attributes.output.find("cannot read " + (folder / "._p1.jpg").string() + ": "))
        << attributes.output;

    // A folder of hidden files alone holds no photographs.
    fs::remove(folder / "p1.jpg");
    auto hidden = runCommand(tool(dir, "scan --name W " + Quote(folder.string())));
    EXPECT_NE(0, hidden.exitCode) << hidden.output;
    EXPECT_NE(std::string::npos, hidden.output.find("no photographs")) << hidden.output;
}

// ImageMagick's names of the Orientation values 1 to 8.
const char* const kOrientationNames[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                         "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

// Page `page` (from 1) of a PDF drawn by poppler at exactly width x height pixels.
cv::Mat drawnPage(const paperon::test::ScopedTempDir& dir, const std::string& pdf, int page,
                  cv::Size size) {
    const std::string base = dir.file("drawn");
    auto drawn = runCommand("pdftoppm -singlefile -f " + std::to_string(page) + " -l " +
                            std::to_string(page) + " -scale-to-x " + std::to_string(size.width) +
                            " -scale-to-y " + std::to_string(size.height) + " " + Quote(pdf) + " " +
                            Quote(base));
    EXPECT_EQ(0, drawn.exitCode) << drawn.output;
    return cv::imread(base + ".ppm", cv::IMREAD_COLOR);
}

// Page sizes in points, in page order, as pdfinfo states them.
std::vector<std::pair<double, double>> pageSizes(const std::string& pdf, int pages) {
    auto info = runCommand("pdfinfo -f 1 -l " + std::to_string(pages) + " " + Quote(pdf));
    std::vector<std::pair<double, double>> sizes;
    const std::regex size("Page +[0-9]+ size: +([0-9.]+) x ([0-9.]+) pts");
    for (std::sregex_iterator it(info.output.begin(), info.output.end(), size), end; it != end;
         ++it)
        sizes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return sizes;
}

// Mean difference of the two pictures' samples away from the quadrants' borders, where
// coding and drawing blur them.
double insideDifference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    cv::Mat inside = cv::Mat::zeros(a.size(), CV_8UC1);
    const int w = a.cols, h = a.rows;
    for (const cv::Rect& quadrant :
         {cv::Rect(0, 0, w / 2, h / 2), cv::Rect(w / 2, 0, w - w / 2, h / 2),
          cv::Rect(0, h / 2, w / 2, h - h / 2), cv::Rect(w / 2, h / 2, w - w / 2, h - h / 2)}) {
        const cv::Rect core(quadrant.x + quadrant.width / 4, quadrant.y + quadrant.height / 4,
                            quadrant.width / 2, quadrant.height / 2);
        inside(core).setTo(255);
    }
    const cv::Scalar mean = cv::mean(difference, inside);
    return (mean[0] + mean[1] + mean[2]) / 3.0;
}

TEST(ScanPhotoFiles, EveryTiffOrientationTurnsItsPageAsTheExifTagDoes) {
    ASSERT_TRUE(paperon::test::hasTool("convert"));
    ASSERT_TRUE(paperon::test::hasTool("tiffcp"));
    paperon::test::ScopedTempDir dir;
    // Stored 96 x 64, quadrants and a mark in the top-left corner; page k of the TIFF holds
    // Orientation k at (60 + 10k) x 50 dpi, JPEG k the EXIF tag k.
    const cv::Mat picture = paperon::test::quadrantPicture(96, 64);
    const std::string png = dir.file("quadrants.png");
    ASSERT_TRUE(cv::imwrite(png, picture));
    std::string tiffs, jpegs;
    for (int k = 1; k <= 8; ++k) {
        const std::string tiff = dir.file("o" + std::to_string(k) + ".tif");
        auto made = runCommand("convert " + Quote(png) + " -type TrueColor -units PixelsPerInch " +
                               "-density " + std::to_string(60 + 10 * k) + "x50 -orient " +
                               kOrientationNames[k - 1] + " " + Quote(tiff));
        ASSERT_EQ(0, made.exitCode) << made.output;
        tiffs += " " + Quote(tiff);
        const std::string jpeg = dir.file("o" + std::to_string(k) + ".jpg");
        paperon::test::writeFile(jpeg, paperon::test::jpegWithOrientation(picture, k));
        jpegs += " " + Quote(jpeg);
    }
    const std::string tiff = dir.file("pages.tif");
    auto joined = runCommand("tiffcp" + tiffs + " " + Quote(tiff));
    ASSERT_EQ(0, joined.exitCode) << joined.output;

    // A command that reads one photo shows the first page of a turned TIFF upright too.
    auto info = runCommand(tool(dir, "info " + Quote(dir.file("o6.tif"))));
    EXPECT_NE(std::string::npos, info.output.find("width: 64\nheight: 96\n")) << info.output;

    auto fromTiff = runCommand(tool(dir, "scan --mode 1 --name T " + Quote(tiff)));
    ASSERT_EQ(0, fromTiff.exitCode) << fromTiff.output;
    auto fromJpeg = runCommand(tool(dir, "scan --mode 1 --name J" + jpegs));
    ASSERT_EQ(0, fromJpeg.exitCode) << fromJpeg.output;
    const std::string tiffPdf = (dir.path() / "Documents" / "T.pdf").string();
    const std::string jpegPdf = (dir.path() / "Documents" / "J.pdf").string();
    const auto sizes = pageSizes(tiffPdf, 8);
    ASSERT_EQ(8u, sizes.size());
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE("orientation " + std::to_string(k));
        const bool sideways = k >= 5;
        const cv::Size upright = sideways ? cv::Size(64, 96) : cv::Size(96, 64);
        // x dpi belongs to the stored rows, which a quarter turn makes the page's columns.
        const double x = sideways ? 50 : 60 + 10 * k, y = sideways ? 60 + 10 * k : 50;
        EXPECT_NEAR(upright.width * 72.0 / x, sizes[k - 1].first, 0.5);
        EXPECT_NEAR(upright.height * 72.0 / y, sizes[k - 1].second, 0.5);

        const std::string magick = dir.file("magick.png");
        auto shown = runCommand("convert " + Quote(tiff + "[" + std::to_string(k - 1) + "]") +
                                " -auto-orient -type TrueColor " + Quote(magick));
        ASSERT_EQ(0, shown.exitCode) << shown.output;
        const cv::Mat theirs = cv::imread(magick, cv::IMREAD_COLOR);
        ASSERT_EQ(upright, theirs.size());
        const cv::Mat tiffPage = drawnPage(dir, tiffPdf, k, upright);
        const cv::Mat jpegPage = drawnPage(dir, jpegPdf, k, upright);
        ASSERT_EQ(upright, tiffPage.size());
        ASSERT_EQ(upright, jpegPage.size());
        EXPECT_LT(insideDifference(tiffPage, theirs), 12.0);
        EXPECT_LT(insideDifference(tiffPage, jpegPage), 12.0);
    }
}

}  // namespace
}  // namespace scan_photo_files_command_test
