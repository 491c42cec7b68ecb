// A TIFF page's Orientation tag turns it as a JPEG's EXIF tag of the same value does (checked
// against ImageMagick's -auto-orient and against OpenCV's own reader), page by page in a
// multi-page file; the pages of one file are read from one open file, in order or not. Files
// are made by ImageMagick and tiffcp, except the one of many pages, written here.
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "exif_jpeg.h"
#include "platform/Codecs.h"
#include "platform/PlatformImage.h"
#include "test_support.h"

namespace {

using namespace paperon::platform;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// ImageMagick's names of the Orientation values 1 to 8.
const char* const kOrientationNames[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                         "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// What ImageMagick shows of the file (or of one page, "file[k]"), upright, in R, G, B order.
cv::Mat magickUpright(const ScopedTempDir& dir, const std::string& picture) {
    const std::string out = dir.file("magick-upright.png");
    auto r =
        runCommand("convert " + Quote(picture) + " -auto-orient -type TrueColor " + Quote(out));
    EXPECT_EQ(0, r.exitCode) << r.output;
    cv::Mat bgr = cv::imread(out, cv::IMREAD_COLOR), rgb;
    if (bgr.empty()) return bgr;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

double meanDifference(const cv::Mat& a, const cv::Mat& b) {
    return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total() * a.channels());
}

// The quadrant picture as a TIFF stored with the given Orientation value and ImageMagick
// type: TrueColor is read strip by strip, Palette through libtiff's RGBA reader; "tiffset" is
// the TrueColor file of orientation 1 with the tag set by libtiff's tiffset.
std::string tiffWithOrientation(const ScopedTempDir& dir, int orientation, const char* type) {
    const std::string png = dir.file("quadrants.png");
    if (!std::filesystem::exists(png))
        EXPECT_TRUE(cv::imwrite(png, paperon::test::quadrantPicture(64, 40)));
    const std::string tiff =
        dir.file(std::string(type) + "-" + std::to_string(orientation) + ".tif");
    const bool tiffset = std::strcmp(type, "tiffset") == 0;
    auto made = runCommand(
        "convert " + Quote(png) + " -type " + (tiffset ? "TrueColor" : type) + " -orient " +
        (tiffset ? "TopLeft" : kOrientationNames[orientation - 1]) + " " + Quote(tiff) +
        (tiffset ? " && tiffset -s 274 " + std::to_string(orientation) + " " + Quote(tiff) : ""));
    EXPECT_EQ(0, made.exitCode) << made.output;
    return tiff;
}

TEST(TiffPages, EveryOrientationTurnsThePageAsTheExifTagOfTheSameValueDoes) {
    ASSERT_TRUE(paperon::test::hasTool("convert"));
    ScopedTempDir dir;
    const cv::Mat picture = paperon::test::quadrantPicture(64, 40);
    ASSERT_TRUE(paperon::test::hasTool("tiffset"));
    for (const char* type : {"TrueColor", "Palette", "tiffset"}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(type) + " " + std::to_string(orientation));
            const std::string tiff = tiffWithOrientation(dir, orientation, type);
            const std::string jpeg = dir.file("o" + std::to_string(orientation) + ".jpg");
            paperon::test::writeFile(jpeg,
                                     paperon::test::jpegWithOrientation(picture, orientation));
            const PlatformImage fromTiff = PlatformImage::readFile(tiff);
            const PlatformImage fromJpeg = PlatformImage::readFile(jpeg);
            ASSERT_FALSE(fromTiff.empty());
            ASSERT_FALSE(fromJpeg.empty());
            EXPECT_EQ(orientationFromExif(orientation), fromTiff.orientation());
            EXPECT_EQ(fromJpeg.orientation(), fromTiff.orientation());
            EXPECT_EQ(64, fromTiff.pixels().cols) << "the pixels stay as stored";
            EXPECT_EQ(orientationFromExif(orientation), orientationOfFile(tiff));

            const cv::Mat ours = fromTiff.uprightRgb(), theirs = magickUpright(dir, tiff);
            ASSERT_EQ(theirs.size(), ours.size());
            EXPECT_LT(meanDifference(ours, theirs), 1.0);
            // The JPEG's coding moves its colours a little, never a quadrant.
            EXPECT_LT(meanDifference(ours, fromJpeg.uprightRgb()), 6.0);

            // The OpenCV stand-in turns a TIFF as OpenCV does, unless asked for the stored
            // pixels. (OpenCV reads no 4-bit palette.)
            if (std::strcmp(type, "Palette") == 0) continue;
            const cv::Mat opencv = cv::imread(tiff, cv::IMREAD_COLOR);
            const cv::Mat turned = codecs::imread(tiff, cv::IMREAD_COLOR);
            ASSERT_EQ(opencv.size(), turned.size());
            EXPECT_LT(meanDifference(opencv, turned), 1.0);
            EXPECT_EQ(64,
                      codecs::imread(tiff, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION).cols);
        }
    }
}

