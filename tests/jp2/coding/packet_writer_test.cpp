// Packet header writing: exact bits for the codewords, 0xFF stuffing,
// SOP numbering, full buffers, and multi-layer precinct headers read back
// by our own packet decoder (itself checked against OpenJPEG's packets).
#include "coding/packet_writer.h"

#include <random>
#include <string>
#include <vector>

#include "codestream/codestream_test_support.h"
#include "support/read_bits.h"

namespace {

using namespace jp2test;

// The header's bits with the stuffed bit after each 0xFF left out.
std::string bitsOf(const unsigned char* p, uint64_t n) {
    std::string s;
    // The byte after 0xFF starts at bit 6: FF 40 gives eight ones and then 1000000, 15 characters
    // in all.
    for (uint64_t i = 0; i < n; ++i)
        for (int b = (i > 0 && p[i - 1] == 0xFF) ? 6 : 7; b >= 0; --b)
            s += ((p[i] >> b) & 1) ? '1' : '0';
    return s;
}

// One band of one precinct, with its block arrays and coder-state leaves.
struct TestBand {
    // The band points into states and at its block array, both held by this object, so copies of
    // band stay usable only while the TestBand lives. Do not copy the TestBand itself: both
    // destructors would delete the same block array.
    TestBand(JP2_Memory_S* memory, uint64_t across, uint64_t down, uint16_t layers, bool termall,
             int32_t mb)
        : memory(memory), states(2, std::vector<uint64_t>(across * down)) {
        // Has to be set before JP2_Block_Array_New, which is handed tc and with it the choice of
        // one segment per pass.
        tc.style[2] = termall ? 1 : 0;
        band.blocks_across = across;
        band.blocks_down = down;
        band.mb = mb;
        // Entry 0 of the coder state holds each block's number of coded bit-planes; the tests
        // write it for the encoder and compare it after decoding.
        band.coder_state[0] = states[0].data();
        band.coder_state[1] = states[1].data();
        JP2_Block_Array_New(&band.blocks, memory, &tc, &band, layers, 6, 6);
    }
    ~TestBand() { JP2_Block_Array_Delete(&band.blocks, memory); }
    JP2_Memory_S* memory;
    JP2_Tile_Component_S tc{};
    JP2_Band_S band{};
    std::vector<std::vector<uint64_t>> states;
};

// Owns the memory handle for one test. Declare it before any TestBand, so that it is destroyed
// after the bands that free their arrays through it.
struct Memory {
    Memory() { JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr); }
    ~Memory() { JP2_Memory_Delete(&memory); }
    JP2_Memory_S* memory = nullptr;
};

// Wraps an existing band array without taking ownership; the array must outlive the precinct. All
// other fields are zero, so the precinct does not count as empty.
JP2_Precinct_S precinctOf(JP2_Band_S* bands, uint8_t count) {
    JP2_Precinct_S p{};
    p.band_count = count;
    p.bands = bands;
    return p;
}

// One 1x1 block, one layer, Mb 8, 8 coded bit-planes (no zero planes).
struct SingleCase {
    const char* name;
    uint64_t passes, length;
    const char* bits;  // header bits before padding
};

class SingleBlockHeader : public ::testing::TestWithParam<SingleCase> {};

