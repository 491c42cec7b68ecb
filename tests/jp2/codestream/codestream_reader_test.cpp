// The main and tile-part header reader: header values of files made by
// OpenJPEG in many settings and of the conformance streams, compared with
// opj_dump's report; the accept, refuse and skip rules per marker; the
// precedence of default and tile styles; PPM cursors; truncation.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "codestream/codestream_test_support.h"

namespace {

using namespace jp2test;
using namespace paperon::test;

// Compares the defaults left by the main header with the report of opj_dump. The report holds
// text, so decimal values are compared as strings and hexadecimal ones are parsed first. The main
// header must have been read before the call.
void expectMatchesDump(const Stream& s, const Dump& d, const std::string& what) {
    SCOPED_TRACE(what);
    const JP2_Image_S* img = s.image;
    EXPECT_EQ(d.image.at("x1"), std::to_string(img->xsiz));
    EXPECT_EQ(d.image.at("y1"), std::to_string(img->ysiz));
    EXPECT_EQ(d.image.at("x0"), std::to_string(img->xosiz));
    EXPECT_EQ(d.image.at("numcomps"), std::to_string(img->components));
    // Guards the indexing below. A failed ASSERT returns from this function only, and the caller
    // carries on.
    ASSERT_EQ(d.imageComponents.size(), img->components);
    for (uint16_t c = 0; c < img->components; ++c) {
        const auto& k = d.imageComponents[c];
        EXPECT_EQ(k.at("dx"), std::to_string(img->xrsiz[c])) << c;
        EXPECT_EQ(k.at("dy"), std::to_string(img->yrsiz[c])) << c;
        // The sign of bit_depth marks signed samples: -12 stands for a precision of 12 with sgnd
        // 1.
        EXPECT_EQ(k.at("prec"), std::to_string(std::abs(img->bit_depth[c]))) << c;
        EXPECT_EQ(k.at("sgnd"), img->bit_depth[c] < 0 ? "1" : "0") << c;
    }
    EXPECT_EQ(std::stoul(d.tile.at("prg"), nullptr, 16), s.cs.tile_defaults.progression);
    EXPECT_EQ(d.tile.at("numlayers"), std::to_string(s.cs.tile_defaults.layers));
    EXPECT_EQ(d.tile.at("mct"), std::to_string(s.cs.tile_defaults.mct));
    // Bit 1 announces SOP markers and bit 2 EPH markers, so a value of 6 means both. Bit 0, for
    // explicit precincts, is covered by the comparison of precinct sizes.
    const unsigned scod = std::stoul(d.tile.at("csty"), nullptr, 16);
    EXPECT_EQ((scod >> 1) & 1, s.cs.tile_defaults.sop);
    EXPECT_EQ((scod >> 2) & 1, s.cs.tile_defaults.eph);
    ASSERT_EQ(d.tileComponents.size(), img->components);
    for (uint16_t c = 0; c < img->components; ++c) {
        const auto& k = d.tileComponents[c];
        const JP2_Tile_Component_S& tc = s.cs.component_defaults[c];
        // The codestream counts decomposition levels and the report counts resolutions, one more:
        // 5 levels are 6 resolutions.
        EXPECT_EQ(k.at("numresolutions"), std::to_string(tc.levels + 1)) << c;
        EXPECT_EQ(k.at("cblkw"), "2^" + std::to_string(tc.xcb)) << c;
        EXPECT_EQ(k.at("cblkh"), "2^" + std::to_string(tc.ycb)) << c;
        unsigned style = 0;
        // The reader keeps the six block style flags in separate elements. They are packed again
        // with element 0 as the lowest bit, so all six set give 63.
        for (unsigned bit = 0; bit < 6; ++bit) style |= unsigned{tc.style[bit]} << bit;
        EXPECT_EQ(std::stoul(k.at("cblksty"), nullptr, 16), style) << c;
        EXPECT_EQ(k.at("qmfbid"), std::to_string(tc.reversible)) << c;
        EXPECT_EQ(k.at("qntsty"), std::to_string(tc.quant_style)) << c;
        EXPECT_EQ(k.at("numgbits"), std::to_string(tc.guard_bits)) << c;
        std::string precincts;
        // Each byte holds two exponents, the width in the low four bits and the height in the high
        // four: 0x54 is reported as (4,5).
        for (unsigned r = 0; r <= tc.levels; ++r)
            precincts += "(" + std::to_string(tc.precinct[r] & 15) + "," +
                         std::to_string(tc.precinct[r] >> 4) + ") ";
        EXPECT_EQ(k.at("preccintsize (w,h)"), trim(precincts)) << c;
        std::string steps;
        // Style 1 transmits one step from which the others are derived. The other styles have one
        // per band, three for each level plus the lowest band: 5 levels give 16.
        const unsigned bands = tc.quant_style == 1 ? 1 : 3u * tc.levels + 1;
        for (unsigned b = 0; b < bands; ++b)
            steps += "(" + std::to_string(tc.quant_style == 0 ? 0 : tc.mantissa[b]) + "," +
                     std::to_string(tc.exponent[b]) + ") ";
        // Only as much of the report as the expected text covers is compared, so further steps
        // listed after those bands don't count as a difference.
        EXPECT_EQ(k.at("stepsizes (m,e)").substr(0, trim(steps).size()), trim(steps)) << c;
    }
    // s.first is where the reading of tile-parts starts, so it must equal the end of the main
    // header.
    EXPECT_EQ(d.mainHeaderEnd, s.first);
}

// The name becomes part of the test name, so it may hold only letters, digits and underscores. The
// options go to opj_compress unchanged.
struct MatrixRow {
    const char* name;
    std::string options;
    std::string input;  // "ppm", "pgm" or a raw format for -F
};

class OpenJpegMatrix : public ::testing::TestWithParam<MatrixRow> {};

// Makes a binary PPM or PGM with a fixed pattern, so each run compresses the same samples. The
// term i / 7 keeps the pattern from being a plain ramp: sample 7 is (259 + 1) & 255 = 4.
Bytes image(const std::string& kind, int w, int h) {
    std::string head = kind == "ppm" ? "P6\n" : "P5\n";
    head += std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes b(head.begin(), head.end());
    const int channels = kind == "ppm" ? 3 : 1;
    for (int i = 0; i < w * h * channels; ++i)
        b.push_back(static_cast<unsigned char>((i * 37 + i / 7) & 0xFF));
    return b;
}

TEST_P(OpenJpegMatrix, HeaderValuesMatchOpjDumpAndEveryTilePartIsRead) {
    // Without the OpenJPEG tools there is nothing to compare with, so the row is skipped and not
    // failed.
    if (!hasTool("opj_compress") || !hasTool("opj_dump")) GTEST_SKIP() << "OpenJPEG tools missing";
    const MatrixRow& row = GetParam();
    ScopedTempDir dir;
    std::string input;
    if (row.input == "ppm" || row.input == "pgm") {
        input = dir.file("in." + row.input);
        writeFile(input, image(row.input, 61, 47));
    } else {  // 16-bit samples, signed, big-endian raw
        input = dir.file("in.raw");
        Bytes raw;
        // Two bytes for each of the 61 * 47 samples, 5734 in all. The size and depth must agree
        // with the raw format given in the row, because the file has no header to tell them.
        for (int i = 0; i < 61 * 47 * 2; ++i) raw.push_back(static_cast<unsigned char>(i * 13));
        writeFile(input, raw);
        // The format option is appended to the path, so that the command built below serves both
        // kinds of input.
        input += " -F " + row.input;
    }
    const std::string out = dir.file("out.j2k");
    CommandResult made = runCommand("opj_compress -i " + input + " -o " + out + " " + row.options);
    ASSERT_EQ(0, made.exitCode) << made.output;
    CommandResult dump = runCommand("opj_dump -i " + out);
    ASSERT_EQ(0, dump.exitCode) << dump.output;
    Stream s(readFile(out));
    ASSERT_STATUS_OK(s.mainHeader());
    expectMatchesDump(s, parseDump(dump.output), row.name);
    std::vector<uint64_t> tiles;
    ASSERT_STATUS_OK(s.tileParts(&tiles));
    // The list has one entry per tile-part, so it is at least as long as the number of tiles and
    // longer where a row splits tiles with -TP.
    EXPECT_GE(tiles.size(), s.image->tile_count);
    for (uint64_t t : tiles) {
        // The state is kept per tile and overwritten by each of its tile-parts, so the values seen
        // here are those of the last one.
        const JP2_Tile_State_S& st = s.cs.tiles[t];
        EXPECT_LE(st.data_position, st.part_end);
        EXPECT_EQ(st.header_position, st.data_position);  // no PPM, no PPT: headers are in the data
    }
}

// Each row turns on features that leave traces in the headers: progression orders, SOP and EPH,
// precincts, tile-parts, offsets, block styles, progression changes, subsampling, signed samples
// and a region of interest.
INSTANTIATE_TEST_SUITE_P(
    Rows, OpenJpegMatrix,
    ::testing::Values(
        MatrixRow{"Defaults", "", "ppm"},
        MatrixRow{"Lrcp", "-p LRCP -n 2 -b 32,32 -r 20,10,5", "ppm"},
        MatrixRow{"RlcpSopEph", "-p RLCP -SOP -EPH -n 3", "pgm"},
        MatrixRow{"RpclPrecincts", "-p RPCL -n 3 -c [32,32],[16,16]", "ppm"},
        MatrixRow{"PcrlTilePartsTlmPlt", "-p PCRL -n 2 -t 16,16 -TP R -TLM -PLT", "ppm"},
        MatrixRow{"CprlOffsets", "-p CPRL -n 2 -t 20,20 -d 3,5 -T 1,2", "pgm"},
        MatrixRow{"BypassAndAllStyles", "-n 3 -M 63 -r 20,10 -I", "ppm"},
        MatrixRow{"TilePoc", "-n 3 -t 32,32 -r 10,5 -POC T1=0,0,1,2,3,RLCP/T1=0,0,2,3,3,LRCP",
                  "ppm"},
        MatrixRow{"Subsampled", "-n 2 -s 2,2", "pgm"},
        MatrixRow{"Signed16Bit", "-n 3", "61,47,1,16,s@1x1"},
        MatrixRow{"RegionOfInterest", "-n 3 -ROI c=0,U=3", "ppm"},
        MatrixRow{"TilePartsByComponent", "-n 2 -t 32,32 -TP C -p CPRL", "ppm"}),
    [](const ::testing::TestParamInfo<MatrixRow>& info) { return std::string(info.param.name); });

TEST(CodestreamReader, TileSpecificPocGoesToThatTileOnly) {
    if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    ScopedTempDir dir;
    writeFile(dir.file("in.ppm"), image("ppm", 61, 47));
    ASSERT_EQ(0, runCommand("opj_compress -i " + dir.file("in.ppm") + " -o " + dir.file("o.j2k") +
                            " -n 3 -t 32,32 -r 10,5 -POC T1=0,0,1,2,3,RLCP/T1=0,0,2,3,3,LRCP")
                     .exitCode);
    Stream s(readFile(dir.file("o.j2k")));
    ASSERT_STATUS_OK(s.mainHeader());
    ASSERT_STATUS_OK(s.tileParts());
    // OpenJPEG numbers the tiles of -POC from 1: T1 is tile 0.
    ASSERT_EQ(2u, s.cs.tiles[0].change_count);
    const JP2_Progression_Change_S& a = s.cs.tiles[0].changes[0];
    // The option lists the values in another order than this comparison. T1=0,0,1,2,3,RLCP means
    // resolution start 0, component start 0, layer end 1, resolution end 2 and component end 3,
    // with RLCP stored as order 1.
    EXPECT_EQ((std::vector<uint32_t>{1, 0, 3, 1, 0, 2}),
              (std::vector<uint32_t>{a.order, a.component_start, a.component_end, a.layer_end,
                                     a.resolution_start, a.resolution_end}));
    // The next tile must stay without changes, which shows that they weren't taken for defaults of
    // the whole image.
    EXPECT_EQ(0u, s.cs.tiles[1].change_count);
}

// The conformance streams' headers, against opj_dump.
TEST(CodestreamReader, ConformanceStreamsMatchOpjDump) {
    if (!hasTool("opj_dump")) GTEST_SKIP() << "opj_dump missing";
    const auto folder = testdata("jpeg2000-conformance/input");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        CommandResult dump = runCommand("opj_dump -i " + path);
        ASSERT_EQ(0, dump.exitCode) << dump.output;
        Stream s(readFile(path));
        // An ASSERT, since the comparison and the tile-parts need a main header that was read in
        // full.
        ASSERT_STATUS_OK(s.mainHeader()) << path;
        expectMatchesDump(s, parseDump(dump.output), path);
        EXPECT_STATUS_OK(s.tileParts()) << path;
    }
}

