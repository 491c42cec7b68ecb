// Whole pages through the segmentation: a page of DejaVu text and a photo on
// tinted paper, checked against an Otsu binarisation of its text lines, and
// pinned digests of all five outputs for that page and two real scans (the
// digests guard speed work against any change of output).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/freetype.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "segment_harness.h"
#include "test_support.h"

namespace {

using paperon::test::RunSegmentation;
using paperon::test::SegmentOutput;
using paperon::test::SegmentPage;
using paperon::test::SegmentRun;

struct TestPage {
    cv::Mat rgb;                 // the page, RGB order
    std::vector<cv::Rect> text;  // one box per rendered text line
    cv::Rect photo;              // where the photo lies
};

const char* const kLines[] = {
    "Segmentation splits a scanned page into layers.",
    "Text goes into a sharp bitonal mask, colour into",
    "two reduced layers that compress well as images.",
    "The quick brown fox jumps over the lazy dog 0123456789.",
    "Pictures stay in the background layer, whole and smooth.",
    "Invoice 2024-117: 3 items, total 149.90 EUR, paid.",
    "Sphinx of black quartz, judge my vow; pack my box.",
};

// 300 dpi: text at 11 pt is 46 pixels high. The photo is the floor beside a
// receipt in one of the shared receipt photos (no print in that strip).
TestPage DrawTextAndPicturePage() {
    TestPage page;
    const int width = 1700, height = 1500;
    cv::Mat paper(height, width, CV_8UC3, cv::Scalar(242, 232, 205));
    cv::Mat noise(height, width, CV_8UC3);
    cv::RNG rng(2718);
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(3));
    cv::Mat grain;
    noise.convertTo(grain, CV_16SC3);
    paper.convertTo(paper, CV_16SC3);
    paper += grain;
    paper.convertTo(paper, CV_8UC3);

    cv::Mat floor = cv::imread(
        paperon::test::testdata("receipt-photos/contrast_high_00.jpeg").string(), cv::IMREAD_COLOR);
    EXPECT_FALSE(floor.empty());
    if (floor.empty()) return page;
    cv::cvtColor(floor(cv::Rect(0, 0, 330, 1024)), floor, cv::COLOR_BGR2RGB);
    cv::Mat photo;
    cv::resize(floor, photo, cv::Size(560, 1000), 0, 0, cv::INTER_AREA);
    page.photo = cv::Rect(1040, 300, photo.cols, photo.rows);
    photo.copyTo(paper(page.photo));

