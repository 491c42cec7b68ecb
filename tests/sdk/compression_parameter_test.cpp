/*
 * Pins how the compression settings object behaves: its defaults, the range its quality setters
 * enforce, and which setters store their argument unchanged. The cases build their own objects,
 * call setters and read back through getters, so they are independent of one another. The
 * exception is the version getter, which writes to a shared recording logger that must be emptied
 * before its lines are compared. The closing cases cover the document property defaults and the
 * check that a page's image is present.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "common/Exception.h"
#include "sdk/CompressionParameter.h"
#include "sdk/detail/PageArguments.h"
#include "sdk_test_support.h"

namespace Kelvane::Mobile {
namespace {

TEST(CompressionParameter, DefaultsAreTheSessionDefaults) {
    CompressionParameter parameter;
    EXPECT_EQ(BitonalCoder::MMR, parameter.bitonalCoder());
    EXPECT_EQ(ImageCoder::JPEG2000, parameter.foregroundCoder());
    EXPECT_EQ(ImageCoder::JPEG2000, parameter.backgroundCoder());
    EXPECT_EQ(PDFAVersion::PDFA_2U, parameter.version());
    EXPECT_EQ(6, parameter.foregroundQuality());
    EXPECT_EQ(6, parameter.backgroundQuality());
    EXPECT_EQ(6, parameter.segmentationForegroundQuality());
    EXPECT_EQ(6, parameter.segmentationBackgroundQuality());
    EXPECT_EQ(75, parameter.textSensitivity());
    EXPECT_FALSE(parameter.layered());
    EXPECT_TRUE(parameter.losslessJBIG2());
    EXPECT_FALSE(parameter.extraMaskOutput());
    EXPECT_EQ("", parameter.extraMaskPath());
    // The numbers are what the engine and the app bridge exchange.
    EXPECT_EQ(0, static_cast<int>(parameter.bitonalCoder()));
    EXPECT_EQ(1, static_cast<int>(parameter.foregroundCoder()));
    EXPECT_EQ(4, static_cast<int>(parameter.version()));
}

using QualitySetter = void (CompressionParameter::*)(int);
using QualityGetter = int (CompressionParameter::*)() const;

// Member pointers let one table of inputs run against all four setters, and the field name in the
// failure text tells which one broke.
TEST(CompressionParameter, QualitySettersClampToZeroToTen) {
    struct Field {
        const char* name;
        QualitySetter set;
        QualityGetter get;
    };
    const Field fields[] = {
        {"foreground", &CompressionParameter::setForegroundQuality,
         &CompressionParameter::foregroundQuality},
        {"background", &CompressionParameter::setBackgroundQuality,
         &CompressionParameter::backgroundQuality},
        {"segmentation foreground", &CompressionParameter::setSegmentationForegroundQuality,
         &CompressionParameter::segmentationForegroundQuality},
        {"segmentation background", &CompressionParameter::setSegmentationBackgroundQuality,
         &CompressionParameter::segmentationBackgroundQuality},
    };
    // Both sides of each bound are covered: 11 drops to 10 while 10 stays, and -3 rises to 0 while
    // 0 stays. INT_MIN and INT_MAX catch a clamp that does arithmetic on the value and overflows
    // before comparing.
    const struct {
        int given;
        int stored;
    } cases[] = {{42, 10}, {11, 10}, {10, 10},     {7, 7},       {1, 1},
                 {0, 0},   {-3, 0},  {INT_MIN, 0}, {INT_MAX, 10}};
    for (auto const& field : fields) {
        for (auto const& c : cases) {
            // A fresh object for each case, because neighbouring cases expect the same result:
            // after 42 has stored 10, a setter that ignored 11 would still read back 10.
            CompressionParameter parameter;
            (parameter.*field.set)(c.given);
            EXPECT_EQ(c.stored, (parameter.*field.get)()) << field.name << " " << c.given;
        }
    }
}

// The four values differ from each other and from the default of 6, so a setter that writes
// nothing or writes a neighbour's field spoils at least one of the reads.
TEST(CompressionParameter, QualitySettersTouchOnlyTheirOwnField) {
    CompressionParameter parameter;
    parameter.setForegroundQuality(1);
    parameter.setBackgroundQuality(2);
    parameter.setSegmentationForegroundQuality(3);
    parameter.setSegmentationBackgroundQuality(4);
    EXPECT_EQ(1, parameter.foregroundQuality());
    EXPECT_EQ(2, parameter.backgroundQuality());
    EXPECT_EQ(3, parameter.segmentationForegroundQuality());
    EXPECT_EQ(4, parameter.segmentationBackgroundQuality());
}

TEST(CompressionParameter, OtherSettersStoreTheirValueAsGiven) {
    CompressionParameter parameter;
    // Unlike the quality setters, this one neither clamps nor checks: a bare 9 cast to the enum
    // comes back as 9.
    parameter.setPdfAConformance(static_cast<PDFAVersion>(9));
    EXPECT_EQ(9, static_cast<int>(parameter.version()));
    parameter.setPdfAConformance(PDFAVersion::None);
    EXPECT_EQ(PDFAVersion::None, parameter.version());
    parameter.setLayered(true);
    parameter.setLosslessJBIG2(false);
    parameter.setExtraMaskOutput(true);
    parameter.setExtraMaskPath("/tmp/mask.tif");
    EXPECT_TRUE(parameter.layered());
    EXPECT_FALSE(parameter.losslessJBIG2());
    EXPECT_TRUE(parameter.extraMaskOutput());
    EXPECT_EQ("/tmp/mask.tif", parameter.extraMaskPath());
    // The copy handed out is the caller's own.
    auto path = parameter.extraMaskPath();
    path += "x";
    EXPECT_EQ("/tmp/mask.tif", parameter.extraMaskPath());
}

TEST(CompressionParameter, VersionLogsDebugOnlyForPdfA2u) {
    auto& log = paperon::test::RecordingLogger::instance();
    // take() hands over the recorded lines and empties the log. Without this call, lines left by
    // earlier tests would end up in the first comparison.
    log.take();
    CompressionParameter parameter;
    parameter.version();
    EXPECT_EQ(std::vector<std::string>{"version = PDFA_2U"}, log.take());
    parameter.setPdfAConformance(PDFAVersion::PDFA_1B);
    parameter.version();
    EXPECT_TRUE(log.take().empty());
}

TEST(CompressionParameter, IsAPlainValue) {
    CompressionParameter original;
    original.setForegroundQuality(2);
    CompressionParameter copy = original;
    // Changed after the copy was made, so a copy that shared state with its source would read 9
    // instead of 2.
    original.setForegroundQuality(9);
    EXPECT_EQ(2, copy.foregroundQuality());
}

TEST(DocumentProperties, DefaultsToPdfA2uAndTheSdkCreator) {
    DocumentProperties properties;
    EXPECT_EQ(PDFAVersion::PDFA_2U, properties.version);
    EXPECT_EQ("Kelvane Quillmark SDK", properties.creator);
}

TEST(PageArguments, EmptyImageIsRefusedWithItsText) {
    try {
        detail::requireImage(nullptr);
        // FAIL() also returns from the test, so the accepted image below is checked only once the
        // refusal has worked.
        FAIL() << "no exception";
    } catch (InvalidArgumentException const& e) {
        EXPECT_STREQ("image is nullptr", e.what());
        EXPECT_STREQ("InvalidArgumentException", e.type());
    }
    auto image = Image::newImage(2, 2, Colorspace::Gray);
    // Compared by address: an accepted image comes back as the same object, not as a duplicate.
    EXPECT_EQ(image.get(), detail::requireImage(image).get());
}

}  // namespace
}  // namespace Kelvane::Mobile
