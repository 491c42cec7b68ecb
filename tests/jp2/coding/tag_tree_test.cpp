// Tag trees: what the encoding functions write, the decoding functions read
// back, full and layer by layer, over grids of every small shape; and the
// packet-header bit reader's unstuffing and marker rules.
#include "coding/tag_tree.h"

#include <random>
#include <vector>

#include "codestream/codestream_test_support.h"
#include "support/read_bits.h"

namespace {

using namespace jp2test;

// Packs bits most significant first, with a stuffed 0 after every 0xFF byte.
struct BitWriter {
    Bytes bytes;
    // Counts the bits still unset in `current`, from the top down: a bit goes to position `free -
    // 1`, so the first bit of a normal byte lands on bit 7.
    int free = 8;
    unsigned char current = 0;
    // True when the last byte pushed was 0xFF. The byte after it then starts with 7 free bits,
    // which leaves its top bit at the stuffed 0.
    bool stuff = false;
    // Has the callback shape the tag tree expects, with the writer passed as `self`; 0 reports
    // success. A full byte is pushed only when the next bit arrives, so the last byte stays in
    // `current` until `finish`.
    static long put(void* self, int bit) {
        auto* w = static_cast<BitWriter*>(self);
        if (w->free == 0) w->flush();
        w->current = static_cast<unsigned char>(w->current | (bit << (w->free - 1)));
        --w->free;
        return 0;
    }
    void flush() {
        bytes.push_back(current);
        stuff = current == 0xFF;
        current = 0;
        free = stuff ? 7 : 8;
    }
    Bytes finish() {
        // `free` equals its starting value (7 after 0xFF, else 8) only when no bit has gone into
        // `current`. Without this check, a writer that got no bits would emit a byte of padding.
        if (free != (stuff ? 7 : 8)) flush();
        bytes.push_back(0);  // room for the reader to load one byte ahead
        return bytes;
    }
};

// A bit reader placed at byte 0 of the given data. The destructor body runs before the members are
// destroyed, so the reader is deleted while the memory of `stream` still exists.
struct Fixture {
    explicit Fixture(const Bytes& data) : stream(data) {
        JP2_Read_Bits_New(&reader, stream.memory, stream.cache);
        JP2_Read_Bits_Set_Position(reader, 0);
    }
    ~Fixture() { JP2_Read_Bits_Delete(&reader, stream.memory); }
    Stream stream;
    JP2_Read_Bits_S* reader = nullptr;
};

TEST(TagTree, LevelCountsAndNodeSums) {
    EXPECT_EQ(1u, JP2_Tag_Num_Levels(1, 1));
    EXPECT_EQ(2u, JP2_Tag_Num_Levels(2, 1));
    // The longer side decides: 8, 4, 2, 1 makes four levels, while 5 shrinks to 3, 2, 1 over the
    // same steps.
    EXPECT_EQ(3u, JP2_Tag_Num_Levels(3, 1));
    EXPECT_EQ(4u, JP2_Tag_Num_Levels(5, 8));
    // A grid of 4x3 halves, rounding up, to 2x2 and then 1x1, hence 12 + 4 + 1 nodes.
    EXPECT_EQ(12u + 4 + 1, JP2_Tag_Calc_Sum_Elements(4, 3, 3));
    // Twice UINT64_MAX does not fit in 64 bits; the overflow is reported as a sum of 0.
    EXPECT_EQ(0u, JP2_Tag_Calc_Sum_Elements(UINT64_MAX, 2, 2));
}

TEST(TagTree, FullValuesRoundTripOnEveryShape) {
    std::mt19937 random(7);
    JP2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr));
    // Sides up to 9 cover odd sizes, where a parent has fewer than four children, and trees of up
    // to five levels (9, 5, 3, 2, 1).
    for (uint64_t w = 1; w <= 9; ++w)
        for (uint64_t h = 1; h <= 9; ++h) {
            std::vector<int64_t> values(w * h), leaves;
            for (auto& v : values) v = static_cast<int64_t>(random() % 12);
            // The tree works on a copy, so the final comparison uses the values as drawn.
            leaves = values;
            JP2_Tag_Tree_S enc{};
            BitWriter writer;
            ASSERT_STATUS_OK(
                JP2_Tag_Init_Tree(&enc, memory, leaves.data(), w, h, BitWriter::put, &writer, 0));
            // Leaves share their ancestors' bits, so the decoder must visit them in the same order
            // as this loop.
            for (uint64_t y = 0; y < h; ++y)
                for (uint64_t x = 0; x < w; ++x)
                    ASSERT_STATUS_OK(JP2_Tag_Rec_Build_Tree(&enc, 0, x, y, 0));
            Fixture f(writer.finish());
            // -7 lies outside the drawn range of 0 to 11, so a leaf the decoder never sets fails
            // the comparison.
            std::vector<int64_t> decoded(w * h, -7);
            JP2_Tag_Tree_S dec{};
            ASSERT_STATUS_OK(
                JP2_Tag_Init_Tree(&dec, memory, decoded.data(), w, h, nullptr, nullptr, 1));
            for (uint64_t y = 0; y < h; ++y)
                for (uint64_t x = 0; x < w; ++x)
                    ASSERT_STATUS_OK(JP2_Tag_Rec_Read_Tree(&dec, 0, x, y, 0, f.reader));
            EXPECT_EQ(values, decoded) << w << "x" << h;
            JP2_Tag_Free_Tree(&enc, memory);
            JP2_Tag_Free_Tree(&dec, memory);
        }
    JP2_Memory_Delete(&memory);
}

