/*
 * Checks the fixed mappings between the SDK's enums and plain numbers for PDF/A conformance,
 * rotation and colour space. Expected pairs are checked in both directions, and values outside
 * them must give a fixed fallback instead of an error.
 */
#include <gtest/gtest.h>

#include "sdk/detail/PDFLibUtil.h"

namespace Kelvane::Mobile::detail {
namespace {

TEST(PDFLibUtil, ConformanceCodesAreTheSameNumbers) {
    for (int code = 0; code <= 8; ++code) {
        EXPECT_EQ(code, PDFLibUtil::translate(static_cast<PDFAVersion>(code)));
        EXPECT_EQ(code, static_cast<int>(PDFLibUtil::translateConformance(code)));
    }
    // Just past either end of 0 to 8 the code falls back to 0; unknown numbers read back as None.
    EXPECT_EQ(0, PDFLibUtil::translate(static_cast<PDFAVersion>(9)));
    EXPECT_EQ(0, PDFLibUtil::translate(static_cast<PDFAVersion>(-1)));
    EXPECT_EQ(PDFAVersion::None, PDFLibUtil::translateConformance(9));
    EXPECT_EQ(PDFAVersion::None, PDFLibUtil::translateConformance(-335));
}

TEST(PDFLibUtil, RotationTable) {
    const struct {
        long constant;
        PageRotation rotation;
        // Degrees times 1000, so 90 degrees is 90000.
        long thousandths;
    } rows[] = {{0, PageRotation::Rotate0, 0},
                {1, PageRotation::Rotate90, 90000},
                {2, PageRotation::Rotate180, 180000},
                {3, PageRotation::Rotate270, 270000}};
    for (auto const& row : rows) {
        EXPECT_EQ(row.constant, PDFLibUtil::translateToConstant(row.rotation));
        EXPECT_EQ(row.rotation, PDFLibUtil::translateRotation(row.constant));
        EXPECT_EQ(row.thousandths, PDFLibUtil::translateToDeg(row.rotation));
    }
    // Unknown numbers are not wrapped: 7 gives Rotate0, although 7 % 4 = 3 would be Rotate270.
    EXPECT_EQ(PageRotation::Rotate0, PDFLibUtil::translateRotation(7));
    EXPECT_EQ(PageRotation::Rotate0, PDFLibUtil::translateRotation(-1));
    EXPECT_EQ(0, PDFLibUtil::translateToConstant(static_cast<PageRotation>(4)));
    EXPECT_EQ(0, PDFLibUtil::translateToDeg(static_cast<PageRotation>(4)));
}

TEST(PDFLibUtil, ColourSpacesSearchedFrontToBack) {
    const struct {
        Colorspace colorspace;
        long id;
        Colorspace back;  // what the id reads back as
    } rows[] = {{Colorspace::RGB, 40, Colorspace::RGB},
                {Colorspace::RGBA, 40, Colorspace::RGB},
                {Colorspace::Unknown, 10, Colorspace::Unknown},
                {Colorspace::Gray, 30, Colorspace::Gray},
                {Colorspace::Bitonal, 20, Colorspace::Bitonal}};
    // RGB and RGBA share id 40, which reads back as RGB, so a round trip turns RGBA into RGB.
    for (auto const& row : rows) {
        EXPECT_EQ(row.id, PDFLibUtil::translate(row.colorspace));
        EXPECT_EQ(row.back, PDFLibUtil::translateColorspace(row.id));
    }
    // The cast value 5 gets 10, the same id as Unknown. None of the numbers in the loop is 10, 20,
    // 30 or 40, and they read back as Unknown.
    EXPECT_EQ(10, PDFLibUtil::translate(static_cast<Colorspace>(5)));
    for (long unmapped : {0L, 50L, 60L, 70L, -1L})
        EXPECT_EQ(Colorspace::Unknown, PDFLibUtil::translateColorspace(unmapped)) << unmapped;
}

}  // namespace
}  // namespace Kelvane::Mobile::detail
