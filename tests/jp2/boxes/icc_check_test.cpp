// The ICC profile check: header validation, channel counts, restricted
// profiles, and the compressor's colour setters that rely on it.
#include "boxes/icc_check.h"

#include <cstring>
#include <string>
#include <vector>

#include "compress/compress_handle.h"
#include "jp2/jp2.h"
#include "test_support.h"

namespace {

// Stores v with the most significant byte first, the order ICC fields use: 0x01020304 at offset 56
// becomes 01 02 03 04 in bytes 56 to 59. The vector isn't grown, so at + 4 must not exceed its
// size.
void put32(std::vector<unsigned char>& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
// Copies exactly four characters, so shorter names must come padded with spaces, as in "RGB " or
// "Lab ".
void putSig(std::vector<unsigned char>& p, size_t at, const std::string& s) {
    for (size_t i = 0; i < 4; ++i) p[at + i] = static_cast<unsigned char>(s[i]);
}

// A profile made by hand: 128-byte header, optional tag table of signatures.
std::vector<unsigned char> makeProfile(const std::string& cls, const std::string& space,
                                       const std::string& pcs, const std::vector<std::string>& tags,
                                       bool withTagCount = true) {
    // With a tag count the size is 128 + 4 + 12 per tag, so the six matrix tags give 204 bytes.
    // Without one the profile stops at byte 128, and nothing may be written at offset 128.
    std::vector<unsigned char> p(128 + (withTagCount ? 4 + 12 * tags.size() : 0), 0);
    // The size field is set to the true length, so a row fails on it only where a test changes it
    // or cuts the bytes.
    put32(p, 0, static_cast<uint32_t>(p.size()));
    putSig(p, 12, cls);
    putSig(p, 16, space);
    putSig(p, 20, pcs);
    putSig(p, 36, "acsp");
    if (withTagCount) {
        put32(p, 128, static_cast<uint32_t>(tags.size()));
        // Entries are 12 bytes apart from offset 132, so the second signature is at 144 and the
        // sixth at 192. The other eight bytes of each entry stay zero, so rows expected to be
        // restricted are judged without usable tag offsets or sizes.
        for (size_t i = 0; i < tags.size(); ++i) putSig(p, 132 + 12 * i, tags[i]);
    }
    return p;
}

// bTRC must stay last: the table test drops the final element to get a profile that lacks just the
// blue curve.
const std::vector<std::string> kMatrixTags = {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};

// One input with the results expected for it. A refused profile is expected to give 0 for both
// restricted and channels, not to leave them as they were.
struct IccRow {
    std::string name;
    std::vector<unsigned char> profile;
    long status, restricted, channels;
};

// Profiles damaged in one field each.
struct Damaged {
    // The three members are unpacked by structured bindings in declaration order, so a reordering
    // here would silently swap the profiles in the tests, and an added member would stop them
    // compiling. The initialisers build valid profiles before the constructor body damages them.
    std::vector<unsigned char> sizeTooBig = makeProfile("mntr", "RGB ", "XYZ ", {});
    std::vector<unsigned char> badSignature = makeProfile("mntr", "RGB ", "XYZ ", {});
    std::vector<unsigned char> countTooBig = makeProfile("scnr", "RGB ", "XYZ ", kMatrixTags);
    Damaged() {
        // The profile is 132 bytes long and now claims 133, the smallest excess that must be
        // refused.
        put32(sizeTooBig, 0, static_cast<uint32_t>(sizeTooBig.size() + 1));
        putSig(badSignature, 36, "acsq");
        // Seven entries would need 132 + 84 = 216 bytes, but the profile holds six entries in 204.
        put32(countTooBig, 128, 7);
    }
};

TEST(JP2IccCheck, HeaderAndRestrictedFormTable) {
    auto headerOnlyRgb = makeProfile("mntr", "RGB ", "XYZ ", {}, false);
    const Damaged damaged;
    const auto& [sizeTooBig, badSignature, countTooBig] = damaged;
    std::vector<std::string> noBlueCurve(kMatrixTags.begin(), kMatrixTags.end() - 1);
    // Most rows differ from an accepted neighbour in one respect, such as class, connection space,
    // one missing tag or one byte of length, so a failure points to the rule that broke. The CLR
    // rows take the channel count from the first character as a hexadecimal digit: F gives 15, and
    // G is refused.
    const IccRow rows[] = {
        {"header-only mntr RGB", headerOnlyRgb, 0, 0, 3},
        {"header-only scnr RGB needs a tag count", makeProfile("scnr", "RGB ", "XYZ ", {}, false),
         -56, 0, 0},
        {"127 bytes", std::vector<unsigned char>(headerOnlyRgb.begin(), headerOnlyRgb.end() - 1),
         -56, 0, 0},
        {"scnr GRAY with kTRC", makeProfile("scnr", "GRAY", "XYZ ", {"desc", "kTRC"}), 0, 1, 1},
        {"scnr GRAY with kTRC over Lab", makeProfile("scnr", "GRAY", "Lab ", {"kTRC"}), 0, 0, 1},
        {"scnr RGB matrix", makeProfile("scnr", "RGB ", "XYZ ", kMatrixTags), 0, 1, 3},
        {"scnr RGB lacking bTRC", makeProfile("scnr", "RGB ", "XYZ ", noBlueCurve), 0, 0, 3},
        {"scnr RGB no tags", makeProfile("scnr", "RGB ", "XYZ ", {}), 0, 0, 3},
        {"mntr RGB matrix is not an input profile",
         makeProfile("mntr", "RGB ", "XYZ ", kMatrixTags), 0, 0, 3},
        {"scnr CMYK is never restricted", makeProfile("scnr", "CMYK", "XYZ ", kMatrixTags), 0, 0,
         4},
        {"size field beyond length", sizeTooBig, -56, 0, 0},
        {"NAME colour space", makeProfile("nmcl", "NAME", "XYZ ", {}), -56, 0, 0},
        {"connection space RGB", makeProfile("mntr", "RGB ", "RGB ", {}), -56, 0, 0},
        {"bad file signature", badSignature, -56, 0, 0},
        {"tag count beyond the data", countTooBig, -56, 0, 0},
        {"2CLR", makeProfile("prtr", "2CLR", "Lab ", {}), 0, 0, 2},
        {"4CLR", makeProfile("prtr", "4CLR", "Lab ", {}), 0, 0, 4},
        {"7CLR", makeProfile("prtr", "7CLR", "Lab ", {}), 0, 0, 7},
        {"FCLR", makeProfile("prtr", "FCLR", "Lab ", {}), 0, 0, 15},
        {"GCLR", makeProfile("prtr", "GCLR", "Lab ", {}), -56, 0, 0},
        {"YCbr", makeProfile("mntr", "YCbr", "XYZ ", {}), 0, 0, 3},
    };
    for (const IccRow& row : rows) {
        JP2_ICC_Header_S header{};
        // Both start at 9, which no row expects, so an output that the check fails to write shows
        // up, also on refusal.
        long restricted = 9, channels = 9;
        EXPECT_STATUS(row.status, JP2_ICC_Check(&header, row.profile.data(), row.profile.size(),
                                                &restricted, &channels))
            << row.name;
        EXPECT_EQ(row.restricted, restricted) << row.name;
        EXPECT_EQ(row.channels, channels) << row.name;
    }
}

// The public header check, on which the engine's ICC check stands too:
// the header refusals of the check above, and nothing of the tag table.
TEST(JP2IccCheck, PublicHeaderReadChecksTheHeaderAlone) {
    // Not const here, unlike in the table test, because badSignature is edited again after the
    // rows have run.
    Damaged damaged;
    auto& [sizeTooBig, badSignature, countTooBig] = damaged;
    auto headerOnly = makeProfile("scnr", "GRAY", "XYZ ", {}, false);
    // The rows hold copies of the profiles, so the later edits don't reach them. The restricted
    // column is unused, as this function reports no such value. The profile with seven claimed
    // tags passes with 3 channels, which shows that the tag table isn't looked at.
    const IccRow rows[] = {
        {"header-only scnr GRAY", headerOnly, 0, 0, 1},
        {"tag count beyond the data", countTooBig, 0, 0, 3},
        {"127 bytes", std::vector<unsigned char>(headerOnly.begin(), headerOnly.end() - 1), -56, 0,
         0},
        {"size field beyond length", sizeTooBig, -56, 0, 0},
        {"connection space RGB", makeProfile("mntr", "RGB ", "RGB ", {}), -56, 0, 0},
        {"bad file signature", badSignature, -56, 0, 0},
        {"GCLR", makeProfile("prtr", "GCLR", "Lab ", {}), -56, 0, 0},
    };
    for (const IccRow& row : rows) {
        // A fresh zeroed header for each row keeps the class read from one profile from passing
        // for that of the next.
        JP2_ICC_Header_S header{};
        long channels = 9;
        EXPECT_STATUS(row.status, JP2_General_ReadICCHeader(row.profile.data(), row.profile.size(),
                                                            &header, &channels))
            << row.name;
        EXPECT_EQ(row.channels, channels) << row.name;
        // Read as far as the profile goes, also when it is then refused.
        const uint64_t deviceClass = row.profile.size() < 128
                                         ? 0
                                         : uint64_t{row.profile[12]} << 24 | row.profile[13] << 16 |
                                               row.profile[14] << 8 | row.profile[15];
        // The class is compared for refused rows too: "scnr" must arrive as 0x73636E72. Only the
        // 127-byte profile, too short for a header, is expected to leave 0.
        EXPECT_EQ(deviceClass, header.device_class) << row.name;
    }
    // Fills the two halves of the eight-byte attributes field with different values, so that
    // swapped words would be noticed. The word at offset 60 is expected in attributes[0] and the
    // one at 56 in attributes[1].
    put32(badSignature, 56, 0x01020304);
    put32(badSignature, 60, 0x05060708);
    JP2_ICC_Header_S header{};
    long channels = 0;
    // The profile still has the wrong file signature, so the call is refused, yet the header must
    // hold what was read, including the wrong signature itself.
    EXPECT_STATUS(JP2_ERR_ICC, JP2_General_ReadICCHeader(badSignature.data(), badSignature.size(),
                                                         &header, &channels));
    EXPECT_EQ(JP2_ICC_Signature("acsq"), header.signature);
    EXPECT_EQ(0x05060708u, header.attributes[0]);
    EXPECT_EQ(0x01020304u, header.attributes[1]);
    EXPECT_STATUS(
        JP2_ERR_NULL_ARGUMENT,
        JP2_General_ReadICCHeader(headerOnly.data(), headerOnly.size(), nullptr, &channels));
    EXPECT_STATUS(
        JP2_ERR_NULL_ARGUMENT,
        JP2_General_ReadICCHeader(headerOnly.data(), headerOnly.size(), &header, nullptr));
}

// The values expected from JP2_General_CheckICC, which reports usable separately from its status.
struct DebianProfile {
    std::string file;
    long usable, restricted, channels;
};

// Profiles shipped by Debian's icc-profiles-free: all display or abstract
// profiles, so none is restricted; GRAY and RGB ones are usable.
TEST(JP2IccCheck, DebianProfiles) {
    const DebianProfile rows[] = {
        {"sRGB.icc", 1, 0, 3},      {"Gray.icc", 1, 0, 1},
        {"LStar-RGB.icc", 1, 0, 3}, {"compatibleWithAdobeRGB1998.icc", 1, 0, 3},
        {"ITULab.icc", 0, 0, 3},    {"CineLogCurve.icc", 0, 0, 3},
    };
    for (const DebianProfile& row : rows) {
        const std::string path = "/usr/share/color/icc/" + row.file;
        // A missing package fails the test instead of skipping it, and the message names what to
        // install.
        ASSERT_TRUE(std::filesystem::exists(path)) << path << " (package icc-profiles-free)";
        auto bytes = paperon::test::readFile(path);
        long usable = 9, restricted = 9, channels = 9;
        // The status is OK even for the two profiles that aren't usable. They are told apart by
        // usable being 0, and their channel count is still filled in.
        EXPECT_STATUS_OK(
            JP2_General_CheckICC(bytes.data(), bytes.size(), &usable, &restricted, &channels))
            << row.file;
        EXPECT_EQ(row.usable, usable) << row.file;
        EXPECT_EQ(row.restricted, restricted) << row.file;
        EXPECT_EQ(row.channels, channels) << row.file;
    }
}

// sRGB.icc carries the matrix and curve tags; declared an input profile it
// becomes restricted.
TEST(JP2IccCheck, DebianSrgbAsInputProfileIsRestricted) {
    auto bytes = paperon::test::readFile("/usr/share/color/icc/sRGB.icc");
    // Overwriting the four class bytes leaves the length as it was, so the size field still
    // matches and only the class decides the outcome.
    putSig(bytes, 12, "scnr");
    long usable = 0, restricted = 0, channels = 0;
    ASSERT_STATUS_OK(
        JP2_General_CheckICC(bytes.data(), bytes.size(), &usable, &restricted, &channels));
    EXPECT_EQ(1, restricted);
    EXPECT_EQ(1, usable);
    EXPECT_EQ(3, channels);
}

// Cuts a valid 204-byte restricted profile at every length from 0 to 204. Each cut is a vector of
// its own with exactly n bytes, so that a memory checker can notice a read past the end.
TEST(JP2IccCheck, TruncationSweepNeverReadsBeyondTheData) {
    auto full = makeProfile("scnr", "RGB ", "XYZ ", kMatrixTags);
    for (size_t n = 0; n <= full.size(); ++n) {
        std::vector<unsigned char> cut(full.begin(), full.begin() + static_cast<long>(n));
        put32(full, 0, static_cast<uint32_t>(n));  // keep the size field honest
        // The cut was copied before full got its new size field, so the field is copied over
        // again. Otherwise each cut would carry the size of the previous round. Below four bytes
        // there is no room for it.
        if (n >= 4) std::copy(full.begin(), full.begin() + 4, cut.begin());
        long usable = 0, restricted = 0, channels = 0;
        long status =
            JP2_General_CheckICC(n ? cut.data() : nullptr, n, &usable, &restricted, &channels);
        // 132 + 72 = 204, so only the uncut profile passes. Lengths 128 to 131 lack the complete
        // tag count that a scnr profile needs, and from 132 on the count of six asks for more
        // bytes than are there.
        EXPECT_EQ(n < 132 + 12 * 6 ? JP2_ERR_ICC : 0, status) << n;
    }
}

// Gives each test its own compressor handle and ends it afterwards, so settings can't leak from
// one test to the next. The handle starts as null because TearDown runs even when SetUp has
// failed.
class ColourSetters : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_STATUS_OK(JP2_Compress_Start(&handle, nullptr, nullptr, nullptr, nullptr, 3));
    }
    void TearDown() override { EXPECT_STATUS_OK(JP2_Compress_End(handle)); }
    // The tests rely on three values: 0 refuses every profile, 1 takes restricted ones only, and 2
    // also takes the others. An ASSERT in a helper leaves just the helper, so the calling test
    // goes on after a failure here.
    void wrapper(uint64_t w) {
        ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_WRAPPER, w, -1, -1));
    }
    JP2_Compress_Handle handle = nullptr;
};

