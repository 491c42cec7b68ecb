// In-place conversion of whole images by colour-space pair.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "icc/profile_builder.h"
#include "mrc/mrc.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using mrc_test::ProfileBuilder;

// Two rows of three grey pixels in rows of four RGB pixels (stride 12).
Bytes GreyImage() {
    // Row y starts at byte 12 * y. The 0xEE filler lets a test see what is written: after an
    // expansion to three samples, bytes 9 to 11 of each row must still hold it.
    Bytes image(24, 0xEE);
    const unsigned char rows[2][3] = {{0, 100, 255}, {1, 2, 3}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image[12 * y + x] = rows[y][x];
    return image;
}

// Builds the expected result from a separate source. Row 0 of GreyImage becomes 0, 0, 0, 100, 100,
// 100, 255, 255, 255 or, with lab, 0, 0, 0, 100, 0, 0, 255, 0, 0, followed by the untouched
// filler.
Bytes Expanded(const Bytes& grey, bool lab) {
    Bytes image = grey;
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x >= 0; --x) {
            const unsigned char g = grey[12 * y + x];
            image[12 * y + 3 * x] = g;
            image[12 * y + 3 * x + 1] = lab ? 0 : g;
            image[12 * y + 3 * x + 2] = lab ? 0 : g;
        }
    return image;
}

// Fixes the geometry to that of GreyImage: 3 pixels wide, 2 rows, 4 pixels from row to row. cpp
// sets the samples per pixel in the buffer, so the row length in bytes is 4 * cpp, 12 by default.
long Convert(long space, long components, long target, Bytes& image,
             const unsigned char* profile = nullptr, long cpp = 3) {
    return JPM_Misc_Convert(space, components, target, cpp, image.data(), 3, 2, 4, profile);
}

TEST(MrcConvertImage, GreyExpandsByTarget) {
    // Bitonal input is treated exactly like grey: a value such as 100 is copied as it is, not
    // turned into black or white.
    for (long space : {JPM_COLOURSPACE_BITONAL, JPM_COLOURSPACE_GREY}) {
        Bytes image = GreyImage();
        ASSERT_STATUS_OK(Convert(space, 1, JPM_COLOURSPACE_SRGB, image));
        EXPECT_EQ(Expanded(GreyImage(), false), image) << space;
        image = GreyImage();
        ASSERT_STATUS_OK(Convert(space, 1, JPM_COLOURSPACE_CIELAB, image));
        EXPECT_EQ(Expanded(GreyImage(), true), image) << space;
        image = GreyImage();
        // A grey target leaves the samples packed at the start of each row, although the buffer
        // has room for three per pixel.
        ASSERT_STATUS_OK(Convert(space, 1, JPM_COLOURSPACE_GREY, image));
        EXPECT_EQ(GreyImage(), image) << space;
    }
}

TEST(MrcConvertImage, OtherPairsLeaveTheImage) {
    // Each entry is source space, component count and target space. A pair without a conversion is
    // not an error: the call reports success and the image keeps its bytes.
    const long pairs[][3] = {
        {40, 3, 70}, {40, 3, 40}, {50, 3, 70}, {70, 3, 40},
        {10, 1, 40}, {60, 3, 40}, {60, 4, 40}};  // 60 with 3 components needs a profile
    for (const auto& pair : pairs) {
        Bytes image = GreyImage();
        EXPECT_STATUS_OK(Convert(pair[0], pair[1], pair[2], image)) << pair[0] << "->" << pair[2];
        EXPECT_EQ(GreyImage(), image) << pair[0] << "->" << pair[2];
    }
}

TEST(MrcConvertImage, SYCCRowsBecomeSRGB) {
    Bytes image(24, 0xEE);
    const unsigned char ycc[3] = {255, 128, 255};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) std::copy(ycc, ycc + 3, image.begin() + 12 * y + 3 * x);
    // Starting from the input is enough: red and blue are already 255 and stay there after
    // clamping, so green is the one sample to patch, and the filler must survive.
    Bytes expected = image;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            expected[12 * y + 3 * x + 1] = 164;  // 255 - 0.71414 * 127 + 0.5
        }
    ASSERT_STATUS_OK(Convert(JPM_COLOURSPACE_SYCC, 3, JPM_COLOURSPACE_SRGB, image));
    EXPECT_EQ(expected, image);
}