// ---- hand-made codestreams ------------------------------------------------

Bytes siz(uint16_t components, uint32_t w = 64, uint32_t h = 64, uint32_t tile = 64,
          uint8_t depth = 7, uint8_t sub = 1) {
    // The fields are Rsiz, image size, image origin, tile size, tile origin and the component
    // count. Both origins are 0 and tiles are square, so the default of 64 everywhere gives a
    // single tile.
    Bytes p = cat({be(0, 2), be(w, 4), be(h, 4), be(0, 4), be(0, 4), be(tile, 4), be(tile, 4),
                   be(0, 4), be(0, 4), be(components, 2)});
    // Three bytes per component: the depth less one, so 7 means 8 bits unsigned, then the
    // horizontal and vertical subsampling.
    for (uint16_t c = 0; c < components; ++c) p = cat({p, {depth, sub, sub}});
    return seg(0xFF51, p);
}

// Scod 0, LRCP, 1 layer, no MCT; NL levels, 64x64 blocks, reversible.
Bytes cod(uint8_t levels = 5, uint8_t order = 0, uint16_t layers = 1, uint8_t scod = 0,
          uint8_t cbStyle = 0) {
    // The block size codes are exponents less 2, so 4 means 2^6 = 64. The whole segment takes 14
    // bytes, a number that the comment position test counts on. No precinct bytes are written,
    // whatever scod says.
    return seg(0xFF52, cat({{scod, order}, be(layers, 2), {0, levels, 4, 4, cbStyle, 1}}));
}

