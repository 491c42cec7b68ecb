// The compressor end to end: push and pull mode, tiles, subsampling,
// progressions and markers, decoded by OpenJPEG as the independent oracle.
#include <cstring>

#include "encode_test_support.h"

namespace {

using namespace jp2enc;

// The peer decoder gets the bytes under the given extension, so a row with a file wrapper has to
// name a matching one. A failed encode stops here, before its output is handed on.
void expectLossless(const Image& img, const Result& r, const std::string& extension = "j2k",
                    const std::string& extra = "") {
    ASSERT_STATUS_OK(r.status);
    ASSERT_TRUE(paperon::test::hasTool("opj_decompress")) << "opj_decompress (package libopenjp2-tools)";
    std::vector<Component> decoded;
    std::string log;
    ASSERT_TRUE(peerDecode(r.out.bytes, extension, img.components.size(), &decoded, &log, extra)) << log;
    for (size_t c = 0; c < img.components.size(); ++c) {
        EXPECT_EQ(img.components[c].width, decoded[c].width) << "component " << c;
        EXPECT_EQ(img.components[c].height, decoded[c].height) << "component " << c;
        // Compared inside EXPECT_TRUE, so a mismatch reports the component and not two whole
        // sample vectors.
        EXPECT_TRUE(img.components[c].samples == decoded[c].samples) << "component " << c;
    }
}

TEST(CompressDriver, PushModeGreyIsLosslessInOpenJpeg) {
    Image img = makeImage(77, 53, 1);
    expectLossless(img, encode(img, {}));
}


// The members with defaults come last, so most rows stop after the settings; a row that sets the
// extension must spell out isSigned too. The name becomes part of the test's name, so it must be
// unique and hold only characters GoogleTest accepts there.
struct LosslessCase {
    std::string name;
    uint32_t width, height;
    unsigned components, depth;
    std::vector<std::pair<uint8_t, uint8_t>> subsampling;
    Settings settings;
    bool isSigned = false;
    std::string extension = "j2k";
};

// props maps the encoder's property numbers to values. The colour space defaults to grey, so each
// row with three components passes kSrgb, and with it all the arguments in between.
Settings with(std::map<long, long> props, bool pull = false, uint32_t tw = 0, uint32_t th = 0, long wrapper = 0,
              long colourspace = JP2_COLOURSPACE_GREY) {
    Settings s;
    s.props = std::move(props);
    s.pull = pull;
    s.tileWidth = tw;
    s.tileHeight = th;
    s.wrapper = wrapper;
    s.colourspace = colourspace;
    return s;
}

// (OpenJPEG's tool takes three components with a subsampled second one for
// sYCC and upsamples them, so the rows avoid that shape where it would.)
class LosslessMatrix : public ::testing::TestWithParam<LosslessCase> {};

// Every row is decoded by OpenJPEG and must give the samples back exactly.
TEST_P(LosslessMatrix, OpenJpegDecodesExactly) {
    const LosslessCase& c = GetParam();
    Image img = makeImage(c.width, c.height, c.components, c.depth, c.subsampling, c.isSigned);
    expectLossless(img, encode(img, c.settings), c.extension);
}

constexpr long kSrgb = JP2_COLOURSPACE_SRGB;
using Sub = std::vector<std::pair<uint8_t, uint8_t>>;

// Sizes that tiles do not divide evenly leave narrow edge tiles: 97 by 71 in tiles of 40 by 30
// makes nine, the last 17 by 11, and 70 by 50 in tiles of 33 by 27 leaves a last column only 4
// wide. The rows with a wrapper, 1 or 2, both go to the peer as jp2. Keep the sizes uneven when
// adding rows, or the edge tiles lose their cover.
INSTANTIATE_TEST_SUITE_P(
    Rows, LosslessMatrix,
    ::testing::Values(
        LosslessCase{"RgbPushWithComponentTransform", 65, 47, 3, 8, {}, with({}, false, 0, 0, 0, kSrgb)},
        LosslessCase{"PullSeveralTiles", 97, 71, 3, 8, {}, with({}, true, 40, 30, 0, kSrgb)},
        LosslessCase{"PullSubsampledComponents", 61, 45, 3, 8, Sub{{1, 1}, {2, 2}, {2, 1}}, with({}, true, 32, 32, 0, kSrgb)},
        LosslessCase{"PushSubsampledComponents", 50, 37, 3, 8, Sub{{1, 1}, {2, 2}, {1, 2}}, with({}, false, 0, 0, 0, kSrgb)},
        LosslessCase{"LrcpLayersSopEph", 70, 50, 1, 8, {}, with({{61, 0}, {62, 3}, {60, 3}})},
        LosslessCase{"RlcpTlmTiles", 70, 50, 3, 8, {}, with({{61, 1}, {67, 1}, {60, 1}}, true, 24, 20, 0, kSrgb)},
        LosslessCase{"RpclTiles", 70, 50, 3, 8, {}, with({{61, 2}, {62, 2}, {60, 3}}, true, 33, 27, 0, kSrgb)},
        LosslessCase{"PcrlSubsampled", 64, 48, 3, 8, Sub{{1, 1}, {1, 1}, {2, 2}}, with({{61, 3}, {60, 1}}, true, 40, 40, 0, kSrgb)},
        LosslessCase{"CprlTlm", 64, 48, 3, 8, {}, with({{61, 4}, {67, 1}, {60, 2}}, true, 0, 0, 0, kSrgb)},
        LosslessCase{"Jp2File", 40, 30, 1, 8, {}, with({}, false, 0, 0, 1), false, "jp2"},
        LosslessCase{"JpxFileRgb", 40, 30, 3, 8, {}, with({}, true, 0, 0, 2, kSrgb), false, "jp2"},
        LosslessCase{"SixteenBitSigned", 45, 33, 1, 16, {}, with({{72, 3}}), true},
        LosslessCase{"TwelveBitRgbWideSamples", 45, 33, 3, 12, {}, with({{16, 1}}, false, 0, 0, 0, kSrgb)},
        LosslessCase{"NoDecomposition", 37, 29, 1, 8, {}, with({{72, 0}})},
        LosslessCase{"SmallBlocksAllStyles", 66, 41, 1, 8, {}, with({{73, 16}, {74, 8}, {75, 2 | 4 | 8 | 32}, {62, 2}})},
        LosslessCase{"OneBit", 53, 40, 1, 1, {}, with({{62, 3}, {72, 0}})}),
    [](const auto& info) { return info.param.name; });

}  // namespace
