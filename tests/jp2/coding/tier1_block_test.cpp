// Preparing and filing code-blocks: quantisation by sample path, the region
// shift, and the bytes and lengths a block leaves in the cache and its array.
#include "coding/tier1_block.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "coding/tier1_coder_buffers.h"
#include "coding/tier1_reference_decoder.h"
#include "counting_allocator.h"
#include "test_support.h"

using paperon::test::CountingAllocator;

namespace {

// Exercises the path from raw samples to stored code-blocks in two halves. The plain tests call
// the quantiser and the region shift on small arrays and compare sign-and-magnitude words with
// values worked out by hand. The fixture tests partition a 40 x 20 component, encode blocks
// through a coder that writes to an in-memory cache, then read positions, lengths and pass counts
// back from the block array. An independent reference decoder turns the cached bytes back into the
// input samples. The fixture's cache, block arrays and coder share one memory manager and image,
// so set-up and tear-down order matters.
constexpr uint32_t S = JP2_T1_SIGN_BIT;

// The quantised magnitudes by sample path; with fraction bits the integer
// part is the same and the bits below it are the next binary digits.
TEST(JP2Tier1Prepare, QuantisationBySamplePath) {
    const int32_t ints[3] = {-5, 0, 7};
    const float floats[3] = {-7.4f, 2.4f, 5.1f};
    const int32_t fixed[3] = {-300, 0, 1000};
    // The expected words treat a fixed-point sample v as v * 65536 + 32768 before the sign is
    // split off. The half therefore shrinks a negative magnitude and grows a positive one: -300
    // gives 19628032 / 31 = 633162, 1000 gives 65568768 / 31 = 2115121, and 0 gives 32768 / 31 =
    // 1057 rather than 0.
    const uint32_t fixedLow = static_cast<uint32_t>((300 * 65536 - 32768) / 31);
    const uint32_t fixedHigh = static_cast<uint32_t>((1000 * 65536 + 32768) / 31);
    for (unsigned fraction : {0u, 6u}) {
        SCOPED_TRACE("fraction bits " + std::to_string(fraction));
        auto whole = [&](const uint32_t* out) {
            std::vector<uint32_t> v;
            // The sign bit is masked off before the shift and put back after it; otherwise it
            // would slide down into the magnitude.
            for (int i = 0; i < 3; ++i) v.push_back((out[i] & S) | ((out[i] & ~S) >> fraction));
            return v;
        };
        uint32_t out[3];
        JP2_T1_Input_S integer{JP2_PATH_INTEGER, ints, nullptr, 3, 1};
        ASSERT_TRUE(JP2_T1_Quantise(&integer, 1.0, 0, false, out));
        EXPECT_EQ((std::vector<uint32_t>{5 | S, 0, 7}), std::vector<uint32_t>(out, out + 3));
        JP2_T1_Input_S floating{JP2_PATH_FLOAT, nullptr, floats, 3, 1};
        ASSERT_TRUE(JP2_T1_Quantise(&floating, 2.5, fraction, false, out));
        // Magnitudes are cut, not rounded: 7.4 / 2.5 = 2.96 gives 2, 2.4 / 2.5 = 0.96 gives 0 and
        // 5.1 / 2.5 = 2.04 gives 2.
        EXPECT_EQ((std::vector<uint32_t>{2 | S, 0, 2}), whole(out));
        if (fraction == 6) {  // 7.4 / 2.5 = 2.96: .96 * 64 = 61.44
            EXPECT_EQ(2u * 64 + 61, out[0] & ~S);
        }
        JP2_T1_Input_S fixedPoint{JP2_PATH_FIXED16, fixed, nullptr, 3, 1};
        ASSERT_TRUE(JP2_T1_Quantise(&fixedPoint, 1000.0, fraction, false, out));  // f = 31
        EXPECT_EQ((std::vector<uint32_t>{fixedLow | S, 1057, fixedHigh}), whole(out));
        EXPECT_FALSE(JP2_T1_Quantise(&fixedPoint, 15.0, fraction, false, out));  // f rounds to 0
        // The array still held the previous call's results, so the zeros show that a refused step
        // also clears the output.
        EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), std::vector<uint32_t>(out, out + 3));
    }
}

// In stripes, the four rows of a column lie side by side and the rows that
// pad a short last stripe are 0.
TEST(JP2Tier1Prepare, QuantisationIntoStripes) {
    const uint32_t w = 3, h = 6;
    std::vector<int32_t> ints(w * h);
    for (uint32_t i = 0; i < w * h; ++i) ints[i] = static_cast<int32_t>(i + 1);
    // Six rows take two stripes of four, hence 3 * 8 words. The non-zero fill exposes padding rows
    // 6 and 7 if they are left unwritten.
    std::vector<uint32_t> out(w * 8, 0xDEAD);
    JP2_T1_Input_S in{JP2_PATH_INTEGER, ints.data(), nullptr, w, h};
    ASSERT_TRUE(JP2_T1_Quantise(&in, 1.0, 0, true, out.data()));
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < w; ++x)
            EXPECT_EQ(y < h ? y * w + x + 1 : 0u, out[4 * ((y / 4) * w + x) + y % 4])
                << x << "," << y;
    // Column 2, row 5 lies in stripe 1 at row 1 of its column: 4 * (1 * 3 + 2) + 1 = 21.
    EXPECT_EQ(uint64_t{4 * (1 * w + 2) + 1}, JP2_T1_Stripe_Index(w, 2, 5));
}

