// What the codestream writer puts around the packets: the marker sequence
// of the main header, tile-part headers with their Psot, TLM lengths, SOP
// numbers in emission order and EOC; read back by our own codestream reader
// and checked against opj_dump.
#include <string>
#include <vector>

#include "codestream/codestream_test_support.h"
#include "compress/encode_test_support.h"

namespace {

using namespace jp2enc;

uint32_t be(const Bytes& b, size_t at, unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | b.at(at + i);
    return v;
}

// The main header's markers in order, up to the first SOT.
std::vector<uint16_t> mainMarkers(const Bytes& cs) {
    std::vector<uint16_t> markers{static_cast<uint16_t>(be(cs, 0, 2))};
    size_t at = 2;
    while (at + 4 <= cs.size()) {
        const auto m = static_cast<uint16_t>(be(cs, at, 2));
        markers.push_back(m);
        if (m == 0xFF90) break;
        at += 2 + be(cs, at + 2, 2);
    }
    return markers;
}

size_t firstSot(const Bytes& cs) {
    size_t at = 2;
    while (be(cs, at, 2) != 0xFF90) at += 2 + be(cs, at + 2, 2);
    return at;
}

struct TilePart {
    size_t at;
    uint32_t tile, psot;
};

std::vector<TilePart> tileParts(const Bytes& cs) {
    std::vector<TilePart> parts;
    for (size_t at = firstSot(cs); at + 12 <= cs.size() && be(cs, at, 2) == 0xFF90;) {
        parts.push_back({at, be(cs, at + 4, 2), be(cs, at + 6, 4)});
        at += parts.back().psot;
    }
    return parts;
}

TEST(CodestreamWriter, SingleTileDefaultsHaveTheShortestHeaders) {
    Image img = makeImage(50, 40, 1);
    Result r = encode(img, {});
    ASSERT_STATUS_OK(r.status);
    const Bytes& cs = r.out.bytes;
    EXPECT_EQ((std::vector<uint16_t>{0xFF4F, 0xFF51, 0xFF5C, 0xFF52, 0xFF64, 0xFF90}),
              mainMarkers(cs));
    const size_t sot = firstSot(cs);
    // SOT and SOD only: Psot = 14 + the packets, which end right before EOC.
    EXPECT_EQ(0xFF93u, be(cs, sot + 12, 2));
    EXPECT_EQ(cs.size() - 2 - sot, be(cs, sot + 6, 4));
    EXPECT_EQ(0xFFD9u, be(cs, cs.size() - 2, 2));
    const std::string comment(cs.begin() + static_cast<long>(sot) - 10,
                              cs.begin() + static_cast<long>(sot));
    EXPECT_EQ("KV_JP2_223", comment);
}

// With a quality the relative gains of the component transform give the
// chroma components their own step sizes; a byte target shares one QCD.
TEST(CodestreamWriter, QualityGivesChromaTheirOwnQuantisation) {
    Image img = makeImage(48, 40, 3);
    Settings s;
    s.colourspace = JP2_COLOURSPACE_SRGB;
    s.before = [](JP2_Compress_Handle h) {
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_REVERSIBLE, 0, -1, -1));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_QUALITY, 60, -1, -1));
    };
    Result r = encode(img, s);
    ASSERT_STATUS_OK(r.status);
    EXPECT_EQ(
        (std::vector<uint16_t>{0xFF4F, 0xFF51, 0xFF5C, 0xFF5D, 0xFF5D, 0xFF52, 0xFF64, 0xFF90}),
        mainMarkers(r.out.bytes));
}

TEST(CodestreamWriter, TilePartsCarryTheirLengthsAndTlmRepeatsThem) {
    Image img = makeImage(70, 50, 1);
    Settings s = {};
    s.pull = true;
    s.tileWidth = 32;
    s.tileHeight = 24;
    s.props = {{JP2_PROP_TLM, 1}};
    Result r = encode(img, s);
    ASSERT_STATUS_OK(r.status);
    const Bytes& cs = r.out.bytes;
    const std::vector<TilePart> parts = tileParts(cs);
    ASSERT_EQ(9u, parts.size());
    for (uint32_t t = 0; t < parts.size(); ++t) EXPECT_EQ(t, parts[t].tile);
    EXPECT_EQ(cs.size() - 2, parts.back().at + parts.back().psot);
    // TLM: Ltlm 4 + 4 x 9, Ztlm 0, Stlm 0x40, then each Psot.
    size_t at = 2;
    while (be(cs, at, 2) != 0xFF55) at += 2 + be(cs, at + 2, 2);
    EXPECT_EQ(40u, be(cs, at + 2, 2));
    EXPECT_EQ(0x0040u, be(cs, at + 4, 2));
    for (size_t t = 0; t < parts.size(); ++t)
        EXPECT_EQ(parts[t].psot, be(cs, at + 6 + 4 * t, 4)) << "tile " << t;

    // Our own reader walks the same tile-parts.
    jp2test::Stream stream(cs);
    ASSERT_STATUS_OK(stream.mainHeader());
    std::vector<uint64_t> tiles;
    ASSERT_STATUS_OK(stream.tileParts(&tiles));
    EXPECT_EQ((std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}), tiles);
}

