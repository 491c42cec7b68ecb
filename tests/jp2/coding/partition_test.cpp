// Partition of odd-origin tile-components into resolutions, bands,
// precincts and code-blocks, checked against a direct computation that
// splits index ranges level by level.
#include <map>
#include <tuple>
#include <vector>

#include "coding/block_array.h"
#include "counting_allocator.h"
#include "support/common_utils.h"
#include "test_support.h"

using paperon::test::CountingAllocator;

namespace {

// Half-open, so `hi - lo` is the sample count and `lo == hi` means an empty range. The checks
// below rely on both.
struct Range {
    uint64_t lo, hi;  // [lo, hi)
};

// One analysis split of [lo, hi): even positions go low, odd ones high.
Range lowOf(Range r) { return {(r.lo + 1) / 2, (r.hi + 1) / 2}; }
// Rounding keeps every position in exactly one half. [3, 70) gives low [2, 35) with 33 samples,
// for the even positions 4 to 68, and high [1, 35) with 34 samples, for the odd positions 3 to 69;
// together they are the 67 samples of the input.
Range highOf(Range r) { return {r.lo / 2, r.hi / 2}; }

// The band ranges of one axis, by splitting the range `levels` times.
// Returns, for resolution r, the low range (r = 0) or the high range of r's split.
std::vector<std::pair<Range, Range>> bandsAlong(Range full, unsigned levels) {
    // `lows[l]` is the range left after l splits, with `lows[0]` the full range, so each pass
    // splits the result of the pass before.
    std::vector<Range> lows{full};
    for (unsigned l = 0; l < levels; ++l) lows.push_back(lowOf(lows.back()));
    std::vector<std::pair<Range, Range>> out(levels + 1);
    // Resolution 0 is the low range left after all splits and has no high half. It fills both
    // members of the pair, and the tests read only `first`.
    out[0] = {lows[levels], lows[levels]};
    for (unsigned r = 1; r <= levels; ++r) {
        // Resolutions count upwards from the smallest, splits downwards from the full range, hence
        // the reversed index. With 3 levels, r = 1 splits `lows[2]` and r = 3 splits `lows[0]`.
        Range parent = lows[levels - r];
        out[r] = {lowOf(parent), highOf(parent)};
    }
    return out;
}

// One test case. `xcb`, `ycb`, `ppx` and `ppy` are exponents of two, and a precinct exponent must
// fit in four bits because `build` packs two of them into a byte.
struct Geometry {
    uint64_t x0, y0, x1, y1;  // tile-component rectangle
    unsigned levels;
    unsigned xcb, ycb;
    unsigned ppx, ppy;  // same exponents for every resolution (0 only used when levels = 0)
};

// Runs each test against an allocator that counts live blocks, so a leak in the partition code
// fails the test in `TearDown`. The `TEST_P` cases take their geometry from `GetParam`; the
// `TEST_F` cases share the fixture but pass their own geometry to `build`.
class PartitionTest : public ::testing::TestWithParam<Geometry> {
  protected:
    void SetUp() override {
        ASSERT_STATUS_OK(JP2_Memory_New(&memory, CountingAllocator::alloc, &counter,
                                        CountingAllocator::free, &counter));
    }
    void TearDown() override {
        // The order matters: the arrays are released through `memory`, so they go first, then
        // `memory` itself, and only then can the counter be expected to hold no live block.
        JP2_Component_Free_Resolution_to_Block_Arrays(&tc, memory);
        JP2_Memory_Delete(&memory);
        EXPECT_TRUE(counter.live.empty());
        EXPECT_EQ(0u, counter.foreignFrees);
    }
    // Overwrites `tc` without releasing what it points to. A test that builds a second time must
    // call `JP2_Component_Free_Resolution_to_Block_Arrays` first, or the old arrays stay live in
    // the counter.
    void build(const Geometry& g, uint16_t layers = 1, uint8_t style = 0) {
        tc = {};
        tc.tcx0 = g.x0;
        tc.tcy0 = g.y0;
        tc.tcx1 = g.x1;
        tc.tcy1 = g.y1;
        tc.levels = static_cast<uint8_t>(g.levels);
        tc.xcb = static_cast<uint8_t>(g.xcb);
        tc.ycb = static_cast<uint8_t>(g.ycb);
        // Spreads the style byte over one entry per bit, lowest first: style 5 sets entries 0 and
        // 2.
        for (unsigned bit = 0; bit < 6; ++bit) tc.style[bit] = (style >> bit) & 1;
        // The horizontal exponent goes in the low four bits and the vertical one in the high four:
        // 5 and 4 give 0x45.
        for (auto& p : tc.precinct) p = static_cast<uint8_t>(g.ppx | (g.ppy << 4));
        ASSERT_STATUS_OK(
            JP2_Component_Allocate_Resolution_to_Block_Arrays(&tc, memory, 1, 1, layers));
    }

