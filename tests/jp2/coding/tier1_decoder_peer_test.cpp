// Code-blocks written by OpenJPEG under every code-block style, including
// the arithmetic-coding bypass our own encoder never uses: located by our
// codestream and packet readers, gathered from the cache and decoded. With
// no decomposition level and lossless coding the one band's coefficients
// are the image's samples less 128, so the input image is the oracle. On
// real scans coded so, cut to layers and under every style, the stripe
// decoder gives the plain decoder's words block for block.
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "byte_source.h"
#include "codestream/codestream_test_support.h"
#include "coding/packet_header.h"
#include "coding/tier1_decoder.h"

namespace {

using namespace jp2test;
using namespace paperon::test;

constexpr int kWidth = 83, kHeight = 70;

// Smooth shapes plus noise, so blocks code many bit-planes of both signs.
std::vector<int> samples() {
    std::mt19937 rng(3);
    std::vector<int> v(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double s = 128 + 70 * std::sin(x / 6.0) + 45 * std::cos(y / 4.0) +
                             static_cast<int>(rng() % 41) - 20;
            v[y * kWidth + x] = std::clamp(static_cast<int>(s), 0, 255);
        }
    return v;
}

Bytes pgm(const std::vector<int>& v) {
    const std::string head =
        "P5\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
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
    std::vector<JP2_Precinct_Trees_S> trees(precincts);
    uint64_t at = s.cs.tiles[0].data_position;
    for (uint16_t l = 0; l < t.layers; ++l)
        for (uint64_t k = 0; k < precincts; ++k) {
            JP2_Precinct_S& p = res.precincts[k];
            ASSERT_STATUS_OK(JP2_Read_Bits_Set_Position(reader, at));
            ASSERT_STATUS_OK(JP2_Packet_Decode_Header(&p, &trees[k], s.memory, res.band_count, l,
                                                      &flags, t.layers, reader));
            at = JP2_Read_Bits_Get_Position(reader);
            JP2_Band_S& band = p.bands[0];
            if (!band.blocks) continue;
            for (uint64_t b = 0; b < band.blocks->count; ++b) {
                ASSERT_STATUS_OK(JP2_Block_Array_Set_Code_Position(band.blocks, b, l, at));
                at += JP2_Block_Array_Get_Code_Length(band.blocks, b, l);
            }
        }
    for (auto& tr : trees) JP2_Packet_Free_Trees(&tr, s.memory);
    JP2_Read_Bits_Delete(&reader, s.memory);
}

// An OpenJPEG file of the image with its single-resolution tile read up to
// the code-block data positions.
class LocatedFile {
  public:
    LocatedFile(const std::vector<int>& image, const std::string& options) {
        writeFile(dir_.file("in.pgm"), pgm(image));
        code(dir_.file("in.pgm"), options);
    }
    // A grey PNM file of any size.
    explicit LocatedFile(const std::string& options, const std::string& pgmFile) {
        code(pgmFile, options);
    }
    void locate() {
        ASSERT_EQ(0, made.exitCode) << made.output;
        Stream& s = *stream;
        ASSERT_STATUS_OK(s.mainHeader());
        uint64_t end = 0, tile = 0;
        ASSERT_STATUS_OK(JP2_Codestream_Read_Tile_Header(&s.cs, &end, s.first, &tile));
        ASSERT_STATUS_OK(
            JP2_Tile_Allocate_Resolution_to_Block_Arrays(s.image->tiles, s.memory, s.image, 0));
        tc = &s.image->tiles->tiles[0].components[0];
        ASSERT_EQ(0, tc->levels);
        width = tc->tcx1 - tc->tcx0;
        height = tc->tcy1 - tc->tcy0;
        res = &tc->resolutions[0];
        for (uint64_t k = 0; k < res->precincts_across * res->precincts_down; ++k)
            res->precincts[k].bands[0].mb = tc->guard_bits + tc->exponent[0] - 1;
        readPackets(s, s.image->tiles->tiles[0], *res);
    }
    // Decodes every block through `cache` into a width x height array, with
    // the stripe decoder or the plain one; each block's status is checked.
    std::vector<uint32_t> decodeAll(JP2_Cache_S* cache, bool reference = false) {
        Stream& s = *stream;
        std::vector<uint32_t> out(width * height, 0xDEADBEEF);
        JP2_T1_Decoder_S* decoder = nullptr;
        EXPECT_STATUS_OK(JP2_T1_Decoder_New(&decoder, s.memory));
        if (decoder) decoder->reference = reference;
        blocks = 0;
        for (uint64_t k = 0; k < res->precincts_across * res->precincts_down; ++k) {
            JP2_Band_S& band = res->precincts[k].bands[0];
            if (!band.blocks) continue;
            for (uint64_t b = 0; b < band.blocks->count; ++b, ++blocks) {
                uint64_t x = 0, y = 0, w = 0, h = 0;
                EXPECT_STATUS_OK(JP2_Block_Array_Get_Position(band.blocks, b, &x, &y, &w, &h));
                EXPECT_STATUS_OK(JP2_EBCOT_Decode_Block(
                    decoder, s.image, tc, &band, b, s.image->zc_table[0],
                    s.image->tiles->tiles[0].layers, cache, &out[y * width + x], width));
            }
        }
        JP2_T1_Decoder_Delete(&decoder);
        return out;
    }

