// paperon jp2 decode on colour shapes other encoders write: ICC profiles
// given by method 3 (any ICC profile) in a JPX file, profiles that cannot be
// used or break a rule of JP2 profiles. Codestreams come from opj_compress
// of raw planes, wrapped in boxes written here; each shape decodes like
// opj_decompress (exact: every codestream is reversible) or is refused in
// one line naming the file and what is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "jp2_test_files.h"
#include "test_support.h"

namespace jp2_colour_shapes_test {
namespace {

using namespace paperon::test::jp2files;
using paperon::test::hasTool;
using paperon::test::readFile;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;
using paperon::test::writeFile;

constexpr unsigned kWidth = 64, kHeight = 32;

size_t lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// `planes` raw 8-bit planes of kWidth x kHeight through opj_compress, with
// its further `options`; `sampling` ends the raw format ("@1x1:2x2:2x2").
Bytes openJpeg(const ScopedTempDir& dir, const Bytes& planes, unsigned components,
               const std::string& options, const std::string& sampling = "") {
    writeFile(dir.file("planes.raw"), planes);
    const std::string format = std::to_string(kWidth) + "," + std::to_string(kHeight) + "," +
                               std::to_string(components) + ",8,u" + sampling;
    auto made = runCommand("opj_compress -i " + dir.file("planes.raw") + " -o " +
                           dir.file("planes.j2k") + " -F " + format + " " + options);
    EXPECT_EQ(0, made.exitCode) << made.output;
    return readFile(dir.path() / "planes.j2k");
}

// jp2File's boxes under a JPX file type, as JPX writers label files that
// use method 3.
Bytes jpxFile(unsigned components, const std::vector<Bytes>& headerBoxes, const Bytes& codestream) {
    Bytes file = jp2File(kWidth, kHeight, components, 7, headerBoxes, codestream);
    const Bytes jp2Type = box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    Bytes jpxType = box("ftyp", {'j', 'p', 'x', ' ', 0,   0,   0,   0,   'j', 'p',
                                 'x', ' ', 'j', 'p', '2', ' ', 'j', 'p', 'x', 'b'});
    auto at = std::search(file.begin(), file.end(), jp2Type.begin(), jp2Type.end());
    at = file.erase(at, at + static_cast<long>(jp2Type.size()));
    file.insert(at, jpxType.begin(), jpxType.end());
    return file;
}

Bytes colourProfile(unsigned method, unsigned precedence, unsigned approximation,
                    const Bytes& profile) {
    Bytes p{static_cast<unsigned char>(method), static_cast<unsigned char>(precedence),
            static_cast<unsigned char>(approximation)};
    p.insert(p.end(), profile.begin(), profile.end());
    return box("colr", p);
}

// ---------------------------------------------------------------------------
// ICC profiles of method 3.
//
// The profiles were made with Little CMS 2.14: rgb-red-green-swapped.icc by
// cmsCreateRGBProfile (white of 6504 K, gamma 2.2) with the sRGB primaries
// of red and green traded, so its first channel is green; grey-gamma-half.icc
// by cmsCreateGrayProfile (same white, gamma 0.5). Both are display
// profiles ('mntr'), which JP2's method 2 does not allow and method 3 does.
// OpenJPEG skips a method-3 box, so the oracle is opj_decompress on the same
// file with the box's method set to 2, which OpenJPEG converts through Little CMS.

// A white page with bars of "red text": stored as the profile's own values,
// its second channel (the red primary) full and the others empty.
Bytes redTextPlanes(unsigned components) {
    Bytes planes;
    for (unsigned c = 0; c < components; ++c)
        for (unsigned y = 0; y < kHeight; ++y)
            for (unsigned x = 0; x < kWidth; ++x) {
                const bool text = y >= 8 && y < 24 && x >= 4 && x < 60 && x % 8 < 5;
                planes.push_back(!text || c == 1 || components == 1 ? 255 : 0);
                if (components == 1 && text) planes.back() = static_cast<unsigned char>(x * 4);
            }
    return planes;
}

struct ProfileShape {
    const char* name;
    const char* profile;  // under fixtures("jp2-colour")
    unsigned components;  // 3 RGB, 1 grey
    uint32_t intent;      // written into the profile's header
    unsigned method;      // of our file; the peer's copy has method 2
    bool refused;         // else decoded exactly like the peer's copy
    const char* said;     // in our output
};

const ProfileShape kProfileShapes[] = {
    {"RGB profile, method 3, red and green primaries traded", "rgb-red-green-swapped.icc", 3, 0, 3,
     false, ""},
    {"grey profile, method 3", "grey-gamma-half.icc", 1, 0, 3, false, ""},
    {"RGB profile of method 3 whose rendering intent cannot be linked", "rgb-red-green-swapped.icc",
     3, 7, 3, true,
     "its colour is given by method 3 (any ICC profile): the ICC profile cannot be used"},
    {"RGB profile of method 2 whose rendering intent cannot be linked", "rgb-red-green-swapped.icc",
     3, 7, 2, false, "the samples are written unconverted"},
};

class Jp2ProfileShapes : public OpenJpegTable<ProfileShape> {};

TEST_P(Jp2ProfileShapes, AppliedAsOpenJpegAppliesMethodTwoOrRefused) {
    const ProfileShape& s = GetParam();
    ScopedTempDir dir;
    Bytes profile = readFile(paperon::test::fixtures("jp2-colour") / s.profile);
    ASSERT_GT(profile.size(), 128u);
    for (int i = 0; i < 4; ++i)
        profile[64 + i] = static_cast<unsigned char>(s.intent >> (24 - 8 * i));
    const Bytes codestream = openJpeg(dir, redTextPlanes(s.components), s.components, "-mct 0");
    writeFile(dir.file("in.jpx"),
              jpxFile(s.components, {colourProfile(s.method, 2, 1, profile)}, codestream));
    writeFile(dir.file("twin.jp2"), jp2File(kWidth, kHeight, s.components, 7,
                                            {colourProfile(2, 0, 0, profile)}, codestream));
    auto ours = runCommand(paperon::test::toolPath() + " jp2 decode " + dir.file("in.jpx") + " " +
                           dir.file("ours.png"));
    EXPECT_NE(std::string::npos, ours.output.find(s.said)) << ours.output;
    if (s.refused) {
        EXPECT_EQ(1, ours.exitCode) << ours.output;
        EXPECT_EQ(1u, lines(ours.output)) << ours.output;
        EXPECT_NE(std::string::npos, ours.output.find(dir.file("in.jpx"))) << ours.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("ours.png")));
        return;
    }
    ASSERT_EQ(0, ours.exitCode) << ours.output;
    auto peer =
        runCommand("opj_decompress -i " + dir.file("twin.jp2") + " -o " + dir.file("peer.png"));
    ASSERT_EQ(0, peer.exitCode) << peer.output;
    const cv::Mat mine = cv::imread(dir.file("ours.png"), cv::IMREAD_UNCHANGED);
    const cv::Mat theirs = cv::imread(dir.file("peer.png"), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(0, largestDifference(mine, theirs)) << shape(mine) << " against " << shape(theirs);
    if (s.components == 3 && s.intent == 0) {
        const cv::Vec3b text = mine.at<cv::Vec3b>(8, 4);  // OpenCV's order: blue, green, red
        EXPECT_GT(text[2], 200) << "the text is not red";
        EXPECT_LT(text[1], 60) << "the text is not red";
    }
}

std::string testName(const char* name) {
    std::string n;
    for (const char* c = name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Table, Jp2ProfileShapes, ::testing::ValuesIn(kProfileShapes),
                         [](const ::testing::TestParamInfo<ProfileShape>& info) {
                             return testName(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Profiles that break a rule of JP2 profiles, which the codec refuses. One
// of method 2 (restricted) in grey or RGB is named in a warning and the
// picture written as opj_decompress writes it: through the profile where
// the colour library still reads it, else unconverted. One of method 3, or
// whose header names another space, is refused naming the rule.

struct BrokenProfile {
    const char* name;
    // Where the RGB profile's header is overwritten, and with which four bytes.
    std::vector<std::pair<size_t, const char*>> patches;
    unsigned method;
    const char* said;  // the rule, in our output
    bool refused;
};

const BrokenProfile kBrokenProfiles[] = {
    {"signature, method 2", {{36, "acsq"}}, 2, "it lacks the profile signature 'acsp'", false},
    {"unknown space, method 2",
     {{16, "NAME"}},
     2,
     "its colour space 'NAME' is not one ICC names",
     false},
    {"size beyond the box, method 2",
     {{0, "\x01\0\0\0"}},
     2,
     "its header gives a size of 16777216",
     false},
    {"signature, method 3", {{36, "acsq"}}, 3, "it lacks the profile signature 'acsp'", true},
    {"CMYK header with a broken signature, method 2",
     {{16, "CMYK"}, {36, "acsq"}},
     2,
     "it lacks the profile signature 'acsp'",
     true},
};

class Jp2BrokenProfiles : public OpenJpegTable<BrokenProfile> {};

TEST_P(Jp2BrokenProfiles, WarnedAndWrittenAsOpenJpegWritesThemOrRefused) {
    const BrokenProfile& s = GetParam();
    ScopedTempDir dir;
    Bytes profile = readFile(paperon::test::fixtures("jp2-colour/rgb-red-green-swapped.icc"));
    ASSERT_GT(profile.size(), 128u);
    for (const auto& [at, bytes] : s.patches)
        std::copy_n(bytes, 4, profile.begin() + static_cast<long>(at));
    const Bytes codestream = openJpeg(dir, redTextPlanes(3), 3, "-mct 0");
    const Outcome o = decodeBoth(
        dir, jp2File(kWidth, kHeight, 3, 7, {colourProfile(s.method, 0, 0, profile)}, codestream));
    EXPECT_NE(std::string::npos, o.output.find("its ICC profile is not valid")) << o.output;
    EXPECT_NE(std::string::npos, o.output.find(s.said)) << o.output;
    EXPECT_NE(std::string::npos, o.output.find(dir.file("in.jp2"))) << o.output;
    if (s.refused) {
        EXPECT_EQ(1, o.exitCode) << o.output;
        EXPECT_EQ(1u, lines(o.output)) << o.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("ours.png")));
        return;
    }
    ASSERT_EQ(0, o.exitCode) << o.output;
    EXPECT_EQ(0, largestDifference(o.ours, o.peer))
        << "ours " << shape(o.ours) << ", OpenJPEG's " << shape(o.peer);
}

INSTANTIATE_TEST_SUITE_P(Table, Jp2BrokenProfiles, ::testing::ValuesIn(kBrokenProfiles),
                         [](const ::testing::TestParamInfo<BrokenProfile>& info) {
                             return testName(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Chroma at an odd image origin. Chroma sample k of a component of step
// XRsiz covers the reference grid from k * XRsiz on, so at XOsiz 23 the
// first luma column (x 23) has no chroma of its own: the peers convert it
// with chroma 0, and a nearest neighbour's chroma gives another colour.

// Planes of noise at the components' sampling, so that every chroma sample
// differs from its neighbours.
Bytes noisePlanes(const std::vector<std::array<unsigned, 2>>& sampling) {
    Bytes planes;
    uint32_t noise = 2024;
    for (const auto& [dx, dy] : sampling)
        for (unsigned i = 0; i < (kWidth + dx - 1) / dx * ((kHeight + dy - 1) / dy); ++i) {
            noise = noise * 1103515245u + 12345u;
            planes.push_back(static_cast<unsigned char>(noise >> 16));
        }
    return planes;
}

struct ChromaShape {
    const char* name;
    std::vector<std::array<unsigned, 2>> sampling;
    const char* options;  // opj_compress's, after the raw format
    bool sycc;            // wrapped in a JP2 file labelled sYCC, else bare
    double tolerance;     // against opj_decompress
    bool grokAgrees;      // grk_decompress writes what opj_decompress does
};

const ChromaShape kChromaShapes[] = {
    {"4:2:2 at x 23", {{1, 1}, {2, 1}, {2, 1}}, "-d 23,0", false, 0, true},
    {"4:2:0 at x 23", {{1, 1}, {2, 2}, {2, 2}}, "-d 23,0", false, 0, true},
    // Grok pairs the luma rows from the first one, off the reference grid.
    {"4:2:0 at x 23, y 7", {{1, 1}, {2, 2}, {2, 2}}, "-d 23,7", false, 0, false},
    {"4:2:0 at x 23, 9/7", {{1, 1}, {2, 2}, {2, 2}}, "-d 23,0 -I", false, 4, true},
    {"4:2:0 sYCC JP2 at x 23", {{1, 1}, {2, 2}, {2, 2}}, "-d 23,0", true, 0, true},
};

class Jp2ChromaShapes : public OpenJpegTable<ChromaShape> {};

TEST_P(Jp2ChromaShapes, FirstColumnAsOpenJpegPlacesItsChroma) {
    const ChromaShape& s = GetParam();
    ScopedTempDir dir;
    std::string format = "@";
    for (size_t c = 0; c < s.sampling.size(); ++c)
        format += (c ? ":" : "") + std::to_string(s.sampling[c][0]) + "x" +
                  std::to_string(s.sampling[c][1]);
    const Bytes codestream = openJpeg(dir, noisePlanes(s.sampling), 3, s.options, format);
    const Bytes file =
        s.sycc ? jp2File(kWidth, kHeight, 3, 7, {colourEnumerated(18)}, codestream) : codestream;
    const std::string name = s.sycc ? "in.jp2" : "in.j2k";
    const Outcome o = decodeBoth(dir, file, name);
    ASSERT_EQ(0, o.exitCode) << o.output;
    EXPECT_LE(largestDifference(o.ours, o.peer), s.tolerance)
        << "ours " << shape(o.ours) << ", OpenJPEG's " << shape(o.peer);
    EXPECT_GE(largestDifference(o.ours, o.peer), 0);
    if (!s.grokAgrees || !hasTool("grk_decompress")) return;
    auto grok = runCommand("grk_decompress -i " + dir.file(name) + " -o " + dir.file("grok.png"));
    ASSERT_EQ(0, grok.exitCode) << grok.output;
    EXPECT_LE(largestDifference(o.ours, cv::imread(dir.file("grok.png"), cv::IMREAD_UNCHANGED)),
              s.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Table, Jp2ChromaShapes, ::testing::ValuesIn(kChromaShapes),
                         [](const ::testing::TestParamInfo<ChromaShape>& info) {
                             return testName(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Channel definitions as PNG converters write grey with opacity: the grey
// channel's association is 0 (the whole image) where the standard writes 1.
// With one colour in a grey space it can only name that colour: grey and
// opacity, as both peers write them.

struct ChannelShape {
    const char* name;
    std::vector<std::array<unsigned, 3>> definitions;
};

const ChannelShape kChannelShapes[] = {
    {"grey of association 0, then opacity", {{0, 0, 0}, {1, 1, 0}}},
    {"opacity, then grey of association 0", {{1, 1, 0}, {0, 0, 0}}},
    {"grey of association 0, premultiplied opacity", {{0, 0, 0}, {1, 2, 0}}},
};

class Jp2ChannelShapes : public OpenJpegTable<ChannelShape> {};

TEST_P(Jp2ChannelShapes, GreyWithOpacityAsThePeersWriteIt) {
    const ChannelShape& s = GetParam();
    ScopedTempDir dir;
    const Bytes codestream = openJpeg(dir, noisePlanes({{1, 1}, {1, 1}}), 2, "");
    const Bytes file =
        jp2File(kWidth, kHeight, 2, 7, {colourEnumerated(17), channelDefinitions(s.definitions)},
                codestream);
    const Outcome o = decodeBoth(dir, file);
    ASSERT_EQ(0, o.exitCode) << o.output;
    EXPECT_EQ(std::string::npos, o.output.find("warning")) << o.output;
    EXPECT_EQ(4, o.ours.channels()) << "OpenCV reads grey with opacity as BGRA";
    EXPECT_EQ(0, largestDifference(o.ours, o.peer))
        << "ours " << shape(o.ours) << ", OpenJPEG's " << shape(o.peer);
    if (!hasTool("grk_decompress")) return;
    auto grok =
        runCommand("grk_decompress -i " + dir.file("in.jp2") + " -o " + dir.file("grok.png"));
    ASSERT_EQ(0, grok.exitCode) << grok.output;
    EXPECT_EQ(0, largestDifference(o.ours, cv::imread(dir.file("grok.png"), cv::IMREAD_UNCHANGED)));
}

INSTANTIATE_TEST_SUITE_P(Table, Jp2ChannelShapes, ::testing::ValuesIn(kChannelShapes),
                         [](const ::testing::TestParamInfo<ChannelShape>& info) {
                             return testName(info.param.name);
                         });

// Channel definitions that put the colour transform's components 0 to 2
// anywhere among the channels: the transform joins the three components,
// then each goes to its channel, as both peers decode it.
const ChannelShape kTransformChannelShapes[] = {
    {"opacity first, colours in components 1 to 3", {{0, 1, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}}},
    {"opacity in component 2", {{0, 0, 1}, {1, 0, 2}, {2, 1, 0}, {3, 0, 3}}},
};

class Jp2TransformChannelShapes : public OpenJpegTable<ChannelShape> {};

TEST_P(Jp2TransformChannelShapes, ColoursAndOpacityAsThePeersWriteThem) {
    const ChannelShape& s = GetParam();
    ScopedTempDir dir;
    const Bytes codestream = openJpeg(dir, noisePlanes({4, {1, 1}}), 4, "-mct 1");
    const Bytes file =
        jp2File(kWidth, kHeight, 4, 7, {colourEnumerated(16), channelDefinitions(s.definitions)},
                codestream);
    const Outcome o = decodeBoth(dir, file);
    ASSERT_EQ(0, o.exitCode) << o.output;
    EXPECT_EQ(4, o.ours.channels());
    EXPECT_EQ(0, largestDifference(o.ours, o.peer))
        << "ours " << shape(o.ours) << ", OpenJPEG's " << shape(o.peer);
    if (!hasTool("grk_decompress")) return;
    auto grok =
        runCommand("grk_decompress -i " + dir.file("in.jp2") + " -o " + dir.file("grok.png"));
    ASSERT_EQ(0, grok.exitCode) << grok.output;
    EXPECT_EQ(0, largestDifference(o.ours, cv::imread(dir.file("grok.png"), cv::IMREAD_UNCHANGED)));
}

INSTANTIATE_TEST_SUITE_P(Table, Jp2TransformChannelShapes,
                         ::testing::ValuesIn(kTransformChannelShapes),
                         [](const ::testing::TestParamInfo<ChannelShape>& info) {
                             return testName(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Refusals that once said only "the codec refused it (status N)": each now
// says what in the file is wrong, in one line naming the file.

// opj_compress's RGB codestream under the reversible colour transform with a
// COC segment that codes component 1 with the 9/7 wavelet, which the
// transform cannot join to the 5/3 components beside it.
Bytes mixedWavelets(const ScopedTempDir& dir) {
    Bytes cs = openJpeg(dir, noisePlanes({3, {1, 1}}), 3, "-mct 1");
    const unsigned char codMarker[] = {0xFF, 0x52};
    auto cod = std::search(cs.begin(), cs.end(), std::begin(codMarker), std::end(codMarker));
    EXPECT_NE(cs.end(), cod);
    const size_t length = size_t{cod[2]} << 8 | cod[3];
    Bytes styles(cod + 9, cod + 2 + static_cast<long>(length));  // SPcod
    styles[4] = 0;                                               // 9/7
    Bytes coc{0xFF, 0x53,
              0,    static_cast<unsigned char>(4 + styles.size()),
              1,    static_cast<unsigned char>(cod[4] & 1)};
    coc.insert(coc.end(), styles.begin(), styles.end());
    cs.insert(cod + 2 + static_cast<long>(length), coc.begin(), coc.end());
    return cs;
}

Bytes greyJp2(const ScopedTempDir& dir, const std::vector<Bytes>& boxes) {
    return jp2File(kWidth, kHeight, 1, 7, boxes, openJpeg(dir, noisePlanes({{1, 1}}), 1, ""));
}

struct Refusal {
    const char* name;
    Bytes (*make)(const ScopedTempDir&);
    const char* said;
};

const Refusal kRefusals[] = {
    {"colour transform over mixed wavelets", mixedWavelets,
     "its components do not fit together: tile 0: the colour transform joins component 0, coded "
     "with the 5/3 (reversible) wavelet, and component 1, coded with the 9/7 (irreversible) one"},
    {"component mapping without a palette",
     [](const ScopedTempDir& d) {
         return greyJp2(d, {colourEnumerated(17), box("cmap", {0, 0, 0, 0})});
     },
     "its component mapping is not valid: a component mapping box ('cmap') stands without a "
     "palette box"},
    {"colour box too short for its profile",
     [](const ScopedTempDir& d) {
         return greyJp2(d, {box("colr", {2, 0})});
     },
     "its colour specification is not valid"},
};

class Jp2RefusalsInWords : public ::testing::TestWithParam<Refusal> {
  protected:
    void SetUp() override {
        if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    }
};

TEST_P(Jp2RefusalsInWords, SayWhatInTheFileIsWrong) {
    const Refusal& s = GetParam();
    ScopedTempDir dir;
    const Bytes file = s.make(dir);
    const std::string name = file[0] == 0xFF ? "in.j2k" : "in.jp2";
    writeFile(dir.file(name), file);
    auto run = runCommand(paperon::test::toolPath() + " jp2 decode " + dir.file(name) + " " +
                          dir.file("out.png"));
    EXPECT_EQ(1, run.exitCode) << run.output;
    EXPECT_EQ(1u, lines(run.output)) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(dir.file(name))) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(s.said)) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("the codec refused it")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("it is refused")) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
}

INSTANTIATE_TEST_SUITE_P(Table, Jp2RefusalsInWords, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return testName(info.param.name);
                         });

}  // namespace
}  // namespace jp2_colour_shapes_test
