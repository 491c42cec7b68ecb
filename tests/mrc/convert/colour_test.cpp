// The engine's YUV, sYCC and grey expansions, on the corners and edges of
// their ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "mrc/mrc.h"
#include "test_support.h"

namespace {

using Pixel = std::array<unsigned char, 3>;

// Converts a single pixel twice, once into a separate buffer and once over itself, and asks for
// the same result. This fails if a conversion writes a sample before it has read the others.
Pixel Convert(long (*convert)(const unsigned char*, unsigned char*, uint64_t), Pixel in) {
    Pixel out{};
    EXPECT_STATUS_OK(convert(in.data(), out.data(), 1));
    Pixel inPlace = in;
    EXPECT_STATUS_OK(convert(inPlace.data(), inPlace.data(), 1));
    EXPECT_EQ(out, inPlace) << "in place differs";
    return out;
}

TEST(MrcConvertColour, RGBToYUVCorners) {
    // Pure blue traced: Y = 117 * 255 / 1024 = 29, U = (226 * 504 + 127 * 1024) / 1024 = 238, V =
    // -29 * 898 / 1024 + 127 = -25 + 127 = 102.
    const std::pair<Pixel, Pixel> rows[] = {
        {{255, 255, 255}, {255, 127, 127}},
        {{0, 0, 0}, {0, 127, 127}},
        {{255, 0, 0}, {76, 89, 255}},  // V clamped from 283
        {{0, 255, 0}, {149, 53, 0}},   // V clamped from -3
        {{0, 0, 255}, {29, 238, 102}},
        {{255, 255, 0}, {225, 16, 153}},
        // R - Y = -1: -898 / 1024 truncates to 0, not to -1
        {{0, 1, 4}, {1, 128, 127}},
    };
    for (const auto& [rgb, yuv] : rows)
        EXPECT_EQ(yuv, Convert(JPM_Misc_RGB_to_YUV, rgb))
            << int(rgb[0]) << "," << int(rgb[1]) << "," << int(rgb[2]);
}

TEST(MrcConvertColour, YUVToRGBCorners) {
    // Green of the all-255 row: (255 * 1024 - 406 * 128 - 592 * 128) / 1024 = 133376 / 1024 = 130.
    // Green of the all-zero row: 998 * 127 / 1024 = 123.
    const std::pair<Pixel, Pixel> rows[] = {
        {{255, 127, 127}, {255, 255, 255}}, {{0, 127, 127}, {0, 0, 0}},
        {{0, 0, 0}, {0, 123, 0}},            // negatives become 0
        {{255, 255, 255}, {255, 130, 255}},  // quotients above 255 become 255
        {{1, 127, 126}, {0, 1, 1}},          // (1024 - 1163) / 1024 truncates to 0
    };
    for (const auto& [yuv, rgb] : rows)
        EXPECT_EQ(rgb, Convert(JPM_Misc_YUV_to_RGB, yuv))
            << int(yuv[0]) << "," << int(yuv[1]) << "," << int(yuv[2]);
}

// For R = G = B the luma weights 306, 601 and 117 add up to 1024, so Y is exactly the grey value.
// Both differences are then 0, the chroma rests at 127, and the way back has nothing to add, so no
// rounding loss occurs.
TEST(MrcConvertColour, GreyAxisSurvivesTheRoundTrip) {
    std::vector<unsigned char> line;
    for (int g = 0; g < 256; ++g) line.insert(line.end(), 3, static_cast<unsigned char>(g));
    std::vector<unsigned char> back = line;
    ASSERT_STATUS_OK(JPM_Misc_RGB_to_YUV(back.data(), back.data(), 256));
    for (int g = 0; g < 256; ++g) {
        EXPECT_EQ(g, back[3 * g]);
        EXPECT_EQ(127, back[3 * g + 1]);
        EXPECT_EQ(127, back[3 * g + 2]);
    }
    ASSERT_STATUS_OK(JPM_Misc_YUV_to_RGB(back.data(), back.data(), 256));
    EXPECT_EQ(line, back);
}

// The conversions written out as plain integer arithmetic, one pixel at a
// time: the reference for the table-driven lines.
Pixel PlainYUV(Pixel rgb) {
    const long r = rgb[0], g = rgb[1], b = rgb[2];
    // The weights add up to 1024, so Y stays within 0 to 255 and needs no clamp.
    const long y = (306 * r + 601 * g + 117 * b) / 1024;
    // The division comes before the offset, so a negative difference truncates towards 0: R - Y =
    // -1 gives 0 + 127 = 127. With the offset inside the division it would be 126.
    const long v = (r - y) * 898 / 1024 + 127;
    return {static_cast<unsigned char>(y),
            static_cast<unsigned char>(((b - y) * 504 + 127 * 1024) / 1024),
            static_cast<unsigned char>(std::clamp(v, 0L, 255L))};
}

Pixel PlainRGB(Pixel yuv) {
    // Y is scaled up by 1024 so that the three sums below stay whole numbers; the chroma is
    // centred on 127, the neutral value of the forward conversion.
    const long y = 1024L * yuv[0], u = yuv[1] - 127L, v = yuv[2] - 127L;
    auto channel = [](long sum) {
        // Divides first and clamps afterwards. The division truncates towards 0, so a sum of -139
        // is already 0 before the clamp sees it.
        return static_cast<unsigned char>(std::clamp(sum / 1024, 0L, 255L));
    };
    return {channel(y + 1163 * v), channel(y - 406 * u - 592 * v), channel(y + 2090 * u)};
}

// Every 24-bit pixel, in one line and in place, against the plain formulas.
TEST(MrcConvertColour, EveryPixelMatchesThePlainFormulas) {
    // The loops below run 2^24 times in unoptimised test code: plain pointers,
    // not a container's accessors, walk the lines.
    constexpr uint64_t kAll = 1u << 24;
    // Three bytes for each of the 2^24 pixels, 48 MiB, and a second buffer of that size for each
    // conversion.
    std::vector<unsigned char> line(3 * kAll);
    unsigned char* sample = line.data();
    for (uint64_t i = 0; i < kAll; ++i, sample += 3) {
        // The three low bytes of i become the samples, so i = 0x010203 gives 1, 2, 3 and each
        // triple occurs exactly once.
        sample[0] = static_cast<unsigned char>(i >> 16);
        sample[1] = static_cast<unsigned char>(i >> 8);
        sample[2] = static_cast<unsigned char>(i);
    }
    using Convert = long (*)(const unsigned char*, unsigned char*, uint64_t);
    // The same triples are read as RGB in the first case and as YUV in the second, so the second
    // also covers YUV values that no RGB pixel produces.
    const std::pair<Convert, Pixel (*)(Pixel)> cases[] = {{JPM_Misc_RGB_to_YUV, PlainYUV},
                                                          {JPM_Misc_YUV_to_RGB, PlainRGB}};
    for (const auto& [convert, plain] : cases) {
        // The conversion runs in place on a copy, because line is still needed as input for the
        // plain formula and for the next case.
        std::vector<unsigned char> out = line;
        ASSERT_STATUS_OK(convert(out.data(), out.data(), kAll));
        uint64_t wrong = 0;
        const unsigned char* in = line.data();
        const unsigned char* got = out.data();
        for (uint64_t i = 0; i < kAll; ++i, in += 3, got += 3) {
            const Pixel expected = plain({in[0], in[1], in[2]});
            const unsigned char* e = expected.data();
            // The counter is reached only when a sample differs. The first five pixels are
            // reported one by one, the rest just counted, so a broken table does not print
            // millions of lines.
            if ((e[0] != got[0] || e[1] != got[1] || e[2] != got[2]) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << i;
        }
        EXPECT_EQ(0u, wrong);
    }
}

// Rows of a real scan, at odd widths and offsets, converted there and back
// and into a separate line, against the plain formulas; the bytes past the
// width stay untouched.
TEST(MrcConvertColour, ScanRowsAtOddWidthsMatchThePlainFormulas) {
    cv::Mat scan =
        cv::imread(paperon::test::testdata("scans/dev01_linnsequencer_brochure.jpg").string(),
                   cv::IMREAD_COLOR);
    ASSERT_FALSE(scan.empty());
    // imread delivers BGR, while the conversions take their samples in the order R, G, B.
    cv::cvtColor(scan, scan, cv::COLOR_BGR2RGB);
    for (const int row : {0, scan.rows / 3, scan.rows / 2, scan.rows - 1})
        for (const int width : {1, 2, 3, 7, 17, 1001, scan.cols - 1, scan.cols}) {
            // Centres the run in the row, so narrow widths start at varied offsets and the full
            // width starts at 0. The scan must be at least 1001 pixels wide, or first becomes
            // negative.
            const int first = (scan.cols - width) / 2;
            const unsigned char* pixels = scan.ptr<unsigned char>(row) + 3 * first;
            std::vector<unsigned char> yuv(pixels, pixels + 3 * width);
            // One guard byte right behind the last sample; a conversion that writes past the given
            // width overwrites it.
            yuv.push_back(0xA5);
            ASSERT_STATUS_OK(
                JPM_Misc_RGB_to_YUV(yuv.data(), yuv.data(), static_cast<uint64_t>(width)));
            // Filled entirely with the guard value and sized from yuv, so it too ends in one guard
            // byte.
            std::vector<unsigned char> rgb(yuv.size(), 0xA5);
            ASSERT_STATUS_OK(
                JPM_Misc_YUV_to_RGB(yuv.data(), rgb.data(), static_cast<uint64_t>(width)));
            EXPECT_EQ(0xA5, yuv.back());
            EXPECT_EQ(0xA5, rgb.back());
            for (int x = 0; x < width; ++x) {
                const Pixel in{pixels[3 * x], pixels[3 * x + 1], pixels[3 * x + 2]};
                const Pixel y{yuv[3 * x], yuv[3 * x + 1], yuv[3 * x + 2]};
                ASSERT_EQ(PlainYUV(in), y) << "row " << row << " width " << width << " x " << x;
                // The way back is checked against the YUV values actually produced, not against
                // the original pixel, since the rounding loses a little on the way. The extra
                // parentheses keep the commas in the braces from splitting the macro's arguments.
                ASSERT_EQ(PlainRGB(y), (Pixel{rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]}))
                    << "row " << row << " width " << width << " x " << x;
            }
        }
}

TEST(MrcConvertColour, SYCCToSRGB) {
    // Neutral chroma is 128 here, not 127 as in the YUV conversions. Green of the all-zero row:
    // 0.34414 * 128 + 0.71414 * 128 + 0.5 = 135.96, cut to 135, while red and blue fall below 0.
    const std::pair<Pixel, Pixel> rows[] = {
        {{128, 128, 128}, {128, 128, 128}},
        {{255, 128, 255}, {255, 164, 255}},
        {{0, 0, 0}, {0, 135, 0}},
        {{100, 200, 50}, {0, 131, 228}},  // R: 100 - 109.4 + 0.5 is below 0
    };
    for (const auto& [ycc, rgb] : rows)
        EXPECT_EQ(rgb, Convert(JPM_Misc_sRGB_YCC_to_sRGB, ycc))
            << int(ycc[0]) << "," << int(ycc[1]) << "," << int(ycc[2]);
}

TEST(MrcConvertColour, GreyExpandsInPlace) {
    // Three grey samples with room for nine. In place the expansion must not overwrite unread
    // input: written from the front, the first pixel's three samples would destroy 20 and 30.
    std::vector<unsigned char> line = {10, 20, 30, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_STATUS_OK(JPM_Misc_sGrey_to_sRGB(line.data(), line.data(), 3));
    EXPECT_EQ((std::vector<unsigned char>{10, 10, 10, 20, 20, 20, 30, 30, 30}), line);
    line = {10, 20, 30, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_STATUS_OK(JPM_Misc_sGrey_to_LAB(line.data(), line.data(), 3));
    // For LAB the grey value goes into the first sample and the other two become 0.
    EXPECT_EQ((std::vector<unsigned char>{10, 0, 0, 20, 0, 0, 30, 0, 0}), line);
}

}  // namespace
