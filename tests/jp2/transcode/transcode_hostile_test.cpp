// Damaged inputs and the command line: mutated streams give a status or an
// output, and leave nothing allocated, never a crash or a hang (the suite runs
// under ASan and UBSan); a tile may be
// given its own progression; paperon jp2 transcode never leaves a cut file
// under OUT's name.
#include <gtest/gtest.h>

#include <random>

#include "byte_source.h"
#include "transcode/transcode_test_support.h"

namespace {

using jp2tc::Bytes;
using jp2tc::props;
using jp2tc::transcode;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

const std::string kTool = paperon::test::toolPath();

Bytes tiledStream(long progression) {
    jp2enc::Image img = jp2enc::makeImage(64, 48, 3);
    jp2enc::Settings s;
    s.colourspace = JP2_COLOURSPACE_SRGB;
    s.props = {{JP2_PROP_PROGRESSION, progression},
               {JP2_PROP_LAYERS, 2},
               {JP2_PROP_MARKERS, 3},
               {JP2_PROP_LEVELS, 3}};
    s.tileWidth = 32;
    s.tileHeight = 24;
    s.pull = true;
    return jp2enc::encode(img, s).out.bytes;
}

TEST(TranscodeHostile, MutatedStreamsGiveAStatus) {
    const Bytes x = tiledStream(2);
    std::mt19937 rng(7);
    for (unsigned round = 0; round < 300; ++round) {
        Bytes y = x;
        const unsigned flips = 1 + rng() % 4;
        for (unsigned i = 0; i < flips; ++i)
            y[rng() % y.size()] = static_cast<unsigned char>(rng());
        jp2tc::Transcoded t = transcode(y, props({{JP2_PROP_PROGRESSION, long(round % 5)},
                                                  {JP2_PROP_REDUCE, round % 3 == 0 ? 2L : 1L}}));
        EXPECT_LE(t.status, 0) << "round " << round;
        if (t.status == 0) {
            EXPECT_FALSE(t.out.bytes.empty()) << "round " << round;
        }
    }
}

TEST(TranscodeTiles, EachTileTakesItsOwnProgression) {
    const Bytes x = tiledStream(0);
    jp2tc::Transcoded t = transcode(x, [](JP2_Transcode_Handle h) {
        long s = 0;
        for (long tile = 0; tile < 4 && s == 0; ++tile)
            s = JP2_Transcode_SetProp(h, JP2_PROP_PROGRESSION, JP2_Property_Value(tile + 1), tile);
        return s;
    });
    ASSERT_EQ(0, t.status);
    EXPECT_EQ(jp2tc::decode(x).planes, jp2tc::decode(t.out.bytes).planes);
    std::vector<jp2enc::Component> before, after;
    std::string log;
    ASSERT_TRUE(jp2tc::peerPlanes(x, "j2k", 3, &before, &log)) << log;
    ASSERT_TRUE(jp2tc::peerPlanes(t.out.bytes, "j2k", 3, &after, &log)) << log;
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(before[c].samples, after[c].samples) << c;
    // Tile 0 keeps the main header's order (now RLCP); tiles 1..3 carry a COD of their own.
    JP2_Decompress_Handle d = nullptr;
    paperon::test::ByteSource outSource(t.out.bytes);
    ASSERT_EQ(0, JP2_Decompress_Start(&d, nullptr, nullptr, nullptr, nullptr,
                                      paperon::test::ByteSource::read, &outSource));
    JP2_Property_Value order = 0;
    EXPECT_EQ(0, JP2_Decompress_GetProp(d, JP2_PROP_PROGRESSION, &order, 0, 0));
    EXPECT_EQ(1u, order);
    JP2_Decompress_End(d);
}

TEST(TranscodeCli, WritesOnlyOnSuccess) {
    ScopedTempDir dir;
    const std::string in = dir.file("in.j2k"), out = dir.file("out.jpx"), cut = dir.file("cut.j2k");
    const Bytes x = tiledStream(1);
    paperon::test::writeFile(in, x);
    auto run = runCommand(kTool + " jp2 transcode " + in + " " + out +
                          " --progression CPRL --reduce 1 --format jpx");
    ASSERT_EQ(0, run.exitCode) << run.output;
    const Bytes good = paperon::test::readFile(out);
    std::vector<jp2enc::Component> expected, got;
    std::string log;
    ASSERT_TRUE(jp2tc::peerPlanes(x, "j2k", 3, &expected, &log, "-r 1")) << log;
    ASSERT_TRUE(jp2tc::peerPlanes(good, "jpx", 3, &got, &log)) << log;
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(expected[c].samples, got[c].samples) << c;
    paperon::test::writeFile(cut, Bytes(x.begin(), x.begin() + long(x.size() / 2)));
    const std::pair<std::string, std::string> failures[] = {
        {cut, ""}, {in, "--format jp2"}, {in, "--reduce 9"}, {dir.file("missing.j2k"), ""}};
    for (const auto& [input, options] : failures) {
        run = runCommand(kTool + " jp2 transcode " + input + " " + out + " " + options);
        EXPECT_NE(0, run.exitCode) << input << " " << options;
        EXPECT_NE(std::string::npos, run.output.find("paperon")) << run.output;
        EXPECT_EQ(good, paperon::test::readFile(out)) << "a failure replaced the good output";
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(3u, files) << "a temporary was left behind";
    run = runCommand(kTool + " jp2 transcode " + in + " " + out + " --progression XYZ");
    EXPECT_EQ(2, run.exitCode);
}

}  // namespace
