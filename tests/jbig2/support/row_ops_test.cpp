// Packed-row primitives against a pixel-by-pixel model of the same rules.
#include "support/row_ops.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "test_support.h"

namespace {

using Row = std::vector<unsigned char>;

// Pixel 0 is the top bit of byte 0. Pixel 10 is in byte 1, shifted down by 7 - 2 = 5. x must not
// be negative, as the cast would turn it into a huge index.
int pixel(const Row& row, int64_t x) {
    return (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
}
// Changes one bit and keeps the other seven, which the model needs for the pixels beside a run.
// For x = 10 the mask is 0x20 in byte 1.
void setPixel(Row& row, int64_t x, int v) {
    auto& byte = row[static_cast<size_t>(x / 8)];
    unsigned char bit = static_cast<unsigned char>(0x80 >> (x % 8));
    byte = static_cast<unsigned char>(v ? byte | bit : byte & ~bit);
}

// Works on single pixels, 0 or 1. Operators above 3 all replace the target, which is why the tests
// also pass 5 and 128.
int apply(int target, int source, unsigned char op) {
    switch (op) {
        case 0:
            return target | source;
        case 1:
            return target & source;
        case 2:
            return target ^ source;
        case 3:
            // Subtracting from 1 keeps the result a single bit; ~ on an int would give -1 or -2.
            return 1 - (target ^ source);
        default:
            return source;
    }
}

// Model: target pixel x + i takes source pixel i (i >= 0 and x + i >= 0);
// with x < 0, n counts the landing pixels.
Row model(Row target, const Row& source, uint64_t n, int64_t x, unsigned char op) {
    // For x = -3 the first source pixel that lands is 3, at target pixel 0. For x >= 0 it is pixel
    // 0, at target pixel x.
    int64_t first = x < 0 ? -x : 0;
    for (uint64_t k = 0; k < n; ++k) {
        int64_t i = first + static_cast<int64_t>(k);
        int64_t t = x + i;
        setPixel(target, t, apply(pixel(target, t), pixel(source, i), op));
    }
    return target;
}

}  // namespace

TEST(RowOps, CombineMatchesThePixelModelForEveryOperator) {
    // The fixed seed makes each run use the same trials, so a reported failure can be repeated.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 3000; ++trial) {
        int width = 1 + static_cast<int>(rng() % 70);
        int64_t x = static_cast<int64_t>(rng() % 90) - 20;
        // A row that lies wholly left of the target lands no pixel, and n below would be 0 or wrap
        // round to a huge count.
        if (x < 0 && -x >= width) continue;
        // n counts landing pixels: width 10 at x = -3 gives 7.
        uint64_t n = static_cast<uint64_t>(x < 0 ? width + x : width);
        unsigned char op = static_cast<unsigned char>(rng() % 6);
        // Two spare bytes of random data follow the last pixel, so a write past the end shows up
        // as a difference from the model.
        Row target((static_cast<size_t>(std::max<int64_t>(x, 0)) + n + 7) / 8 + 2);
        for (auto& b : target) b = static_cast<unsigned char>(rng());
        // The source has a byte beyond its pixels here, unlike in the test of the shifting
        // combination, where the buffers end with the last pixel.
        Row source((static_cast<size_t>(width) + 7) / 8 + 1);
        for (auto& b : source) b = static_cast<unsigned char>(rng());
        Row expected = model(target, source, n, x, op);
        Row scratch = source;
        ASSERT_STATUS_OK(JB2_Render_Common_Combine_Lines(target.data(), scratch.data(), n, x, op));
        ASSERT_EQ(expected, target) << "width " << width << " x " << x << " op " << int(op);
    }
}

