// Code-blocks written by OpenJPEG under every code-block style, including
// the arithmetic-coding bypass our own encoder never uses: located by our
// codestream and packet readers, gathered from the cache and decoded. With
// no decomposition level and lossless coding the one band's coefficients
// are the image's samples less 128, so the input image is the oracle.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "codestream_test_support.h"
#include "packet_header.h"
#include "tier1_decoder.h"

namespace {

using namespace jp2test;
using namespace paperon::test;

// A seeded synthetic picture goes through opj_compress with each row's options and comes back
// through our own readers into one raster, compared sample by sample with the picture. The order
// of calls is fixed: the tile header gives the coding parameters, the block arrays are allocated
// from them, mb is set, readPackets files each block's code position, and only then are blocks
// decoded. 83 x 70 is no multiple of the block sizes used, so blocks at the right and bottom edges
// are partial.
constexpr int kWidth = 83, kHeight = 70;

// Smooth shapes plus noise, so blocks code many bit-planes of both signs.
std::vector<int> samples() {
    std::mt19937 rng(3);
    std::vector<int> v(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The sum can run from 128 - 70 - 45 - 20 = -7 to 263, so it needs the clamp to fit a
            // PGM byte.
            const double s = 128 + 70 * std::sin(x / 6.0) + 45 * std::cos(y / 4.0) + static_cast<int>(rng() % 41) - 20;
            v[y * kWidth + x] = std::clamp(static_cast<int>(s), 0, 255);
        }
    return v;
}

Bytes pgm(const std::vector<int>& v) {
    const std::string head = "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (int s : v) b.push_back(static_cast<unsigned char>(s));
    return b;
}

struct Row {
    const char* name;
    const char* options;
};

class OpenJpegBlocks : public ::testing::TestWithParam<Row> {};

// Reads every packet of the single-resolution tile, filing each block's
// data position per layer as the bodies follow the headers.
void readPackets(Stream& s, JP2_Tile_S& t, JP2_Resolution_S& res) {
    JP2_Read_Bits_S* reader = nullptr;
    ASSERT_STATUS_OK(JP2_Read_Bits_New(&reader, s.memory, s.cache));
    const JP2_Tile_Component_S& tc = t.components[0];
    const JP2_Packet_Flags_S flags{tc.style[2], tc.style[0], t.sop, t.eph};
    const uint64_t precincts = res.precincts_across * res.precincts_down;
    // The trees keep what earlier layers told of a precinct's blocks, so each precinct has one set
    // that lives through all the layers.
    std::vector<JP2_Precinct_Trees_S> trees(precincts);
    uint64_t at = s.cs.tiles[0].data_position;
    // Layer outside, precinct inside is the LRCP order when there is one component and one
    // resolution. With [32,32] precincts the image has 3 x 3 of them, so three layers make 27
    // packets.
    for (uint16_t l = 0; l < t.layers; ++l)
        for (uint64_t k = 0; k < precincts; ++k) {
            JP2_Precinct_S& p = res.precincts[k];
            ASSERT_STATUS_OK(JP2_Read_Bits_Set_Position(reader, at));
            ASSERT_STATUS_OK(JP2_Packet_Decode_Header(&p, &trees[k], s.memory, res.band_count, l, &flags, t.layers, reader));
            at = JP2_Read_Bits_Get_Position(reader);
            JP2_Band_S& band = p.bands[0];
            if (!band.blocks) continue;
            for (uint64_t b = 0; b < band.blocks->count; ++b) {
                // Bodies stand in block order right after the header: from 500, lengths 40, 0 and
                // 25 give positions 500, 540 and 540, and the next header starts at 565.
                ASSERT_STATUS_OK(JP2_Block_Array_Set_Code_Position(band.blocks, b, l, at));
                at += JP2_Block_Array_Get_Code_Length(band.blocks, b, l);
            }
        }
    for (auto& tr : trees) JP2_Packet_Free_Trees(&tr, s.memory);
    JP2_Read_Bits_Delete(&reader, s.memory);
}

TEST_P(OpenJpegBlocks, DecodeToTheImageSamples) {
    ASSERT_TRUE(hasTool("opj_compress")) << "opj_compress missing";
    ScopedTempDir dir;
    const auto image = samples();
    writeFile(dir.file("in.pgm"), pgm(image));
    const CommandResult made = runCommand("opj_compress -i " + dir.file("in.pgm") + " -o " + dir.file("o.j2k") +
                                          " -n 1 " + GetParam().options);
    ASSERT_EQ(0, made.exitCode) << made.output;
    Stream s(readFile(dir.file("o.j2k")));
    ASSERT_STATUS_OK(s.mainHeader());
    uint64_t end = 0, tile = 0;
    ASSERT_STATUS_OK(JP2_Codestream_Read_Tile_Header(&s.cs, &end, s.first, &tile));
    ASSERT_STATUS_OK(JP2_Tile_Allocate_Resolution_to_Block_Arrays(s.image->tiles, s.memory, s.image, 0));
    JP2_Tile_S& t = s.image->tiles->tiles[0];
    JP2_Tile_Component_S& tc = t.components[0];
    ASSERT_EQ(0, tc.levels);
    JP2_Resolution_S& res = tc.resolutions[0];
    // Mb = guard bits + exponent - 1, say 2 + 8 - 1 = 9: the bit-planes from which a block's
    // missing top planes are counted.
    for (uint64_t k = 0; k < res.precincts_across * res.precincts_down; ++k)
        res.precincts[k].bands[0].mb = tc.guard_bits + tc.exponent[0] - 1;
    readPackets(s, t, res);
    // An ASSERT inside readPackets returns from that function only, so the test has to stop itself
    // before decoding blocks with no positions.
    if (HasFatalFailure()) return;

    JP2_T1_Decoder_S* decoder = nullptr;
    ASSERT_STATUS_OK(JP2_T1_Decoder_New(&decoder, s.memory));
    // No expected value can equal the filler, so a sample no block wrote fails the comparison.
    std::vector<uint32_t> out(size_t{kWidth} * kHeight, 0xDEADBEEF);
    uint64_t blocks = 0;
    for (uint64_t k = 0; k < res.precincts_across * res.precincts_down; ++k) {
        JP2_Band_S& band = res.precincts[k].bands[0];
        if (!band.blocks) continue;
        for (uint64_t b = 0; b < band.blocks->count; ++b, ++blocks) {
            uint64_t x = 0, y = 0, w = 0, h = 0;
            ASSERT_STATUS_OK(JP2_Block_Array_Get_Position(band.blocks, b, &x, &y, &w, &h));
            // With one resolution, band and image coordinates agree, so a block at 32,32 starts at
            // out[32 * 83 + 32]; kWidth is the step from row to row.
            ASSERT_STATUS_OK(JP2_EBCOT_Decode_Block(decoder, s.image, &tc, &band, b, s.image->zc_table[0], t.layers,
                                                    s.cache, &out[y * kWidth + x], kWidth));
        }
    }
    JP2_T1_Decoder_Delete(&decoder);
    // The largest blocks, 64 x 64, still cut the image into 2 x 2; fewer means some were passed
    // over.
    EXPECT_GE(blocks, 4u);
    for (size_t i = 0; i < image.size(); ++i) {
        const int q = image[i] - 128;
        // Sign in the top bit, magnitude doubled with the low bit set as the half step: 3 gives 7,
        // -5 gives 0x8000000B, and 0 stays plain 0.
        const uint32_t expected = q == 0 ? 0 : (static_cast<uint32_t>(2 * std::abs(q) + 1) | (q < 0 ? 0x80000000u : 0));
        ASSERT_EQ(expected, out[i]) << "sample " << i % kWidth << "," << i / kWidth;
    }
}

// -M: 1 bypass, 2 reset, 4 termination on each pass, 8 vertically causal,
// 16 predictable termination, 32 segmentation symbols.
INSTANTIATE_TEST_SUITE_P(
    Styles, OpenJpegBlocks,
    ::testing::Values(Row{"Plain", "-b 32,32"}, Row{"Bypass", "-b 32,32 -M 1"}, Row{"Reset", "-b 16,16 -M 2"},
                      Row{"TerminateEachPass", "-b 32,32 -M 4"}, Row{"BypassTerminateEachPass", "-b 32,32 -M 5"},
                      Row{"Causal", "-b 32,16 -M 8"}, Row{"Predictable", "-b 32,32 -M 16"},
                      Row{"Segmentation", "-b 32,32 -M 32"}, Row{"BypassCausalSegmentation", "-b 16,32 -M 41"},
                      Row{"AllStyles", "-b 32,32 -M 63"}, Row{"BypassLayers", "-b 32,32 -M 1 -r 30,8,1"},
                      Row{"BypassTerminateLayers", "-b 64,64 -M 5 -r 20,6,1 -SOP -EPH"},
                      Row{"AllStylesLayersPrecincts", "-b 16,16 -M 63 -r 12,4,1 -c [32,32]"}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
