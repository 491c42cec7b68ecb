// Huffman encoder: prefix and range bits of the standard tables, the
// out-of-band line, and padding of the last byte.
#include "coders/huffman_encoder.h"

#include <gtest/gtest.h>

#include "jbig2_test_support.h"
#include "test_support.h"

using namespace jbig2test;

namespace {

struct Coded {
    long status = 0;
    std::vector<unsigned char> bytes;
};

// Codes (value, oob) pairs with standard table `number` (0 = B.1).
Coded code(unsigned long number, const std::vector<std::pair<int64_t, int>>& values) {
    MemoryFixture f;
    ByteSink sink;
    JB2_Write_Data_S* write = nullptr;
    JB2_Write_Data_New(&write, f.memory(), ByteSink::write, &sink, nullptr);
    JB2_Huffman_Table_S* table = nullptr;
    EXPECT_STATUS_OK(JB2_Huffman_Table_New_Standard(&table, f.memory(), number, nullptr));
    JB2_Huffman_Encoder_S* e = nullptr;
    Coded out;
    out.status = JB2_Huffman_Encoder_New(&e, f.memory(), write, nullptr);
    for (auto [value, oob] : values)
        if (out.status == 0) out.status = JB2_Huffman_Encoder_Integer(e, table, value, oob);
    long deleted = JB2_Huffman_Encoder_Delete(&e, f.memory());
    if (out.status == 0) out.status = deleted;
    JB2_Huffman_Table_Delete(&table, f.memory());
    JB2_Write_Data_Delete(&write, f.memory());
    EXPECT_EQ(0, f.liveBlocks());
    out.bytes = sink.bytes;
    return out;
}

}  // namespace

TEST(HuffmanEncoder, StandardTableLines) {
    struct Case {
        unsigned long table;
        std::vector<std::pair<int64_t, int>> values;
        long status;
        std::vector<unsigned char> bytes;
    } cases[] = {
        // B.1: 3 is 0 + 0011, 16 is 10 + 00000000; padded with one 0 bit.
        {0, {{3, 0}, {16, 0}}, 0, {0x1C, 0x00}},
        // B.2: 0 is 0, 1 is 10, OOB is 111111.
        {1, {{0, 0}, {1, 0}, {0, 1}}, 0, {0x5F, 0x80}},
        // B.1 has no out-of-band line.
        {0, {{0, 1}}, -24, {}},
        // Values no line covers are refused, not written as the OOB line
        // (B.2 has no lower range: a falling symbol width ended its class).
        {1, {{-1, 0}}, -24, {}},
        {1, {{2, 0}, {-5, 0}}, -24, {}},
        {0, {{-1, 0}}, -24, {}},
    };
    for (const Case& c : cases) {
        Coded out = code(c.table, c.values);
        EXPECT_STATUS(c.status, out.status) << c.table;
        if (c.status == 0) {
            EXPECT_EQ(c.bytes, out.bytes) << c.table;
        }
    }
}
