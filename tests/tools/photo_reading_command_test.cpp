// How the photo commands read a picture: a JPEG turned by its EXIF tag has its upright size in
// every command, and a 1-bit G4 TIFF is a bitonal page at its own dpi that `compress` codes as
// its mask alone, losslessly (pdfimages gives back the very pixels).
#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <regex>
#include <string>
#include <vector>

#include "../platform/exif_jpeg.h"
#include "test_support.h"

namespace {

using paperon::test::runCommand;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

TEST(PhotoReading, AnExifTurnedJpegIsUprightInEveryCommand) {
    paperon::test::ScopedTempDir dir;
    const std::string tool = paperon::test::toolPath();
    const std::string home = "PAPERON_HOME=" + Quote(dir.path().string()) + " ";
    // Stored 240 x 160; tags 6 and 8 show it 160 x 240, tag 3 as stored.
    for (int orientation : {6, 8, 3}) {
        SCOPED_TRACE(orientation);
        const bool sideways = orientation != 3;
        const int width = sideways ? 160 : 240, height = sideways ? 240 : 160;
        const std::string photo = dir.file("turned" + std::to_string(orientation) + ".jpg");
        const auto bytes = paperon::test::jpegWithOrientation(
            paperon::test::quadrantPicture(240, 160), orientation);
        std::ofstream(photo, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

        auto info = runCommand(tool + " info " + Quote(photo) + " 2>&1");
        ASSERT_EQ(0, info.exitCode) << info.output;
        EXPECT_NE(std::string::npos, info.output.find("width: " + std::to_string(width) + "\n"))
            << info.output;
        EXPECT_NE(std::string::npos, info.output.find("height: " + std::to_string(height) + "\n"))
            << info.output;

        // Corners of the picture as a gallery shows it are inside it.
        const std::string w = std::to_string(width), h = std::to_string(height);
        const std::string out = dir.file("straight" + std::to_string(orientation) + ".png");
        auto straight =
            runCommand(tool + " straighten " + Quote(photo) + " -o " + Quote(out) +
                       " --corners 0,0," + w + ",0," + w + "," + h + ",0," + h + " 2>&1");
        ASSERT_EQ(0, straight.exitCode) << straight.output;
        cv::Mat page = cv::imread(out);
        EXPECT_EQ(cv::Size(width, height), page.size());
        if (orientation == 6) {
            // The stored top-left corner mark is at the top right once turned clockwise.
            EXPECT_LT(page.at<cv::Vec3b>(5, width - 5)[2], 60);
            EXPECT_GT(page.at<cv::Vec3b>(5, 5)[0], 150);  // blue, stored bottom left
        }

        const std::string pdf = dir.file("compressed" + std::to_string(orientation) + ".pdf");
        auto compress = runCommand(tool + " compress " + Quote(photo) + " -o " + Quote(pdf));
        ASSERT_EQ(0, compress.exitCode) << compress.output;
        EXPECT_NE(std::string::npos, compress.output.find("mask " + w + "x" + h + " "))
            << compress.output;

        auto scan = runCommand(home + tool + " scan --name s" + std::to_string(orientation) + " " +
                               Quote(photo) + " 2>&1");
        ASSERT_EQ(0, scan.exitCode) << scan.output;
        EXPECT_NE(std::string::npos, scan.output.find(w + " x " + h + " pixels")) << scan.output;
    }
}

// The corners `detect` prints, in order.
std::vector<double> Corners(const std::string& output) {
    std::vector<double> values;
    std::regex number("-?[0-9]+\\.[0-9]+");
    const std::string first = output.substr(0, output.find('\n'));
    for (std::sregex_iterator it(first.begin(), first.end(), number), end; it != end; ++it)
        values.push_back(std::stod(it->str()));
    return values;
}

TEST(PhotoReading, DetectFindsThePageOfATurnedPhotoWhereTheGalleryShowsIt) {
    paperon::test::ScopedTempDir dir;
    const std::string tool = paperon::test::toolPath();
    const std::string original =
        paperon::test::testdata("receipt-photos/contrast_high_00.jpeg").string();
    // Stored a quarter turn back, tagged to be shown turned clockwise: the original again.
    cv::Mat stored;
    cv::rotate(cv::imread(original), stored, cv::ROTATE_90_COUNTERCLOCKWISE);
    const std::string photo = dir.file("turned.jpg");
    const auto bytes = paperon::test::jpegWithOrientation(stored, 6);
    std::ofstream(photo, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto upright = runCommand(tool + " detect " + Quote(original));
    auto turned = runCommand(tool + " detect " + Quote(photo));
    ASSERT_EQ(0, turned.exitCode) << turned.output;
    const auto expected = Corners(upright.output), found = Corners(turned.output);
    ASSERT_EQ(8u, expected.size()) << upright.output;
    ASSERT_EQ(8u, found.size()) << turned.output;
    // The JPEG coded again moves the corners a little; the stored pixels' corners would lie
    // hundreds of pixels away.
    for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(expected[i], found[i], 30.0) << turned.output;
}

TEST(PhotoReading, AOneBitG4TiffIsCodedAsItsMaskAloneLosslessly) {
    paperon::test::ScopedTempDir dir;
    const std::string tool = paperon::test::toolPath();
    const std::string tiff = dir.file("page.tif");
    auto made = runCommand(
        "convert " + Quote(paperon::test::testdata("scans/dev07_huckfinn_c02-22.jpg").string()) +
        " -monochrome -density 400 -units PixelsPerInch -compress Group4 " + Quote(tiff) + " 2>&1");
    ASSERT_EQ(0, made.exitCode) << made.output;

    auto info = runCommand(tool + " info " + Quote(tiff) + " 2>&1");
    EXPECT_NE(std::string::npos, info.output.find("bitonal: yes")) << info.output;
    EXPECT_NE(std::string::npos, info.output.find("resolution: 400 x 400 dpi")) << info.output;

    const std::string pdf = dir.file("page.pdf");
    auto run = runCommand(tool + " compress " + Quote(tiff) + " -o " + Quote(pdf) + " 2>&1");
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("page 1: mask 800x981 ")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("background")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("foreground")) << run.output;
    auto list = runCommand("pdfimages -list " + Quote(pdf));
    EXPECT_NE(std::string::npos, list.output.find("jbig2")) << list.output;
    EXPECT_NE(std::string::npos, list.output.find("400   400")) << list.output;  // x-ppi y-ppi
    auto size = runCommand("pdfinfo " + Quote(pdf));
    EXPECT_NE(std::string::npos, size.output.find("144 x 176.58 pts")) << size.output;

    auto extracted = runCommand("pdfimages -png " + Quote(pdf) + " " + Quote(dir.file("img")));
    ASSERT_EQ(0, extracted.exitCode) << extracted.output;
    cv::Mat original = cv::imread(tiff, cv::IMREAD_GRAYSCALE);
    cv::Mat mask = cv::imread(dir.file("img-000.png"), cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(original.size(), mask.size());
    // A stencil's samples mark where the ink goes: black pixels may come back as either value.
    const int same = cv::countNonZero(original == mask);
    const int inverse = cv::countNonZero(original != mask);
    EXPECT_TRUE(same == 0 || inverse == 0) << same << " same, " << inverse << " differ";

    // `scan` keeps it bitonal at its dpi in every mode: one stencil, no colour layers.
    for (const char* mode : {"0", "2"}) {
        SCOPED_TRACE(mode);
        const std::string name = std::string("g4-") + mode;
        auto scan =
            runCommand("PAPERON_HOME=" + Quote(dir.path().string()) + " " + tool + " scan --mode " +
                       mode + " --name " + name + " " + Quote(tiff) + " 2>&1");
        ASSERT_EQ(0, scan.exitCode) << scan.output;
        EXPECT_NE(std::string::npos, scan.output.find("800 x 981 pixels at 400 dpi"))
            << scan.output;
        auto images = runCommand("pdfimages -list " +
                                 Quote((dir.path() / "Documents" / (name + ".pdf")).string()));
        EXPECT_NE(std::string::npos, images.output.find("stencil   800   981")) << images.output;
        EXPECT_EQ(std::string::npos, images.output.find("jpx")) << images.output;
        EXPECT_EQ(std::string::npos, images.output.find("jpeg")) << images.output;
    }
}

}  // namespace
