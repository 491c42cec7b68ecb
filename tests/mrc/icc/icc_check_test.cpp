// The header check: every refusal, the channel count of each colour space,
// and when a profile counts as restricted, also for hostile tag tables.
#include <gtest/gtest.h>

#include <functional>

#include "icc/profile_builder.h"
#include "mrc/mrc.h"
#include "test_support.h"

namespace {

using mrc_test::ExactBuffer;
using mrc_test::ProfileBuilder;

// Bundles the return code of one JPM_ICC_Check call with its two outputs, so the table-driven
// tests can compare all three with a row's expectations. The parsed header is dropped, which is
// why HeaderFields calls the function directly.
struct CheckResult {
    long status;
    int restricted;
    int channels;
};

CheckResult Check(const std::vector<unsigned char>& bytes, int display = 0) {
    ExactBuffer buffer(bytes);
    // Both outputs start at -1, a value no row expects. A call that returns without writing them
    // therefore fails the comparison instead of passing by luck.
    CheckResult result{0, -1, -1};
    JPM_ICC_Header_S header;
    result.status = JPM_ICC_Check(&header, buffer.data(), buffer.size(), display,
                                  &result.restricted, &result.channels);
    return result;
}

// Smallest grey profile in these tests that counts as restricted: GRAY over XYZ with one kTRC
// curve. Its single entry 0x0100 is a gamma in u8.8, here 1.0.
std::vector<unsigned char> Grey(const char* deviceClass = "scnr") {
    return ProfileBuilder(deviceClass, "GRAY", "XYZ ").Curve("kTRC", {0x0100}).Build();
}

std::vector<unsigned char> Matrix(const char* deviceClass = "scnr") {
    return ProfileBuilder(deviceClass, "RGB ", "XYZ ").MatrixTags().Build();
}

TEST(MrcIccCheck, RefusesMalformedHeaders) {
    struct Row {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> damage;
    };
    // Each row breaks a profile that is otherwise accepted. The header takes 128 bytes, so 127 is
    // one short. The tag count sits at offset 128 and entries take 12 bytes, so 1000 of them need
    // 12000 bytes. With 0x40000000 entries the product is 0x300000000, which is 0 in 32 bits, so a
    // check multiplying in 32 bits would let it through.
    const Row rows[] = {
        {"127 bytes", [](auto& p) { p.resize(127); }},
        {"size field beyond the length",
         [](auto& p) { ProfileBuilder::Set32(p, 0, uint32_t(p.size() + 1)); }},
        {"unknown colour space", [](auto& p) { ProfileBuilder::SetSig(p, 16, "RGBA"); }},
        {"connection space neither XYZ nor Lab",
         [](auto& p) { ProfileBuilder::SetSig(p, 20, "Luv "); }},
        {"signature not acsp", [](auto& p) { ProfileBuilder::SetSig(p, 36, "ascp"); }},
        {"tag table beyond the profile", [](auto& p) { ProfileBuilder::Set32(p, 128, 1000); }},
        {"tag count far beyond the profile",
         [](auto& p) { ProfileBuilder::Set32(p, 128, 0x40000000); }},
    };
    for (const Row& row : rows) {
        // Built anew for each row, so one row's damage can't cause the refusal expected of the
        // next.
        std::vector<unsigned char> profile = Grey();
        row.damage(profile);
        CheckResult result = Check(profile);
        EXPECT_EQ(JPM_ERROR_ICC_PROFILE, result.status) << row.what;
        // A refusal must still write this output: it has to change from the initial -1 to 0. The
        // channel count is left unchecked here.
        EXPECT_EQ(0, result.restricted) << row.what;
    }
}

TEST(MrcIccCheck, ChannelsPerColourSpace) {
    // In the nCLR signatures the first character is a hexadecimal digit giving the count, so ACLR
    // has 10 channels and FCLR 15. Shorter names are padded with spaces to four characters.
    const std::pair<const char*, int> rows[] = {
        {"GRAY", 1}, {"2CLR", 2}, {"RGB ", 3}, {"CMY ", 3}, {"HLS ", 3},  {"HSV ", 3},
        {"Lab ", 3}, {"Luv ", 3}, {"XYZ ", 3}, {"YCbr", 3}, {"Yxy ", 3},  {"3CLR", 3},
        {"CMYK", 4}, {"4CLR", 4}, {"5CLR", 5}, {"9CLR", 9}, {"ACLR", 10}, {"FCLR", 15},
    };
    for (const auto& [space, channels] : rows) {
        // No tags are added, so status 0 also shows that an empty tag table is legal, and even
        // GRAY and RGB stay unrestricted.
        CheckResult result = Check(ProfileBuilder("prtr", space, "Lab ").Build());
        EXPECT_EQ(0, result.status) << space;
        EXPECT_EQ(channels, result.channels) << space;
        EXPECT_EQ(0, result.restricted) << space;
    }
    // G follows F, the last hexadecimal digit, so this is an unknown colour space rather than 16
    // channels.
    EXPECT_EQ(JPM_ERROR_ICC_PROFILE, Check(ProfileBuilder("prtr", "GCLR", "Lab ").Build()).status);
}

TEST(MrcIccCheck, RestrictedByClassChannelsAndTags) {
    struct Row {
        const char* what;
        std::vector<unsigned char> profile;
        // Passed on to the check. At 1 it stops display-class profiles from counting as
        // restricted; the two input rows use 1 to show that their class is unaffected.
        int display;
        int restricted;
        int channels;
    };
    // The first rows vary the class and the flag; the later ones take away one condition at a
    // time. The two- and four-channel rows still carry curve or matrix tags, so the channel count
    // is what rules them out, and the last row has all three colorants but lacks one curve.
    const Row rows[] = {
        {"input grey", Grey(), 1, 1, 1},
        {"input matrix", Matrix(), 1, 1, 3},
        {"display matrix, display flag 0", Matrix("mntr"), 0, 1, 3},
        {"display matrix, display flag 1", Matrix("mntr"), 1, 0, 3},
        {"output class", Matrix("prtr"), 0, 0, 3},
        {"Lab connection space", ProfileBuilder("scnr", "RGB ", "Lab ").MatrixTags().Build(), 0, 0,
         3},
        {"two channels", ProfileBuilder("scnr", "2CLR", "XYZ ").Curve("kTRC", {256}).Build(), 0, 0,
         2},
        {"four channels", ProfileBuilder("scnr", "CMYK", "XYZ ").MatrixTags().Build(), 0, 0, 4},
        {"no tags", ProfileBuilder("scnr", "GRAY", "XYZ ").Build(), 0, 0, 1},
        {"grey without kTRC", ProfileBuilder("scnr", "GRAY", "XYZ ").MatrixTags().Build(), 0, 0, 1},
        {"matrix without bTRC",
         ProfileBuilder("scnr", "RGB ", "XYZ ")
             .Curve("rTRC", {256})
             .Curve("gTRC", {256})
             .XYZ("rXYZ", 0.4, 0.2, 0.0)
             .XYZ("gXYZ", 0.4, 0.7, 0.1)
             .XYZ("bXYZ", 0.1, 0.1, 0.7)
             .Build(),
         0, 0, 3},
    };
    for (const Row& row : rows) {
        CheckResult result = Check(row.profile, row.display);
        // Not being restricted is a normal classification, not an error, so the status is 0 for
        // all rows.
        EXPECT_EQ(0, result.status) << row.what;
        EXPECT_EQ(row.restricted, result.restricted) << row.what;
        EXPECT_EQ(row.channels, result.channels) << row.what;
    }
}

TEST(MrcIccCheck, HostileTagsAreNeverRestrictedNorReadPast) {
    // Tag data starts here: 128 header bytes, a 4-byte tag count and one 12-byte entry make 144.
    // Rows that pass this offset keep it right and falsify just the size.
    const uint32_t tagsEnd = 132 + 12;  // one tag
    struct Row {
        const char* what;
        ProfileBuilder profile;
    };
    auto grey = [] { return ProfileBuilder("scnr", "GRAY", "XYZ "); };
    // The numbers target 32-bit arithmetic and short tags. 0xFFFFFFF0 + 0x20 wraps to 0x10, and
    // 2^31 entries of 2 bytes wrap to 0. Three curve entries need 12 + 6 = 18 bytes, so a size of
    // 16 cuts off the last, while a size of 8 ends before the count. The 'para' tag would read as
    // an empty curve if its type were ignored.
    const Row rows[] = {
        {"offset beyond the profile", grey().Curve("kTRC", {256}).WithEntry(100000, 14)},
        {"size beyond the profile", grey().Curve("kTRC", {256}).WithEntry(tagsEnd, 100000)},
        {"offset plus size wraps 32 bits",
         grey().Curve("kTRC", {256}).WithEntry(0xFFFFFFF0u, 0x20)},
        {"curv count beyond its tag", grey().Curve("kTRC", {1, 2, 3}).WithEntry(tagsEnd, 16)},
        {"curv count of 2^31", grey().Tag("kTRC", {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0x80, 0, 0, 0})},
        {"curv shorter than its head", grey().Curve("kTRC", {}).WithEntry(tagsEnd, 8)},
        {"kTRC of another type",
         grey().Tag("kTRC", {'p', 'a', 'r', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0})},
        {"XYZ shorter than 20 bytes",
         ProfileBuilder("scnr", "RGB ", "XYZ ")
             .Curve("rTRC", {256})
             .Curve("gTRC", {256})
             .Curve("bTRC", {256})
             .XYZ("rXYZ", 0.4, 0.2, 0.0)
             .XYZ("gXYZ", 0.4, 0.7, 0.1)
             .Tag("bXYZ", {'X', 'Y', 'Z', ' ', 0, 0, 0, 0, 0, 1, 0, 0})},
    };
    for (const Row& row : rows) {
        std::vector<unsigned char> bytes = row.profile.Build();
        CheckResult result = Check(bytes);
        EXPECT_EQ(0, result.status) << row.what;
        EXPECT_EQ(0, result.restricted) << row.what;
        ExactBuffer buffer(bytes);
        JPM_ICC_Restricted_S state = {nullptr, 0};
        // The init calls receive a pixel count of 8 but no buffer length, so they must find the
        // bad tag from the profile's own bytes. They have to refuse by themselves, even when the
        // caller ignored the check's result, and leave no transform behind to be released.
        EXPECT_EQ(-1, JPM_ICC_Restricted_Init_Grey(&state, buffer.data(), 8)) << row.what;
        EXPECT_EQ(-1, JPM_ICC_Restricted_Init_RGB(&state, buffer.data(), 8)) << row.what;
        EXPECT_EQ(nullptr, state.transform) << row.what;
    }
}

TEST(MrcIccCheck, HeaderFields) {
    std::vector<unsigned char> profile = Matrix("mntr");
    ProfileBuilder::SetSig(profile, 4, "lcms");
    // One big-endian 32-bit write fills two neighbouring 16-bit date fields: 0x07E4 is the year
    // and 0x0003 the month.
    ProfileBuilder::Set32(profile, 24, 0x07E40003);  // 2020, March
    profile[84] = 0x5A;
    ExactBuffer buffer(profile);
    JPM_ICC_Header_S header;
    int restricted = 0, channels = 0;
    ASSERT_STATUS_OK(
        JPM_ICC_Check(&header, buffer.data(), buffer.size(), 0, &restricted, &channels));
    EXPECT_EQ(profile.size(), header.profile_size);
    // Signatures are read as big-endian numbers with the first character in the top byte: 'l' is
    // 0x6C, so "lcms" becomes 0x6C636D73.
    EXPECT_EQ(0x6C636D73u, header.preferred_cmm);
    EXPECT_EQ(0x6D6E7472u, header.device_class);
    EXPECT_EQ(0x52474220u, header.colour_space);
    EXPECT_EQ(0x58595A20u, header.connection_space);
    EXPECT_EQ(0x61637370u, header.file_signature);
    EXPECT_EQ(2020, header.creation_date[0]);
    EXPECT_EQ(3, header.creation_date[1]);
    // Fixed point with 16 fraction bits: 0xF6D6 / 65536 = 0.9642, the X of the D50 white point.
    EXPECT_EQ(0x0000F6D6, header.illuminant[0]);
    EXPECT_EQ(0x5A, header.bytes_84_to_99[0]);
    // Null outputs are skipped.
    EXPECT_STATUS_OK(JPM_ICC_Check(nullptr, buffer.data(), buffer.size(), 0, nullptr, nullptr));
}

}  // namespace
