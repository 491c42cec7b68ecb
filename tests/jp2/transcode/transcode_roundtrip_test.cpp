// decode(transcode(x)) = decode(x), with our encoder's streams as x: every
// output progression, every reduction (compared with decoding x reduced),
// enlargements (decoded reduced back), and wrapper changes.
#include <gtest/gtest.h>

#include "transcode/transcode_test_support.h"

namespace {

using jp2tc::Bytes;
using jp2tc::decode;
using jp2tc::props;
using jp2tc::transcode;

// Checks that rewriting a stream leaves its pixels as they were. encodeInput turns an Input row
// into a stream, and the four parameterised tests transcode that stream with a changed property,
// decode the result and compare planes. Our own decoder gives the reference for progression,
// enlargement and wrapper changes; OpenJPEG gives it for reductions. The tests share nothing but
// the constant table, so they can run in any order.
struct Input {
    const char* name;
    uint32_t width, height;
    unsigned components, depth;
    std::vector<std::pair<uint8_t, uint8_t>> subsampling;
    std::map<long, long> settings;
    uint32_t tileWidth, tileHeight;
    unsigned levels;
    long wrapper = 0;
    bool precincts = false;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Input; a failing
// case then prints its name instead of the raw bytes of the struct.
void PrintTo(const Input& in, std::ostream* os) { *os << in.name; }

Bytes encodeInput(const Input& in) {
    jp2enc::Image img =
        jp2enc::makeImage(in.width, in.height, in.components, in.depth, in.subsampling);
    jp2enc::Settings s;
    s.wrapper = in.wrapper;
    s.colourspace =
        in.components == 3 && in.subsampling.empty() ? JP2_COLOURSPACE_SRGB : JP2_COLOURSPACE_GREY;
    s.props = in.settings;
    // Written after the row's settings are copied, so levels wins over a 72 entry there; the
    // reduction test uses the same field as its upper bound.
    s.props[72] = in.levels;
    s.tileWidth = in.tileWidth;
    s.tileHeight = in.tileHeight;
    s.pull = true;
    if (in.precincts)
        s.before = [](JP2_Compress_Handle h) { JP2_Compress_SetPrecinct(h, 4, 4, -1, -1, -1); };
    jp2enc::Result r = jp2enc::encode(img, s);
    EXPECT_EQ(0, r.status) << in.name;
    return r.out.bytes;
}

// Fields are filled by position, and rows that end early get wrapper 0 and precincts false. The
// tile sizes do not divide the image: counted from 0, tiles 33 wide on 70 leave a last column from
// 66 to 70, and at a reduction by 8 both edges round up to 9, so that tile has no samples left.
const Input kInputs[] = {
    {"LrcpLayersSopEph", 70, 50, 1, 8, {}, {{61, 0}, {62, 3}, {60, 3}}, 0, 0, 3},
    {"RlcpTiles", 70, 50, 3, 8, {}, {{61, 1}, {62, 2}}, 24, 20, 2},
    {"RpclTilesSop", 70, 50, 3, 8, {}, {{61, 2}, {62, 2}, {60, 1}}, 33, 27, 3},
    {"PcrlSubsampled", 64, 48, 3, 8, {{1, 1}, {1, 1}, {2, 2}}, {{61, 3}, {60, 2}}, 40, 40, 2},
    {"CprlPrecinctsLayers",
     80,
     60,
     3,
     8,
     {},
     {{61, 4}, {62, 3}, {73, 16}, {74, 16}},
     0,
     0,
     3,
     0,
     true},
    {"Irreversible", 66, 41, 3, 8, {}, {{71, 0}, {62, 2}}, 0, 0, 3},
    {"SixteenBitJp2", 45, 33, 1, 12, {}, {{62, 2}}, 0, 0, 2, 1},
    {"TiledJpx", 60, 44, 3, 8, {}, {{61, 2}, {62, 2}}, 32, 32, 2, 2},
};

class TranscodeRoundTrip : public ::testing::TestWithParam<Input> {};

TEST_P(TranscodeRoundTrip, EveryProgressionDecodesAlike) {
    const Input& in = GetParam();
    const Bytes x = encodeInput(in);
    const jp2tc::Decoded expected = decode(x);
    ASSERT_EQ(0, expected.status);
    for (long p = 0; p <= 4; ++p) {
        jp2tc::Transcoded t = transcode(x, props({{JP2_PROP_PROGRESSION, p}}));
        ASSERT_EQ(0, t.status) << "progression " << p;
        jp2tc::Decoded got = decode(t.out.bytes);
        ASSERT_EQ(0, got.status) << "progression " << p;
        EXPECT_EQ(expected.planes, got.planes) << "progression " << p;
    }
}

// The reference is OpenJPEG decoding x reduced: our decoder's own reduced
// decode of tiles whose lowest resolution is empty is not the oracle here.
TEST_P(TranscodeRoundTrip, ReductionEqualsReducedDecode) {
    const Input& in = GetParam();
    const Bytes x = encodeInput(in);
    const std::string extension = in.wrapper != 0 ? "jp2" : "j2k";
    // Only a row that sets 71 to 0 gets the tolerance; count comes first because at throws on a
    // missing key.
    const bool irreversible = in.settings.count(71) && in.settings.at(71) == 0;
    for (unsigned n = 1; n <= in.levels; ++n) {
        // The property takes the factor and the peer the exponent: n = 3 is passed as 8 here and
        // as -r 3 below. The progression changes along with n, so both rewrites are tried
        // together.
        jp2tc::Transcoded t =
            transcode(x, props({{JP2_PROP_REDUCE, 1L << n}, {JP2_PROP_PROGRESSION, long(n % 5)}}));
        ASSERT_EQ(0, t.status) << "reduce " << n;
        std::vector<jp2enc::Component> expected;
        std::string log;
        ASSERT_TRUE(jp2tc::peerPlanes(x, extension, in.components, &expected, &log,
                                      "-r " + std::to_string(n)))
            << log;
        jp2tc::Decoded got = decode(t.out.bytes);
        ASSERT_EQ(0, got.status) << "reduce " << n;
        ASSERT_EQ(expected.size(), got.planes.size());
        for (size_t c = 0; c < expected.size(); ++c) {
            EXPECT_EQ(expected[c].width, got.planes[c].width)
                << "reduce " << n << " component " << c;
            EXPECT_EQ(expected[c].height, got.planes[c].height)
                << "reduce " << n << " component " << c;
            // Fatal on a mismatch, since the loop below indexes both vectors with the same i.
            ASSERT_EQ(expected[c].samples.size(), got.planes[c].samples.size());
            int64_t worst = 0;
            for (size_t i = 0; i < expected[c].samples.size(); ++i)
                worst = std::max<int64_t>(
                    worst, std::abs(expected[c].samples[i] - got.planes[c].samples[i]));
            // 9/7 is decoded in floating point by both, rounded apart by at most 1.
            EXPECT_LE(worst, irreversible ? 1 : 0) << "reduce " << n << " component " << c;
        }
    }
}

TEST_P(TranscodeRoundTrip, EnlargementDecodesBackReduced) {
    const Input& in = GetParam();
    const Bytes x = encodeInput(in);
    const jp2tc::Decoded expected = decode(x);
    for (unsigned n = 1; n <= 2; ++n) {
        jp2tc::Transcoded t = transcode(x, props({{JP2_PROP_ENLARGE, 1L << n}}));
        ASSERT_EQ(0, t.status) << "enlarge " << n;
        // Here n is the exponent: the factor 4 given to the transcoder for n = 2 is undone by a
        // decode reduced twice, which must give back the input's own planes exactly.
        jp2tc::Decoded got = decode(t.out.bytes, n);
        ASSERT_EQ(0, got.status) << "enlarge " << n;
        EXPECT_EQ(expected.planes, got.planes) << "enlarge " << n;
    }
}

TEST_P(TranscodeRoundTrip, WrapperChangesKeepThePixels) {
    const Input& in = GetParam();
    const Bytes x = encodeInput(in);
    const jp2tc::Decoded expected = decode(x);
    for (long wrapper : {0L, 2L}) {
        // Only a wrapper 1 row skips the change to 2; its change to 0 is still tested.
        if (in.wrapper == 1 && wrapper == 2) continue;  // refused: see the status tests
        jp2tc::Transcoded t = transcode(x, props({{JP2_PROP_WRAPPER, wrapper}}));
        ASSERT_EQ(0, t.status) << "wrapper " << wrapper;
        jp2tc::Decoded got = decode(t.out.bytes);
        ASSERT_EQ(0, got.status) << "wrapper " << wrapper;
        EXPECT_EQ(expected.planes, got.planes) << "wrapper " << wrapper;
    }
}

// Row names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(OurStreams, TranscodeRoundTrip, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
