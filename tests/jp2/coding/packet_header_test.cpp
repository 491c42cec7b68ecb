// Packet headers of OpenJPEG codestreams with SOP and EPH markers: every
// header must end right after its EPH marker, and its code-block lengths
// must lead exactly to the next packet's SOP marker (or the tile-part's
// end). Also the pass-count codewords, segment splitting and damaged data.
#include "coding/packet_header.h"

#include <string>
#include <vector>

#include "codestream/codestream_test_support.h"

namespace {

using namespace jp2test;
using namespace paperon::test;

// Builds a binary PGM (P5) or, for three channels, a PPM (P6) in memory: the text header, then w *
// h * channels sample bytes. The samples depend on their index alone, so each run compresses the
// same picture.
Bytes image(int w, int h, int channels) {
    std::string head = std::string(channels == 3 ? "P6\n" : "P5\n") + std::to_string(w) + " " +
                       std::to_string(h) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (int i = 0; i < w * h * channels; ++i)
        b.push_back(static_cast<unsigned char>((i * 37 + (i / 50) * 11) & 0xFF));
    return b;
}

// Mb = guard bits + exponent - 1 of the band's quantisation entry.
void setBandMb(JP2_Tile_Component_S& tc) {
    // This writes through the precinct and band arrays, so the tile's allocation has to come
    // first. The header decoder needs Mb because a header codes missing bit-planes, not coded
    // ones.
    for (unsigned r = 0; r <= tc.levels; ++r) {
        JP2_Resolution_S& res = tc.resolutions[r];
        for (uint64_t k = 0; k < res.precincts_across * res.precincts_down; ++k)
            for (unsigned b = 0; b < res.band_count; ++b) {
                // Entry 0 is the single band of resolution 0, and each higher resolution adds
                // three entries: r = 2, b = 1 gives 3 * 1 + 1 + 1 = 5.
                const unsigned index = r == 0 ? 0 : 3 * (r - 1) + 1 + b;
                res.precincts[k].bands[b].mb = tc.guard_bits + tc.exponent[index] - 1;
            }
    }
}

// Adds up what the blocks of the precinct contribute to one layer, which is the size of that
// packet's body. Decoding the layer's header fills in these lengths, so call it only afterwards. A
// band without a block array adds nothing.
uint64_t layerBytes(const JP2_Precinct_S& p, uint16_t layer) {
    uint64_t sum = 0;
    for (unsigned b = 0; b < p.band_count; ++b)
        if (p.bands[b].blocks)
            for (uint64_t k = 0; k < p.bands[b].blocks->count; ++k)
                sum += JP2_Block_Array_Get_Code_Length(p.bands[b].blocks, k, layer);
    return sum;
}

struct Row {
    const char* name;
    std::string options;
    int channels;
};

class OpenJpegPackets : public ::testing::TestWithParam<Row> {};

// Walks the tile-part packet by packet. The variable at holds where the next packet must start and
// is computed only from decoded lengths, so a single wrong length misses the next SOP marker or,
// after the last packet, the end of the tile-part.
TEST_P(OpenJpegPackets, HeadersEndAtEphAndBodiesEndAtTheNextSop) {
    if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    ScopedTempDir dir;
    const std::string in = dir.file(GetParam().channels == 3 ? "in.ppm" : "in.pgm");
    writeFile(in, image(70, 50, GetParam().channels));
    // LRCP is fixed because the loops below visit the packets in exactly that order. The three
    // compression ratios give three layers, so later headers depend on the tree state left by
    // earlier ones.
    CommandResult made = runCommand("opj_compress -i " + in + " -o " + dir.file("o.j2k") +
                                    " -p LRCP -SOP -EPH -r 8,3,1 " + GetParam().options);
    ASSERT_EQ(0, made.exitCode) << made.output;
    Stream s(readFile(dir.file("o.j2k")));
    ASSERT_STATUS_OK(s.mainHeader());
    uint64_t end = 0, tile = 0;
    ASSERT_STATUS_OK(JP2_Codestream_Read_Tile_Header(&s.cs, &end, s.first, &tile));
    ASSERT_STATUS_OK(
        JP2_Tile_Allocate_Resolution_to_Block_Arrays(s.image->tiles, s.memory, s.image, 0));
    JP2_Tile_S& t = s.image->tiles->tiles[0];
    for (uint16_t c = 0; c < s.image->components; ++c) setBandMb(t.components[c]);
    JP2_Read_Bits_S* reader = nullptr;
    ASSERT_STATUS_OK(JP2_Read_Bits_New(&reader, s.memory, s.cache));
    const JP2_Tile_Component_S& tc0 = t.components[0];
    // The order is terminate-each-pass, bypass, SOP, EPH. Component 0 can speak for all components
    // because no row sets options for a single component.
    const JP2_Packet_Flags_S flags{tc0.style[2], tc0.style[0], t.sop, t.eph};
    ASSERT_EQ(1, flags.sop);
    // One tree pair per precinct, kept across layers as a decoder would.
    std::vector<std::vector<std::vector<JP2_Precinct_Trees_S>>> trees(s.image->components);
    // Indexed by component, resolution and precinct. The new elements start out zeroed, as the
    // decoder expects before the first layer.
    for (uint16_t c = 0; c < s.image->components; ++c) {
        trees[c].resize(tc0.levels + 1u);
        for (unsigned r = 0; r <= tc0.levels; ++r) {
            const JP2_Resolution_S& res = t.components[c].resolutions[r];
            trees[c][r].resize(res.precincts_across * res.precincts_down);
        }
    }
    uint64_t at = s.cs.tiles[0].data_position, packets = 0;
    for (uint16_t l = 0; l < t.layers; ++l)
        for (unsigned r = 0; r <= tc0.levels; ++r)
            for (uint16_t c = 0; c < s.image->components; ++c) {
                JP2_Resolution_S& res = t.components[c].resolutions[r];
                for (uint64_t k = 0; k < res.precincts_across * res.precincts_down; ++k) {
                    SCOPED_TRACE("packet " + std::to_string(packets));
                    const Bytes& bytes = s.bytes_.bytes;
                    ASSERT_LT(at + 1, bytes.size());
                    ASSERT_EQ(0xFF, bytes[at]);
                    ASSERT_EQ(0x91, bytes[at + 1]);
                    // Decoding starts on the SOP marker itself, not behind it. Setting the
                    // position anew for each packet is also what skips the previous packet's body.
                    ASSERT_STATUS_OK(JP2_Read_Bits_Set_Position(reader, at));
                    ASSERT_STATUS_OK(JP2_Packet_Decode_Header(&res.precincts[k], &trees[c][r][k],
                                                              s.memory, res.band_count, l, &flags,
                                                              t.layers, reader));
                    // The reader now stands on the first body byte, so the EPH marker must be the
                    // two bytes before it.
                    const uint64_t body = JP2_Read_Bits_Get_Position(reader);
                    EXPECT_EQ(0xFF, bytes[body - 2]);
                    EXPECT_EQ(0x92, bytes[body - 1]);
                    at = body + layerBytes(res.precincts[k], l);
                    ++packets;
                }
            }
    EXPECT_EQ(end, at) << "packet bodies must account for the whole tile-part";
    // Keeps the walk from passing with hardly any packets: the Grey row alone has 3 layers x 3
    // resolutions = 9.
    EXPECT_GT(packets, 3u);
    for (auto& comp : trees)
        for (auto& res : comp)
            for (auto& p : res) JP2_Packet_Free_Trees(&p, s.memory);
    JP2_Read_Bits_Delete(&reader, s.memory);
}

// The -M values are sums of code-block style bits: 1 is bypass, 4 terminates each pass, 5 is both
// and 63 sets all six. Bypass and termination split a block's data into several segments, each
// with its own length in the header.
INSTANTIATE_TEST_SUITE_P(Rows, OpenJpegPackets,
                         ::testing::Values(Row{"Grey", "-n 3", 1},
                                           Row{"ColourSmallBlocks", "-n 4 -b 8,8", 3},
                                           Row{"Bypass", "-n 3 -b 16,16 -M 1", 1},
                                           Row{"TerminateEachPass", "-n 3 -b 16,16 -M 4", 1},
                                           Row{"BypassAndTerminate", "-n 2 -b 16,16 -M 5", 3},
                                           Row{"AllStyles", "-n 3 -M 63", 1},
                                           Row{"Precincts", "-n 3 -b 16,16 -c [32,32],[16,16]", 3},
                                           Row{"Irreversible", "-n 3 -I -b 16,16", 3}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

// The cases sit at the edges of the codeword ranges. Two bits after 11 count from 3, so 1110 is 3
// + 2 = 5; five bits after 1111 count from 6, up to 6 + 30 = 36; seven bits after nine ones count
// from 37, up to 37 + 127 = 164.
TEST(PacketHeader, PassCountCodewords) {
    struct Case {
        Bytes bits;  // one bit per entry
        uint64_t passes;
    } cases[] = {{{0}, 1},
                 {{1, 0}, 2},
                 {{1, 1, 0, 0}, 3},
                 {{1, 1, 1, 0}, 5},
                 {{1, 1, 1, 1, 0, 0, 0, 0, 0}, 6},
                 {{1, 1, 1, 1, 1, 1, 1, 1, 0}, 36},
                 {{1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 37},
                 {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 164}};
    for (const Case& c : cases) {
        // Packed most significant bit first, with a stuffed 0 after every 0xFF byte.
        Bytes packed;
        int free = 8;
        unsigned char current = 0;
        for (unsigned char bit : c.bits) {
            // A full byte is stored only when another bit arrives, so the last byte, full or not,
            // is left for the push after the loop. After 0xFF only 7 bits are free, which keeps
            // the top bit 0: sixteen ones become FF 7F 80.
            if (free == 0) {
                packed.push_back(current);
                free = current == 0xFF ? 7 : 8;
                current = 0;
            }
            current = static_cast<unsigned char>(current | (bit << (free - 1)));
            --free;
        }
        packed.push_back(current);
        // One spare byte, since the reader loads a byte ahead of the bits it hands out.
        packed.push_back(0);
        Stream s(packed);
        JP2_Read_Bits_S* reader = nullptr;
        ASSERT_STATUS_OK(JP2_Read_Bits_New(&reader, s.memory, s.cache));
        ASSERT_STATUS_OK(JP2_Read_Bits_Set_Position(reader, 0));
        uint64_t passes = 0;
        ASSERT_STATUS_OK(JP2_Packet_Read_Pass_Count(reader, &passes));
        EXPECT_EQ(c.passes, passes);
        JP2_Read_Bits_Delete(&reader, s.memory);
    }
}

// Damaged packet data: every header over corrupted bytes ends with a status.
TEST(PacketHeader, DamagedHeadersFailCleanly) {
    if (!hasTool("opj_compress")) GTEST_SKIP() << "opj_compress missing";
    ScopedTempDir dir;
    writeFile(dir.file("in.pgm"), image(40, 30, 1));
    ASSERT_EQ(0, runCommand("opj_compress -i " + dir.file("in.pgm") + " -o " + dir.file("o.j2k") +
                            " -n 2 -b 8,8 -M 5 -r 4,1")
                     .exitCode);
    const Bytes good = readFile(dir.file("o.j2k"));
    for (size_t at = 0; at < good.size(); at += 3)
        for (unsigned char v : {0x00, 0xFF, 0x90}) {
            Bytes bad = good;
            if (at > 120) bad[at] = v;  // keep the headers readable, damage the packets
            // Cuts the stream at most 130 bytes past the chosen position, so truncation is tested
            // as well. For positions up to 120 nothing is overwritten and the cut is the only
            // damage.
            bad.resize(std::min(bad.size(), at + 130));
            Stream s(bad);
            // Streams whose main or tile-part header no longer parses have no packets to try.
            if (s.mainHeader() != JP2_OK) continue;
            uint64_t end = 0, tile = 0;
            if (JP2_Codestream_Read_Tile_Header(&s.cs, &end, s.first, &tile) != JP2_OK) continue;
            JP2_Tile_S& t = s.image->tiles->tiles[0];
            ASSERT_STATUS_OK(
                JP2_Tile_Allocate_Resolution_to_Block_Arrays(s.image->tiles, s.memory, s.image, 0));
            JP2_Read_Bits_S* reader = nullptr;
            ASSERT_STATUS_OK(JP2_Read_Bits_New(&reader, s.memory, s.cache));
            JP2_Read_Bits_Set_Position(reader, s.cs.tiles[0].data_position);
            // Terminate-each-pass and bypass are set to match -M 5; the stream was made without
            // SOP and EPH.
            const JP2_Packet_Flags_S flags{1, 1, 0, 0};
            for (uint16_t l = 0; l < t.layers; ++l)
                for (unsigned r = 0; r <= t.components[0].levels; ++r) {
                    JP2_Resolution_S& res = t.components[0].resolutions[r];
                    JP2_Precinct_Trees_S trees{};
                    // The status is dropped on purpose of the check: returning at all is what
                    // counts. Bodies are not skipped between calls, so later calls take arbitrary
                    // bytes for a header, and new trees each time keep one failure from shaping
                    // the next call.
                    JP2_Packet_Decode_Header(&res.precincts[0], &trees, s.memory, res.band_count, 0,
                                             &flags, 1, reader);
                    JP2_Packet_Free_Trees(&trees, s.memory);
                }
            JP2_Read_Bits_Delete(&reader, s.memory);
        }
}

}  // namespace