    auto font = cv::freetype::createFreeType2();
    font->loadFontData("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
    const int font_height = 46;
    int y = 120;
    for (const char* line : kLines) {
        const bool beside_photo = y + font_height > page.photo.y;
        const std::string text = beside_photo ? std::string(line).substr(0, 30) : line;
        cv::Mat drawn(height, width, CV_8UC3, cv::Scalar::all(0)), ink;
        font->putText(drawn, text, cv::Point(100, y), font_height, cv::Scalar::all(255), -1,
                      cv::LINE_AA, false);
        cv::extractChannel(drawn, ink, 0);
        const cv::Rect box = cv::boundingRect(ink) + cv::Size(8, 8) - cv::Point(4, 4);
        page.text.push_back(box & cv::Rect(0, 0, width, height));
        // Ink blends the paper towards dark blue-grey by its coverage.
        for (int r = box.y; r < box.y + box.height; ++r)
            for (int c = box.x; c < box.x + box.width; ++c) {
                const int a = ink.at<unsigned char>(r, c);
                auto& px = paper.at<cv::Vec3b>(r, c);
                const int target[3] = {30, 32, 48};
                for (int k = 0; k < 3; ++k)
                    px[k] = static_cast<unsigned char>((px[k] * (255 - a) + target[k] * a) / 255);
            }
        y += 160;
    }
    page.rgb = paper;
    return page;
}

// Fine vertical strokes in every other column, cut off by a blank row under
// each bar and closed by the next bar 8 rows down: every bar row merges one
// region per stroke into the bar's region.
cv::Mat CombPage(int width, int height) {
    cv::Mat page(height, width, CV_8U, cv::Scalar(235));
    for (int y = 0; y < height; ++y) {
        unsigned char* row = page.ptr<unsigned char>(y);
        for (int x = 0; x < width; ++x)
            if (y % 8 == 0 || (y % 8 != 1 && x % 2 == 0)) row[x] = 20;
    }
    return page;
}

SegmentRun Segment(const cv::Mat& rgb, uint64_t dpi) {
    SegmentPage page;
    page.width = static_cast<uint64_t>(rgb.cols);
    page.height = static_cast<uint64_t>(rgb.rows);
    page.dpi = dpi;
    page.colourspace = rgb.channels() == 1 ? 30 : 40;
    page.thumbnail_factor = 8;
    page.preview_factor = 2;
    page.line = [&](uint64_t row) { return rgb.ptr<unsigned char>(static_cast<int>(row)); };
    return RunSegmentation(page);
}

cv::Mat MaskImage(const SegmentOutput& mask, int width, int height) {
    EXPECT_EQ(static_cast<size_t>(width) * static_cast<size_t>(height), mask.pixels.size());
    if (mask.pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return {};
    return cv::Mat(height, width, CV_8U, const_cast<unsigned char*>(mask.pixels.data())).clone();
}

TEST(SegmentationPage, TextMatchesOtsuAndThePhotoStaysBackground) {
    const TestPage page = DrawTextAndPicturePage();
    ASSERT_FALSE(page.rgb.empty());
    const SegmentRun run = Segment(page.rgb, 300);
    ASSERT_EQ(0, run.status);
    const cv::Mat mask = MaskImage(run.mask, page.rgb.cols, page.rgb.rows);
    ASSERT_FALSE(mask.empty());
    cv::Mat grey;
    cv::cvtColor(page.rgb, grey, cv::COLOR_RGB2GRAY);

    for (size_t i = 0; i < page.text.size(); ++i) {
        const cv::Rect& box = page.text[i];
        cv::Mat otsu;
        cv::threshold(grey(box), otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        cv::Mat same;
        cv::compare(otsu, mask(box), same, cv::CMP_EQ);
        const double agreement =
            static_cast<double>(cv::countNonZero(same)) / static_cast<double>(box.area());
        EXPECT_GE(agreement, 0.95) << "text line " << i << " at " << box;
    }
    const double background = static_cast<double>(cv::countNonZero(mask(page.photo))) /
                              static_cast<double>(page.photo.area());
    EXPECT_GE(background, 0.90) << "share of the photo left as background";
}

// FNV-1a over an output's row numbers, width, components and samples.
uint64_t Digest(const SegmentOutput& out) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    mix(out.width);
    mix(out.components);
    mix(out.rows.size());
    for (uint64_t r : out.rows) mix(r);
    for (unsigned char v : out.pixels) {
        h ^= v;
        h *= 1099511628211ull;
    }
    return h;
}

struct Pinned {
    const char* page;  // a scan of the shared test data, "" for the drawn page, or "comb"
    uint64_t dpi;
    uint64_t mask, foreground, background, thumbnail, preview;
};

std::string Hex(uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(v));
    return text;
}

TEST(SegmentationPage, OutputsOfRealPagesArePinned) {
    // Pinned from a sanitizer build and checked equal in a Release build.
    const Pinned cases[] = {
        {"", 300, 0xc1423e122e3bcfc8ull, 0x7404394ce115b6b8ull, 0x1fe5219a08aff294ull,
         0x5a1b4a7f58825d9cull, 0x64d44316612830acull},
        {"scans/dev07_huckfinn_c02-22.jpg", 150, 0x723bd41d948046f6ull, 0x632f5aaf46c2e22bull,
         0x5f62e87b17e49e7aull, 0xc26ab648d3dc2732ull, 0x8257ebdb4457a63bull},
        {"scans/dev03_kant_aufklaerung_1784_0017.tif", 300, 0x9cbf7d8a8d9fadadull,
         0x2d2177db2833282full, 0x52a37de374c97ba8ull, 0xcbebd23e6d730eecull,
         0x378995fe32d65aa0ull},
        // Pinned from the code that rewrote both run lists at every merge.
        {"comb", 300, 0xc5bdc4ffe49b049full, 0x2774722e467ff9e1ull, 0xec7389b436d31ed0ull,
         0x5e0a6f216f7d89d6ull, 0x36f11413e39f452full},
    };
    for (const Pinned& c : cases) {
        SCOPED_TRACE(*c.page ? c.page : "text and picture page");
        cv::Mat rgb;
        if (*c.page == '\0') {
            rgb = DrawTextAndPicturePage().rgb;
        } else if (std::string(c.page) == "comb") {
            rgb = CombPage(1600, 480);
        } else {
            rgb = cv::imread(paperon::test::testdata(c.page).string(), cv::IMREAD_COLOR);
            if (!rgb.empty()) cv::cvtColor(rgb, rgb, cv::COLOR_BGR2RGB);
        }
        ASSERT_FALSE(rgb.empty());
        const SegmentRun run = Segment(rgb, c.dpi);
        ASSERT_EQ(0, run.status);
        const uint64_t got[5] = {Digest(run.mask), Digest(run.foreground), Digest(run.background),
                                 Digest(run.thumbnail), Digest(run.preview)};
        const uint64_t want[5] = {c.mask, c.foreground, c.background, c.thumbnail, c.preview};
        const char* names[5] = {"mask", "foreground", "background", "thumbnail", "preview"};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Hex(want[i]), Hex(got[i])) << names[i];
    }
}

}  // namespace
