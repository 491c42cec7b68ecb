// The output kernels: level shift and clamping on every path, the inverse
// component transforms against the encoder's forward ones, casting in both
// byte orders, and the averaging and interpolation rules of scaling.
#include "transform/output_stage.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "test_support.h"
#include "transform/input_stage.h"

namespace {

// Builds the format record passed to the kernels. The default guard of 2 equals the guard value
// given to the encoder's scaling functions below, which the round trip depends on.
JP2_Sample_Format_S format(unsigned depth, bool is_signed, unsigned guard = 2,
                           bool stretch = false) {
    return {depth, is_signed, guard, stretch};
}

// Unsigned output adds 2^(depth - 1) and then clamps to 0 to 2^depth - 1; signed output is only
// clamped. At depth 8, -130 becomes -2 and ends at 0, while 200 becomes 328 and ends at 255. At
// depth 32 the sum no longer fits a signed 32-bit integer, so it needs a wider type.
TEST(OutputStage, IntegerShiftClampsToTheComponentRange) {
    struct Row {
        unsigned depth;
        bool is_signed;
        int32_t in, out;
    } rows[] = {
        {8, false, -130, 0},
        {8, false, 200, 255},
        {8, false, 0, 128},
        {8, false, 127, 255},
        {8, true, -200, -128},
        {8, true, 127, 127},
        {12, false, 2047, 4095},
        {16, true, -40000, -32768},
        {32, false, std::numeric_limits<int32_t>::max(), -1},  // 2^32 - 1 as a 32-bit word
        {1, false, 0, 1},
    };
    for (const Row& r : rows) {
        const auto f = format(r.depth, r.is_signed);
        int32_t out = 0;
        JP2_Format_Shift_Integer(&r.in, 1, &f, &out);
        EXPECT_EQ(r.out, out) << r.depth << (r.is_signed ? " signed " : " unsigned ") << r.in;
    }
}

// The shift adds 1 and clamps to 0 or 1 before the stretch, so -1 gives 0, and 0, 1 and 5 all give
// 255.
TEST(OutputStage, OneBitStretchGivesZeroOr255) {
    const auto f = format(1, false, 2, true);
    const int32_t in[] = {-1, 0, 1, 5};
    int32_t out[4];
    JP2_Format_Shift_Integer(in, 4, &f, out);
    EXPECT_EQ((std::vector<int32_t>{0, 255, 255, 255}), std::vector<int32_t>(out, out + 4));
    // The stretched value 255 still fits in one byte.
    EXPECT_EQ(1u, JP2_Format_Output_Bytes(&f));
}

// The encoder scales 8-bit samples into the float and 16-bit working ranges;
// the output stage must bring every value back.
TEST(OutputStage, IrreversibleShiftsUndoTheEncodersScaling) {
    for (bool is_signed : {false, true}) {
        const auto f = format(8, is_signed, 2);
        std::vector<int32_t> values, shifted;
        for (int v = 0; v < 256; ++v) {
            const int value = is_signed ? v - 128 : v;
            values.push_back(value);
            // The encoder's scaling expects level-shifted input, and only unsigned samples have a
            // shift. The decoder must undo both, so its output is compared with the unshifted
            // values.
            shifted.push_back(is_signed ? value : value - 128);
        }
        std::vector<float> floats(values.size());
        std::vector<int16_t> fixed(values.size());
        // Guard 2 and depth 8 have to agree with f, because both sides derive their scale from
        // them.
        JP2_Format_Scale_Float(shifted.data(), shifted.size(), 2, 8, floats.data());
        JP2_Format_Scale_Fixed(shifted.data(), shifted.size(), 2, 8, fixed.data());
        std::vector<int32_t> fromFloat(values.size()), fromFixed(values.size());
        JP2_Format_Shift_Float(floats.data(), floats.size(), &f, fromFloat.data());
        JP2_Format_Shift_Fixed(fixed.data(), fixed.size(), &f, fromFixed.data());
        // All 256 values must return exactly; the scale is a power of two, so no rounding error is
        // allowed for.
        EXPECT_EQ(values, fromFloat) << is_signed;
        EXPECT_EQ(values, fromFixed) << is_signed;
    }
}

// NaN ends at the lower edge, infinities and huge values at the edge on their side. Converting
// such floats straight to an integer is undefined in C++, so the range has to be settled while the
// value is still a float.
TEST(OutputStage, DamagedFloatsEndAtTheRangeEdges) {
    const auto f = format(8, false, 2);
    const float in[] = {std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), 1e30f};
    int32_t out[4];
    JP2_Format_Shift_Float(in, 4, &f, out);
    EXPECT_EQ((std::vector<int32_t>{0, 255, 0, 255}), std::vector<int32_t>(out, out + 4));
}