// 0x40 means two guard bits and style 0, no quantisation. Each band then takes one byte with its
// exponent in the upper five bits, and 5 levels need 16 such bytes.
Bytes qcd(uint8_t levels = 5) {
    Bytes p = {0x40};
    for (int i = 0; i < 3 * levels + 1; ++i)
        p.push_back(static_cast<unsigned char>((8 + i % 3) << 3));
    return seg(0xFF5C, p);
}

const Bytes kSoc = {0xFF, 0x4F};
const Bytes kSod = {0xFF, 0x93};
const Bytes kEoc = {0xFF, 0xD9};

// The segment is always 12 bytes with its marker. Psot is written as given, so that tests can pass
// 0 or a wrong value.
Bytes sot(uint16_t tile, uint32_t psot, uint8_t part = 0, uint8_t parts = 1) {
    return seg(0xFF90, cat({be(tile, 2), be(psot, 4), {part, parts}}));
}

// One tile-part with the given header segments and body; Psot computed.
Bytes tilePart(uint16_t tile, const Bytes& header, const Bytes& body, uint8_t part = 0) {
    // Psot counts from the first byte of the SOT marker to the end of the data: 12 for SOT, the
    // header segments, 2 for SOD and the body. With no header and a body of one byte it is 15. The
    // number of tile-parts is written as 0, which means not stated.
    const uint32_t psot = static_cast<uint32_t>(12 + header.size() + 2 + body.size());
    return cat({sot(tile, psot, part, 0), header, kSod, body});
}

// SOC, SIZ and EOC are added here, so mainSegments must not contain them. Tests that need another
// SIZ or no EOC join their parts with cat instead.
Bytes stream(const Bytes& mainSegments, const Bytes& tileParts, uint16_t components = 1) {
    return cat({kSoc, siz(components), mainSegments, tileParts, kEoc});
}

// A hand-made codestream with the status expected from each of the two reading stages.
struct HeaderRow {
    const char* name;
    Bytes bytes;
    long mainStatus;
    long tileStatus;  // checked only when the main header succeeds
};

class HeaderRules : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(HeaderRules, AcceptRefuseOrSkip) {
    const HeaderRow& row = GetParam();
    Stream s(row.bytes);
    // An ASSERT, because after an unexpected status of the main header the tile-part result would
    // say nothing about the rule being tested.
    ASSERT_EQ(row.mainStatus, s.mainHeader());
    if (row.mainStatus == JP2_OK) {
        EXPECT_EQ(row.tileStatus, s.tileParts());
    }
}

// One byte of packet data is enough, since these tests read headers and decode no blocks.
const Bytes kBody = {0x00};