// Headers are built layer by layer but written in RLCP order: the SOP
// numbers must follow the written order, 0, 1, 2, ...
TEST(CodestreamWriter, SopNumbersFollowTheOrderOfWriting) {
    Image img = makeImage(64, 64, 2);
    Settings s;
    s.props = {{JP2_PROP_MARKERS, 3},
               {JP2_PROP_PROGRESSION, 1},
               {JP2_PROP_LAYERS, 3},
               {JP2_PROP_LEVELS, 2}};
    s.before = [](JP2_Compress_Handle h) {
        ASSERT_STATUS_OK(JP2_Compress_SetPrecinct(h, 4, 4, -1, -1, -1));
    };
    Result r = encode(img, s);
    ASSERT_STATUS_OK(r.status);
    const Bytes& cs = r.out.bytes;
    std::vector<uint32_t> numbers;
    for (size_t i = firstSot(cs); i + 6 <= cs.size(); ++i)
        if (cs[i] == 0xFF && cs[i + 1] == 0x91 && be(cs, i + 2, 2) == 4)
            numbers.push_back(be(cs, i + 4, 2));
    // 2 components x 3 layers x (1 + 4 + 16 precincts of 16 x 16 at 16, 32, 64 samples).
    ASSERT_EQ(2u * 3 * (1 + 4 + 16), numbers.size());
    for (uint32_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(i, numbers[i]);
    std::vector<Component> decoded;
    std::string log;
    ASSERT_TRUE(peerDecode(cs, "j2k", 2, &decoded, &log)) << log;
    EXPECT_TRUE(decoded[1].samples == img.components[1].samples);
}

// Three grey-space components: OpenJPEG refuses the component transform
// over components with different numbers of levels, which the format allows.
TEST(CodestreamWriter, OpenJpegReadsTheCodingParametersWritten) {
    ASSERT_TRUE(paperon::test::hasTool("opj_dump")) << "opj_dump (package libopenjp2-tools)";
    Image img = makeImage(80, 60, 3);
    Settings s;
    s.props = {{JP2_PROP_PROGRESSION, 2},   {JP2_PROP_LAYERS, 4},
               {JP2_PROP_LEVELS, 3},        {JP2_PROP_BLOCK_WIDTH, 32},
               {JP2_PROP_BLOCK_HEIGHT, 16}, {JP2_PROP_BLOCK_STYLE, 4 | 8},
               {JP2_PROP_MARKERS, 3}};
    s.before = [](JP2_Compress_Handle h) {
        ASSERT_STATUS_OK(JP2_Compress_SetPrecinct(h, 5, 4, -1, -1, -1));
        ASSERT_STATUS_OK(
            JP2_Compress_SetProp(h, JP2_PROP_LEVELS, 2, -1, 2));  // component 2 gets its own COC
    };
    Result r = encode(img, s);
    ASSERT_STATUS_OK(r.status);
    paperon::test::ScopedTempDir dir;
    paperon::test::writeFile(dir.file("a.j2k"), r.out.bytes);
    auto run = paperon::test::runCommand("opj_dump -i " + dir.file("a.j2k"));
    ASSERT_EQ(0, run.exitCode) << run.output;
    jp2test::Dump d = jp2test::parseDump(run.output);
    EXPECT_EQ("0x7", d.tile["csty"]) << "precincts, SOP and EPH";
    EXPECT_EQ("0x2", d.tile["prg"]);
    EXPECT_EQ("4", d.tile["numlayers"]);
    EXPECT_EQ("0", d.tile["mct"]);
    ASSERT_EQ(3u, d.tileComponents.size());
    EXPECT_EQ("4", d.tileComponents[0]["numresolutions"]);
    EXPECT_EQ("3", d.tileComponents[2]["numresolutions"]);
    EXPECT_EQ("2^5", d.tileComponents[0]["cblkw"]);
    EXPECT_EQ("2^4", d.tileComponents[0]["cblkh"]);
    EXPECT_EQ("0xc", d.tileComponents[0]["cblksty"]);
    std::vector<Component> decoded;
    std::string log;
    ASSERT_TRUE(peerDecode(r.out.bytes, "j2k", 3, &decoded, &log)) << log;
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(decoded[c].samples == img.components[c].samples) << c;
}

}  // namespace