// Inclusion: a leaf of value v is included first in layer v.
TEST(TagTree, LayerByLayerInclusionRoundTrips) {
    std::mt19937 random(11);
    JP2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr));
    const uint64_t layers = 6;
    for (uint64_t w : {1u, 2u, 3u, 5u, 8u})
        for (uint64_t h : {1u, 2u, 4u, 7u}) {
            std::vector<int64_t> values(w * h), leaves;
            // Values run from 0 to 7 while layers run from 0 to 5, so leaves of 6 and 7 stay out
            // of every layer.
            for (auto& v : values)
                v = static_cast<int64_t>(random() % (layers + 2));  // some never included
            leaves = values;
            JP2_Tag_Tree_S enc{};
            BitWriter writer;
            ASSERT_STATUS_OK(
                JP2_Tag_Init_Tree(&enc, memory, leaves.data(), w, h, BitWriter::put, &writer, 2));
            // The build call takes no layer number, unlike the read call below: one full sweep
            // over the leaves stands for one layer, and the reader must repeat the sweeps in the
            // same order.
            for (uint64_t l = 0; l < layers; ++l)
                for (uint64_t y = 0; y < h; ++y)
                    for (uint64_t x = 0; x < w; ++x)
                        ASSERT_STATUS_OK(JP2_Tag_Rec_Build_Part_Tree(&enc, 0, x, y, 0));
            Fixture f(writer.finish());
            std::vector<int64_t> bounds(w * h);
            JP2_Tag_Tree_S dec{};
            ASSERT_STATUS_OK(
                JP2_Tag_Init_Tree(&dec, memory, bounds.data(), w, h, nullptr, nullptr, 3));
            std::vector<int64_t> firstLayer(w * h, -1);
            for (uint64_t l = 0; l < layers; ++l)
                for (uint64_t y = 0; y < h; ++y)
                    for (uint64_t x = 0; x < w; ++x) {
                        ASSERT_STATUS_OK(JP2_Tag_Rec_Read_Part_Tree(&dec, 0, x, y, 0, l, f.reader));
                        // A bound of -1 marks a leaf as included. The second condition keeps the
                        // first layer in which that was seen, as later sweeps visit the leaf
                        // again.
                        if (bounds[y * w + x] == -1 && firstLayer[y * w + x] == -1)
                            firstLayer[y * w + x] = static_cast<int64_t>(l);
                    }
            // A leaf of value 3 must show up in layer 3; one of value 7 must keep the initial -1.
            for (uint64_t i = 0; i < w * h; ++i)
                EXPECT_EQ(values[i] < static_cast<int64_t>(layers) ? values[i] : -1, firstLayer[i])
                    << w << "x" << h << " leaf " << i;
            JP2_Tag_Free_Tree(&enc, memory);
            JP2_Tag_Free_Tree(&dec, memory);
        }
    JP2_Memory_Delete(&memory);
}

