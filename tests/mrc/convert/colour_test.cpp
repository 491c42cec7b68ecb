// The engine's YUV, sYCC and grey expansions, on the corners and edges of
// their ranges.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "mrc/mrc.h"
#include "test_support.h"

namespace {

using Pixel = std::array<unsigned char, 3>;

Pixel Convert(long (*convert)(const unsigned char*, unsigned char*, uint64_t), Pixel in) {
    Pixel out{};
    EXPECT_STATUS_OK(convert(in.data(), out.data(), 1));
    Pixel inPlace = in;
    EXPECT_STATUS_OK(convert(inPlace.data(), inPlace.data(), 1));
    EXPECT_EQ(out, inPlace) << "in place differs";
    return out;
}

TEST(MrcConvertColour, RGBToYUVCorners) {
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

TEST(MrcConvertColour, SYCCToSRGB) {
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
    std::vector<unsigned char> line = {10, 20, 30, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_STATUS_OK(JPM_Misc_sGrey_to_sRGB(line.data(), line.data(), 3));
    EXPECT_EQ((std::vector<unsigned char>{10, 10, 10, 20, 20, 20, 30, 30, 30}), line);
    line = {10, 20, 30, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_STATUS_OK(JPM_Misc_sGrey_to_LAB(line.data(), line.data(), 3));
    EXPECT_EQ((std::vector<unsigned char>{10, 0, 0, 20, 0, 0, 30, 0, 0}), line);
}

}  // namespace
