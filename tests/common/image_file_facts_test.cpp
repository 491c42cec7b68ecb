// Resolution and completeness read from image files, and the resolution our
// own files carry: real scans, files written by ImageMagick, and ours read
// back by ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>

#include "common/ImageFileFacts.h"
#include "common/OpenCVImage.h"
#include "test_support.h"

namespace {

using namespace paperon::test;
using Kelvane::Mobile::imageFileFacts;
using Kelvane::Mobile::ImageFileFacts;
using Kelvane::Mobile::imageFileFactsOf;
using Kelvane::Mobile::detail::OpenCVImage;
using Resolution = std::optional<std::pair<int, int>>;
namespace fs = std::filesystem;

// The real scans' own tags (their README lists them); none means no unit.
TEST(ImageFileFacts, RealScansStateTheirResolution) {
    struct Row {
        const char* file;
        Resolution resolution;
    } rows[] = {
        {"scans/dev01_linnsequencer_brochure.jpg", std::make_pair(300, 300)},
        {"scans/dev02_ruempler_gartenbau_1882_0018.jpg", std::nullopt},
        {"scans/dev03_kant_aufklaerung_1784_0017.tif", std::make_pair(300, 300)},
        {"scans/dev07_huckfinn_c02-22.jpg", std::make_pair(150, 150)},
    };
    for (Row const& row : rows) {
        ImageFileFacts facts = imageFileFactsOf(testdata(row.file));
        EXPECT_EQ(row.resolution, facts.resolution) << row.file;
        EXPECT_FALSE(facts.truncated) << row.file;
    }
}

// Files another program wrote, in every unit it offers.
TEST(ImageFileFacts, UnitsOfFilesWrittenElsewhere) {
    ScopedTempDir dir;
    struct Row {
        const char* name;
        const char* options;
        Resolution resolution;
    } rows[] = {
        {"a.tif", "-units PixelsPerInch -density 400", std::make_pair(400, 400)},
        {"b.tif", "-units PixelsPerCentimeter -density 118.11x78.74", std::make_pair(300, 200)},
        {"c.png", "-units PixelsPerInch -density 400", std::make_pair(400, 400)},
        {"d.png", "-units PixelsPerCentimeter -density 40", std::make_pair(102, 102)},
        {"e.jpg", "-units PixelsPerInch -density 240x120", std::make_pair(240, 120)},
        {"f.jpg", "-units PixelsPerCentimeter -density 100", std::make_pair(254, 254)},
        {"g.jpg", "-units Undefined -density 72", std::nullopt},
        {"h.png", "", std::nullopt},
    };
    for (Row const& row : rows) {
        const fs::path file = dir.path() / row.name;
        auto made = runCommand(std::string("convert -size 40x30 xc:gray70 ") + row.options + " '" +
                               file.string() + "'");
        ASSERT_EQ(0, made.exitCode) << made.output;
        EXPECT_EQ(row.resolution, imageFileFactsOf(file).resolution) << row.name;
    }
}

// A stated resolution outside 10 to 10000 dpi is not taken but told, in every format; one
// inside is taken and nothing is told.
TEST(ImageFileFacts, ResolutionOutOfRangeIsToldNotTaken) {
    ScopedTempDir dir;
    using Told = std::optional<std::pair<double, double>>;
    struct Row {
        const char* density;
        Resolution resolution;
        Told told;
    } rows[] = {
        {"5", std::nullopt, std::make_pair(5.0, 5.0)},
        {"1", std::nullopt, std::make_pair(1.0, 1.0)},
        {"10001", std::nullopt, std::make_pair(10001.0, 10001.0)},
        {"100000x300", std::nullopt, std::make_pair(100000.0, 300.0)},
        {"10", std::make_pair(10, 10), std::nullopt},
        {"10000", std::make_pair(10000, 10000), std::nullopt},
    };
    for (const char* extension : {".jpg", ".tif", ".png"}) {
        for (Row const& row : rows) {
            SCOPED_TRACE(std::string(row.density) + extension);
            const fs::path file = dir.path() / (std::string("d") + row.density + extension);
            auto made = runCommand(std::string("convert -size 40x30 xc:gray70 -units "
                                               "PixelsPerInch -density ") +
                                   row.density + " '" + file.string() + "'");
            ASSERT_EQ(0, made.exitCode) << made.output;
            const ImageFileFacts facts = imageFileFactsOf(file);
            // A PNG states pixels per metre: whole numbers of them, a little off whole dpi.
            const bool png = std::string(extension) == ".png";
            if (png && row.density == std::string("10")) continue;  // 393 per metre: 9.98 dpi
            // A JFIF density is a 16-bit number.
            const bool jpeg = std::string(extension) == ".jpg";
            if (jpeg && row.told && row.told->first > 65535) continue;
            EXPECT_EQ(row.resolution, facts.resolution);
            ASSERT_EQ(row.told.has_value(), facts.resolutionOutOfRange.has_value());
            if (!row.told) continue;
            const double tolerance = png ? std::max(0.02, row.told->first * 0.01) : 0.001;
            EXPECT_NEAR(row.told->first, facts.resolutionOutOfRange->first, tolerance);
            EXPECT_NEAR(row.told->second, facts.resolutionOutOfRange->second, tolerance);
        }
    }
}

// Each page of a multi-page TIFF states its own resolution; a page past the last states none.
TEST(ImageFileFacts, EachTiffPageStatesItsOwn) {
    ScopedTempDir dir;
    std::string pages;
    for (const char* density : {"100", "200x150", "400"}) {
        const fs::path page = dir.path() / (std::string("p") + density + ".tif");
        auto made = runCommand(std::string("convert -size 40x30 xc:gray70 -units PixelsPerInch "
                                           "-density ") +
                               density + " '" + page.string() + "'");
        ASSERT_EQ(0, made.exitCode) << made.output;
        pages += " '" + page.string() + "'";
    }
    const fs::path file = dir.path() / "pages.tif";
    auto joined = runCommand("tiffcp" + pages + " '" + file.string() + "'");
    ASSERT_EQ(0, joined.exitCode) << joined.output;
    EXPECT_EQ(Resolution(std::make_pair(100, 100)), imageFileFactsOf(file, 0).resolution);
    EXPECT_EQ(Resolution(std::make_pair(200, 150)), imageFileFactsOf(file, 1).resolution);
    EXPECT_EQ(Resolution(std::make_pair(400, 400)), imageFileFactsOf(file, 2).resolution);
    EXPECT_EQ(Resolution(), imageFileFactsOf(file, 3).resolution);
}

// Every cut of a real scan short of its end-of-image marker is truncated;
// the whole file and one with bytes after the marker are not.
TEST(ImageFileFacts, TruncatedJpegIsTold) {
    std::vector<unsigned char> bytes = readFile(testdata("scans/dev07_huckfinn_c02-22.jpg"));
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_FALSE(imageFileFacts(bytes.data(), bytes.size()).truncated);
    for (size_t cut : {size_t{3}, size_t{20}, size_t{400}, bytes.size() / 3, bytes.size() / 2,
                       bytes.size() - 2, bytes.size() - 1}) {
        ImageFileFacts facts = imageFileFacts(bytes.data(), cut);
        EXPECT_TRUE(facts.truncated) << cut << " of " << bytes.size();
    }
    std::vector<unsigned char> trailed = bytes;
    trailed.insert(trailed.end(), {'t', 'r', 'a', 'i', 'l'});
    EXPECT_FALSE(imageFileFacts(trailed.data(), trailed.size()).truncated);
}

// What we save carries the image's resolution, as ImageMagick reads it, and
// reads back with it; a file without one keeps the default.
TEST(ImageFileFacts, SavedImagesCarryTheirResolution) {
    ScopedTempDir dir;
    cv::Mat colour(30, 40, CV_8UC3, cv::Scalar(200, 100, 50));
    cv::Mat bitonal(30, 40, CV_8UC1, cv::Scalar(255));
    bitonal(cv::Rect(5, 5, 10, 10)).setTo(0);
    struct Row {
        const char* name;
        cv::Mat pixels;
        Kelvane::Mobile::Colorspace space;
        const char* identified;  // PNG keeps pixels per metre: 254 dpi is 100 per cm
    } rows[] = {
        {"a.jpg", colour, Kelvane::Mobile::Colorspace::RGB, "254 127 PixelsPerInch"},
        {"b.png", bitonal, Kelvane::Mobile::Colorspace::Bitonal, "100 50 PixelsPerCentimeter"},
        {"c.png", colour, Kelvane::Mobile::Colorspace::RGB, "100 50 PixelsPerCentimeter"},
        {"d.tif", colour, Kelvane::Mobile::Colorspace::RGB, "254 127 PixelsPerInch"},
    };
    for (Row const& row : rows) {
        const std::string file = (dir.path() / row.name).string();
        OpenCVImage image(row.pixels, row.space);
        image.setResolution(254, 127);
        image.save(file);
        auto identify =
            runCommand("identify -format '%[resolution.x] %[resolution.y] %U' '" + file + "'");
        EXPECT_EQ(row.identified, identify.output) << row.name;
        if (std::string(row.name).find(".tif") != std::string::npos) continue;  // not loadable
        EXPECT_EQ(std::make_pair(254, 127), OpenCVImage(file).resolution()) << row.name;
        cv::Mat decoded = cv::imread(file, cv::IMREAD_UNCHANGED);
        EXPECT_EQ(row.pixels.size(), decoded.size()) << row.name;
    }
    const std::string plain = (dir.path() / "plain.png").string();
    cv::imwrite(plain, colour);
    EXPECT_EQ(std::make_pair(300, 300), OpenCVImage(plain).resolution());
}

// Stamping touches only JPEG and PNG bytes, and never a value out of range.
TEST(ImageFileFacts, StampRefusesOtherBytesAndValues) {
    std::vector<unsigned char> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    EXPECT_FALSE(Kelvane::Mobile::stampResolution(tiff, 300, 300));
    EXPECT_EQ(8u, tiff.size());
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC1, cv::Scalar(9)), jpeg);
    const std::vector<unsigned char> before = jpeg;
    EXPECT_FALSE(Kelvane::Mobile::stampResolution(jpeg, 0, 300));
    EXPECT_FALSE(Kelvane::Mobile::stampResolution(jpeg, 300, 70000));
    EXPECT_EQ(before, jpeg);
    // A JPEG without a JFIF segment gets one.
    std::vector<unsigned char> bare(before.begin(), before.begin() + 2);
    size_t segment = 2 + 2 + (size_t{before[4]} << 8 | before[5]);
    bare.insert(bare.end(), before.begin() + static_cast<std::ptrdiff_t>(segment), before.end());
    ASSERT_FALSE(imageFileFacts(bare.data(), bare.size()).resolution);
    ASSERT_TRUE(Kelvane::Mobile::stampResolution(bare, 600, 600));
    EXPECT_EQ(std::make_pair(600, 600), imageFileFacts(bare.data(), bare.size()).resolution);
    EXPECT_FALSE(cv::imdecode(bare, cv::IMREAD_UNCHANGED).empty());
}

}  // namespace