TEST(ReadBits, UnstuffsAfterFFAndStopsAtMarkers) {
    {
        Fixture f({0xFF, 0x7F, 0x80});  // 8 ones, then a stuffed 0 and 7 ones, then 1
        for (int i = 0; i < 15; ++i) EXPECT_EQ(1, JP2_Read_Bits_Get_Next_Bit(f.reader)) << i;
        EXPECT_EQ(1, JP2_Read_Bits_Get_Next_Bit(f.reader));
        // The position is that of the byte being read: one bit of the byte at index 2 is used, and
        // the position is still 2.
        EXPECT_EQ(2u, JP2_Read_Bits_Get_Position(f.reader));
    }
    {
        Fixture f({0xFF, 0x90, 0x00});
        for (int i = 0; i < 7; ++i) EXPECT_EQ(1, JP2_Read_Bits_Get_Next_Bit(f.reader));
        // The eighth bit already fails, although 0xFF holds eight ones. In the first case, where
        // 0x7F follows, all eight are delivered.
        EXPECT_EQ(-1, JP2_Read_Bits_Get_Next_Bit(f.reader));  // the marker behind 0xFF
    }
    {
        // A header ending on 0xFF: alignment also skips the byte with the stuffed bit.
        Fixture f({0xFF, 0x00, 0xAB});
        for (int i = 0; i < 8; ++i) JP2_Read_Bits_Get_Next_Bit(f.reader);
        ASSERT_STATUS_OK(JP2_Read_Bits_Byte_Align(f.reader));
        EXPECT_EQ(2u, JP2_Read_Bits_Get_Position(f.reader));
    }
    {
        // The SOP segment takes 6 bytes: marker, length 4 and a two-byte number. Aligning after
        // one bit of 0xC0 moves to index 7, and the EPH marker there ends at 9.
        Fixture f({0xFF, 0x91, 0, 4, 0, 1, 0xC0, 0xFF, 0x92, 0x55});
        ASSERT_STATUS_OK(JP2_Read_Bits_Skip_Optional_SOP_Marker(f.reader));
        EXPECT_EQ(6u, JP2_Read_Bits_Get_Position(f.reader));
        EXPECT_EQ(1, JP2_Read_Bits_Get_Next_Bit(f.reader));
        ASSERT_STATUS_OK(JP2_Read_Bits_Byte_Align(f.reader));
        ASSERT_STATUS_OK(JP2_Read_Bits_Skip_EPH_Marker(f.reader));
        EXPECT_EQ(9u, JP2_Read_Bits_Get_Position(f.reader));
        ASSERT_STATUS_OK(JP2_Read_Bits_Skip_EPH_Marker(f.reader));  // none there: nothing skipped
        EXPECT_EQ(9u, JP2_Read_Bits_Get_Position(f.reader));
    }
    {
        Fixture f({});
        EXPECT_EQ(-1, JP2_Read_Bits_Get_Next_Bit(f.reader));
        // Position 5 lies beyond the end of the empty stream, so the call returns an error code.
        EXPECT_EQ(-50, JP2_Read_Bits_Set_Position(f.reader, 5));
    }
}

}  // namespace