    CommandResult made;
    std::unique_ptr<Stream> stream;
    JP2_Tile_Component_S* tc = nullptr;
    JP2_Resolution_S* res = nullptr;
    uint64_t blocks = 0;
    uint64_t width = 0, height = 0;

  private:
    void code(const std::string& input, const std::string& options) {
        made = runCommand("opj_compress -i " + input + " -o " + dir_.file("o.j2k") + " -n 1 " +
                          options);
        if (made.exitCode == 0) stream = std::make_unique<Stream>(readFile(dir_.file("o.j2k")));
    }
    ScopedTempDir dir_;
};

TEST_P(OpenJpegBlocks, DecodeToTheImageSamples) {
    ASSERT_TRUE(hasTool("opj_compress")) << "opj_compress missing";
    const auto image = samples();
    LocatedFile f(image, GetParam().options);
    f.locate();
    if (HasFatalFailure()) return;
    const auto out = f.decodeAll(f.stream->cache);
    EXPECT_GE(f.blocks, 4u);
    for (size_t i = 0; i < image.size(); ++i) {
        const int q = image[i] - 128;
        const uint32_t expected =
            q == 0 ? 0 : (static_cast<uint32_t>(2 * std::abs(q) + 1) | (q < 0 ? 0x80000000u : 0));
        ASSERT_EQ(expected, out[i]) << "sample " << i % kWidth << "," << i / kWidth;
    }
}

// -M: 1 bypass, 2 reset, 4 termination on each pass, 8 vertically causal,
// 16 predictable termination, 32 segmentation symbols.
INSTANTIATE_TEST_SUITE_P(
    Styles, OpenJpegBlocks,
    ::testing::Values(
        Row{"Plain", "-b 32,32"}, Row{"Bypass", "-b 32,32 -M 1"}, Row{"Reset", "-b 16,16 -M 2"},
        Row{"TerminateEachPass", "-b 32,32 -M 4"}, Row{"BypassTerminateEachPass", "-b 32,32 -M 5"},
        Row{"Causal", "-b 32,16 -M 8"}, Row{"Predictable", "-b 32,32 -M 16"},
        Row{"Segmentation", "-b 32,32 -M 32"}, Row{"BypassCausalSegmentation", "-b 16,32 -M 41"},
        Row{"AllStyles", "-b 32,32 -M 63"}, Row{"BypassLayers", "-b 32,32 -M 1 -r 30,8,1"},
        Row{"BypassTerminateLayers", "-b 64,64 -M 5 -r 20,6,1 -SOP -EPH"},
        Row{"AllStylesLayersPrecincts", "-b 16,16 -M 63 -r 12,4,1 -c [32,32]"}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The file cut inside its block data: every block still decodes; blocks
// whose bytes all precede the cut come out exact, a layer cut short has its
// code length lowered to the bytes present, and decoding again gives the
// same words.
TEST(OpenJpegCutBlocks, DecodeWhatTheFileHolds) {
    ASSERT_TRUE(hasTool("opj_compress")) << "opj_compress missing";
    const auto image = samples();
    LocatedFile f(image, "-b 16,16 -M 5 -r 10,3,1");
    f.locate();
    if (HasFatalFailure()) return;
    const auto full = f.decodeAll(f.stream->cache);
    const Bytes& bytes = f.stream->bytes_.bytes;
    const uint64_t start = f.stream->cs.tiles[0].data_position;
    uint64_t shortened = 0;  // layers cut inside their bytes, over all cuts
    for (uint64_t cut = start; cut < bytes.size(); cut += (bytes.size() - start) / 7) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        paperon::test::ByteSource shortFile(bytes);
        shortFile.limit = static_cast<size_t>(cut);
        JP2_Read_Data_S* source = nullptr;
        JP2_Cache_S* cache = nullptr;
        ASSERT_STATUS_OK(JP2_Read_Data_New(&source, f.stream->memory,
                                           paperon::test::ByteSource::read, &shortFile));
        ASSERT_STATUS_OK(
            JP2_Cache_New(&cache, f.stream->memory, source, JP2_CACHE_MEMORY, 256, nullptr));
        // Lengths lowered by one cut stay lowered: work on a copy of the block arrays' lengths.
        std::vector<std::vector<uint64_t>> saved;
        const uint16_t layers = f.stream->image->tiles->tiles[0].layers;
        for (uint64_t k = 0; k < f.res->precincts_across * f.res->precincts_down; ++k) {
            JP2_Block_Array_S* a = f.res->precincts[k].bands[0].blocks;
            saved.emplace_back(a->code_length, a->code_length + a->count * a->layers);
        }
        const auto once = f.decodeAll(cache);
        const auto twice = f.decodeAll(cache);
        EXPECT_EQ(once, twice);
        for (uint64_t k = 0; k < saved.size(); ++k) {
            JP2_Block_Array_S* a = f.res->precincts[k].bands[0].blocks;
            for (uint64_t b = 0; b < a->count; ++b) {
                uint64_t x = 0, y = 0, w = 0, h = 0;
                JP2_Block_Array_Get_Position(a, b, &x, &y, &w, &h);
                bool whole = true;
                for (uint16_t l = 0; l < layers; ++l) {
                    const uint64_t n = saved[k][b * layers + l],
                                   at = JP2_Block_Array_Get_Code_Position(a, b, l);
                    const uint64_t expected = at >= cut ? 0 : std::min(n, cut - at);
                    if (n > 0 && whole) {
                        EXPECT_EQ(expected, JP2_Block_Array_Get_Code_Length(a, b, l))
                            << "block " << b << " layer " << l;
                        shortened += expected > 0 && expected < n ? 1 : 0;
                    }
                    whole = whole && expected == n;
                }
                for (uint64_t yy = y; whole && yy < y + h; ++yy)
                    for (uint64_t xx = x; xx < x + w; ++xx)
                        ASSERT_EQ(full[yy * kWidth + xx], once[yy * kWidth + xx]);
                for (uint16_t l = 0; l < layers; ++l)
                    a->code_length[b * layers + l] = saved[k][b * layers + l];
            }
        }
        JP2_Cache_Delete(&cache);
        JP2_Read_Data_Delete(&source, f.stream->memory);
    }
    EXPECT_GT(shortened, 0u);
}

class ScanBlocks : public ::testing::TestWithParam<Row> {};

// Two shared scans in grey at a quarter of their size (a book page's noisy
// paper, a receipt's flat one), coded with no decomposition level, so the
// blocks are the scans' samples. Lossless and cut to layers.
TEST_P(ScanBlocks, StripeDecoderEqualsThePlainDecoder) {
    if (!hasTool("opj_compress") || !hasTool("djpeg"))
        GTEST_SKIP() << "opj_compress or djpeg missing";
    ScopedTempDir dir;
    for (const char* scan :
         {"dev02_ruempler_gartenbau_1882_0018.jpg", "dev05_receipt_mediamarkt_14052020.jpg"}) {
        SCOPED_TRACE(scan);
        const std::string grey = dir.file("scan.pgm");
        const CommandResult r =
            runCommand("djpeg -grayscale -scale 1/4 -pnm -outfile " + grey + " " +
                       (paperon::test::testdata() / "scans" / scan).string());
        ASSERT_EQ(0, r.exitCode) << r.output;
        LocatedFile f(GetParam().options, grey);
        f.locate();
        if (HasFatalFailure()) return;
        const auto fast = f.decodeAll(f.stream->cache);
        const auto plain = f.decodeAll(f.stream->cache, true);
        EXPECT_GE(f.blocks, 20u);
        for (size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(plain[i], fast[i]) << "sample " << i % f.width << "," << i / f.width;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Styles, ScanBlocks,
    ::testing::Values(Row{"Plain", "-b 64,64"}, Row{"PlainLayers", "-b 64,64 -r 40,12,4"},
                      Row{"Bypass", "-b 32,32 -M 1 -r 20,5"}, Row{"Reset", "-b 32,64 -M 2"},
                      Row{"TerminateEachPass", "-b 64,32 -M 4 -r 30,8"},
                      Row{"Causal", "-b 64,16 -M 8 -r 10"},
                      Row{"SegmentationPredictable", "-b 16,64 -M 48"},
                      Row{"AllStylesLayers", "-b 32,32 -M 63 -r 25,6,2"}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
