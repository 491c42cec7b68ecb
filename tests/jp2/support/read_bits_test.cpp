// The packet-header bit reader: where a header ends after byte alignment
// (the byte holding the stuffed bit after a final 0xFF belongs to the
// header, however many of the 0xFF's bits the header used), and headers
// read across spans that stand in the file in any order.
#include "support/read_bits.h"

#include <vector>

#include "codestream/codestream_test_support.h"

namespace {

using jp2test::Stream;
using Bytes = std::vector<unsigned char>;

struct AlignRow {
    const char* name;
    Bytes bytes;
    unsigned bits;  // read before aligning
    uint64_t next;  // where the packet's data starts
};

class ReadBitsAlign : public ::testing::TestWithParam<AlignRow> {};

TEST_P(ReadBitsAlign, DataStartsAfterTheHeadersLastByte) {
    const AlignRow& row = GetParam();
    Stream s(row.bytes);
    JP2_Read_Bits_S* reader = nullptr;
    ASSERT_EQ(JP2_OK, JP2_Read_Bits_New(&reader, s.memory, s.cache));
    ASSERT_EQ(JP2_OK, JP2_Read_Bits_Set_Position(reader, 0));
    for (unsigned i = 0; i < row.bits; ++i) ASSERT_GE(JP2_Read_Bits_Get_Next_Bit(reader), 0) << i;
    EXPECT_EQ(JP2_OK, JP2_Read_Bits_Byte_Align(reader));
    EXPECT_EQ(row.next, JP2_Read_Bits_Get_Position(reader));
    JP2_Read_Bits_Delete(&reader, s.memory);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadBitsAlign,
    ::testing::Values(AlignRow{"PartOfAPlainByte", {0xA0, 0x11, 0x22}, 3, 1},
                      AlignRow{"WholePlainByte", {0xA5, 0x11, 0x22}, 8, 1},
                      AlignRow{"WholeFF", {0xFF, 0x00, 0x22}, 8, 2},
                      AlignRow{"PartOfFFPaddedWithOnes", {0xFF, 0x7C, 0x24}, 5, 2},
                      AlignRow{"OneBitOfFF", {0xFF, 0x00, 0x24}, 1, 2},
                      AlignRow{"IntoTheStuffedByte", {0xFF, 0x40, 0x24}, 9, 2},
                      AlignRow{"NothingRead", {0xFF, 0x00, 0x24}, 0, 0}),
    [](const ::testing::TestParamInfo<AlignRow>& info) { return info.param.name; });

// Two spans whose data run in the order 1, 0 of the file: the bits of span
// 0 (at bytes 6 and 7) come first, then those of span 1 (at bytes 1 and 2).
TEST(ReadBitsSpans, FollowTheSpanOrderNotTheFileOrder) {
    Stream s({0x00, 0x0F, 0xF0, 0x00, 0x00, 0x00, 0xA5, 0x5A, 0x00});
    const uint64_t position[] = {6, 1}, length[] = {2, 2};
    JP2_Read_Bits_S* reader = nullptr;
    ASSERT_EQ(JP2_OK, JP2_Read_Bits_New(&reader, s.memory, s.cache));
    JP2_Read_Bits_Set_Spans(reader, position, length, 2);
    ASSERT_EQ(JP2_OK, JP2_Read_Bits_Set_Position(reader, 6));
    uint32_t word = 0;
    for (int i = 0; i < 32; ++i) {
        const int bit = JP2_Read_Bits_Get_Next_Bit(reader);
        ASSERT_GE(bit, 0) << i;
        word = word << 1 | static_cast<uint32_t>(bit);
    }
    EXPECT_EQ(0xA55A0FF0u, word);
    // A position at the end of span 0 goes on at the start of span 1.
    ASSERT_EQ(JP2_OK, JP2_Read_Bits_Set_Position(reader, 8));
    EXPECT_EQ(1u, JP2_Read_Bits_Get_Position(reader));
    JP2_Read_Bits_Delete(&reader, s.memory);
}

}  // namespace