TEST_F(ColourSetters, IccProfilesNeedTheRightWrapper) {
    auto restricted = makeProfile("scnr", "RGB ", "XYZ ", kMatrixTags);
    auto display = makeProfile("mntr", "RGB ", "XYZ ", {});
    auto lab = makeProfile("spac", "Lab ", "Lab ", {});
    wrapper(0);
    EXPECT_STATUS(JP2_ERR_NEEDS_WRAPPER,
                  JP2_Compress_SetICC(handle, restricted.data(), restricted.size()));
    wrapper(1);
    ASSERT_STATUS_OK(JP2_Compress_SetICC(handle, restricted.data(), restricted.size()));
    // This refusal comes after a successful call on purpose: the three checks below must still
    // find the settings of the restricted profile.
    EXPECT_STATUS(JP2_ERR_NEEDS_JPX, JP2_Compress_SetICC(handle, display.data(), display.size()));
    const JP2_Handle_Compress_S* core = handle;
    EXPECT_EQ(40u, core->params.colourspace);
    EXPECT_EQ(1, core->params.icc_restricted);
    EXPECT_EQ(0, core->params.approx_present);
    wrapper(2);
    ASSERT_STATUS_OK(JP2_Compress_SetICC(handle, display.data(), display.size()));
    // An RGB profile that isn't restricted also gets an approximate colour space recorded. The Lab
    // profile set later must clear it again, so the order of the two calls matters.
    EXPECT_EQ(1, core->params.approx_present);
    EXPECT_EQ(20u, core->params.approx_colourspace);
    EXPECT_EQ(0, core->params.icc_restricted);
    // An ASSERT, because the memcmp below reads that many bytes from the stored profile.
    ASSERT_EQ(display.size(), core->params.icc_length);
    EXPECT_EQ(0, std::memcmp(display.data(), core->params.icc_profile, display.size()));
    ASSERT_STATUS_OK(JP2_Compress_SetICC(handle, lab.data(), lab.size()));
    EXPECT_EQ(0, core->params.approx_present);
    // 100 bytes can't hold the 128-byte header, so the refusal doesn't depend on any field value.
    std::vector<unsigned char> junk(100, 0);
    EXPECT_STATUS(JP2_ERR_ICC, JP2_Compress_SetICC(handle, junk.data(), junk.size()));
    EXPECT_EQ(lab.size(), core->params.icc_length);  // a refused profile changes nothing
}