// With one block each tag tree is a single node, so inclusion in layer 0 and zero missing
// bit-planes cost one 1 bit each. That leaves the pass count and length codewords as the only
// parts that vary between the cases.
TEST_P(SingleBlockHeader, WritesTheExpectedBits) {
    Memory m;
    TestBand t(m.memory, 1, 1, 1, false, 8);
    // Equal to Mb, so the number of zero planes is 8 - 8 = 0.
    t.states[0][0] = 8;
    ASSERT_STATUS_OK(JP2_Block_Array_Set_Code_Passes(t.band.blocks, 0, 0, GetParam().passes));
    ASSERT_STATUS_OK(JP2_Block_Array_Set_Code_Length(t.band.blocks, 0, 0, GetParam().length));
    JP2_Precinct_S p = precinctOf(&t.band, 1);
    JP2_Precinct_Trees_S trees{};
    // One band, layer 0 of 1 and no flags; without SOP markers no packet counter is needed.
    JP2_Packet_Header_Args_S args{1, 0, 1, 0, {}, nullptr};
    unsigned char out[64];
    uint64_t header = 0, body = 0;
    ASSERT_STATUS_OK(JP2_Packet_Make_Precinct_Header(&p, &trees, m.memory, &args, out, sizeof out,
                                                     &header, &body));
    JP2_Packet_Free_Trees(&trees, m.memory);
    EXPECT_EQ(GetParam().length, body);
    // The length field has 3 + floor(log2(passes)) bits, plus one for each 1 sent before the 0
    // that precedes it. Nine bytes in one pass need 4 bits, so one 1 raises 3 to 4. For 164 passes
    // the width is 3 + 7 = 10, and 70000 needs 17, hence seven ones. That case also runs through
    // two 0xFF bytes, so it covers stuffing too.
    const std::string expected = GetParam().bits;
    const std::string got = bitsOf(out, header);
    ASSERT_GE(got.size(), expected.size());
    // Padding only fills up the last byte, so there are fewer than 8 extra bits and they must all
    // be 0.
    EXPECT_LT(got.size() - expected.size(), 8u);
    EXPECT_EQ(expected, got.substr(0, expected.size()));
    EXPECT_EQ(std::string(got.size() - expected.size(), '0'), got.substr(expected.size()));
}