// Many rows break one rule of a stream that is otherwise accepted. QcdStyle1WithLength7 carries
// two steps where style 1 has one. CodBlocksTooLarge asks for exponents 7 + 6 = 13, while a block
// may have at most 2^12 samples. CodPrecinctLengthWrong has one precinct byte for two resolutions.
// SotLengthWrong has a length of 11, not 10. A stream refused in the main header can do without
// tile-parts, as the reader never gets to them.
INSTANTIATE_TEST_SUITE_P(
    Rows, HeaderRules,
    ::testing::Values(
        HeaderRow{"Minimal", stream(cat({cod(), qcd()}), tilePart(0, {}, kBody)), 0, 0},
        HeaderRow{"SecondMarkerNotSiz", cat({kSoc, cod(), siz(1)}), JP2_ERR_MALFORMED, 0},
        HeaderRow{"NoQcd", stream(cod(), tilePart(0, {}, kBody)), JP2_ERR_MALFORMED, 0},
        HeaderRow{"PlmAndCrgSkippedInMain",
                  stream(cat({cod(), seg(0xFF57, {0, 1, 2}), seg(0xFF63, {0, 1, 0, 1}), qcd()}),
                         tilePart(0, {}, kBody)),
                  0, 0},
        HeaderRow{"PltInMainRefused", stream(cat({cod(), qcd(), seg(0xFF58, {0, 1})}), {}),
                  JP2_ERR_MALFORMED, 0},
        HeaderRow{"PptInMainRefused", stream(cat({cod(), qcd(), seg(0xFF61, {0, 1})}), {}),
                  JP2_ERR_MALFORMED, 0},
        HeaderRow{"PltAndCrgSkippedInTile",
                  stream(cat({cod(), qcd()}),
                         tilePart(0, cat({seg(0xFF58, {0, 5}), seg(0xFF63, {0, 0, 0, 0})}), kBody)),
                  0, 0},
        HeaderRow{"PpmInTileRefused",
                  stream(cat({cod(), qcd()}), tilePart(0, seg(0xFF60, {0, 0, 0, 0, 0}), kBody)), 0,
                  JP2_ERR_MALFORMED},
        HeaderRow{"TlmInTileRefused",
                  stream(cat({cod(), qcd()}), tilePart(0, seg(0xFF55, {0, 0, 0, 0}), kBody)), 0,
                  JP2_ERR_MALFORMED},
        HeaderRow{"PlmInTileRefused",
                  stream(cat({cod(), qcd()}), tilePart(0, seg(0xFF57, {0, 0}), kBody)), 0,
                  JP2_ERR_MALFORMED},
        HeaderRow{"QcdStyle1WithLength7", stream(cat({cod(), seg(0xFF5C, {0x41, 0, 0, 0, 0})}), {}),
                  JP2_ERR_MALFORMED, 0},
        HeaderRow{"QcdStyle3", stream(cat({cod(), seg(0xFF5C, {0x43, 0})}), {}), JP2_ERR_MALFORMED,
                  0},
        HeaderRow{"CodOrder5", stream(cat({cod(5, 5), qcd()}), {}), JP2_ERR_MALFORMED, 0},
        HeaderRow{"Cod33Levels", stream(cat({cod(33), qcd()}), {}), JP2_ERR_MALFORMED, 0},
        HeaderRow{"CodBlocksTooLarge",
                  stream(cat({seg(0xFF52, {0, 0, 0, 1, 0, 5, 5, 4, 0, 1}), qcd()}), {}),
                  JP2_ERR_MALFORMED, 0},
        HeaderRow{"CodPrecinctLengthWrong",
                  stream(cat({seg(0xFF52, {1, 0, 0, 1, 0, 1, 4, 4, 0, 1, 0x55}), qcd()}), {}),
                  JP2_ERR_MALFORMED, 0},
        HeaderRow{"CocComponentOutOfRange",
                  stream(cat({cod(), qcd(), seg(0xFF53, {1, 0, 5, 4, 4, 0, 1})}), {}),
                  JP2_ERR_COC_COMPONENT, 0},
        HeaderRow{"QccComponentOutOfRange",
                  stream(cat({cod(), qcd(), seg(0xFF5D, {1, 0x40, 0x40})}), {}), JP2_ERR_MALFORMED,
                  0},
        HeaderRow{"RgnStyle1", stream(cat({cod(), qcd(), seg(0xFF5E, {0, 1, 3})}), {}),
                  JP2_ERR_LIMIT, 0},
        HeaderRow{"RgnWrongLength", stream(cat({cod(), qcd(), seg(0xFF5E, {0, 0, 3, 4})}), {}),
                  JP2_ERR_MALFORMED, 0},
        // A comment of an unknown registration is skipped (with a warning).
        HeaderRow{"ComRegistration2",
                  stream(cat({cod(), qcd(), seg(0xFF64, {0, 2, 'x'})}),
                         tilePart(0, {seg(0xFF64, {0, 7, 'y'})}, kBody)),
                  JP2_OK, 0},
        HeaderRow{"ComCutShort",
                  cat({kSoc, siz(1), cod(), qcd(), be(0xFF64, 2), be(100, 2), {0, 1, 'x'}}),
                  JP2_ERR_BYTE_READ, 0},
        HeaderRow{
            "SotLengthWrong",
            stream(cat({cod(), qcd()}), cat({seg(0xFF90, {0, 0, 0, 0, 0, 20, 0, 1, 0}), kSod})), 0,
            JP2_ERR_MALFORMED},
        HeaderRow{"SotTileOutOfRange", stream(cat({cod(), qcd()}), tilePart(1, {}, kBody)), 0,
                  JP2_ERR_MALFORMED},
        HeaderRow{"SopInTileRefused",
                  stream(cat({cod(), qcd()}), tilePart(0, seg(0xFF91, {0, 0}), kBody)), 0,
                  JP2_ERR_MALFORMED},
        HeaderRow{
            "MarkersWithoutSegmentSkipped",
            stream(cat({cod(), Bytes{0xFF, 0x30}, qcd()}), tilePart(0, Bytes{0xFF, 0x3F}, kBody)),
            0, 0},
        HeaderRow{"EndsInsideMainHeader", cat({kSoc, siz(1), cod()}), JP2_ERR_SHORT_READ, 0},
        // Pcap bit 15 (from the most significant) asks for the high-throughput
        // block decoder; other capabilities are left to their segments.
        HeaderRow{"CapAsksForHighThroughput",
                  stream(cat({seg(0xFF50, cat({be(0x00020000, 4), be(0, 2)})), cod(), qcd()}),
                         tilePart(0, {}, kBody)),
                  JP2_ERR_HIGH_THROUGHPUT, 0},
        HeaderRow{"CapOfAnotherPartRead",
                  stream(cat({seg(0xFF50, cat({be(0x00010000, 4), be(0, 2)})), cod(), qcd()}),
                         tilePart(0, {}, kBody)),
                  0, 0},
        HeaderRow{"CapWithoutPcap", stream(cat({seg(0xFF50, {0, 2}), cod(), qcd()}), {}),
                  JP2_ERR_MALFORMED, 0},
        HeaderRow{"CodHighThroughputBlocks",
                  stream(cat({cod(5, 0, 1, 0, 0x40), qcd()}), tilePart(0, {}, kBody)),
                  JP2_ERR_HIGH_THROUGHPUT, 0},
        HeaderRow{
            "TileCocHighThroughputBlocks",
            stream(cat({cod(), qcd()}), tilePart(0, seg(0xFF53, {0, 0, 5, 4, 4, 0x40, 1}), kBody)),
            0, JP2_ERR_HIGH_THROUGHPUT}),
    [](const ::testing::TestParamInfo<HeaderRow>& info) { return std::string(info.param.name); });

// The SIZ segment is given complete with its marker, so a row can hold a length that contradicts
// its component count.
struct SizRow {
    const char* name;
    Bytes siz;
    long status;
};

class SizRules : public ::testing::TestWithParam<SizRow> {};

TEST_P(SizRules, ChecksSizesCountsAndGrid) {
    // The second argument is the number of components the Stream is prepared for. Four is enough
    // for the valid row, and the row with five must be refused.
    Stream s(cat({kSoc, GetParam().siz, cod(), qcd()}), 4);
    EXPECT_EQ(GetParam().status, s.mainHeader());
}