TEST(JP2Tier1Prepare, RegionShiftUsesBandScaledRectangles) {
    JP2_Image_S image{};
    image.roi_count = 1;
    image.roi_grid[0][0] = 20;  // x0, y0, x1, y1 on the grid
    image.roi_grid[0][1] = 20;
    image.roi_grid[0][2] = 40;
    image.roi_grid[0][3] = 24;
    // Level 2: m = 8, columns (20 - 8) >> 2 = 3 .. (40 + 8) >> 2 = 12, rows 3 .. 8.
    std::vector<uint32_t> v(16 * 12, 1 | S);
    // The shift of 4 turns magnitude 1 into 16 and must leave the sign bit in place.
    JP2_T1_Apply_ROI(&image, 2, 4, 0, 0, 16, 12, v.data());
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            // Both ends of the rectangle are inclusive, so 10 columns by 6 rows are shifted and
            // the words around them keep their value.
            const bool inside = x >= 3 && x <= 12 && y >= 3 && y <= 8;
            EXPECT_EQ(inside ? (16u | S) : (1u | S), v[y * 16 + x]) << x << "," << y;
        }
}

class Tier1Filing : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_STATUS_OK(JP2_Memory_New(&memory, CountingAllocator::alloc, &counter,
                                        CountingAllocator::free, &counter));
        JP2_Image_Build_Context_Tables(&image);
        JP2_Rate_Dist_Init_MSE_LUTs(&mse);
        ASSERT_STATUS_OK(JP2_Cache_New(&cache, memory, nullptr, JP2_CACHE_MEMORY, 64, nullptr));
        // The coder keeps the cache pointer it is given here, so the cache has to exist first.
        coder = buffers.coder(cache, &mse, &image);
    }
    // The memory manager goes last because the block arrays and the cache were allocated through
    // it. Only then does an empty live set prove that nothing leaked.
    void TearDown() override {
        JP2_Component_Free_Resolution_to_Block_Arrays(&tc, memory);
        JP2_Cache_Delete(&cache);
        JP2_Memory_Delete(&memory);
        EXPECT_TRUE(counter.live.empty());
    }
    // Resetting the component drops its array pointers, so a caller that partitions again must
    // free the old arrays first. Block exponents of 4 give 16 x 16 blocks, and the style byte is
    // spread over six flags, lowest bit first.
    void partition(uint8_t style) {
        tc = {};
        tc.tcx1 = 40;
        tc.tcy1 = 20;
        tc.xcb = tc.ycb = 4;
        tc.reversible = 1;
        for (unsigned bit = 0; bit < 6; ++bit) tc.style[bit] = (style >> bit) & 1;
        for (auto& p : tc.precinct) p = 0xFF;
        ASSERT_STATUS_OK(JP2_Component_Allocate_Resolution_to_Block_Arrays(&tc, memory, 1, 1, 1));
    }
    // Valid only after partition(), and to be fetched again after each new one.
    JP2_Band_S& band() { return tc.resolutions[0].precincts[0].bands[0]; }

    CountingAllocator counter;
    JP2_Memory_S* memory = nullptr;
    JP2_Image_S image{};
    JP2_MSE_Tables_S mse;
    JP2_Cache_S* cache = nullptr;
    jp2test::Tier1CoderBuffers buffers{64, 64, 1 << 16};
    JP2_T1_Tile_Coder_S coder{};
    JP2_Tile_Component_S tc{};
};

