// Several quality layers without a byte target: the allocator orders the
// passes into layers and the last layer takes every pass left, so lossless
// files stay lossless (in OpenJPEG and in our decoder), every further layer
// brings the image closer, and a quality keeps all it coded. Also the
// termination-on-each-pass style on deep samples with a region of interest,
// whose blocks carry more passes than the block arrays were first made for.
#include <cstring>

#include "byte_source.h"
#include "compress/encode_test_support.h"

namespace layered_output_test {

namespace {

using namespace jp2enc;

// Unsigned samples of up to 16 bits, as our decoder hands them out.
long collect(const unsigned char* samples, uint16_t component, uint64_t row, uint64_t column,
             uint64_t count, void* param) {
    auto* planes = static_cast<std::vector<Component>*>(param);
    if (component >= planes->size()) return -1000;
    Component& k = (*planes)[component];
    if (row >= k.height || column + count > k.width) return -1001;
    const unsigned n = sampleBytes(k.depth);
    for (uint64_t i = 0; i < count; ++i) {
        uint16_t v = samples[i * n];
        if (n == 2) std::memcpy(&v, samples + 2 * i, 2);
        k.samples[row * k.width + column + i] = v;
    }
    return 0;
}

// Decodes through our public functions into planes shaped like `like`.
long ourDecode(const Bytes& file, const Image& like, std::vector<Component>* planes) {
    JP2_Decompress_Handle h = nullptr;
    paperon::test::ByteSource fileSource(file);
    long status = JP2_Decompress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                       paperon::test::ByteSource::read, &fileSource);
    if (status != 0) return status;
    planes->clear();
    for (const Component& c : like.components) {
        Component k = c;
        k.samples.assign(k.samples.size(), -1);
        planes->push_back(std::move(k));
    }
    JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_CALLBACK,
                           reinterpret_cast<JP2_Property_Value>(&collect));
    JP2_Decompress_SetProp(h, JP2_PROP_DECODED_LINE_PARAM,
                           reinterpret_cast<JP2_Property_Value>(planes));
    status = JP2_Decompress_Image(h);
    JP2_Decompress_End(h);
    return status;
}

Settings layered(long layers, long progression, bool reversible, std::map<long, long> more = {}) {
    Settings s;
    s.props = {{JP2_PROP_LAYERS, layers},
               {JP2_PROP_PROGRESSION, progression},
               {JP2_PROP_REVERSIBLE, reversible ? 1 : 0}};
    for (auto [id, v] : more) s.props[id] = v;
    return s;
}

void expectSame(const Image& img, const std::vector<Component>& decoded, const std::string& who) {
    ASSERT_EQ(img.components.size(), decoded.size()) << who;
    for (size_t c = 0; c < img.components.size(); ++c)
        EXPECT_TRUE(img.components[c].samples == decoded[c].samples) << who << ", component " << c;
}

struct LosslessCase {
    std::string name;
    unsigned components;
    Settings settings;
};

class LayeredLossless : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LayeredLossless, EveryPassReachesTheLastLayer) {
    ASSERT_TRUE(paperon::test::hasTool("opj_decompress"))
        << "opj_decompress (package libopenjp2-tools)";
    const LosslessCase& c = GetParam();
    Image img = makeImage(150, 110, c.components);
    Settings s = c.settings;
    if (c.components == 3) s.colourspace = JP2_COLOURSPACE_SRGB;
    Result r = encode(img, s);
    ASSERT_STATUS_OK(r.status);
    std::vector<Component> peer, own;
    std::string log;
    ASSERT_TRUE(peerDecode(r.out.bytes, "j2k", img.components.size(), &peer, &log)) << log;
    expectSame(img, peer, "opj_decompress");
    ASSERT_STATUS_OK(ourDecode(r.out.bytes, img, &own));
    expectSame(img, own, "our decoder");
}

Settings pulledTiles(Settings s) {
    s.pull = true;
    s.tileWidth = 64;
    s.tileHeight = 48;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LayeredLossless,
    ::testing::Values(LosslessCase{"TwoLayersRlcp", 1, layered(2, 1, true)},
                      LosslessCase{"FiveLayersLrcpSopEph", 1, layered(5, 0, true, {{60, 3}})},
                      LosslessCase{"ThreeLayersRgb", 3, layered(3, 1, true)},
                      LosslessCase{"FourLayersPulledTilesRpcl", 3,
                                   pulledTiles(layered(4, 2, true))},
                      LosslessCase{"ThreeLayersTerminatedPasses", 1,
                                   layered(3, 1, true, {{75, 2 | 4}, {73, 32}})}),
    [](const auto& info) { return info.param.name; });