// present, inclusion, zero planes (0), passes, lengths.
INSTANTIATE_TEST_SUITE_P(Codewords, SingleBlockHeader,
                         ::testing::Values(SingleCase{"OnePassFiveBytes", 1, 5,
                                                      "1"
                                                      "1"
                                                      "1"
                                                      "0"
                                                      "0101"},
                                           SingleCase{"NineBytesRaiseLblock", 1, 9,
                                                      "1"
                                                      "1"
                                                      "1"
                                                      "0"
                                                      "1"
                                                      "0"
                                                      "1001"},
                                           SingleCase{"TwoPasses", 2, 3,
                                                      "1"
                                                      "1"
                                                      "1"
                                                      "10"
                                                      "0"
                                                      "0011"},
                                           SingleCase{"FivePasses", 5, 6,
                                                      "1"
                                                      "1"
                                                      "1"
                                                      "1110"
                                                      "0"
                                                      "00110"},
                                           SingleCase{"SixPasses", 6, 6,
                                                      "1"
                                                      "1"
                                                      "1"
                                                      "1111"
                                                      "00000"
                                                      "0"
                                                      "00110"},
                                           SingleCase{"FortyPasses", 40, 100,
                                                      "1"
                                                      "1"
                                                      "1"
                                                      "111111111"
                                                      "0000011"
                                                      "0"
                                                      "01100100"},
                                           SingleCase{"MostPasses", 164, 70000,
                                                      "1"
                                                      "1"
                                                      "1"
                                                      "111111111"
                                                      "1111111"
                                                      "1111111"
                                                      "0"
                                                      "10001000101110000"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PacketBits, ByteAfterFFKeepsItsTopBitZero) {
    unsigned char out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    JP2_Bit_Buffer_S b;
    ASSERT_STATUS_OK(JP2_Buffer_Init(&b, out, sizeof out, 0));
    // Eight ones fill the first byte; the ninth cannot use bit 7 after 0xFF and lands in bit 6,
    // which gives 0x40.
    ASSERT_STATUS_OK(JP2_Buffer_Copy_Bits(&b, 0x1FF, 9));
    ASSERT_STATUS_OK(JP2_Buffer_Next_Byte(&b));
    EXPECT_EQ(2u, b.bytes);
    EXPECT_EQ(0xFF, out[0]);
    EXPECT_EQ(0x40, out[1]);
    // A header ending on 0xFF gets the stuffed byte too.
    ASSERT_STATUS_OK(JP2_Buffer_Init(&b, out, sizeof out, 0));
    ASSERT_STATUS_OK(JP2_Buffer_Copy_Bits(&b, 0xFF, 8));
    ASSERT_STATUS_OK(JP2_Buffer_Next_Byte(&b));
    EXPECT_EQ(2u, b.bytes);
    EXPECT_EQ(0x00, out[1]);
}

TEST(PacketBits, FullBufferIsRefused) {
    unsigned char out[1];
    JP2_Bit_Buffer_S b;
    ASSERT_STATUS_OK(JP2_Buffer_Init(&b, out, 1, 0));
    // Eight zero bits fill the only byte exactly, which is still allowed; the refusal comes with
    // the ninth bit.
    ASSERT_STATUS_OK(JP2_Buffer_Copy_Bits(&b, 0, 8));
    EXPECT_EQ(JP2_ERR_HEADER_BITS_FULL, JP2_Buffer_Put_Bit(&b, 1));
    ASSERT_STATUS_OK(JP2_Buffer_Init(&b, out, 1, 0));
    ASSERT_STATUS_OK(JP2_Buffer_Copy_Bits(&b, 0xFF, 8));
    EXPECT_EQ(JP2_ERR_MALFORMED, JP2_Buffer_Next_Byte(&b));  // no room for the stuffed byte

    Memory m;
    // Sixteen blocks far too large for the 8-byte buffer: 40 passes take 16 bits, and a length of
    // 4000 takes 4 raising ones, a 0 and 12 bits. That is 33 bits a block, or 66 bytes, before any
    // tree bits.
    TestBand t(m.memory, 4, 4, 1, false, 8);
    for (uint64_t k = 0; k < 16; ++k) {
        ASSERT_STATUS_OK(JP2_Block_Array_Set_Code_Passes(t.band.blocks, k, 0, 40));
        ASSERT_STATUS_OK(JP2_Block_Array_Set_Code_Length(t.band.blocks, k, 0, 4000));
    }
    JP2_Precinct_S p = precinctOf(&t.band, 1);
    JP2_Precinct_Trees_S trees{};
    JP2_Packet_Header_Args_S args{1, 0, 1, 0, {}, nullptr};
    unsigned char small[8];
    uint64_t header = 0, body = 0;
    EXPECT_EQ(JP2_ERR_HEADER_BITS_FULL,
              JP2_Packet_Make_Precinct_Header(&p, &trees, m.memory, &args, small, sizeof small,
                                              &header, &body));
    // The caller frees the trees after a failed call as well, since they may have been built
    // before the buffer ran full.
    JP2_Packet_Free_Trees(&trees, m.memory);
    args.flags.bypass = 1;  // its segment lengths are not available: refused
    EXPECT_EQ(JP2_ERR_INTERNAL, JP2_Packet_Make_Precinct_Header(&p, &trees, m.memory, &args, small,
                                                                sizeof small, &header, &body));
}

TEST(PacketBits, SopCarriesTheCounterAndWraps) {
    Memory m;
    TestBand t(m.memory, 1, 1, 2, false, 8);
    t.states[0][0] = 8;
    ASSERT_STATUS_OK(JP2_Block_Array_Set_Code_Passes(t.band.blocks, 0, 0, 1));
    ASSERT_STATUS_OK(JP2_Block_Array_Set_Code_Length(t.band.blocks, 0, 0, 5));
    JP2_Precinct_S p = precinctOf(&t.band, 1);
    JP2_Precinct_Trees_S trees{};
    // The largest 16-bit number: the first packet must carry FF FF and leave the counter at 0,
    // which the second packet then carries.
    uint16_t counter = 65535;
    JP2_Packet_Header_Args_S args{1, 0, 2, 0, {0, 0, 1, 1}, &counter};
    unsigned char out[32];
    uint64_t header = 0, body = 0;
    ASSERT_STATUS_OK(JP2_Packet_Make_Precinct_Header(&p, &trees, m.memory, &args, out, sizeof out,
                                                     &header, &body));
    EXPECT_EQ(Bytes({0xFF, 0x91, 0x00, 0x04, 0xFF, 0xFF}), Bytes(out, out + 6));
    // SOP takes 6 bytes and EPH 2. Between them the bits 1 1 1 0 0 101 for one pass of 5 bytes
    // fill exactly one byte.
    EXPECT_EQ(6u + 1 + 2, header);
    EXPECT_EQ(Bytes({0xFF, 0x92}), Bytes(out + header - 2, out + header));
    EXPECT_EQ(0, counter);
    // The same trees are passed again: they record that the block was included in layer 0, so its
    // absence here costs a single 0 bit.
    args.layer = 1;  // nothing new: a header of one 1 bit and one 0 bit
    ASSERT_STATUS_OK(JP2_Packet_Make_Precinct_Header(&p, &trees, m.memory, &args, out, sizeof out,
                                                     &header, &body));
    EXPECT_EQ(Bytes({0xFF, 0x91, 0x00, 0x04, 0x00, 0x00, 0x80, 0xFF, 0x92}),
              Bytes(out, out + header));
    EXPECT_EQ(0u, body);
    EXPECT_EQ(1, counter);
    JP2_Packet_Free_Trees(&trees, m.memory);

    // An empty precinct yields no packet at all, so neither marker may be written and the counter
    // must stay as it is.
    p.empty = 1;
    ASSERT_STATUS_OK(JP2_Packet_Make_Precinct_Header(&p, &trees, m.memory, &args, out, sizeof out,
                                                     &header, &body));
    EXPECT_EQ(0u, header);
    EXPECT_EQ(1, counter);  // no packet, no number
}

struct RoundTripCase {
    const char* name;
    uint64_t across, down;
    uint16_t layers;
    bool termall, sop, eph;
    uint8_t bands;
};

class PacketRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Random inclusion layers, bit-plane counts, pass counts and lengths over
// several bands and layers; our decoder must recover each of them and end
// every header exactly where the writer ended it.
TEST_P(PacketRoundTrip, DecoderRecoversEveryField) {
    // Fills encoder bands with random contributions, writes one header per layer, then decodes
    // them into separate bands that start out blank. The two sides share only the shape, Mb and
    // flags, so whatever matches at the end must have travelled through the header bits.
    const RoundTripCase c = GetParam();
    Memory m;
    // The seed depends only on the shape, so a case draws from the same sequence on each run;
    // GridFourLayers uses 5 * 31 + 4 = 159.
    std::mt19937 random(static_cast<unsigned>(c.across * 31 + c.layers));
    const int32_t mb = 12;
    std::vector<std::unique_ptr<TestBand>> enc, dec;
    std::vector<JP2_Band_S> encBands, decBands;
    for (uint8_t b = 0; b < c.bands; ++b) {
        enc.push_back(
            std::make_unique<TestBand>(m.memory, c.across, c.down, c.layers, c.termall, mb));
        dec.push_back(
            std::make_unique<TestBand>(m.memory, c.across, c.down, c.layers, c.termall, mb));
        TestBand& t = *enc.back();
        for (uint64_t k = 0; k < c.across * c.down; ++k) {
            // Between 1 and Mb coded planes, so the number of zero planes runs from 0 to 11.
            t.states[0][k] = 1 + random() % mb;
            // The value c.layers is possible too and means that the block is never included, a
            // case the inclusion tree has to express as well.
            const uint16_t first = static_cast<uint16_t>(random() % (c.layers + 1));
            uint64_t passDone = 0;
            // The top bit-plane has one pass and each further plane three: 1 plane allows 1 pass,
            // 12 planes allow 34.
            const uint64_t maxPasses = 3 * t.states[0][k] - 2;
            for (uint16_t l = first; l < c.layers && passDone < maxPasses; ++l) {
                // Leaves a gap after the first inclusion, so the header must say "nothing new" for
                // a block that is already known.
                if (l > first && random() % 3 == 0) continue;  // skips a layer
                const uint64_t n = 1 + random() % std::min<uint64_t>(maxPasses - passDone, 12);
                uint64_t total = 0;
                for (uint64_t i = 0; i < n; ++i) {
                    // Mostly 1 to 40 bytes, with about one in four drawn from up to 3000 to force
                    // the length field wider. A length is never 0, which lets the comparison below
                    // take 0 as "not in this layer".
                    const uint64_t len = 1 + random() % (random() % 4 == 0 ? 3000 : 40);
                    // With termination the writer needs the length of each pass. The index counts
                    // passes over all layers, hence passDone + i and not i.
                    if (c.termall)
                        ASSERT_STATUS_OK(JP2_Block_Array_Add_Segment_Length(t.band.blocks, k,
                                                                            passDone + i, len));
                    total += len;
                }
                ASSERT_STATUS_OK(JP2_Block_Array_Set_Code_Passes(t.band.blocks, k, l, n));
                ASSERT_STATUS_OK(JP2_Block_Array_Set_Code_Length(t.band.blocks, k, l, total));
                passDone += n;
            }
        }
        // Copies the band but not what it points to: the copies and the TestBands work on the same
        // block arrays and coder states.
        encBands.push_back(t.band);
        decBands.push_back(dec.back()->band);
    }
    JP2_Precinct_S ep = precinctOf(encBands.data(), c.bands),
                   dp = precinctOf(decBands.data(), c.bands);
    // Writer and reader each need their own trees, kept from the first layer to the last, because
    // every header codes only what is new since the one before.
    JP2_Precinct_Trees_S encTrees{}, decTrees{};
    uint16_t counter = 0;
    Bytes stream;
    std::vector<uint64_t> ends;
    for (uint16_t l = 0; l < c.layers; ++l) {
        JP2_Packet_Header_Args_S args{c.bands, l, c.layers, 0, {c.termall, 0, c.sop, c.eph},
                                      &counter};
        Bytes out(1 << 16);
        uint64_t header = 0, body = 0;
        ASSERT_STATUS_OK(JP2_Packet_Make_Precinct_Header(&ep, &encTrees, m.memory, &args,
                                                         out.data(), out.size(), &header, &body));
        // Only headers are strung together, with no bodies between them, so the decoder can run
        // from one to the next without being repositioned.
        stream.insert(stream.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(header));
        // Where this header ends in the joined stream; the reader must stop at the same byte.
        ends.push_back(stream.size());
    }
    JP2_Packet_Free_Trees(&encTrees, m.memory);
    stream.push_back(0);  // the reader loads one byte ahead
    Stream s(stream);
    JP2_Read_Bits_S* reader = nullptr;
    ASSERT_STATUS_OK(JP2_Read_Bits_New(&reader, s.memory, s.cache));
    ASSERT_STATUS_OK(JP2_Read_Bits_Set_Position(reader, 0));
    // These must equal the writer's flags: they decide whether markers are expected and how a
    // block's length is split into segments.
    const JP2_Packet_Flags_S flags{c.termall, 0, c.sop, c.eph};
    for (uint16_t l = 0; l < c.layers; ++l) {
        ASSERT_STATUS_OK(JP2_Packet_Decode_Header(&dp, &decTrees, m.memory, c.bands, l, &flags,
                                                  c.layers, reader))
            << "layer " << l;
        EXPECT_EQ(ends[l], JP2_Read_Bits_Get_Position(reader)) << "layer " << l;
    }
    JP2_Read_Bits_Delete(&reader, s.memory);
    for (uint8_t b = 0; b < c.bands; ++b)
        for (uint64_t k = 0; k < c.across * c.down; ++k) {
            bool included = false;
            for (uint16_t l = 0; l < c.layers; ++l) {
                const uint64_t len = JP2_Block_Array_Get_Code_Length(enc[b]->band.blocks, k, l);
                // Compared for absent blocks too, where both sides must give 0.
                EXPECT_EQ(len, JP2_Block_Array_Get_Code_Length(dec[b]->band.blocks, k, l))
                    << int(b) << "/" << k;
                if (len) {
                    included = true;
                    EXPECT_EQ(JP2_Block_Array_Get_Code_Passes(enc[b]->band.blocks, k, l),
                              JP2_Block_Array_Get_Code_Passes(dec[b]->band.blocks, k, l));
                }
            }
            // The bit-plane count is sent when a block is first included, so for a block that
            // never was the decoder has nothing to compare.
            if (included)
                EXPECT_EQ(enc[b]->states[0][k], dec[b]->states[0][k]) << "bit-planes " << k;
        }
}

// Uneven grids exercise tag trees whose sides do not halve evenly: 5 x 3 blocks reduce to 3 x 2, 2
// x 1 and 1 x 1. The markers appear together and each alone, and twelve layers leave room for late
// first inclusions and long gaps.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PacketRoundTrip,
    ::testing::Values(RoundTripCase{"OneBlockOneLayer", 1, 1, 1, false, false, false, 1},
                      RoundTripCase{"GridFourLayers", 5, 3, 4, false, false, false, 3},
                      RoundTripCase{"TallGridSopEph", 2, 7, 3, false, true, true, 3},
                      RoundTripCase{"TerminateEachPass", 4, 4, 5, true, false, true, 1},
                      RoundTripCase{"ManyLayers", 3, 3, 12, false, true, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
