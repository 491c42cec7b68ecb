// Damaged inputs and the command line: mutated streams give a status or an
// output, and leave nothing allocated, never a crash or a hang (the suite runs
// under ASan and UBSan); a tile may be
// given its own progression; paperon jp2 transcode never leaves a cut file
// under OUT's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "byte_source.h"
#include "transcode/transcode_test_support.h"

namespace {

using jp2tc::Bytes;
using jp2tc::props;
using jp2tc::transcode;
using paperon::test::runCommand;
using paperon::test::ScopedTempDir;

// Streams cut into four tiles, or one built by hand byte by byte, are transcoded in three ways: in
// process through the transcode helper, by the command-line tool at kTool, and through the plain
// API with an allocator that counts. Where a result is expected, decoded samples are compared with
// those of the input; where a refusal is expected, the status or exit code is checked and then
// what was left behind: the old output, stray files or live memory.
const std::string kTool = paperon::test::toolPath();

// 64 x 48 in tiles of 32 x 24 gives four tiles, a number the per-tile test counts on; three levels
// leave room for a reduction.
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
        // Five orders against a reduction every third round go through all 15 pairings, 20 times
        // each in 300 rounds. REDUCE is a factor: 1 keeps the size, 2 halves it.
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
        // Tiles 0 to 3 get orders 1 to 4, all different from the input's 0; the first refusal ends
        // the loop and becomes the status.
        for (long tile = 0; tile < 4 && s == 0; ++tile)
            s = JP2_Transcode_SetProp(h, JP2_PROP_PROGRESSION, JP2_Property_Value(tile + 1), tile);
        return s;
    });
    ASSERT_EQ(0, t.status);
    // Another order moves packets about but leaves the coded data alone, so samples must be equal,
    // not just close.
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
    // The tool's --reduce counts levels, so the peer drops one level of the input to match.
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
    // These are in.j2k, out.jpx and cut.j2k; missing.j2k was never made.
    EXPECT_EQ(3u, files) << "a temporary was left behind";
    run = runCommand(kTool + " jp2 transcode " + in + " " + out + " --progression XYZ");
    EXPECT_EQ(2, run.exitCode);
}

}  // namespace

namespace {

// The most bytes held at once through the handle's callbacks.
struct PeakAllocator {
    // The free callback is given no size, so the size of each block is kept here.
    std::map<void*, size_t> live;
    size_t held = 0, peak = 0;
    static void* alloc(size_t size, void* param) {
        auto* self = static_cast<PeakAllocator*>(param);
        // malloc(0) may return null, which would read as out of memory, so one byte is asked for.
        void* block = std::malloc(size == 0 ? 1 : size);
        if (!block) return nullptr;
        self->live[block] = size;
        // held grows before the comparison: with 100 held, a peak of 120 and 50 more asked for,
        // both become 150.
        self->peak = std::max(self->peak, self->held += size);
        return block;
    }
    static long free(void* block, void* param) {
        auto* self = static_cast<PeakAllocator*>(param);
        self->held -= self->live[block];
        self->live.erase(block);
        std::free(block);
        return 0;
    }
};

// 16,384 components over 4,096 one-pixel tiles, each with an empty tile-part:
// 106 KB whose tile-component records (the transcoder holds every tile's
// until the output is written) passed 660 MB before the reader's bound on
// them refused it.
TEST(TranscodeHostile, TooManyTileComponentsAreRefusedBeforeTheyAreBuilt) {
    // The image is 64 x 64 with tiles of 1 x 1, so there are 16,384 x 4,096 = 67,108,864
    // tile-components. At one byte each that is 64 MiB, the limit on the peak below, so building a
    // record for each of them can't pass.
    const unsigned components = 16384, tiles = 4096;
    Bytes s = {0xFF, 0x4F, 0xFF, 0x51};
    auto put = [&](uint64_t v, unsigned n) {
        for (unsigned i = n; i-- > 0;) s.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // The segment length counts itself but not the marker: 38 + 3 x 16,384 = 49,190, which fits
    // its two bytes.
    put(38 + 3 * components, 2);
    put(0, 2);
    for (uint64_t v : {64, 64, 0, 0, 1, 1, 0, 0}) put(v, 4);
    put(components, 2);
    for (unsigned c = 0; c < components; ++c) s.insert(s.end(), {7, 1, 1});
    s.insert(s.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 0, 4, 4, 0, 1});  // COD: no levels
    s.insert(s.end(), {0xFF, 0x5C, 0, 4, 0x40, 0x40});                     // QCD
    for (unsigned t = 0; t < tiles; ++t) {
        s.insert(s.end(), {0xFF, 0x90, 0, 10});
        put(t, 2);
        // Tile-part length: 12 bytes for the SOT segment with its marker and 2 for SOD, with no
        // data after.
        put(14, 4);
        s.insert(s.end(), {0, 1, 0xFF, 0x93});
    }
    s.insert(s.end(), {0xFF, 0xD9});
    PeakAllocator allocator;
    paperon::test::ByteSource input(s);
    JP2_Transcode_Handle h = nullptr;
    long status = JP2_Transcode_Start(&h, PeakAllocator::alloc, &allocator, PeakAllocator::free,
                                      &allocator, paperon::test::ByteSource::read, &input);
    jp2enc::Output out;
    if (status == 0)
        status = jp2tc::props(
            {{JP2_PROP_PROGRESSION, 2},
             {JP2_PROP_WRITE_PARAM, reinterpret_cast<long>(&out)},
             {JP2_PROP_WRITE_CALLBACK, reinterpret_cast<long>(&jp2enc::Output::write)}})(h);
    if (status == 0) status = JP2_Transcode_Image(h);
    // End comes before the checks, since live need be empty only once the handle has given
    // everything back.
    if (h) JP2_Transcode_End(h);
    EXPECT_EQ(JP2_ERR_LIMIT, status);
    EXPECT_LT(allocator.peak, size_t{64} << 20) << allocator.peak << " bytes held at once";
    EXPECT_TRUE(allocator.live.empty());
}

}  // namespace
