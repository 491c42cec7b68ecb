// Normalisation of samples to 8 bits and packing of grey samples into bits.
#include <gtest/gtest.h>

#include <vector>

#include "mrc/mrc.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes with a step of 2, so samples land on the even bytes of `dst` and the odd ones must keep
// their 0xEE fill. `src` must hold n samples: n bytes up to 8 bits, 2 * n bytes above.
Bytes Normalize(const Bytes& src, long bits, bool isSigned, uint64_t n) {
    Bytes dst(2 * n, 0xEE);
    EXPECT_STATUS_OK(JPM_Misc_Normalize_Image_Data(src.data(), dst.data(), bits, isSigned, 2, n));
    Bytes every;
    for (uint64_t i = 0; i < n; ++i) {
        every.push_back(dst[2 * i]);
        EXPECT_EQ(0xEE, dst[2 * i + 1]) << "wrote between the steps";
    }
    return every;
}

TEST(MrcConvertSamples, NormalizeEveryDepthAndSign) {
    struct Row {
        const char* what;
        Bytes src;
        long bits;
        bool isSigned;
        Bytes expected;
    };
    // Depths above 8 are big-endian pairs that keep their top 8 bits without rounding: 0x0ABC at
    // 12 bits gives 0xAB, 0x00FF at 16 bits gives 0. Lower depths are stretched to 255: 7 of 15
    // gives 7 * 17 = 119. Signed samples are sign-extended and shifted up by half the range first:
    // at 4 bits, 0xF8 is -8 and gives 0, and 0 gives 8 * 17 = 136.
    const Row rows[] = {
        {"8 bits", {0, 77, 255}, 8, false, {0, 77, 255}},
        {"16 bits", {0x12, 0x34, 0xFF, 0xFF, 0x00, 0xFF}, 16, false, {0x12, 0xFF, 0x00}},
        {"12 bits", {0x0A, 0xBC, 0x0F, 0xFF}, 12, false, {0xAB, 0xFF}},
        {"4 bits", {0, 7, 15}, 4, false, {0, 119, 255}},
        {"1 bit", {0, 1}, 1, false, {0, 255}},
        {"signed 8 bits", {0x80, 0x00, 0x7F}, 8, true, {0, 128, 255}},
        {"signed 4 bits", {0xF8, 0x00, 0x07}, 4, true, {0, 136, 255}},
        {"signed 16 bits", {0x80, 0x00, 0x00, 0x00, 0x7F, 0xFF}, 16, true, {0, 128, 255}},
        {"signed 12 bits", {0xF8, 0x00, 0x00, 0x00, 0x07, 0xFF}, 12, true, {0, 128, 255}},
    };
    for (const Row& row : rows) {
        // Counted from the expected bytes, because `src` has one or two bytes a sample depending
        // on the depth.
        const uint64_t n = row.expected.size();
        EXPECT_EQ(row.expected, Normalize(row.src, row.bits, row.isSigned, n)) << row.what;
    }
    unsigned char sample = 0, out = 0;
    for (long bits : {0L, 17L, -1L})
        EXPECT_STATUS(JPM_ERROR_INVALID_ARGUMENT,
                      JPM_Misc_Normalize_Image_Data(&sample, &out, bits, 0, 1, 1))
            << bits;
}

TEST(MrcConvertSamples, PackGrey) {
    // Dark samples become 1 and the limit lies between 150 and 151. The first eight give 10011111
    // = 0x9F; 200 and 100 give 01, padded with zeros to 0x40.
    Bytes line = {0, 255, 151, 150, 0, 0, 0, 0, 200, 100};
    Bytes out(2);
    ASSERT_STATUS_OK(JPM_Misc_Pack_Grey(line.data(), out.data(), 10));
    EXPECT_EQ((Bytes{0x9F, 0x40}), out);
    // Source and target may be the same buffer, since eight samples shrink to one byte and the
    // output never overtakes the input. Only the first two bytes are meaningful afterwards.
    ASSERT_STATUS_OK(JPM_Misc_Pack_Grey(line.data(), line.data(), 10));  // in place
    EXPECT_EQ(0x9F, line[0]);
    EXPECT_EQ(0x40, line[1]);

    // 17 samples in place: the third byte holds one bit.
    Bytes dark(17, 0);
    ASSERT_STATUS_OK(JPM_Misc_Pack_Grey(dark.data(), dark.data(), 17));
    EXPECT_EQ((Bytes{0xFF, 0xFF, 0x80}), Bytes(dark.begin(), dark.begin() + 3));
}

TEST(MrcConvertSamples, MinIsWhiteAndMinIsBlack) {
    // Any non-zero sample counts as set here, unlike the threshold of Pack_Grey. Min-is-white
    // gives 101 and min-is-black 010, and both fill the unused low bits with ones: 10111111 =
    // 0xBF, 01011111 = 0x5F.
    const Bytes line = {0, 1, 0};
    Bytes out(1, 0);
    ASSERT_STATUS_OK(JPM_Misc_Convert_Grey_To_Min_Is_White(out.data(), line.data(), 3));
    EXPECT_EQ(0xBF, out[0]);
    ASSERT_STATUS_OK(JPM_Misc_Convert_Grey_To_Min_Is_Black(out.data(), line.data(), 3));
    EXPECT_EQ(0x5F, out[0]);

    const Bytes nine = {0, 0, 0, 0, 0, 0, 0, 0, 9};
    Bytes two(2, 0);
    ASSERT_STATUS_OK(JPM_Misc_Convert_Grey_To_Min_Is_White(two.data(), nine.data(), 9));
    EXPECT_EQ((Bytes{0xFF, 0x7F}), two);
    // `two` still holds 0xFF, 0x7F from the call above, so this also shows that old bits are
    // replaced, not merged. The ninth sample gives a 1, followed by seven padding ones.
    ASSERT_STATUS_OK(JPM_Misc_Convert_Grey_To_Min_Is_Black(two.data(), nine.data(), 9));
    EXPECT_EQ((Bytes{0x00, 0xFF}), two);

    // Nothing happens for null buffers or no samples.
    out[0] = 0x42;
    EXPECT_STATUS_OK(JPM_Misc_Convert_Grey_To_Min_Is_White(out.data(), line.data(), 0));
    EXPECT_STATUS_OK(JPM_Misc_Convert_Grey_To_Min_Is_White(out.data(), nullptr, 3));
    EXPECT_STATUS_OK(JPM_Misc_Convert_Grey_To_Min_Is_Black(nullptr, line.data(), 3));
    EXPECT_EQ(0x42, out[0]);
}

}  // namespace