TEST(TiffPages, EachPageOfAMultiPageFileKeepsItsOwnOrientation) {
    ASSERT_TRUE(paperon::test::hasTool("tiffcp"));
    ScopedTempDir dir;
    std::string pages;
    for (int orientation : {6, 1, 3, 8, 5})
        pages += " " + Quote(tiffWithOrientation(dir, orientation, "TrueColor"));
    const std::string tiff = dir.file("pages.tif");
    auto joined = runCommand("tiffcp" + pages + " " + Quote(tiff));
    ASSERT_EQ(0, joined.exitCode) << joined.output;
    const int expected[] = {6, 1, 3, 8, 5};
    for (uint32_t page = 0; page < 5; ++page) {
        SCOPED_TRACE(page);
        std::string error;
        const PlatformImage image = PlatformImage::readFile(tiff, page, &error);
        ASSERT_FALSE(image.empty()) << error;
        EXPECT_EQ(orientationFromExif(expected[page]), image.orientation());
        const cv::Mat theirs = magickUpright(dir, tiff + "[" + std::to_string(page) + "]");
        ASSERT_EQ(theirs.size(), image.uprightRgb().size());
        EXPECT_LT(meanDifference(image.uprightRgb(), theirs), 1.0);
    }
}

// An uncompressed little-endian TIFF of 8 x 8 grey pages, page k filled with k % 251 and its
// first two pixels holding k's bytes. With `loopBack`, the last directory points at the first.
std::vector<unsigned char> manyPageTiff(int pages, bool loopBack) {
    std::vector<unsigned char> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    auto put = [&out](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    auto append = [&out, &put](uint32_t value, int bytes) {
        out.resize(out.size() + bytes);
        put(out.size() - bytes, value, bytes);
    };
    size_t link = 4;
    uint32_t first = 0;
    for (int page = 0; page < pages; ++page) {
        const auto data = static_cast<uint32_t>(out.size());
        std::vector<unsigned char> pixels(64, static_cast<unsigned char>(page % 251));
        pixels[0] = static_cast<unsigned char>(page & 0xFF);
        pixels[1] = static_cast<unsigned char>(page >> 8);
        out.insert(out.end(), pixels.begin(), pixels.end());
        const auto directory = static_cast<uint32_t>(out.size());
        if (page == 0) first = directory;
        put(link, directory, 4);
        const uint32_t entries[][3] = {{256, 3, 8}, {257, 3, 8}, {258, 3, 8},
                                       {259, 3, 1}, {262, 3, 1}, {273, 4, data},
                                       {277, 3, 1}, {278, 3, 8}, {279, 4, 64}};
        append(static_cast<uint32_t>(std::size(entries)), 2);
        for (const auto& entry : entries) {
            append(entry[0], 2);
            append(entry[1], 2);
            append(1, 4);
            append(entry[2], 4);
        }
        link = out.size();
        append(0, 4);
    }
    if (loopBack) put(link, first, 4);
    return out;
}

// The page a picture of manyPageTiff says it is.
int pageNumberOf(const PlatformImage& image) {
    const cv::Mat& pixels = image.pixels();
    return pixels.at<unsigned char>(0, 0) | pixels.at<unsigned char>(0, 1) << 8;
}

TEST(TiffPages, EveryPageOfOneOpenFileInItsOrderOrAnyOther) {
    ScopedTempDir dir;
    const int kPages = 3000;
    const std::string tiff = dir.file("many.tif");
    paperon::test::writeFile(tiff, manyPageTiff(kPages, false));
    ImageFilePages file(tiff);
    std::string error;
    ASSERT_EQ(static_cast<uint32_t>(kPages), file.count(&error)) << error;
    for (int page = 0; page < kPages; ++page) {
        const PlatformImage image = file.read(static_cast<uint32_t>(page), &error);
        ASSERT_FALSE(image.empty()) << page << ": " << error;
        ASSERT_EQ(page, pageNumberOf(image));
        ASSERT_EQ(page % 251, image.pixels().at<unsigned char>(7, 7));
    }
    // Back, the same page twice, and ahead again.
    for (int page : {17, 2, 2, 2999, 0, 1, 1500, 1501}) {
        const PlatformImage image = file.read(static_cast<uint32_t>(page), &error);
        ASSERT_FALSE(image.empty()) << page << ": " << error;
        EXPECT_EQ(page, pageNumberOf(image));
    }
    EXPECT_TRUE(file.read(kPages, &error).empty());
    EXPECT_NE(std::string::npos, error.find("page 3001 cannot be found")) << error;
    // After a page that is not there, the others are still found.
    const PlatformImage again = file.read(5, &error);
    ASSERT_FALSE(again.empty()) << error;
    EXPECT_EQ(5, pageNumberOf(again));
}

TEST(TiffPages, AChainOfDirectoriesThatLoopsBackEndsWhereItTurns) {
    ScopedTempDir dir;
    const std::string tiff = dir.file("loop.tif");
    paperon::test::writeFile(tiff, manyPageTiff(4, true));
    ImageFilePages file(tiff);
    std::string error;
    ASSERT_EQ(4u, file.count(&error)) << error;
    for (int page = 0; page < 4; ++page) {
        const PlatformImage image = file.read(static_cast<uint32_t>(page), &error);
        ASSERT_FALSE(image.empty()) << page << ": " << error;
        EXPECT_EQ(page, pageNumberOf(image));
    }
    EXPECT_TRUE(file.read(4, &error).empty());
    EXPECT_FALSE(error.empty());
}

}  // namespace