// Unlike siz, this sets every size and origin freely and takes the count apart from the component
// bytes, so the two can disagree.
Bytes sizFields(uint32_t w, uint32_t h, uint32_t xo, uint32_t yo, uint32_t tw, uint32_t th,
                uint32_t txo, uint32_t tyo, uint16_t csiz, const Bytes& comps) {
    return seg(0xFF51, cat({be(0, 2), be(w, 4), be(h, 4), be(xo, 4), be(yo, 4), be(tw, 4),
                            be(th, 4), be(txo, 4), be(tyo, 4), be(csiz, 2), comps}));
}

// The grid rules with their numbers: a tile origin of 3 lies after the image origin of 2, and a
// first tile from 1 to 6 doesn't reach an image that starts at 9. 300 by 300 tiles of one sample
// make 90000, more than a 16-bit tile index can number. In TooManyTiles each direction alone has
// nearly 2^32 tiles, so a product taken in 32 bits would wrap.
INSTANTIATE_TEST_SUITE_P(
    Rows, SizRules,
    ::testing::Values(
        SizRow{"Good", sizFields(10, 10, 2, 3, 5, 5, 1, 1, 1, {7, 1, 1}),
               JP2_ERR_SHORT_READ /* no SOT follows */},
        SizRow{"LengthNotMatchingCsiz", sizFields(10, 10, 0, 0, 10, 10, 0, 0, 2, {7, 1, 1}),
               JP2_ERR_MALFORMED},
        SizRow{"ZeroComponents", sizFields(10, 10, 0, 0, 10, 10, 0, 0, 0, {0, 0, 0}),
               JP2_ERR_MALFORMED},
        SizRow{"MoreComponentsThanSized", sizFields(10, 10, 0, 0, 10, 10, 0, 0, 5, Bytes(15, 1)),
               JP2_ERR_COMPONENT_COUNT},
        SizRow{"ZeroSubsampling", sizFields(10, 10, 0, 0, 10, 10, 0, 0, 1, {7, 0, 1}),
               JP2_ERR_ZERO_SUBSAMPLING},
        SizRow{"OriginBeyondSize", sizFields(10, 10, 10, 0, 10, 10, 0, 0, 1, {7, 1, 1}),
               JP2_ERR_MALFORMED},
        SizRow{"GridAfterOrigin", sizFields(10, 10, 2, 2, 5, 5, 3, 0, 1, {7, 1, 1}),
               JP2_ERR_ZERO_SUBSAMPLING},
        SizRow{"GridNotCoveringOrigin", sizFields(20, 20, 9, 0, 5, 5, 1, 0, 1, {7, 1, 1}),
               JP2_ERR_ZERO_SUBSAMPLING},
        SizRow{"TooManyTiles", sizFields(0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 1, 1, 0, 0, 1, {7, 1, 1}),
               JP2_ERR_TILE_INDEX},
        SizRow{"TileProductTooLarge", sizFields(300, 300, 0, 0, 1, 1, 0, 0, 1, {7, 1, 1}),
               JP2_ERR_TILE_INDEX}),
    [](const ::testing::TestParamInfo<SizRow>& info) { return std::string(info.param.name); });

TEST(CodestreamReader, SizValuesAndSignedDepths) {
    Stream s(stream(cat({cod(), qcd()}), tilePart(0, {}, kBody)));
    ASSERT_STATUS_OK(s.mainHeader());
    Stream t(cat({kSoc, sizFields(10, 10, 2, 3, 5, 5, 1, 1, 2, {0x8B, 1, 2, 0xFF, 3, 1}), cod(),
                  qcd(), tilePart(3, {}, kBody), kEoc}));
    ASSERT_STATUS_OK(t.mainHeader());
    // The top bit of 0x8B marks signed samples, and the lower bits hold 11, the depth less one,
    // hence -12. For 0xFF the expected depth is -32, not -128.
    EXPECT_EQ(-12, t.image->bit_depth[0]);
    EXPECT_EQ(-32, t.image->bit_depth[1]);
    EXPECT_EQ(2, t.image->yrsiz[0]);
    EXPECT_EQ(3, t.image->xrsiz[1]);
    // The tile grid starts at 1, so the 10 - 1 = 9 remaining columns in tiles of 5 round up to 2
    // across. The same holds downwards.
    EXPECT_EQ(2u, t.image->tiles_across);
    EXPECT_EQ(2u, t.image->tiles_down);
    ASSERT_STATUS_OK(t.tileParts());
    const JP2_Tile_S& tile = t.image->tiles->tiles[3];
    // Tile 3 is the second in the second row. It starts at 1 + 5 = 6 and would end at 11, but is
    // clipped to the image edge at 10.
    EXPECT_EQ(6u, tile.tx0);
    EXPECT_EQ(10u, tile.tx1);
}

// Precedence: main COD < main COC < tile COD < tile COC.
TEST(CodestreamReader, CodingStylePrecedence) {
    // Component 1 gets its own level count in the main header, so that the test can see it give
    // way to the tile's COD, which names no component.
    const Bytes coc1 = seg(0xFF53, {1, 0, 3, 4, 4, 0, 1});      // component 1: 3 levels
    const Bytes tileCod = cod(2, 1, 4);                         // 2 levels, RLCP, 4 layers
    const Bytes tileCoc0 = seg(0xFF53, {0, 0, 1, 2, 2, 0, 0});  // component 0: 1 level, 16x16, 9-7
    Stream s(cat(
        {kSoc, siz(2), cod(5), coc1, qcd(), tilePart(0, cat({tileCod, tileCoc0}), kBody), kEoc}));
    ASSERT_STATUS_OK(s.mainHeader());
    // The defaults are checked before any tile is read, to show that main COC already wins over
    // main COD at this stage.
    EXPECT_EQ(5, s.cs.component_defaults[0].levels);
    EXPECT_EQ(3, s.cs.component_defaults[1].levels);
    ASSERT_STATUS_OK(s.tileParts());
    EXPECT_EQ(1, s.component(0, 0).levels);  // tile COC beats everything
    // The size code 2 in the segment is stored as the exponent 4, a block width of 16.
    EXPECT_EQ(4, s.component(0, 0).xcb);
    EXPECT_EQ(0, s.component(0, 0).reversible);
    EXPECT_EQ(2, s.component(0, 1).levels);  // tile COD beats main COC
    EXPECT_EQ(1, s.image->tiles->tiles[0].progression);
    EXPECT_EQ(4, s.image->tiles->tiles[0].layers);
    // The largest level count stays at the 5 of the main header, although both components of this
    // tile use fewer.
    EXPECT_EQ(5, s.cs.max_levels);
}