TEST(MrcConvertImage, IccGreyThenExpansion) {
    // Gamma 1.0: linear grey becomes sRGB-encoded grey.
    const Bytes profile = ProfileBuilder("scnr", "GRAY", "XYZ ").Curve("kTRC", {0x0100}).Build();
    // The reference is made by calling the row transform directly, three samples per row, and is
    // then compared with what the whole-image call does by itself.
    Bytes encoded = GreyImage();
    JPM_ICC_Restricted_S state = {nullptr, 0};
    ASSERT_STATUS_OK(JPM_ICC_Restricted_Init_Grey(&state, profile.data(), 3));
    for (int y = 0; y < 2; ++y)
        ASSERT_STATUS_OK(JPM_Misc_ICC_1_to_sGrey(&encoded[12 * y], &encoded[12 * y], &state, 3));
    // The state is set up once, used for both rows and then released; the image calls below get
    // the raw profile instead.
    JPM_ICC_Restricted_Finish_Grey(&state);
    // White stays white, so the lift of the middle value is due to the curve and not to a scaling
    // of the whole range.
    EXPECT_EQ(255, encoded[2]);
    EXPECT_GT(encoded[1], 100);  // lifted by the sRGB curve

    Bytes image = GreyImage();
    ASSERT_STATUS_OK(Convert(JPM_COLOURSPACE_ICC, 1, JPM_COLOURSPACE_GREY, image, profile.data()));
    EXPECT_EQ(encoded, image);
    image = GreyImage();
    // With an sRGB target the profile is applied first and its result then tripled, so the
    // expectation expands encoded, not the raw grey.
    ASSERT_STATUS_OK(Convert(JPM_COLOURSPACE_ICC, 1, JPM_COLOURSPACE_SRGB, image, profile.data()));
    EXPECT_EQ(Expanded(encoded, false), image);
    // Without a profile, ICC grey expands as it is.
    image = GreyImage();
    ASSERT_STATUS_OK(Convert(JPM_COLOURSPACE_ICC, 1, JPM_COLOURSPACE_CIELAB, image));
    EXPECT_EQ(Expanded(GreyImage(), true), image);
}

TEST(MrcConvertImage, IccRGBRowsMatchTheTransform) {
    const Bytes profile = ProfileBuilder("scnr", "RGB ", "XYZ ").MatrixTags().Build();
    Bytes image(24);
    // The step of 37 wraps at 256 and gives 24 different values, 0, 37, 74 and so on. The fourth
    // pixel of each row is filled too, so a conversion running past the width of 3 would show.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 37);
    Bytes expected = image;
    JPM_ICC_Restricted_S state = {nullptr, 0};
    ASSERT_STATUS_OK(JPM_ICC_Restricted_Init_RGB(&state, profile.data(), 3));
    // Three pixels in each row are converted and the fourth keeps its input bytes, as the
    // whole-image call must leave it as well.
    for (int y = 0; y < 2; ++y)
        ASSERT_STATUS_OK(JPM_Misc_ICC_3_to_sRGB(&expected[12 * y], &expected[12 * y], &state, 3));
    JPM_ICC_Restricted_Finish_RGB(&state);
    ASSERT_STATUS_OK(Convert(JPM_COLOURSPACE_ICC, 3, JPM_COLOURSPACE_SRGB, image, profile.data()));
    EXPECT_EQ(expected, image);
    EXPECT_NE(Bytes(24, 0), image);
}

TEST(MrcConvertImage, Refusals) {
    const Bytes grey = ProfileBuilder("scnr", "GRAY", "XYZ ").Curve("kTRC", {0x0100}).Build();
    const Bytes lab = ProfileBuilder("scnr", "GRAY", "Lab ").Curve("kTRC", {0x0100}).Build();
    Bytes image = GreyImage();
    // A grey profile does not fit three components, and below a grey profile with Lab as its
    // connection space is refused too.
    EXPECT_STATUS(JPM_ERROR_ICC_PROFILE,
                  Convert(JPM_COLOURSPACE_ICC, 3, JPM_COLOURSPACE_SRGB, image, grey.data()));
    EXPECT_STATUS(JPM_ERROR_ICC_PROFILE,
                  Convert(JPM_COLOURSPACE_ICC, 1, JPM_COLOURSPACE_SRGB, image, lab.data()));
    // The same image went through both refused calls, so this shows that the profile is rejected
    // before a sample is written.
    EXPECT_EQ(GreyImage(), image);
    // Rows too narrow for three samples per pixel.
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  Convert(JPM_COLOURSPACE_GREY, 1, JPM_COLOURSPACE_SRGB, image, nullptr, 1));
    // The width of 5 exceeds the 4 pixels from one row to the next, so the rows would overlap.
    EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                  JPM_Misc_Convert(JPM_COLOURSPACE_GREY, 1, JPM_COLOURSPACE_SRGB, 3, image.data(),
                                   5, 2, 4, nullptr));
    EXPECT_EQ(GreyImage(), image);
}

}  // namespace
