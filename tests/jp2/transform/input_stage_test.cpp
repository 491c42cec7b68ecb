// Input stage kernels: sample widths and byte order, level shift, scaling
// and the component transforms.
#include "transform/input_stage.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "jp2/jp2.h"
#include "test_support.h"

namespace {

// One input case. The sample count is taken from expected, so bytes must hold that many samples at
// the width the depth needs: one byte up to depth 8, two for 12 and 16, four for 32.
struct ShiftRow {
    std::vector<unsigned char> bytes;
    unsigned depth;
    bool is_signed, swap;
    std::vector<int32_t> expected;
};

TEST(JP2InputStage, ReadsAndLevelShiftsEveryWidth) {
    const uint16_t native = 0x0102;
    // On a little-endian machine the low byte 0x02 is stored first.
    const bool littleEndian = reinterpret_cast<const unsigned char*>(&native)[0] == 0x02;
    auto be16 = [&](uint16_t v) {  // the bytes of v in the order that needs `swap` on this machine
        return littleEndian ? std::vector<unsigned char>{static_cast<unsigned char>(v >> 8),
                                                         static_cast<unsigned char>(v)}
                            : std::vector<unsigned char>{static_cast<unsigned char>(v),
                                                         static_cast<unsigned char>(v >> 8)};
    };
    // Copying the integer's own bytes gives native order on either kind of machine, so these rows
    // need no swap.
    uint16_t n16 = 0x0FFF;
    std::vector<unsigned char> native12(2);
    std::memcpy(native12.data(), &n16, 2);
    uint32_t n32 = 0x80000000u;
    std::vector<unsigned char> native32(4);
    std::memcpy(native32.data(), &n32, 4);
    // Unsigned samples lose 2^(depth - 1), signed ones are only sign-extended. Depth 12 turns 4095
    // into 4095 - 2048 = 2047, and depth 4 turns 15 into 7. At depth 32 the same four bytes give
    // 2^31 - 2^31 = 0 unsigned and INT32_MIN signed.
    const ShiftRow rows[] = {
        {{0, 255, 128}, 8, false, false, {-128, 127, 0}},
        {{0xFF, 0x80, 0x7F}, 8, true, false, {-1, -128, 127}},
        {{0x0F, 0x10}, 4, false, false, {7, -8}},  // masked to the depth
        {{0x0F, 0x08}, 4, true, false, {-1, -8}},  // sign-extended from bit 3
        {{1}, 1, false, false, {0}},
        {native12, 12, false, false, {2047}},
        {be16(0x0FFF), 12, false, true, {2047}},
        {be16(0xFFFF), 16, true, true, {-1}},
        {native32, 32, false, false, {0}},
        {native32, 32, true, false, {INT32_MIN}},
    };
    for (const ShiftRow& row : rows) {
        std::vector<int32_t> out(row.expected.size());
        ASSERT_STATUS_OK(JP2_Format_Read_Shifted(row.bytes.data(), out.size(), row.depth,
                                                 row.is_signed, row.swap, out.data()));
        EXPECT_EQ(row.expected, out) << "depth " << row.depth << (row.is_signed ? " signed" : "");
    }
    int32_t out[1];
    const unsigned char byte[4] = {0, 0, 0, 0};
    // Depths run from 1 to 32; the values just outside either end must be refused with an error.
    EXPECT_STATUS(JP2_ERR_BIT_DEPTH, JP2_Format_Read_Shifted(byte, 1, 33, false, false, out));
    EXPECT_STATUS(JP2_ERR_BIT_DEPTH, JP2_Format_Read_Shifted(byte, 1, 0, false, false, out));
}

TEST(JP2InputStage, ScalingIntoTheIrreversibleRanges) {
    const int32_t in[3] = {-128, 1, 127};
    float f[3];
    // Multiplying by 2^22 = 4194304 changes only the exponent of a float, so exact comparison is
    // right here.
    JP2_Format_Scale_Float(in, 3, 2, 8, f);  // shift 22
    EXPECT_EQ(-128.0f * 4194304.0f, f[0]);
    EXPECT_EQ(4194304.0f, f[1]);
    int16_t s[3];
    JP2_Format_Scale_Fixed(in, 3, 2, 8, s);  // shift 1
    EXPECT_EQ((std::vector<int16_t>{-256, 2, 254}), std::vector<int16_t>(s, s + 3));
    // At depth 12 there is no headroom left to scale up. The samples pass through as they are,
    // since shifting right would lose low bits.
    JP2_Format_Scale_Fixed(in, 3, 2, 12, s);  // negative shift: unchanged
    EXPECT_EQ((std::vector<int16_t>{-128, 1, 127}), std::vector<int16_t>(s, s + 3));
}

TEST(JP2InputStage, ComponentTransforms) {
    int32_t r[1] = {10}, g[1] = {20}, b[1] = {30};
    // The transform works in place: the arrays come back as (10 + 2 * 20 + 30) / 4 = 20, then b -
    // g = 10, then r - g = -10.
    JP2_Format_RCT(r, g, b, 1);
    EXPECT_EQ(20, r[0]);
    EXPECT_EQ(10, g[0]);
    EXPECT_EQ(-10, b[0]);
    int16_t rs[1] = {10}, gs[1] = {20}, bs[1] = {30};
    JP2_Format_RCT_Short(rs, gs, bs, 1);
    EXPECT_EQ(20, rs[0]);
    EXPECT_EQ(-10, bs[0]);
    // RCT is exactly invertible (G = Y - floor((C1 + C2) / 4), R = C2 + G, B = C1 + G).
    std::mt19937 rng(4);
    for (int i = 0; i < 1000; ++i) {
        int32_t R = static_cast<int32_t>(rng() % 4096) - 2048,
                G = static_cast<int32_t>(rng() % 4096) - 2048,
                B = static_cast<int32_t>(rng() % 4096) - 2048;
        int32_t y = R, c1 = G, c2 = B;
        JP2_Format_RCT(&y, &c1, &c2, 1);
        // Dividing by 4.0 and taking the floor matters for negative sums: -5 gives -2, while
        // integer division would give -1 and G would be off by one.
        const int32_t g2 = y - static_cast<int32_t>(std::floor((c1 + c2) / 4.0));
        ASSERT_EQ(G, g2);
        ASSERT_EQ(R, c2 + g2);
        ASSERT_EQ(B, c1 + g2);
    }
    // Equal inputs are grey, so luma keeps the value and both chroma outputs are zero.
    int16_t a[1] = {100}, c[1] = {100}, d[1] = {100};
    JP2_Format_ICT_Fixed(a, c, d, 1);
    EXPECT_EQ(100, a[0]);
    EXPECT_EQ(0, c[0]);
    EXPECT_EQ(0, d[0]);
    // The blue-difference weights do not quite cancel: their sum of -0.00001 times 1000 gives the
    // expected -0.01.
    float x[1] = {1000}, y[1] = {1000}, z[1] = {1000};
    JP2_Format_ICT_Float(x, y, z, 1);
    EXPECT_NEAR(1000.0f, x[0], 1e-3);
    EXPECT_NEAR(-0.01f, y[0], 1e-5);  // -0.16875 - 0.33126 + 0.5 = -0.00001
    EXPECT_NEAR(0.0f, z[0], 1e-5);
}

}  // namespace
