// Id mappings, powers of ten, resolutions and the small number helpers.
#include <gtest/gtest.h>

#include <map>

#include "mrc/mrc.h"
#include "test_support.h"

namespace {

// Checks a mapping over every id from -2 to 300: the listed ids map as
// given, every other one to `none`.
void ExpectMapping(long (*mapping)(long), const std::map<long, long>& listed, long none,
                   const char* name) {
    // Ids outside -2 to 300 are never tried, so an entry of `listed` beyond that range would go
    // unchecked. Every gap is tested as well: Supported_C does not list 4 or 6, so both must give
    // 0.
    for (long id = -2; id <= 300; ++id) {
        const auto found = listed.find(id);
        EXPECT_EQ(found == listed.end() ? none : found->second, mapping(id)) << name << " " << id;
    }
}

TEST(MrcConvertIds, CoderAndCompressionMappings) {
    ExpectMapping(JPM_Misc_Supported_C, {{1, 1}, {2, 1}, {3, 1}, {5, 1}, {7, 1}, {8, 1}}, 0,
                  "Supported_C");
    ExpectMapping(JPM_Misc_Supported_Mask__Coder,
                  {{1, 1}, {2, 1}, {3, 1}, {8, 1}, {9, 1}, {100, 1}, {101, 1}, {200, 1}}, 0,
                  "Supported_Mask__Coder");
    ExpectMapping(JPM_Misc_Supported_Image_Coder, {{6, 1}, {9, 1}, {100, 1}, {101, 1}}, 0,
                  "Supported_Image_Coder");
    // Each listed coder has a bit of its own, but the bits do not follow the id order: 8 gives 32
    // while 9 gives 16. Coders 100, 101 and 200 pass Supported_Mask__Coder above and still map to
    // no bit.
    ExpectMapping(JPM_Misc_Mask__Coder_To_Bit, {{1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 32}, {9, 16}},
                  0, "Mask__Coder_To_Bit");
    // Coders 4, 5 and 7 have a bit here although Supported_Image_Coder answers 0 for them, so a
    // non-zero bit does not imply support.
    ExpectMapping(JPM_Misc_Image_Coder_To_Bit, {{4, 4}, {5, 2}, {6, 1}, {7, 8}, {9, 16}}, 0,
                  "Image_Coder_To_Bit");
    // Not an identity: 6 becomes 5 and 9 becomes 7, while 5 and 7 themselves have no mapping and
    // give 0.
    ExpectMapping(JPM_Misc_Coder_To_C, {{1, 1}, {2, 2}, {3, 3}, {6, 5}, {8, 8}, {9, 7}}, 0,
                  "Coder_To_C");
}

TEST(MrcConvertIds, ColourSpaceMappings) {
    // This mapping returns uint32_t with 0xFFFFFFFF for "none", so it cannot go through
    // ExpectMapping, which takes functions from long to long.
    const std::map<long, uint32_t> toEnumCS = {{20, 0}, {30, 17}, {40, 16}, {50, 18}, {70, 14}};
    for (long space = -2; space <= 300; ++space) {
        const auto found = toEnumCS.find(space);
        EXPECT_EQ(found == toEnumCS.end() ? 0xFFFFFFFFu : found->second,
                  JPM_Misc_Colourspace_To_EnumCS(space))
            << space;
    }
    EXPECT_EQ(0xFFFFFFFFu, JPM_Misc_Colourspace_To_EnumCS(60));

    // Not the exact inverse of the table above. Both 3 and 18 give 50, but 50 goes back to 18
    // only. 17 needs no entry, since unlisted values fall back to 30.
    const std::map<uint32_t, long> toSpace = {{0, 20}, {3, 50}, {18, 50}, {14, 70}, {16, 40}};
    for (uint32_t enumcs = 0; enumcs <= 300; ++enumcs) {
        const auto found = toSpace.find(enumcs);
        EXPECT_EQ(found == toSpace.end() ? 30 : found->second,
                  JPM_Misc_EnumCS_To_Colourspace(enumcs))
            << enumcs;
    }
    EXPECT_EQ(30, JPM_Misc_EnumCS_To_Colourspace(5));
    // The forward mapping's "none" value is accepted here and gives 30, so a space without an
    // enumerated value, such as 60, comes back as 30.
    EXPECT_EQ(30, JPM_Misc_EnumCS_To_Colourspace(0xFFFFFFFFu));
}

TEST(MrcConvertNumbers, PowerOfTenByRepeatedMultiplication) {
    EXPECT_EQ(1.0f, JPM_Misc_Power_10(0));
    EXPECT_EQ(10.0f, JPM_Misc_Power_10(1));
    EXPECT_EQ(1000.0f, JPM_Misc_Power_10(3));
    EXPECT_EQ(0.1f, JPM_Misc_Power_10(-1));
    // Single-precision products, not the nearest float to the power.
    const float step = 0.1f;
    EXPECT_EQ(step * step * step * step, JPM_Misc_Power_10(-4));
}

TEST(MrcConvertNumbers, ResolutionToDPI) {
    // Numerator, denominator and exponent, first vertical, then horizontal. With 0.0254 m to the
    // inch, the result is numerator * 254 / denominator * 10^(exponent - 4): 11811 * 254 / 10^4 =
    // 299.9994.
    JPM_DPM_Resolution resolution = {11811, 1, 0, 2, 4, 5};
    double vertical = -1, horizontal = -1;
    EXPECT_STATUS_OK(JPM_Misc_Resolution_To_DPI(&resolution, &vertical, &horizontal));
    EXPECT_NEAR(299.9994, vertical, 1e-9);
    EXPECT_NEAR(2 * 254 * 10 / 4.0, horizontal, 1e-9);  // exponent 5: one multiplication

    // A zero denominator gives 0 with an OK status, and the other direction is still worked out.
    // `vertical` held 299.9994 before, so the 0 was written by this call.
    resolution.vertical_denominator = 0;
    resolution.horizontal_exponent = -2;  // six divisions
    EXPECT_STATUS_OK(JPM_Misc_Resolution_To_DPI(&resolution, &vertical, &horizontal));
    EXPECT_EQ(0.0, vertical);
    EXPECT_NEAR(2 * 254 / 1e6 / 4, horizontal, 1e-15);

    // A null resolution also zeroes both results; `horizontal` still held 0.000127 from the call
    // before.
    EXPECT_STATUS_OK(JPM_Misc_Resolution_To_DPI(nullptr, &vertical, &horizontal));
    EXPECT_EQ(0.0, vertical);
    EXPECT_EQ(0.0, horizontal);
    EXPECT_STATUS_OK(JPM_Misc_Resolution_To_DPI(&resolution, nullptr, nullptr));
}

TEST(MrcConvertNumbers, SmallHelpers) {
    EXPECT_EQ(0, JPM_Misc_Is_Native_Big_Endian());  // the build machines are little-endian
    EXPECT_EQ(6u, JPM_Misc_GCD(12, 18));
    EXPECT_EQ(7u, JPM_Misc_GCD(7, 0));
    EXPECT_EQ(5u, JPM_Misc_GCD(0, 5));
    EXPECT_EQ(1u, JPM_Misc_GCD(200, 3));
    // The arrays differ in the fourth byte only, so length 3 compares equal. At length 4 the
    // result is 1 although a's byte is the smaller one: it means "different", not an order as
    // memcmp's sign does. Length 0 is equal.
    const unsigned char a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
    EXPECT_EQ(0, JPM_Misc_Buffer_Compare(a, b, 3));
    EXPECT_EQ(1, JPM_Misc_Buffer_Compare(a, b, 4));
    EXPECT_EQ(0, JPM_Misc_Buffer_Compare(a, b, 0));
}

}  // namespace
