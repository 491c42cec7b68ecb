// The screen-side compression settings: defaults as a new page gets them,
// coders reported as 0/1, the PDF/A version kept only when it names a level,
// qualities clamped by the core value, a missing mask path read as empty, and
// the held value copied in and out whole.
#include <gtest/gtest.h>

#include "app/KVCompressionParameter.h"

namespace {

using Kelvane::Mobile::BitonalCoder;
using Kelvane::Mobile::CompressionParameter;
using Kelvane::Mobile::PDFAVersion;
using Kelvane::Mobile::App::KVCompressionParameter;

// A default-constructed object is read through its getters before any setter runs, so the later
// tests can pick values that differ from these and notice a setter that does nothing.
TEST(CompressionParameterBridge, ANewObjectReportsTheDefaults) {
    KVCompressionParameter parameter;
    EXPECT_EQ(0, parameter.bitonalCoder());
    EXPECT_EQ(1, parameter.foregroundCoder());
    EXPECT_EQ(1, parameter.backgroundCoder());
    EXPECT_EQ(4, parameter.version());
    EXPECT_EQ(6, parameter.foregroundQuality());
    EXPECT_EQ(6, parameter.backgroundQuality());
    EXPECT_EQ(6, parameter.segmentationForegroundQuality());
    EXPECT_EQ(6, parameter.segmentationBackgroundQuality());
    EXPECT_EQ(75, parameter.textSensitivity());
    EXPECT_FALSE(parameter.layered());
    EXPECT_TRUE(parameter.losslessJBIG2());
    EXPECT_FALSE(parameter.extraMaskOutput());
    EXPECT_EQ("", parameter.extraMaskPath());
}

// The cases sit on both edges of the range: 1 and 8 are kept, while 0 and 9 read as 0. A value out
// of range is not pulled to the nearest level, so 1000 gives 0, not 8.
TEST(CompressionParameterBridge, VersionsOutsideTheLevelsReadAsNone) {
    struct Case {
        int given, reported;
    };
    for (Case c : {Case{1, 1}, Case{2, 2}, Case{5, 5}, Case{8, 8}, Case{0, 0}, Case{9, 0},
                   Case{-1, 0}, Case{1000, 0}}) {
        // A fresh object starts at version 4, so a rejected value that was merely ignored would
        // read 4 here instead of 0.
        KVCompressionParameter parameter;
        parameter.setPdfAConformance(c.given);
        EXPECT_EQ(c.reported, parameter.version()) << c.given;
        // The core value is checked too, which shows that the stored version itself becomes none
        // and not just what the getter reports.
        EXPECT_EQ(c.reported, static_cast<int>(parameter.native().version())) << c.given;
    }
}

// Qualities are held to 0 through 10: 12 and 11 become 10, -3 becomes 0, and 7 passes unchanged.
TEST(CompressionParameterBridge, SettersReachTheHeldValue) {
    KVCompressionParameter parameter;
    parameter.setForegroundQuality(12);
    parameter.setBackgroundQuality(-3);
    parameter.setSegmentationForegroundQuality(7);
    parameter.setSegmentationBackgroundQuality(11);
    // Each of the three flags is set to the opposite of its default, so a dropped write would
    // show.
    parameter.setLayered(true);
    parameter.setLosslessJBIG2(false);
    parameter.setExtraMaskOutput(true);
    // The two escaped bytes are one UTF-8 character and must come back unchanged. The second
    // escape ends at the s because s is not a hex digit.
    parameter.setExtraMaskPath("/tmp/m\xC3\xA4sk.png");
    CompressionParameter held = parameter.compressionParameter();
    EXPECT_EQ(10, held.foregroundQuality());
    EXPECT_EQ(0, held.backgroundQuality());
    EXPECT_EQ(7, held.segmentationForegroundQuality());
    EXPECT_EQ(10, held.segmentationBackgroundQuality());
    EXPECT_TRUE(held.layered());
    EXPECT_FALSE(held.losslessJBIG2());
    EXPECT_TRUE(held.extraMaskOutput());
    EXPECT_EQ("/tmp/m\xC3\xA4sk.png", held.extraMaskPath());

    // Null follows a real path on purpose: it has to clear the old path, not leave it in place.
    parameter.setExtraMaskPath(nullptr);
    EXPECT_EQ("", parameter.extraMaskPath());
}

TEST(CompressionParameterBridge, TheHeldValueIsReplacedAndCopiedWhole) {
    CompressionParameter core;
    core.setPdfAConformance(PDFAVersion::PDFA_1B);
    core.setForegroundQuality(2);
    core.setLayered(true);
    KVCompressionParameter parameter;
    parameter.setCompressionParameter(core);
    // PDFA_1B set on the core side reads as 2 through the integer getter.
    EXPECT_EQ(2, parameter.version());
    EXPECT_EQ(2, parameter.foregroundQuality());
    EXPECT_TRUE(parameter.layered());
    // A copy handed out does not write back.
    CompressionParameter copy = parameter.native();
    copy.setForegroundQuality(9);
    EXPECT_EQ(2, parameter.foregroundQuality());
    EXPECT_EQ(BitonalCoder::MMR, copy.bitonalCoder());
}

}  // namespace