// The shifting combination against the same model: any source and target
// offsets, lengths across several words, and buffers holding exactly the
// bytes of the pixels involved (the sanitizer catches a read or write beyond).
TEST(RowOps, ShiftingCombineMatchesThePixelModelAndTouchesOnlyItsBytes) {
    std::mt19937 rng(12);
    for (int trial = 0; trial < 4000; ++trial) {
        // Three trials in four stay at 70 pixels or fewer; the fourth goes up to 300 to cover long
        // runs.
        const uint64_t n = 1 + rng() % (trial % 4 == 0 ? 300 : 70);
        const uint64_t sx = rng() % 8, tx = rng() % 8;
        const unsigned char op = static_cast<unsigned char>(rng() % 6);
        // Sizes are rounded up to whole bytes from the start offset: offset 7 with 2 pixels needs
        // (7 + 2 + 7) / 8 = 2 bytes.
        Row source((sx + n + 7) / 8), target((tx + n + 7) / 8);
        for (auto& b : source) b = static_cast<unsigned char>(rng());
        for (auto& b : target) b = static_cast<unsigned char>(rng());
        // The model places source pixel i at x + i: shift the source to start at sx.
        Row shifted(source.size() + 1);
        for (uint64_t i = 0; i < n; ++i)
            setPixel(shifted, static_cast<int64_t>(i), pixel(source, static_cast<int64_t>(sx + i)));
        Row expected = model(target, shifted, n, static_cast<int64_t>(tx), op);
        JB2_Render_Common_Combine_Bits(target.data(), tx, source.data(), sx, n, op);
        ASSERT_EQ(expected, target)
            << "n " << n << " sx " << sx << " tx " << tx << " op " << int(op);
    }
}

TEST(RowOps, CombineEdgeCases) {
    struct Case {
        const char* name;
        Row target;
        Row source;
        // Counts the pixels that land, as in the model, so the case at x = -3 has 7 for a row of
        // 10.
        uint64_t n;
        int64_t x;
        unsigned char op;
        Row expected;
    };
    // Replacing 10 pixels at 5 keeps the top five bits of byte 0 (0xF8) and the last bit of byte 1
    // (0x01). In the case at x = -3, source pixels 3 to 8 are black and 9 is white, which gives
    // six set bits, 0xFC.
    const Case cases[] = {
        // 10 black pixels at x = 5 touch bits 5 to 14 only.
        {"or at 5", {0x00, 0x00, 0x00}, {0xFF, 0xC0, 0x00}, 10, 5, 0, {0x07, 0xFE, 0x00}},
        {"replace at 5", {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, 10, 5, 4, {0xF8, 0x01, 0xFF}},
        {"operator 128 replaces", {0xFF, 0xFF}, {0x00, 0x00}, 8, 4, 128, {0xF0, 0x0F}},
        // x = -3 drops the first three source pixels.
        {"negative x", {0x00, 0x00}, {0x1F, 0x80, 0x00}, 7, -3, 0, {0xFC, 0x00}},
        {"and clears under white", {0xFF}, {0x7F, 0x00}, 8, 0, 1, {0x7F}},
        {"xnor black with white", {0x80}, {0x00, 0x00}, 1, 0, 3, {0x00}},
    };
    for (const Case& c : cases) {
        Row target = c.target;
        Row source = c.source;
        ASSERT_STATUS_OK(
            JB2_Render_Common_Combine_Lines(target.data(), source.data(), c.n, c.x, c.op));
        EXPECT_EQ(c.expected, target) << c.name;
    }
}

TEST(RowOps, ShiftLeftAndBlackRuns) {
    Row row = {0x12, 0x34, 0x56};
    // The 16 counts bits, so only the first two bytes move and 0x56 stays as it is.
    ASSERT_STATUS_OK(JB2_Render_Common_Shift_Line_Left(row.data(), 16, 4));
    EXPECT_EQ((Row{0x23, 0x40, 0x56}), row) << "zeros enter the last shifted byte";
    // A shift has to be smaller than a byte; 8 is refused.
    EXPECT_STATUS(-500, JB2_Render_Common_Shift_Line_Left(row.data(), 16, 8));

    std::mt19937 rng(5);
    for (int trial = 0; trial < 2000; ++trial) {
        uint64_t start = rng() % 100;
        // The length may be 0, which must leave the row white. The longest run ends at pixel 247,
        // well inside the 320 of the buffer, so a run drawn too long is seen.
        uint64_t length = rng() % 150;
        Row runs(40, 0), expected(40, 0);
        for (uint64_t i = start; i < start + length; ++i)
            setPixel(expected, static_cast<int64_t>(i), 1);
        ASSERT_STATUS_OK(JB2_Render_Common_Single_Black_Run(runs.data(), start, length));
        ASSERT_EQ(expected, runs) << start << "+" << length;
    }
}