// The tier-1 coder end to end under each code-block style switch it takes
// (reset, termination on each pass, stripe-causal contexts, segmentation
// symbols), alone and together, on small blocks cut by the image's edges:
// OpenJPEG gives the image back exactly.
TEST(LayeredOutput, EveryBlockStyleDecodesLosslesslyInOpenJpeg) {
    ASSERT_TRUE(paperon::test::hasTool("opj_decompress"))
        << "opj_decompress (package libopenjp2-tools)";
    Image img = makeImage(97, 71, 1);
    for (long style : {0, 2, 4, 8, 32, 2 | 4 | 8 | 32}) {
        SCOPED_TRACE("block style " + std::to_string(style));
        Result r = encode(img, layered(1, 0, true, {{75, style}, {73, 16}, {74, 8}}));
        ASSERT_STATUS_OK(r.status);
        std::vector<Component> peer;
        std::string log;
        ASSERT_TRUE(peerDecode(r.out.bytes, "j2k", 1, &peer, &log)) << log;
        expectSame(img, peer, "opj_decompress");
    }
}

// opj_decompress -l k decodes the first k layers only: each further layer
// brings the image closer, and all of them give it back (lossless) or give
// what one layer at the same quality gives (quality mode).
TEST(LayeredOutput, EachLayerPrefixComesCloser) {
    ASSERT_TRUE(paperon::test::hasTool("opj_decompress"))
        << "opj_decompress (package libopenjp2-tools)";
    Image img = makeImage(160, 120, 3);
    struct Case {
        const char* name;
        bool reversible;
        long quality;  // 0: none
    };
    for (const Case& c : {Case{"lossless", true, 0}, Case{"quality 80", false, 80}}) {
        SCOPED_TRACE(c.name);
        const long layers = 4;
        std::map<long, long> more;
        if (c.quality) more[64] = c.quality;
        Settings s = layered(layers, 0, c.reversible, more);
        s.colourspace = JP2_COLOURSPACE_SRGB;
        Result r = encode(img, s);
        ASSERT_STATUS_OK(r.status);
        double previous = 0;
        for (long k = 1; k <= layers; ++k) {
            std::vector<Component> decoded;
            std::string log;
            ASSERT_TRUE(
                peerDecode(r.out.bytes, "j2k", 3, &decoded, &log, "-l " + std::to_string(k)))
                << log;
            double worst = 99;
            for (int comp = 0; comp < 3; ++comp)
                worst = std::min(worst, psnr(img.components[comp], decoded[comp]));
            EXPECT_GT(worst, previous) << "layers 1.." << k;
            previous = worst;
        }
        if (c.reversible) {
            EXPECT_EQ(99.0, previous) << "all layers give the image back";
            continue;
        }
        Settings single = s;
        single.props[62] = 1;
        Result one = encode(img, single);
        ASSERT_STATUS_OK(one.status);
        std::vector<Component> all, alone;
        std::string log;
        ASSERT_TRUE(peerDecode(r.out.bytes, "j2k", 3, &all, &log)) << log;
        ASSERT_TRUE(peerDecode(one.out.bytes, "j2k", 3, &alone, &log)) << log;
        for (int comp = 0; comp < 3; ++comp)
            EXPECT_TRUE(all[comp].samples == alone[comp].samples)
                << "the layers hold every pass, component " << comp;
        EXPECT_GT(previous, 30.0);
    }
}

// 12-bit samples with a region of interest shift every block inside it by
// up to 15 further bit-planes: with termination on each pass a block then
// has more than 60 segments. The file is coded, and OpenJPEG and our decoder
// give the image back exactly, with one layer and with several.
TEST(LayeredOutput, TerminatedPassesOfDeepSamplesWithARegionOfInterest) {
    ASSERT_TRUE(paperon::test::hasTool("opj_decompress"))
        << "opj_decompress (package libopenjp2-tools)";
    Image img = makeImage(96, 80, 1, 12);
    for (long layers : {1L, 3L}) {
        SCOPED_TRACE(layers);
        Settings s = layered(layers, 1, true, {{75, 4}});
        s.before = [](JP2_Compress_Handle h) {
            ASSERT_STATUS_OK(JP2_Compress_SetROI(h, 200, 250, 500, 400));
        };
        Result r = encode(img, s);
        ASSERT_STATUS_OK(r.status);
        std::vector<Component> peer;
        std::string log;
        ASSERT_TRUE(peerDecode(r.out.bytes, "j2k", 1, &peer, &log)) << log;
        expectSame(img, peer, "opj_decompress");
        std::vector<Component> own;
        ASSERT_STATUS_OK(ourDecode(r.out.bytes, img, &own));
        expectSame(img, own, "our decoder");
    }
}

}  // namespace

}  // namespace layered_output_test