    CountingAllocator counter;
    JP2_Memory_S* memory = nullptr;
    JP2_Tile_Component_S tc{};
};

TEST_P(PartitionTest, BandsMatchLevelByLevelSplitting) {
    const Geometry g = GetParam();
    build(g);
    auto xs = bandsAlong({g.x0, g.x1}, g.levels);
    auto ys = bandsAlong({g.y0, g.y1}, g.levels);
    for (unsigned r = 0; r <= g.levels; ++r) {
        const JP2_Resolution_S& res = tc.resolutions[r];
        // Resolution r's own rectangle is the low range of the level above it.
        Range rx = r == 0
                       ? xs[0].first
                       : Range{xs[r].first.lo + xs[r].second.lo, xs[r].first.hi + xs[r].second.hi};
        // Adding the ends of the two halves restores the range that was split, because the
        // rounded-up and rounded-down halves of n sum to n: for 5, 3 + 2.
        Range ry = r == 0
                       ? ys[0].first
                       : Range{ys[r].first.lo + ys[r].second.lo, ys[r].first.hi + ys[r].second.hi};
        // Only the sizes of the resolution are compared here. Positions are checked through the
        // band rectangles below, where a wrong origin parity would show.
        EXPECT_EQ(rx.hi - rx.lo, res.trx1 - res.trx0) << "r=" << r;
        EXPECT_EQ(ry.hi - ry.lo, res.try1 - res.try0) << "r=" << r;
        const unsigned orientations[3] = {JP2_BAND_HL, JP2_BAND_LH, JP2_BAND_HH};
        if (r == 0) {
            EXPECT_EQ(xs[0].first.lo, res.band_x0[JP2_BAND_LL]);
            EXPECT_EQ(xs[0].first.hi, res.band_x1[JP2_BAND_LL]);
            EXPECT_EQ(ys[0].first.lo, res.band_y0[JP2_BAND_LL]);
            EXPECT_EQ(ys[0].first.hi, res.band_y1[JP2_BAND_LL]);
            continue;
        }
        for (unsigned o : orientations) {
            // The first letter of a band's name is the horizontal direction, the second the
            // vertical one. HL thus takes the high range in x and the low range in y, LH the
            // reverse, and HH the high range in both.
            Range bx = (o == JP2_BAND_HL || o == JP2_BAND_HH) ? xs[r].second : xs[r].first;
            Range by = (o == JP2_BAND_LH || o == JP2_BAND_HH) ? ys[r].second : ys[r].first;
            EXPECT_EQ(bx.lo, res.band_x0[o]) << "r=" << r << " o=" << o;
            EXPECT_EQ(bx.hi, res.band_x1[o]) << "r=" << r << " o=" << o;
            EXPECT_EQ(by.lo, res.band_y0[o]) << "r=" << r << " o=" << o;
            EXPECT_EQ(by.hi, res.band_y1[o]) << "r=" << r << " o=" << o;
        }
    }
}

// Every band sample lies in exactly one code-block; each code-block stays
// inside one cell of the code-block grid and inside its precinct's share.
TEST_P(PartitionTest, CodeBlocksCoverEveryBandSampleOnce) {
    const Geometry g = GetParam();
    build(g);
    for (unsigned r = 0; r <= g.levels; ++r) {
        const JP2_Resolution_S& res = tc.resolutions[r];
        // Above resolution 0 a band has half the resolution's sampling on each axis, so precinct
        // edges are shifted by one bit to compare them with block positions. The LL band uses the
        // resolution's own coordinates.
        const unsigned s = r == 0 ? 0 : 1;
        for (unsigned b = 0; b < res.band_count; ++b) {
            // Above resolution 0 the three bands are expected in orientation order, starting at 1.
            // The assertion on `band.orientation` confirms this for each precinct.
            const unsigned o = r == 0 ? unsigned{JP2_BAND_LL} : b + 1;
            std::map<std::pair<uint64_t, uint64_t>, int> covered;
            for (uint64_t k = 0; k < res.precincts_across * res.precincts_down; ++k) {
                const JP2_Precinct_S& p = res.precincts[k];
                const JP2_Band_S& band = p.bands[b];
                ASSERT_EQ(o, band.orientation);
                // A band without blocks is not an error in itself. If it should have had some, the
                // missing samples make the area comparison below fail.
                if (!band.blocks) continue;
                for (uint64_t i = 0; i < band.blocks->count; ++i) {
                    uint64_t x, y, w, h;
                    ASSERT_STATUS_OK(JP2_Block_Array_Get_Position(band.blocks, i, &x, &y, &w, &h));
                    // First and last sample must share a grid cell. With an exponent of 3, a block
                    // at 6 of width 2 ends at 7 and stays in cell 0; width 3 would reach 8, in
                    // cell 1.
                    EXPECT_EQ(x >> res.xcb, (x + w - 1) >> res.xcb);
                    EXPECT_EQ(y >> res.ycb, (y + h - 1) >> res.ycb);
                    EXPECT_GE(x, p.x0 >> s);
                    EXPECT_LE(x + w, p.x1 >> s);
                    for (uint64_t yy = y; yy < y + h; ++yy)
                        for (uint64_t xx = x; xx < x + w; ++xx) ++covered[{xx, yy}];
                }
            }
            // Three checks together prove the cover: as many distinct positions as the band has
            // samples, none counted twice, and none outside the band. Any one alone would miss a
            // gap that is balanced by a stray or doubled sample.
            const uint64_t area =
                (res.band_x1[o] - res.band_x0[o]) * (res.band_y1[o] - res.band_y0[o]);
            EXPECT_EQ(area, covered.size()) << "r=" << r << " o=" << o;
            for (const auto& [pos, n] : covered) {
                EXPECT_EQ(1, n);
                EXPECT_GE(pos.first, res.band_x0[o]);
                EXPECT_LT(pos.first, res.band_x1[o]);
                EXPECT_GE(pos.second, res.band_y0[o]);
                EXPECT_LT(pos.second, res.band_y1[o]);
            }
        }
    }
}

// Includes edge cases besides odd origins. The single sample at (1, 1) has an empty low range
// after one split, so it lands in HH alone. The rectangle of height 3 with 4 levels shrinks to one
// row after two splits, which leaves LH and HH empty at resolutions 1 and 2. The 64 by 64 case has
// no split at all.
INSTANTIATE_TEST_SUITE_P(OddOrigins, PartitionTest,
                         ::testing::Values(Geometry{3, 5, 70, 41, 3, 3, 2, 3, 3},
                                           Geometry{1, 1, 2, 2, 1, 2, 2, 15, 15},
                                           Geometry{7, 9, 150, 77, 2, 4, 4, 5, 4},
                                           Geometry{0, 0, 64, 64, 0, 4, 4, 3, 3},
                                           Geometry{13, 2, 13 + 97, 2 + 33, 5, 3, 2, 2, 2},
                                           Geometry{1, 0, 200, 3, 4, 5, 2, 15, 15}));

TEST_F(PartitionTest, NoLevelsGiveOneLlBandWithBlocksClippedToThePrecinct) {
    build({0, 0, 100, 100, 0, 6, 6, 4, 5});
    const JP2_Resolution_S& res = tc.resolutions[0];
    EXPECT_EQ(1, res.band_count);
    EXPECT_EQ(4, res.xcb);  // min(xcb, PPx) at resolution 0
    EXPECT_EQ(5, res.ycb);
}

TEST_F(PartitionTest, BlockExponentsAboveResolutionZeroAreClippedToPrecinctMinusOne) {
    // Pairs of precinct exponent and expected block exponent, min(6, PP - 1): a precinct covers
    // half as many band samples per axis as resolution samples. PP = 7 leaves 6, PP = 15 is still
    // limited by the 6 asked for, and PP = 1 gives blocks of one sample.
    const std::tuple<unsigned, unsigned> cases[] = {{7, 6}, {6, 5}, {15, 6}, {1, 0}};
    for (const auto& [pp, expected] : cases) {
        // Releases the arrays of the pass before. On the first pass `tc` is still zeroed, so the
        // call must accept a component that holds no arrays; `TearDown` releases the last build.
        JP2_Component_Free_Resolution_to_Block_Arrays(&tc, memory);
        build({0, 0, 256, 256, 2, 6, 6, pp, pp});
        EXPECT_EQ(expected, tc.resolutions[1].xcb) << "PP=" << pp;
        EXPECT_EQ(expected, tc.resolutions[2].ycb) << "PP=" << pp;
    }
}

TEST_F(PartitionTest, DefaultPrecinctsGiveOnePrecinctUpTo32768Samples) {
    build({0, 0, 32768, 8, 0, 6, 2, 15, 15});
    EXPECT_EQ(1u, tc.resolutions[0].precincts_across);
    JP2_Component_Free_Resolution_to_Block_Arrays(&tc, memory);
    // Same width as before, yet two precincts: the grid starts at coordinate 0 and not at the
    // component's origin, so [100, 32868) crosses the line at 32768.
    build({100, 0, 32868, 8, 0, 6, 2, 15, 15});
    EXPECT_EQ(2u, tc.resolutions[0].precincts_across);
}

TEST_F(PartitionTest, PrecinctOfAnEmptyResolutionIsEmptyAndHasNoBlocks) {
    // The sample at 3 is odd, so [3, 4) splits to the empty low range [2, 2) and then to [1, 1).
    // Resolution 0 therefore has no samples but still reports one precinct, marked empty.
    build({3, 3, 4, 4, 2, 2, 2, 2, 2});
    const JP2_Resolution_S& res = tc.resolutions[0];
    EXPECT_EQ(res.trx0, res.trx1);
    ASSERT_EQ(1u, res.precincts_across * res.precincts_down);
    EXPECT_EQ(1, res.precincts[0].empty);
    EXPECT_EQ(nullptr, res.precincts[0].bands[0].blocks);
    EXPECT_EQ(0u, res.precincts[0].bands[0].blocks_across);
}

TEST_F(PartitionTest, LastBlockOfARowIsNarrower) {
    build({0, 0, 100, 10, 0, 5, 4, 15, 15});
    const JP2_Band_S& band = tc.resolutions[0].precincts[0].bands[0];
    // Blocks are 32 wide, so 100 samples need three full blocks and a fourth at 96 with the
    // remaining 4. The height is the component's 10, below the block height of 16.
    ASSERT_EQ(4u, band.blocks_across);
    uint64_t x, y, w, h;
    ASSERT_STATUS_OK(JP2_Block_Array_Get_Position(band.blocks, 3, &x, &y, &w, &h));
    EXPECT_EQ(96u, x);
    EXPECT_EQ(4u, w);
    EXPECT_EQ(10u, h);
}

TEST_F(PartitionTest, SegmentCapacityFollowsTheBlockStyle) {
    // Pairs of style byte and expected capacity for two layers. Bit 0 raises it from 1 to 40 and
    // bit 2 to 60; with both set the 60 applies, and bit 1 changes nothing.
    const std::tuple<uint8_t, uint64_t> cases[] = {{0, 1}, {1, 40}, {4, 60}, {5, 60}, {2, 1}};
    for (const auto& [style, segments] : cases) {
        JP2_Component_Free_Resolution_to_Block_Arrays(&tc, memory);
        build({0, 0, 16, 16, 0, 4, 4, 15, 15}, 2, style);
        const JP2_Block_Array_S* blocks = tc.resolutions[0].precincts[0].bands[0].blocks;
        EXPECT_EQ(segments, blocks->segments) << "style " << int(style);
    }
}

TEST_F(PartitionTest, BlockStateAccessorsCheckIndicesAndOverflow) {
    build({0, 0, 32, 16, 0, 4, 4, 15, 15}, 3);
    JP2_Block_Array_S* b = tc.resolutions[0].precincts[0].bands[0].blocks;
    // A 32 by 16 component with 16 by 16 blocks gives blocks 0 and 1, so index 2 below is the
    // first one out of range. Three layers make 2 the last valid layer index.
    ASSERT_EQ(2u, b->count);
    EXPECT_EQ(3, JP2_Block_Array_Get_LBlock(b, 1));
    EXPECT_STATUS_OK(JP2_Block_Array_Increment_LBlock(b, 1));
    EXPECT_EQ(4, JP2_Block_Array_Get_LBlock(b, 1));
    EXPECT_STATUS_OK(JP2_Block_Array_Reset_LBlock(b, 1));
    EXPECT_EQ(3, JP2_Block_Array_Get_LBlock(b, 1));
    EXPECT_STATUS(JP2_ERR_INTERNAL, JP2_Block_Array_Increment_LBlock(b, 2));
    EXPECT_STATUS_OK(JP2_Block_Array_Add_Passes_Read(b, 0, 200));
    // 200 + 56 = 256 is one more than eight bits can hold and has to be refused instead of
    // wrapping to 0.
    EXPECT_STATUS(JP2_ERR_MALFORMED, JP2_Block_Array_Add_Passes_Read(b, 0, 56));
    EXPECT_STATUS(-75, JP2_Block_Array_Add_Segment_Length(b, 0, 1, 5));
    // The largest length is accepted once; adding 1 to it must then report an error and not wrap
    // around.
    EXPECT_STATUS_OK(JP2_Block_Array_Add_Segment_Length(b, 0, 0, UINT64_MAX));
    EXPECT_STATUS(JP2_ERR_MALFORMED, JP2_Block_Array_Add_Segment_Length(b, 0, 0, 1));
    EXPECT_STATUS_OK(JP2_Block_Array_Set_Code_Passes(b, 1, 2, 7));
    EXPECT_EQ(7, JP2_Block_Array_Get_Code_Passes(b, 1, 2));
    EXPECT_STATUS(JP2_ERR_INTERNAL, JP2_Block_Array_Set_Code_Passes(b, 1, 3, 7));
    EXPECT_STATUS_OK(JP2_Block_Array_Add_Code_Length(b, 1, 0, 10));
    EXPECT_STATUS_OK(JP2_Block_Array_Add_Code_Length(b, 1, 0, 5));
    EXPECT_EQ(15u, JP2_Block_Array_Get_Code_Length(b, 1, 0));
    EXPECT_STATUS_OK(JP2_Block_Array_Set_Code_Position(b, 0, 1, 1234));
    EXPECT_EQ(1234u, JP2_Block_Array_Get_Code_Position(b, 0, 1));
    EXPECT_STATUS_OK(JP2_Block_Array_Reset(b));
    EXPECT_EQ(0u, JP2_Block_Array_Get_Code_Position(b, 0, 1));
    EXPECT_EQ(0, JP2_Block_Array_Get_Passes_Read(b, 0));
}

TEST_F(PartitionTest, PrecinctHeaderEstimateIsAtLeastTen) {
    // 16 by 4 blocks at two bytes each give 128. The second build has a single block, whose 2
    // bytes are raised to the minimum of 10.
    build({0, 0, 256, 64, 0, 4, 4, 15, 15});
    EXPECT_EQ(2u * 16 * 4,
              JP2_Precinct_Array_Approx_Packet_Header_Size(&tc.resolutions[0].precincts[0]));
    JP2_Component_Free_Resolution_to_Block_Arrays(&tc, memory);
    build({0, 0, 16, 16, 0, 4, 4, 15, 15});
    EXPECT_EQ(10u, JP2_Precinct_Array_Approx_Packet_Header_Size(&tc.resolutions[0].precincts[0]));
}

// Low and high counts of one split equal the even and odd positions of the range.
TEST(JP2LevelGeometry, SplitCountsFollowOriginParity) {
    for (uint64_t x0 = 0; x0 < 9; ++x0)
        for (uint64_t w = 0; w < 40; w += 3) {
            // Gives y the opposite parity of x, so each pass covers an even and an odd origin.
            // Widths start at 0, which brings in empty ranges.
            const uint64_t y0 = x0 + 1, h = w + 2;
            // Four splits need five entries: entry 0 describes the full rectangle and entry 4 what
            // is left after the last split. This order is the reverse of resolution numbers.
            JP2_Level_Geometry_S levels[5];
            ASSERT_STATUS_OK(JP2_Common_Calc_Widths_Heights(w, h, x0, y0, 4, levels));
            Range rx{x0, x0 + w}, ry{y0, y0 + h};
            for (unsigned l = 0; l <= 4; ++l) {
                EXPECT_EQ(rx.hi - rx.lo, levels[l].width);
                EXPECT_EQ(ry.hi - ry.lo, levels[l].height);
                EXPECT_EQ(rx.lo % 2, levels[l].x0_parity);
                EXPECT_EQ(rx.hi % 2, levels[l].x1_parity);
                EXPECT_EQ(ry.lo % 2, levels[l].y0_parity);
                EXPECT_EQ(ry.hi % 2, levels[l].y1_parity);
                Range low = lowOf(rx), high = highOf(rx);
                EXPECT_EQ(low.hi - low.lo, levels[l].low)
                    << "x0=" << x0 << " w=" << w << " l=" << l;
                EXPECT_EQ(high.hi - high.lo, levels[l].high)
                    << "x0=" << x0 << " w=" << w << " l=" << l;
                // Moves on only after the checks, since entry l + 1 describes the low range of
                // entry l.
                rx = low;
                ry = lowOf(ry);
            }
            EXPECT_EQ(h + (y0 % 16), levels[0].height_plus_origin);
        }
}

}  // namespace