TEST_F(Tier1Filing, BlocksLandInTheCacheWithTheirLengths) {
    for (uint8_t style : {uint8_t{0}, uint8_t{JP2_CB_TERMALL | JP2_CB_RESET}}) {
        JP2_Component_Free_Resolution_to_Block_Arrays(&tc, memory);
        // Emptying the cache restarts positions at 0, which expectedPosition relies on.
        JP2_Cache_Empty(cache);
        partition(style);
        JP2_Block_Array_S* blocks = band().blocks;
        ASSERT_EQ(6u, blocks->count);  // 40 x 20 in 16 x 16 blocks: 3 across, 2 down
        std::mt19937 rng(style);
        std::vector<std::vector<int32_t>> inputs;
        for (uint64_t k = 0; k < blocks->count; ++k) {
            uint64_t x, y, w, h;
            ASSERT_STATUS_OK(JP2_Block_Array_Get_Position(blocks, k, &x, &y, &w, &h));
            std::vector<int32_t> values(w * h);
            // The remainder is made signed before 30 is subtracted, giving values from -30 to 30.
            for (auto& v : values) v = static_cast<int32_t>(rng() % 61) - 30;
            inputs.push_back(values);
            JP2_T1_Input_S in{JP2_PATH_INTEGER, values.data(), nullptr, static_cast<uint32_t>(w),
                              static_cast<uint32_t>(h)};
            ASSERT_STATUS_OK(JP2_Code_CB_Encode_Block(&coder, &tc, &band(), k, &in, 1.0, 0, 0,
                                                      image.zc_table[0]));
            // A magnitude from 16 to 30 needs five bit-planes. The first plane has one pass and
            // the others three, so 3 * 5 - 2 = 13 passes are expected below.
            EXPECT_EQ(5u, band().coder_state[0][k]);  // magnitudes up to 30
        }
        uint64_t expectedPosition = 0;
        for (uint64_t k = 0; k < blocks->count; ++k) {
            const uint64_t length = JP2_Block_Array_Get_Code_Length(blocks, k, 0);
            // Blocks are appended back to back in coding order, so each starts where the lengths
            // before it end.
            EXPECT_EQ(expectedPosition, JP2_Block_Array_Get_Code_Position(blocks, k, 0));
            EXPECT_EQ(13, JP2_Block_Array_Get_Code_Passes(blocks, k, 0));
            expectedPosition += length;
            std::vector<unsigned char> bytes(length);
            uint64_t got = 0;
            ASSERT_STATUS_OK(JP2_Cache_Read(cache, JP2_Block_Array_Get_Code_Position(blocks, k, 0),
                                            length, &got, bytes.data()));
            uint64_t x, y, w, h;
            JP2_Block_Array_Get_Position(blocks, k, &x, &y, &w, &h);
            // Without termination on each pass only the total length is filed, so each pass may
            // read up to the block's end.
            std::vector<uint64_t> lengths(13, length);
            if (style & JP2_CB_TERMALL) {
                const uint64_t* segments = JP2_Block_Array_Get_Segment_Length_Array(blocks, k);
                uint64_t sum = 0;
                // The decoder wants cumulative ends, not segment sizes: sizes 5, 0, 3 would become
                // 5, 5, 8.
                for (unsigned i = 0; i < 13; ++i) lengths[i] = (sum += segments[i]);
                EXPECT_EQ(length, sum);
            }
            jp2test::T1ReferenceDecoder decoder(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                                5, style, jp2test::Orientation::LL);
            auto decoded = decoder.decode(bytes, lengths, 13);
            ASSERT_EQ(std::vector<int64_t>(inputs[k].begin(), inputs[k].end()), decoded.values)
                << "block " << k;
        }
        EXPECT_EQ(expectedPosition, JP2_Cache_Get_Size(cache));
    }
}

TEST_F(Tier1Filing, RateControlNeedsTheRateListAndEmptyBlocksAreSkipped) {
    partition(0);
    std::vector<int32_t> values(256, 3);
    JP2_T1_Input_S in{JP2_PATH_INTEGER, values.data(), nullptr, 16, 16};
    coder.rate_control = true;
    // The coder's rate list is null, so asking for rate control must be refused.
    EXPECT_STATUS(JP2_ERR_INTERNAL, JP2_Code_CB_Encode_Block(&coder, &tc, &band(), 0, &in, 1.0, 0,
                                                             0, image.zc_table[0]));
    JP2_T1_Input_S wrong{JP2_PATH_INTEGER, values.data(), nullptr, 8, 16};
    // Switched off again so that the next refusal can come only from the input's 8 x 16 size,
    // which differs from the 16 x 16 block.
    coder.rate_control = false;
    EXPECT_STATUS(JP2_ERR_INTERNAL, JP2_Code_CB_Encode_Block(&coder, &tc, &band(), 0, &wrong, 1.0,
                                                             0, 0, image.zc_table[0]));
    std::vector<int32_t> zeros(256, 0);
    JP2_T1_Input_S empty{JP2_PATH_INTEGER, zeros.data(), nullptr, 16, 16};
    const uint64_t before = JP2_Cache_Get_Size(cache);
    // An all-zero block has no bit-planes: the call succeeds, adds no bytes to the cache and files
    // zero length and zero passes.
    ASSERT_STATUS_OK(
        JP2_Code_CB_Encode_Block(&coder, &tc, &band(), 1, &empty, 1.0, 0, 0, image.zc_table[0]));
    EXPECT_EQ(before, JP2_Cache_Get_Size(cache));
    EXPECT_EQ(0u, JP2_Block_Array_Get_Code_Length(band().blocks, 1, 0));
    EXPECT_EQ(0, JP2_Block_Array_Get_Code_Passes(band().blocks, 1, 0));
}

}  // namespace