TEST(CodestreamReader, QuantisationLevelsInferredFromTheLengthAndCappedAt97) {
    Bytes forty = {0x22};  // style 2, one guard bit
    // 121 steps of two bytes, with the exponent in the upper five bits and the index as mantissa,
    // so each stored step tells where it came from. 40 levels are more than the 32 a codestream
    // may have.
    for (int i = 0; i < 3 * 40 + 1; ++i)
        forty = cat({forty, be((uint64_t(i % 31) << 11) | uint64_t(i), 2)});
    // The QCC gives component 0 style 1 with two guard bits and the step 0x4805: exponent 9 in the
    // upper five bits and mantissa 5 in the rest.
    Stream s(stream(cat({cod(), seg(0xFF5C, forty), seg(0xFF5D, {0, 0x41, 0x48, 0x05})}),
                    tilePart(0, {}, kBody)));
    ASSERT_STATUS_OK(s.mainHeader());
    EXPECT_STATUS_OK(s.tileParts());
    const JP2_Tile_Component_S& tc = s.component(0, 0);
    EXPECT_EQ(1, tc.quant_style);  // the QCC for component 0 wins
    EXPECT_EQ(9, tc.exponent[0]);
    EXPECT_EQ(5, tc.mantissa[0]);
    EXPECT_EQ(2, tc.guard_bits);
    // The same QCD without the QCC, so that its own steps can be seen. Index 96 is the last one
    // kept, since 32 levels have 3 * 32 + 1 = 97 bands, and its exponent is 96 % 31 = 3.
    Stream only(stream(cat({cod(), seg(0xFF5C, forty)}), tilePart(0, {}, kBody)));
    ASSERT_STATUS_OK(only.mainHeader());
    EXPECT_EQ(96, only.cs.component_defaults[0].mantissa[96]);
    EXPECT_EQ(96 % 31, only.cs.component_defaults[0].exponent[96]);
}

TEST(CodestreamReader, MoreThan256ComponentsUseWideIndices) {
    // With more than 256 components an index takes two bytes, here 0x012B = 299. Reading a single
    // byte would pick component 1 and shift each field after it.
    const Bytes coc = seg(0xFF53, {0x01, 0x2B, 0, 2, 4, 4, 0, 1});  // component 299
    const Bytes qcc = seg(0xFF5D, {0x01, 0x2B, 0x41, 0x50, 0x00});
    const Bytes rgn = seg(0xFF5E, {0x00, 0x02, 0, 7});  // component 2
    // With wide indices a change takes 9 bytes: resolution start, component start in 2, layer end
    // in 2, resolution end, component end in 2, and order. The first change ends at component
    // 0x012C = 300.
    const Bytes poc =
        seg(0xFF5F, {0, 0, 0, 0, 3, 3, 1, 0x2C, 1, 1, 0, 1, 0, 2, 2, 0, 0x10, 2});  // two changes
    Stream s(cat({kSoc, siz(300), cod(), coc, qcd(), qcc, rgn, poc, tilePart(0, {}, kBody), kEoc}));
    // Checks the test data itself: two changes of 9 bytes and the length field make 20, with the
    // marker left out.
    ASSERT_EQ(20u, poc.size() - 2);
    ASSERT_STATUS_OK(s.mainHeader());
    EXPECT_EQ(2, s.cs.component_defaults[299].levels);
    EXPECT_EQ(1, s.cs.component_defaults[299].quant_style);
    EXPECT_EQ(7, s.cs.component_defaults[2].roi_shift);
    EXPECT_EQ(0, s.cs.component_defaults[3].roi_shift);
    ASSERT_EQ(2u, s.cs.default_change_count);
    EXPECT_EQ(300u, s.cs.default_changes[0].component_end);
    EXPECT_EQ(3u, s.cs.default_changes[0].layer_end);
    EXPECT_EQ(2u, s.cs.default_changes[1].order);
    ASSERT_STATUS_OK(s.tileParts());
    // The tile has no POC of its own, so it takes over the two changes of the main header.
    EXPECT_EQ(2u, s.cs.tiles[0].change_count);
    EXPECT_EQ(7, s.component(0, 2).roi_shift);
}

TEST(CodestreamReader, TilePartsPsotZeroAndPocAcrossTileParts) {
    // With one component the component fields take a single byte, so one change is 7 bytes long.
    const Bytes poc = seg(0xFF5F, {0, 0, 0, 1, 1, 1, 0});
    Bytes first = tilePart(0, poc, kBody, 0);
    Bytes second = tilePart(0, poc, kBody, 1);
    // Psot 0 means that the tile-part runs to the end of the codestream. It has to be the last
    // one, and the stream is joined without EOC so that its data ends with the bytes.
    Bytes last = cat({sot(0, 0, 2, 3), kSod, {1, 2, 3}});
    Stream s(cat({kSoc, siz(1), cod(), qcd(), first, second, last}));
    ASSERT_STATUS_OK(s.mainHeader());
    std::vector<uint64_t> tiles;
    ASSERT_STATUS_OK(s.tileParts(&tiles));
    EXPECT_EQ(3u, tiles.size());
    // The end of a tile-part with Psot 0 is left at 0, so code that uses part_end must treat 0 as
    // not known and not as a position.
    EXPECT_EQ(0u, s.cs.tiles[0].part_end);
    EXPECT_EQ(2u, s.cs.tiles[0].change_count);  // each tile-part's POC is added to the tile's list
}

TEST(CodestreamReader, CommentsOfTheMainHeaderAreListed) {
    Stream s(stream(cat({cod(), seg(0xFF64, {0, 1, 'h', 'i'}), qcd()}),
                    tilePart(0, seg(0xFF64, {0, 0, 1}), kBody)));
    ASSERT_STATUS_OK(s.mainHeader());
    ASSERT_STATUS_OK(s.tileParts());
    ASSERT_EQ(1u, s.file.comments.count);
    // The position is that of the marker: 2 for SOC, 2 + 38 + 3 for SIZ with one component and 14
    // for COD make 59. The length of 6 includes its own two bytes, the registration and the two
    // letters. The comment in the tile-part header isn't listed, so the count is 1.
    EXPECT_EQ(2u + 2 + 38 + 3 + 14, s.file.comments.entries[0].position);
    EXPECT_EQ(6u, s.file.comments.entries[0].length);
}