TEST_F(ColourSetters, LabNeedsJpxAndKeepsItsParameters) {
    // The null argument isn't the reason for this refusal: the same call succeeds below once the
    // wrapper is 2, where null selects the default parameters.
    EXPECT_STATUS(JP2_ERR_NEEDS_JPX, JP2_Compress_SetLAB(handle, nullptr));
    wrapper(2);
    JP2_Lab_Params_S lab{100, 0, 170, 128, 200, 96, 0x00443530};
    ASSERT_STATUS_OK(JP2_Compress_SetLAB(handle, &lab));
    const JP2_Handle_Compress_S* core = handle;
    EXPECT_EQ(60u, core->params.colourspace);
    EXPECT_EQ(0, core->params.lab_default);
    // The sixth value of the structure is checked, so a copy that stopped early or shifted the
    // fields would be found.
    EXPECT_EQ(96u, core->params.lab[5]);
    ASSERT_STATUS_OK(JP2_Compress_SetLAB(handle, nullptr));
    EXPECT_EQ(1, core->params.lab_default);
}

TEST_F(ColourSetters, PaletteAndChannelDefinitionsAreCopied) {
    const uint8_t depth[2] = {8, 8}, sign[2] = {0, 1};
    // One array per column with three entries each. The second column is marked signed and holds a
    // negative value, so a lost sign would show.
    const int64_t red[3] = {0, 128, 255}, green[3] = {-5, 0, 5};
    const int64_t* values[2] = {red, green};
    JP2_Palette_S palette{3, 2, depth, sign, values};
    ASSERT_STATUS_OK(JP2_Compress_SetPalette(handle, &palette));
    const JP2_Handle_Compress_S* core = handle;
    ASSERT_NE(nullptr, core->palette);
    // The stored values run column by column: column 1, entry 0 is at 1 * 3 + 0 = 3.
    EXPECT_EQ(-5, core->palette->values[3]);
    EXPECT_STATUS(JP2_ERR_PALETTE, JP2_Compress_SetPalette(handle, nullptr));
    // One entry more than the 1024 a palette box may hold. The arrays have only three values, so
    // the count has to be refused before they are read.
    JP2_Palette_S tooLong{1025, 2, depth, sign, values};
    EXPECT_STATUS(JP2_ERR_PALETTE, JP2_Compress_SetPalette(handle, &tooLong));
    EXPECT_EQ(3, core->palette->entries);
    JP2_Channel_Def_S defs[2] = {{0, 1}, {1, 0}};
    ASSERT_STATUS_OK(JP2_Compress_SetChannelDefs(handle, defs, 2));
    // Changing the caller's array after the call shows that the handle keeps its own copy.
    defs[0].association = 9;
    EXPECT_EQ(1, core->channel_defs[0].association);
    // A second call replaces the list: the count is 1 afterwards, not 3.
    ASSERT_STATUS_OK(JP2_Compress_SetChannelDefs(handle, defs, 1));
    EXPECT_EQ(1u, core->channel_def_count);
    EXPECT_STATUS(JP2_ERR_NULL_ARGUMENT, JP2_Compress_SetChannelDefs(handle, nullptr, 2));
}

}  // namespace