TEST(OutputStage, InverseColourTransformsUndoTheForwardOnes) {
    std::mt19937 rng(3);
    const size_t n = 500;
    std::vector<int32_t> r(n), g(n), b(n);
    for (size_t i = 0; i < n; ++i) {
        r[i] = static_cast<int32_t>(rng() % 256) - 128;
        g[i] = static_cast<int32_t>(rng() % 256) - 128;
        b[i] = static_cast<int32_t>(rng() % 256) - 128;
    }
    // The transforms overwrite their arguments, so they run on copies and r, g, b stay as the
    // reference.
    auto y0 = r, y1 = g, y2 = b;
    JP2_Format_RCT(y0.data(), y1.data(), y2.data(), n);
    // These copies take the forward result and must be made before the inverse call below
    // overwrites it. The differences lie within -255 to 255, so 16 bits are enough.
    std::vector<int16_t> s0(y0.begin(), y0.end()), s1(y1.begin(), y1.end()),
        s2(y2.begin(), y2.end());
    JP2_Format_Inverse_RCT(y0.data(), y1.data(), y2.data(), n);
    EXPECT_EQ(r, y0);
    EXPECT_EQ(g, y1);
    EXPECT_EQ(b, y2);
    JP2_Format_Inverse_RCT_Short(s0.data(), s1.data(), s2.data(), n);
    EXPECT_EQ(std::vector<int16_t>(r.begin(), r.end()), s0);
    EXPECT_EQ(std::vector<int16_t>(b.begin(), b.end()), s2);

    std::vector<float> f0(r.begin(), r.end()), f1(g.begin(), g.end()), f2(b.begin(), b.end());
    JP2_Format_ICT_Float(f0.data(), f1.data(), f2.data(), n);
    JP2_Format_Inverse_ICT_Float(f0.data(), f1.data(), f2.data(), n);
    std::vector<int16_t> x0(n), x1(n), x2(n);
    for (size_t i = 0; i < n; ++i) {
        // Six fractional bits make the fixed-point rounding error small against a sample. The
        // range becomes -8192 to 8128, well within 16 bits.
        x0[i] = static_cast<int16_t>(r[i] * 64);
        x1[i] = static_cast<int16_t>(g[i] * 64);
        x2[i] = static_cast<int16_t>(b[i] * 64);
    }
    JP2_Format_ICT_Fixed(x0.data(), x1.data(), x2.data(), n);
    JP2_Format_Inverse_ICT_Fixed(x0.data(), x1.data(), x2.data(), n);
    for (size_t i = 0; i < n; ++i) {
        // The irreversible transform uses rounded coefficients and is not exactly invertible, so a
        // tolerance is needed. For the fixed-point path, 3 units of 1/64 are less than 0.05 of a
        // sample.
        EXPECT_NEAR(r[i], f0[i], 0.01);
        EXPECT_NEAR(g[i], f1[i], 0.01);
        EXPECT_NEAR(b[i], f2[i], 0.01);
        EXPECT_NEAR(r[i] * 64, x0[i], 3);
        EXPECT_NEAR(g[i] * 64, x1[i], 3);
        EXPECT_NEAR(b[i] * 64, x2[i], 3);
    }
}

// The third argument is the number of bytes per sample and the fourth asks for the high byte
// first. Values are truncated, not clamped: 0x1234 in one byte is 0x34, and -2, which is
// 0xFFFFFFFE, keeps 0xFE.
TEST(OutputStage, CastWritesTheLowBytesInTheRequestedOrder) {
    const int32_t in[] = {0x1234, -2};
    // Room for two samples of four bytes; the narrower casts fill only the front, so only that
    // part is compared.
    unsigned char out[8];
    JP2_Format_Cast(in, 2, 2, false, out);
    EXPECT_EQ((std::vector<unsigned char>{0x34, 0x12, 0xFE, 0xFF}),
              std::vector<unsigned char>(out, out + 4));
    JP2_Format_Cast(in, 2, 2, true, out);
    EXPECT_EQ((std::vector<unsigned char>{0x12, 0x34, 0xFF, 0xFE}),
              std::vector<unsigned char>(out, out + 4));
    JP2_Format_Cast(in, 2, 4, true, out);
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE}),
              std::vector<unsigned char>(out, out + 8));
    JP2_Format_Cast(in, 2, 1, true, out);
    EXPECT_EQ((std::vector<unsigned char>{0x34, 0xFE}), std::vector<unsigned char>(out, out + 2));
}

TEST(OutputStage, DownwardsAveragesBinsThenRowsAsARunningMean) {
    // Integer division drops the fraction twice. The first bin of a averages 1.5 and becomes 1,
    // that of b 5.5 and becomes 5, and the two rows give 3. In the second bin 3 and 8 average 5.5
    // and become 5.
    const int32_t a[] = {1, 2, 3, 4, 10};
    const int32_t b[] = {5, 6, 7, 9, 20};
    const int32_t* lines[] = {a, b};
    int32_t out[3];
    // Bins of 5 columns into 3: {0, 1}, {2, 3}, {4}.
    JP2_Scale_Downwards(lines, out, 5, 2, 3, false);
    // Row means 1, 3, 10 and 5, 8, 20; running mean (0 * m + r0) / 1, then (m + r1) / 2.
    EXPECT_EQ((std::vector<int32_t>{3, 5, 15}), std::vector<int32_t>(out, out + 3));
    // With the flag set, the expected values equal a[1], a[3] and a[4], existing samples of the
    // first line and not means over both lines.
    JP2_Scale_Downwards(lines, out, 5, 2, 3, true);
    EXPECT_EQ((std::vector<int32_t>{2, 4, 10}), std::vector<int32_t>(out, out + 3));
}

// Three columns at factor 2 give six outputs, each odd one halfway between its neighbours: 0, 4,
// 8, 6, 4. The last column has no right neighbour, so its 4 is repeated.
TEST(OutputStage, UpwardsInterpolatesAndRepeatsTheLastColumn) {
    const int32_t prev[] = {0, 8, 4};
    const int32_t cur[] = {8, 8, 4};
    int32_t out[6];
    JP2_Scale_Upwards(prev, cur, out, 3, 0, 2);
    EXPECT_EQ((std::vector<int32_t>{0, 4, 8, 6, 4, 4}), std::vector<int32_t>(out, out + 6));
    // Row 1 of 2 lies halfway between the lines, so the columns first become 4, 8, 4 and are then
    // interpolated across.
    JP2_Scale_Upwards(prev, cur, out, 3, 1, 2);
    EXPECT_EQ((std::vector<int32_t>{4, 6, 8, 6, 4, 4}), std::vector<int32_t>(out, out + 6));
}

}  // namespace