// PPM: Nppm then the headers; a tile-part's headers may run into the next
// PPM segment, and the cursor carries the remainder there. The limit is where
// the tile-part's headers end, in whichever segment that is.
TEST(CodestreamReader, PpmCursorCrossesSegments) {
    // The second tile-part announces five header bytes, of which two fit here. The other three
    // open the next segment, before the Nppm of the third tile-part.
    const Bytes ppm0 =
        seg(0xFF60, cat({{0}, be(3, 4), {0xA1, 0xA2, 0xA3}, be(5, 4), {0xB1, 0xB2}}));
    const Bytes ppm1 = seg(0xFF60, cat({{1}, {0xB3, 0xB4, 0xB5}, be(1, 4), {0xC1}}));
    const Bytes tiles =
        cat({tilePart(0, {}, kBody, 0), tilePart(0, {}, kBody, 1), tilePart(0, {}, kBody, 2)});
    Stream s(stream(cat({cod(), qcd(), ppm0, ppm1}), tiles));
    ASSERT_STATUS_OK(s.mainHeader());
    // The stored positions point past the index byte of each segment, to the first Nppm or to
    // continued header bytes.
    const uint64_t data0 = s.cs.ppm.position[0], data1 = s.cs.ppm.position[1];
    std::vector<uint64_t> headerStarts, limits;
    uint64_t at = s.first;
    // The headers are read one by one because each call overwrites the cursor of tile 0, so it has
    // to be noted before the next call. The end returned by one call is the start of the next.
    for (int i = 0; i < 3; ++i) {
        uint64_t end = 0, tile = 0;
        ASSERT_STATUS_OK(JP2_Codestream_Read_Tile_Header(&s.cs, &end, at, &tile));
        headerStarts.push_back(s.cs.tiles[0].header_position);
        limits.push_back(s.cs.tiles[0].header_limit);
        at = end;
    }
    // In segment 0 the first headers start after a 4-byte Nppm, the second after 4 + 3 + 4 = 11
    // bytes. In segment 1 three continued bytes and an Nppm come before offset 7. The second
    // limit, data1 + 3, lies in another segment than its start, so start and limit must not be
    // subtracted.
    EXPECT_EQ((std::vector<uint64_t>{data0 + 4, data0 + 11, data1 + 7}), headerStarts);
    EXPECT_EQ((std::vector<uint64_t>{data0 + 7, data1 + 3, data1 + 8}), limits);
}

// Headers that fill a PPM segment exactly: the next Nppm opens the next segment.
TEST(CodestreamReader, PpmSegmentPerTilePart) {
    const Bytes ppm0 = seg(0xFF60, cat({{0}, be(2, 4), {0xA1, 0xA2}}));
    const Bytes ppm1 = seg(0xFF60, cat({{1}, be(1, 4), {0xB1}}));
    Stream s(stream(cat({cod(), qcd(), ppm0, ppm1}),
                    cat({tilePart(0, {}, kBody, 0), tilePart(0, {}, kBody, 1)})));
    ASSERT_STATUS_OK(s.mainHeader());
    uint64_t end = 0, tile = 0;
    ASSERT_STATUS_OK(JP2_Codestream_Read_Tile_Header(&s.cs, &end, s.first, &tile));
    EXPECT_EQ(s.cs.ppm.position[0] + 4, s.cs.tiles[0].header_position);
    ASSERT_STATUS_OK(JP2_Codestream_Read_Tile_Header(&s.cs, &end, end, &tile));
    // Nothing is left in segment 0, so the cursor has to move to segment 1 and read the Nppm
    // there. Its single header byte puts the limit at 4 + 1 = 5.
    EXPECT_EQ(s.cs.ppm.position[1] + 4, s.cs.tiles[0].header_position);
    EXPECT_EQ(s.cs.ppm.position[1] + 5, s.cs.tiles[0].header_limit);
}

// PPT: a tile-part's headers may fill several of the tile's segments, so the
// limit is the end of the last one read.
TEST(CodestreamReader, PptCursorContinuesAcrossTileParts) {
    // The first byte is the index of the segment, so these two carry three and two bytes of packet
    // headers.
    const Bytes ppt0 = seg(0xFF61, {0, 1, 2, 3});
    const Bytes ppt1 = seg(0xFF61, {1, 4, 5});
    Stream s(stream(cat({cod(), qcd()}),
                    cat({tilePart(0, cat({ppt0, ppt1}), kBody, 0), tilePart(0, {}, kBody, 1)})));
    ASSERT_STATUS_OK(s.mainHeader());
    uint64_t end = 0, tile = 0;
    ASSERT_STATUS_OK(JP2_Codestream_Read_Tile_Header(&s.cs, &end, s.first, &tile));
    const JP2_Segment_Table_S& ppt = *s.cs.tiles[0].ppt;
    EXPECT_EQ(ppt.position[0], s.cs.tiles[0].header_position);
    EXPECT_EQ(ppt.position[1] + 2, s.cs.tiles[0].header_limit);
    // Stands in for the packet reader, which would move the cursor on as it uses up headers. The
    // second tile-part has no PPT of its own and must go on from this place, and since segment 0
    // is used up, that is the start of segment 1.
    s.cs.tiles[0].header_position =
        ppt.position[0] + 3;  // the packets used the whole first segment
    ASSERT_STATUS_OK(JP2_Codestream_Read_Tile_Header(&s.cs, &end, end, &tile));
    EXPECT_EQ(ppt.position[1], s.cs.tiles[0].header_position);
    EXPECT_EQ(ppt.position[1] + 2, s.cs.tiles[0].header_limit);
}

// Tiles times components beyond what the reader would ever hold are refused
// at SIZ, before a tile's records are made (refused at the tile that passed
// the bound, such a file had taken hundreds of megabytes); 16 such tiles are
// still read.
TEST(CodestreamReader, TileComponentCountIsCheckedBeforeRecordsAreMade) {
    // The width gives 4 tiles across. A height of 64 makes 16 tiles, times 16384 components 262144
    // records; a height of 80 makes 20 tiles and 327680, which is refused.
    const struct {
        uint32_t height;  // of 16-sample tiles across a 64-sample width
        long status;
    } rows[] = {{64, JP2_OK}, {80, JP2_ERR_LIMIT}};
    for (const auto& row : rows) {
        SCOPED_TRACE("height " + std::to_string(row.height));
        // Declared before the Stream so that it is destroyed after it, and blocks freed by the
        // Stream still find their allocator.
        paperon::test::CountingAllocator allocator;
        Stream s(
            cat({kSoc, siz(16384, 64, row.height, 16), cod(), qcd(), tilePart(0, {}, kBody), kEoc}),
            16384, &allocator);
        EXPECT_EQ(row.status, s.mainHeader());
        size_t live = 0;
        // Summed while the Stream still exists, so this is what the reader holds after the main
        // header and not what is left over at the end.
        for (const auto& block : allocator.live) live += block.second;
        EXPECT_LT(live, size_t{64} << 20) << "bytes held";
    }
}

TEST(CodestreamReader, NumberOfComponentsFromCodestreamOrFileHeader) {
    // No tile-part follows, as the number of components is known once SIZ has been read.
    Stream raw(stream(cat({cod(), qcd()}), {}, 1));
    uint64_t count = 0;
    ASSERT_STATUS_OK(JP2_Codestream_Get_Number_Components(raw.cache, &count));
    EXPECT_EQ(1u, count);
    Stream none(Bytes{0xFF, 0x4F});
    EXPECT_EQ(JP2_ERR_SHORT_READ, JP2_Codestream_Get_Number_Components(none.cache, &count));
    Bytes zero = stream(cat({cod(), qcd()}), {}, 1);
    // Csiz is at offset 40: SOC, the SIZ marker and its length take 6 bytes, and Rsiz with the
    // eight 4-byte sizes takes 34.
    zero[40] = zero[41] = 0;
    Stream z(zero);
    EXPECT_EQ(JP2_ERR_COMPONENT_COUNT, JP2_Codestream_Get_Number_Components(z.cache, &count));
}

// Every prefix of valid codestreams reads to a status while the main header is
// incomplete, else to the tile-parts it holds (those of the whole stream, in
// order, up to the cut); single-byte damage reads to a status or a result.
// Nothing is left allocated either way.
TEST(CodestreamReader, TruncatedAndCorruptedStreamsFailCleanly) {
    std::vector<Bytes> streams = {
        stream(cat({cod(3, 2, 2, 7), seg(0xFF64, {0, 1, 'x'}), qcd(3),
                    seg(0xFF60, cat({{0}, be(1, 4), {0}}))}),
               cat({tilePart(0, seg(0xFF5F, {0, 0, 1, 1, 1, 1, 0}), {1, 2}, 0),
                    tilePart(0, {}, {3}, 1)}))};
    for (const char* name : {"p0_12.j2k", "p1_07.j2k", "p0_13.j2k"})
        streams.push_back(readFile(testdata(std::string("jpeg2000-conformance/input/") + name)));
    for (const Bytes& full : streams) {
        // What the whole stream reads to: the prefixes are held to it where it reads.
        std::vector<uint64_t> allTiles;
        uint64_t headerEnd = 0;
        // wholeTiles stays at -1 when the main header isn't read, which switches off the
        // comparison of tile lists for the prefixes.
        long wholeHeader = 0, wholeTiles = -1;
        {
            Stream s(full);
            wholeHeader = s.mainHeader();
            headerEnd = s.first;
            if (wholeHeader == JP2_OK) wholeTiles = s.tileParts(&allTiles);
        }
        // The sweeps stop at 400 bytes, so long files are cut and damaged mainly near their
        // beginning and the test stays affordable.
        const size_t limit = std::min<size_t>(full.size(), 400);
        for (size_t n = 0; n <= limit; ++n) {
            // The counter lives outside the inner block, so the Stream is destroyed before the
            // check that nothing is still allocated.
            paperon::test::CountingAllocator counter;
            {
                Stream s(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)), 400,
                         &counter);
                const long status = s.mainHeader();
                // A prefix that ends inside the main header must fail. If the whole stream is
                // refused there, each of its prefixes has to be refused as well.
                if (n < headerEnd || wholeHeader != JP2_OK) {
                    EXPECT_NE(JP2_OK, status) << "cut at " << n;
                }
                std::vector<uint64_t> tiles;
                if (status == JP2_OK && s.tileParts(&tiles) == JP2_OK && wholeTiles == JP2_OK) {
                    // An ASSERT, because std::equal below takes as many entries from allTiles as
                    // tiles has and would run past its end if the prefix gave more.
                    ASSERT_LE(tiles.size(), allTiles.size()) << "cut at " << n;
                    EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), allTiles.begin()))
                        << "cut at " << n;
                }
            }
            EXPECT_TRUE(counter.live.empty()) << "cut at " << n;
            EXPECT_EQ(0u, counter.foreignFrees) << "cut at " << n;
        }
        // Each of the first bytes is set to 0x00 and to 0xFF in a fresh copy, so there is never
        // more than one damaged byte. This reaches markers, lengths, counts and indices with their
        // smallest and largest byte values.
        for (size_t at = 0; at < limit; ++at)
            for (unsigned char v : {0x00, 0xFF}) {
                Bytes bad = full;
                bad[at] = v;
                paperon::test::CountingAllocator counter;
                {
                    Stream s(bad, 400, &counter);
                    long status = s.mainHeader();
                    if (status == JP2_OK) status = s.tileParts();
                    // The damage may fall on a byte that doesn't matter, so success is allowed. A
                    // positive value would be no status at all.
                    EXPECT_LE(status, 0) << "byte " << at << " set to " << int(v);
                    // -1000 is what tileParts gives when the tile-parts don't come to an end, so a
                    // damaged length that keeps the reader in place is reported as a failure and
                    // doesn't hang the test.
                    EXPECT_NE(-1000, status) << "tile-parts that never end, byte " << at;
                }
                EXPECT_TRUE(counter.live.empty()) << "byte " << at << " set to " << int(v);
                EXPECT_EQ(0u, counter.foreignFrees) << "byte " << at;
            }
    }
}

}  // namespace
