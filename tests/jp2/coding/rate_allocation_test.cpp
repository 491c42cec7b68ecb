// Rate allocation: the convex hull of a block's passes, rate records, and
// layers formed over blocks coded by the real tier-1 coder: every layer
// within its budget by an exact count of its packets, layers nested at true
// truncation points, and leftovers carried to the next layer.
#include "coding/rate_allocation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress/comp_params.h"
#include "counting_allocator.h"
#include "test_support.h"

namespace {

// Pass records in coding order (lengths, cumulative distortions) to the
// reverse-ordered array the tier-1 coder fills.
std::vector<JP2_Pass_Record_S> reversed(const std::vector<uint64_t>& lengths,
                                        const std::vector<float>& d) {
    const size_t p = lengths.size();
    std::vector<JP2_Pass_Record_S> r(p + 1, JP2_Pass_Record_S{0, 0.0f});
    for (size_t i = 0; i < p; ++i) r[p - 1 - i] = {lengths[i], d[i]};
    return r;
}

struct HullCase {
    const char* name;
    std::vector<uint64_t> lengths;
    std::vector<float> distortion;
    std::vector<uint64_t> wantLengths;  // coding order
    std::vector<float> wantSlopes;
};

class Hull : public ::testing::TestWithParam<HullCase> {};

TEST_P(Hull, MarksTruncationPointsAndSlopes) {
    const HullCase& c = GetParam();
    auto passes = reversed(c.lengths, c.distortion);
    ASSERT_STATUS_OK(JP2_Rate_Dist_Mark_Passes(passes.data(), c.lengths.size()));
    const size_t p = c.lengths.size();
    for (size_t i = 0; i < p; ++i) {
        EXPECT_EQ(c.wantLengths[i], passes[p - 1 - i].length) << "pass " << i;
        EXPECT_FLOAT_EQ(c.wantSlopes[i], passes[p - 1 - i].distortion) << "pass " << i;
    }
    EXPECT_EQ(0u, passes[p].length);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hull,
    ::testing::Values(
        HullCase{"OnePass", {7}, {21}, {7}, {3}},
        HullCase{"FallingSlopesKept", {10, 20, 40}, {100, 150, 170}, {10, 20, 40}, {10, 5, 1}},
        // The second pass adds no bytes: it is no truncation point.
        HullCase{
            "PassWithoutBytesUnmarked", {10, 10, 20}, {100, 150, 180}, {10, 10, 20}, {10, 0, 8}},
        // A later pass more efficient than the one before: both go together.
        HullCase{"RisingSlopeMerged", {10, 20, 30}, {10, 100, 120}, {20, 20, 30}, {5, 0, 2}},
        HullCase{"EqualSlopesMerged", {10, 20}, {10, 20}, {20, 20}, {1, 0}},
        // The merge cascades back over the first hull point after a restart.
        HullCase{"MergeCascades", {10, 20, 30}, {50, 60, 160}, {30, 30, 30}, {160.0f / 30, 0, 0}},
        HullCase{"NoDistortionAnywhere", {5, 9}, {0, 0}, {0, 0}, {0, 0}},
        // A pass that adds distortion still ends the curve, at a negative slope.
        HullCase{"LastPassWorsens", {10, 20}, {100, 90}, {10, 20}, {10, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sample blocks coded by the tier-1 coder, the allocation's real input.
struct CodedBlock {
    std::vector<JP2_Pass_Record_S> passes;  // reverse order, P + 1 entries
    uint64_t passCount = 0;
    uint64_t bytes = 0;
    uint64_t position = 0;
};

class BlockCoder {
  public:
    BlockCoder() {
        image = std::make_unique<JP2_Image_S>();
        JP2_Image_Build_Context_Tables(image.get());
        JP2_Rate_Dist_Init_MSE_LUTs(&mse);
    }
    // A 16x16 block of Laplacian-like samples; `scale` 0 gives an empty
    // block, a scale below 1 magnitudes of 0 and 1 only (one pass).
    CodedBlock code(std::mt19937& rng, double scale, bool termall) {
        std::vector<uint32_t> samples(16 * 16);
        std::exponential_distribution<double> mag(1.0);
        for (uint32_t& s : samples) {
            const double e = mag(rng);
            const auto m = scale < 1 ? static_cast<uint32_t>(scale > 0 && e > 3.0)
                                     : static_cast<uint32_t>(e * scale);
            s = m | ((rng() & 1) && m ? JP2_T1_SIGN_BIT : 0);
        }
        const unsigned p = JP2_T1_Count_Bitplanes(samples.data(), samples.size());
        JP2_T1_Block_S block{samples.data(),
                             16,
                             16,
                             p,
                             image->zc_table[0],
                             image->sign_table,
                             static_cast<uint8_t>(termall ? JP2_CB_TERMALL : 0),
                             1.0,
                             0,
                             10,
                             mse.significance_irreversible,
                             mse.refinement_irreversible};
        std::vector<uint16_t> state(JP2_T1_State_Words(16, 16));
        JP2_T1_Work_S work{state.data(), state.size()};
        CodedBlock c;
        c.passCount = p == 0 ? 0 : 3 * p - 2;
        c.passes.resize(c.passCount + 1);
        std::vector<unsigned char> out(1 << 16);
        bool overflow = false;
        c.bytes = _JP2_Code_CB_Encode_Block(&block, &work, out.data(), out.size(), c.passes.data(),
                                            &overflow);
        EXPECT_FALSE(overflow);
        return c;
    }

  private:
    std::unique_ptr<JP2_Image_S> image;
    JP2_MSE_Tables_S mse;
};

// On real blocks: the marked passes form a convex curve (slopes strictly
// falling, lengths rising) through true truncation points, unmarked passes
// add no bytes, and the whole block still ends at its full length.
TEST(HullOfCodedBlocks, IsConvexThroughTrueTruncationPoints) {
    std::mt19937 rng(11);
    BlockCoder coder;
    for (int trial = 0; trial < 60; ++trial) {
        const CodedBlock c = coder.code(rng, 1.0 + trial * 7.0, trial % 3 == 0);
        if (c.passCount == 0) continue;
        auto hull = c.passes;
        ASSERT_STATUS_OK(JP2_Rate_Dist_Mark_Passes(hull.data(), c.passCount));
        const uint64_t p = c.passCount;
        EXPECT_EQ(c.passes[0].length, hull[0].length) << "trial " << trial;
        float lastSlope = INFINITY;
        uint64_t lastLength = 0;
        for (uint64_t i = p; i-- > 0;) {
            const JP2_Pass_Record_S& h = hull[i];
            ASSERT_GE(h.length, lastLength) << "trial " << trial << " pass " << p - 1 - i;
            if (h.distortion == 0.0f) {
                EXPECT_EQ(lastLength, h.length) << "trial " << trial << " pass " << p - 1 - i;
                continue;
            }
            EXPECT_LT(h.distortion, lastSlope) << "trial " << trial << " pass " << p - 1 - i;
            // A hull point stops where some pass of the block stops.
            bool real = false;
            for (uint64_t j = 0; j < p; ++j) real = real || c.passes[j].length == h.length;
            EXPECT_TRUE(real) << "trial " << trial << " pass " << p - 1 - i;
            lastSlope = h.distortion;
            lastLength = h.length;
        }
    }
}

struct TileShape {
    uint64_t across = 8, down = 8;  // code-blocks of the one band
    uint16_t layers = 1;
    bool sop = false, eph = false, termall = false;
};

// One tile, one component without decomposition, one precinct holding one
// band of code-blocks: the structures the driver hands over, made by hand.
class RateTile {
  public:
    RateTile(const TileShape& shape, JP2_Callback_Malloc alloc = nullptr, void* param = nullptr)
        : shape(shape),
          states(2, std::vector<uint64_t>(shape.across * shape.down)),
          budgets(shape.layers) {
        JP2_Memory_New(&memory, alloc, param,
                       alloc ? paperon::test::CountingAllocator::free : nullptr, param);
        image.components = 1;
        image.tiles = &tiles;
        tiles.count = 1;
        tiles.tiles = &tile;
        tile.layers = shape.layers;
        tile.sop = shape.sop;
        tile.eph = shape.eph;
        tile.components = &tc;
        tile.layer_budgets = budgets.data();
        tile.rate_mode = JP2_RATE_BYTES;
        tc.style[2] = shape.termall;
        tc.resolutions = &res;
        res.precincts_across = res.precincts_down = 1;
        res.band_count = 1;
        res.precincts = &precinct;
        precinct.band_count = 1;
        precinct.bands = &band;
        band.blocks_across = shape.across;
        band.blocks_down = shape.down;
        band.mb = 24;
        band.coder_state[0] = states[0].data();
        band.coder_state[1] = states[1].data();
        blocksStatus = JP2_Block_Array_New(&band.blocks, memory, &tc, &band, shape.layers, 4, 4);
        cacheStatus = JP2_Cache_New(&cache, memory, nullptr, JP2_CACHE_MEMORY, 10240, nullptr);
        scratch.resize(1 << 16);
    }
    ~RateTile() {
        JP2_Rate_List_Delete(&list, memory);
        JP2_Cache_Delete(&cache);
        JP2_Block_Array_Delete(&band.blocks, memory);
        JP2_Memory_Delete(&memory);
    }

    long newList() {
        return JP2_Rate_List_New(&list, memory, cache, &image, 0, scratch.data(), scratch.size());
    }

    // Codes every block (scale per block from `scale`) and files it as the
    // tier-1 coder does: bytes into the cache, then the pass records.
    void fill(uint32_t seed, const std::function<double(uint64_t)>& scale, uint64_t target = 0) {
        ASSERT_STATUS_OK(blocksStatus);
        ASSERT_STATUS_OK(cacheStatus);
        ASSERT_STATUS_OK(newList());
        JP2_Rate_List_Set_Target(list, target);
        std::mt19937 rng(seed);
        BlockCoder coder;
        for (uint64_t k = 0; k < band.blocks->count; ++k) {
            CodedBlock c = coder.code(rng, scale(k), shape.termall);
            c.position = JP2_Cache_Get_Size(cache);
            std::vector<unsigned char> bytes(c.bytes, static_cast<unsigned char>(k));
            uint64_t written = 0;
            if (!bytes.empty()) {
                ASSERT_STATUS_OK(
                    JP2_Cache_Write(cache, c.position, bytes.size(), &written, bytes.data()));
            }
            states[0][k] = c.passCount == 0 ? 0 : (c.passCount + 2) / 3;
            ASSERT_STATUS_OK(JP2_Rate_List_File_Block(list, band.blocks, k, c.passes.data(),
                                                      c.passCount, c.position));
            if (shape.termall) fileSegments(k, c);
            coded.push_back(std::move(c));
        }
    }

    void fileSegments(uint64_t k, const CodedBlock& c) {
        uint64_t previous = 0;
        for (uint64_t i = 0; i < c.passCount && i < band.blocks->segments; ++i) {
            const uint64_t end = c.passes[c.passCount - 1 - i].length;
            JP2_Block_Array_Add_Segment_Length(band.blocks, k, i, end - previous);
            previous = end;
        }
    }

    uint64_t exact(uint16_t layer) {
        uint64_t bytes = 0;
        EXPECT_STATUS_OK(_JP2_Rate_List_Calc_Packets(list, layer, &bytes));
        return bytes;
    }

    uint64_t passesIn(uint64_t k, uint16_t layer) const {
        return JP2_Block_Array_Get_Code_Passes(band.blocks, k, layer);
    }
    uint64_t lengthIn(uint64_t k, uint16_t layer) const {
        return JP2_Block_Array_Get_Code_Length(band.blocks, k, layer);
    }

    // Every block's layers stop at true pass boundaries: after layer l the
    // block holds exactly the bytes its coder needed to stop after the
    // passes it has so far, and each layer's bytes start where the last
    // layer's ended.
    void expectNestedAtTruncationPoints() {
        for (uint64_t k = 0; k < coded.size(); ++k) {
            const CodedBlock& c = coded[k];
            uint64_t passes = 0, bytes = 0;
            for (uint16_t l = 0; l < shape.layers; ++l) {
                if (passesIn(k, l) > 0) {
                    EXPECT_EQ(c.position + bytes,
                              JP2_Block_Array_Get_Code_Position(band.blocks, k, l))
                        << "block " << k << " layer " << l;
                }
                passes += passesIn(k, l);
                bytes += lengthIn(k, l);
                ASSERT_LE(passes, c.passCount) << "block " << k;
                const uint64_t truth = passes == 0 ? 0 : c.passes[c.passCount - passes].length;
                EXPECT_EQ(truth, bytes) << "block " << k << " layer " << l << " passes " << passes;
            }
        }
    }

    uint64_t totalPassesIncluded() const {
        uint64_t n = 0;
        for (uint64_t k = 0; k < coded.size(); ++k)
            for (uint16_t l = 0; l < shape.layers; ++l) n += passesIn(k, l);
        return n;
    }

    TileShape shape;
    JP2_Memory_S* memory = nullptr;
    JP2_Image_S image{};
    JP2_Tile_Array_S tiles{};
    JP2_Tile_S tile{};
    JP2_Tile_Component_S tc{};
    JP2_Resolution_S res{};
    JP2_Precinct_S precinct{};
    JP2_Band_S band{};
    std::vector<std::vector<uint64_t>> states;
    std::vector<uint64_t> budgets;
    JP2_Cache_S* cache = nullptr;
    std::vector<unsigned char> scratch;
    JP2_Rate_List_S* list = nullptr;
    std::vector<CodedBlock> coded;
    long blocksStatus = 0, cacheStatus = 0;
};

double busy(uint64_t) { return 40.0; }

TEST(RateRecord, IncludesPassAndItsZeroCostFollowers) {
    RateTile t(TileShape{1, 1, 2});
    ASSERT_STATUS_OK(t.newList());
    // Coding order: 10 bytes, +0 bytes, +10 bytes.
    auto passes = reversed({10, 10, 20}, {100, 150, 180});
    ASSERT_STATUS_OK(JP2_Rate_List_File_Block(t.list, t.band.blocks, 0, passes.data(), 3, 500));
    ASSERT_EQ(1u, t.list->count);
    JP2_Rate_S* r = t.list->records[0];
    EXPECT_EQ(3u, JP2_Rate_Get_Missing_Passes(r));
    EXPECT_EQ(10u, JP2_Rate_Get_Pass_Bytes(r));
    EXPECT_EQ(10u, JP2_Rate_Get_Delta_R(r));
    EXPECT_FLOAT_EQ(10.0f, JP2_Rate_Get_Delta_D(r));

    ASSERT_STATUS_OK(JP2_Rate_Include_Pass(r, t.cache, 0));
    ASSERT_STATUS_OK(JP2_Rate_Skip_Zero_Delta_Ds(r, t.cache, 0));
    EXPECT_EQ(2u, t.passesIn(0, 0));
    EXPECT_EQ(10u, t.lengthIn(0, 0));
    EXPECT_EQ(500u, JP2_Block_Array_Get_Code_Position(t.band.blocks, 0, 0));
    EXPECT_EQ(1u, JP2_Rate_Get_Missing_Passes(r));
    EXPECT_EQ(10u, JP2_Rate_Get_Pass_Bytes(r));
    EXPECT_FLOAT_EQ(8.0f, JP2_Rate_Get_Delta_D(r));

    // The last pass in the next layer: its bytes follow the first layer's.
    ASSERT_STATUS_OK(JP2_Rate_Include_Pass(r, t.cache, 1));
    EXPECT_EQ(1u, t.passesIn(0, 1));
    EXPECT_EQ(10u, t.lengthIn(0, 1));
    EXPECT_EQ(510u, JP2_Block_Array_Get_Code_Position(t.band.blocks, 0, 1));
    EXPECT_EQ(0u, JP2_Rate_Get_Missing_Passes(r));
    EXPECT_EQ(0u, JP2_Rate_Get_Pass_Bytes(r));
    // Nothing is left: including again changes nothing.
    ASSERT_STATUS_OK(JP2_Rate_Include_Pass(r, t.cache, 1));
    EXPECT_EQ(1u, t.passesIn(0, 1));

    // Taking the last pass back restores the record and the layer.
    ASSERT_STATUS_OK(JP2_Rate_Exclude_Passes(r, t.cache, 1, 1));
    EXPECT_EQ(0u, t.passesIn(0, 1));
    EXPECT_EQ(0u, t.lengthIn(0, 1));
    EXPECT_EQ(1u, JP2_Rate_Get_Missing_Passes(r));
    EXPECT_EQ(10u, JP2_Rate_Get_Pass_Bytes(r));
    EXPECT_EQ(JP2_ERR_INTERNAL, JP2_Rate_Exclude_Passes(r, t.cache, 1, 1));
}

TEST(RateRecord, FilingKeepsTheCallersPassLengths) {
    RateTile t(TileShape{1, 1, 1});
    ASSERT_STATUS_OK(t.newList());
    auto passes = reversed({10, 20, 30}, {10, 100, 120});
    const auto before = passes;
    ASSERT_STATUS_OK(JP2_Rate_List_File_Block(t.list, t.band.blocks, 0, passes.data(), 3, 0));
    for (size_t i = 0; i < passes.size(); ++i) EXPECT_EQ(before[i].length, passes[i].length);
}

// A band weighted 0 (visual weighting) removes no distortion with any pass:
// such a block has no truncation point, and its passes must still bring
// their bytes wherever they are included.
TEST(RateRecord, BlockWithoutTruncationPointKeepsItsBytes) {
    RateTile t(TileShape{1, 1, 1});
    ASSERT_STATUS_OK(t.newList());
    auto passes = reversed({10, 20, 30}, {0, 0, 0});
    ASSERT_STATUS_OK(JP2_Rate_List_File_Block(t.list, t.band.blocks, 0, passes.data(), 3, 0));
    JP2_Rate_S* r = t.list->records[0];
    EXPECT_EQ(10u, JP2_Rate_Get_Pass_Bytes(r));
    EXPECT_FLOAT_EQ(0.0f, JP2_Rate_Get_Delta_D(r));
    ASSERT_STATUS_OK(JP2_Rate_Include_Pass(r, t.cache, 0));
    ASSERT_STATUS_OK(JP2_Rate_Skip_Zero_Delta_Ds(r, t.cache, 0));
    EXPECT_EQ(1u, t.passesIn(0, 0));
    EXPECT_EQ(10u, t.lengthIn(0, 0));
    ASSERT_STATUS_OK(JP2_Rate_Include_Rest(r, t.cache, 0));
    EXPECT_EQ(3u, t.passesIn(0, 0));
    EXPECT_EQ(30u, t.lengthIn(0, 0));
}

// Without a byte target the budgets only order the passes: the layers
// before the last keep theirs, and the last takes every pass left.
TEST(RateList, WithoutATargetTheLastLayerTakesEveryPass) {
    RateTile t(TileShape{8, 8, 3});
    t.tile.rate_mode = JP2_RATE_NONE;
    t.fill(8, busy);
    t.budgets = {300, 600, 900};
    ASSERT_STATUS_OK(JP2_Rate_List_Bytes(t.list));
    EXPECT_LE(t.exact(0), t.budgets[0]);
    EXPECT_LE(t.exact(1), t.budgets[1]);
    EXPECT_GT(t.exact(2), 900u) << "the last layer is not held to its budget";
    for (uint64_t k = 0; k < t.coded.size(); ++k) {
        uint64_t passes = 0, bytes = 0;
        for (uint16_t l = 0; l < 3; ++l) passes += t.passesIn(k, l), bytes += t.lengthIn(k, l);
        EXPECT_EQ(t.coded[k].passCount, passes) << "block " << k;
        EXPECT_EQ(t.coded[k].bytes, bytes) << "block " << k;
    }
    t.expectNestedAtTruncationPoints();
}

TEST(RateList, BlocksWithoutPassesGetNoRecord) {
    RateTile t(TileShape{4, 2, 2});
    t.fill(1, [](uint64_t k) { return k % 2 ? 40.0 : 0.0; });
    EXPECT_EQ(8u, t.list->capacity);
    EXPECT_EQ(4u, t.list->count);
    t.budgets = {100000, 100000};
    ASSERT_STATUS_OK(JP2_Rate_List_Bytes(t.list));
    for (uint64_t k = 0; k < 8; k += 2) EXPECT_EQ(0u, t.lengthIn(k, 0) + t.lengthIn(k, 1));
    t.expectNestedAtTruncationPoints();
}

TEST(RateList, AmpleBudgetTakesEveryPassIntoTheFirstLayer) {
    RateTile t(TileShape{4, 4, 1});
    t.fill(2, busy);
    t.budgets = {10'000'000};
    ASSERT_STATUS_OK(JP2_Rate_List_Bytes(t.list));
    for (uint64_t k = 0; k < t.coded.size(); ++k) {
        EXPECT_EQ(t.coded[k].passCount, t.passesIn(k, 0)) << k;
        EXPECT_EQ(t.coded[k].bytes, t.lengthIn(k, 0)) << k;
    }
}

TEST(RateList, OnePassBlocks) {
    RateTile t(TileShape{8, 8, 1});
    t.fill(3, [](uint64_t) { return 0.7; });  // magnitudes 0 and 1: one cleanup pass each
    for (const CodedBlock& c : t.coded) ASSERT_LE(c.passCount, 1u);
    t.budgets = {t.exact(0) + 40};
    ASSERT_STATUS_OK(JP2_Rate_List_Bytes(t.list));
    EXPECT_LE(t.exact(0), t.budgets[0]);
    EXPECT_GT(t.totalPassesIncluded(), 0u);
    t.expectNestedAtTruncationPoints();
}

TEST(RateList, TargetTooSmallForTheHeadersIncludesNothing) {
    RateTile t(TileShape{4, 4, 2});
    t.fill(4, busy);
    t.budgets = {0, 0};
    ASSERT_STATUS_OK(JP2_Rate_List_Bytes(t.list));
    EXPECT_EQ(0u, t.totalPassesIncluded());
}

TEST(RateList, LeftoverOfALayerGoesToTheNext) {
    RateTile t(TileShape{8, 8, 2});
    t.fill(5, busy);
    t.budgets = {700, 900};
    ASSERT_STATUS_OK(JP2_Rate_List_Bytes(t.list));
    const uint64_t first = t.exact(0);
    ASSERT_LE(first, 700u);
    EXPECT_EQ(900u + (700u - first), t.budgets[1]);
    EXPECT_LE(t.exact(1), t.budgets[1]);
    t.expectNestedAtTruncationPoints();
}

TEST(RateList, LastLayerKeepsTakingSmallerPasses) {
    RateTile t(TileShape{8, 8, 1});
    // Big blocks whose next passes mostly do not fit, and small ones that do.
    t.fill(6, [](uint64_t k) { return k % 4 ? 2.0 : 400.0; });
    t.budgets = {900};
    ASSERT_STATUS_OK(JP2_Rate_List_Bytes(t.list));
    const uint64_t used = t.exact(0);
    ASSERT_LE(used, 900u);
    // No block's next pass (with its worst header growth of a few bytes)
    // would still fit.
    for (uint64_t i = 0; i < t.list->count; ++i) {
        const JP2_Rate_S* r = t.list->records[i];
        if (JP2_Rate_Get_Missing_Passes(r) > 0) {
            EXPECT_GT(JP2_Rate_Get_Pass_Bytes(r) + 8, 900 - used) << i;
        }
    }
}

struct BudgetCase {
    const char* name;
    TileShape shape;
    std::vector<uint64_t> budgets;
};

class LayerBudgets : public ::testing::TestWithParam<BudgetCase> {};

// Each layer's packets, counted exactly as the packet writer builds them,
// stay within the layer's budget (leftovers included), and the blocks'
// layers end at real truncation points.
TEST_P(LayerBudgets, NeverExceededAndNested) {
    const BudgetCase& c = GetParam();
    RateTile t(c.shape);
    t.fill(7, [](uint64_t k) { return 8.0 + 30.0 * static_cast<double>(k % 7); });
    t.budgets = c.budgets;
    ASSERT_STATUS_OK(JP2_Rate_List_Bytes(t.list));
    uint64_t total = 0;
    for (uint16_t l = 0; l < c.shape.layers; ++l) {
        EXPECT_LE(t.exact(l), t.budgets[l]) << "layer " << l;
        total += t.exact(l);
    }
    uint64_t given = 0;
    for (uint64_t b : c.budgets) given += b;
    EXPECT_LE(total, given);
    // The budget is used: less than a tenth is left over.
    EXPECT_GT(total * 10, given * 9);
    t.expectNestedAtTruncationPoints();
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LayerBudgets,
    ::testing::Values(
        // Many blocks in one precinct: headers far above the coarse estimate.
        BudgetCase{"OneLayerManyBlocks", TileShape{16, 16, 1}, {6000}},
        BudgetCase{"OneLayerSmall", TileShape{4, 4, 1}, {300}},
        // Layers whose allowance of a byte per pass runs short of the true
        // header growth: without giving passes back they overshoot.
        BudgetCase{"TwoLayers", TileShape{8, 8, 2}, {800, 2400}},
        BudgetCase{"FourLayers", TileShape{8, 8, 4}, {200, 400, 800, 3000}},
        BudgetCase{"SopAndEph", TileShape{8, 8, 3, true, true}, {600, 1200, 2400}},
        BudgetCase{"TerminationOnEachPass", TileShape{4, 4, 2, false, false, true}, {300, 900}}),
    [](const auto& info) { return std::string(info.param.name); });

// A layer whose empty packets (SOP and EPH markers) alone outgrow its
// budget takes the excess from the next layer, so the tile keeps its total.
TEST(RateList, OverdraftOfALayerComesOffTheNext) {
    RateTile t(TileShape{8, 8, 3, true, true});
    t.fill(7, busy);
    const std::vector<uint64_t> given = {5, 600, 2400};
    t.budgets = given;
    ASSERT_STATUS_OK(JP2_Rate_List_Bytes(t.list));
    EXPECT_GT(t.exact(0), given[0]) << "the first layer's markers alone are over its budget";
    uint64_t total = 0;
    for (uint16_t l = 0; l < 3; ++l) total += t.exact(l);
    EXPECT_LE(total, given[0] + given[1] + given[2]);
    t.expectNestedAtTruncationPoints();
}

// Every hull pass of the filed blocks as (slope, bytes), found here from
// the coded records independently of the list's buckets.
std::vector<std::pair<double, uint64_t>> hullPasses(const std::vector<CodedBlock>& blocks) {
    std::vector<std::pair<double, uint64_t>> all;
    for (const CodedBlock& c : blocks) {
        if (c.passCount == 0) continue;
        auto hull = c.passes;
        JP2_Rate_Dist_Mark_Passes(hull.data(), c.passCount);
        for (uint64_t i = 0; i < c.passCount; ++i)
            if (hull[i].distortion > 0 && hull[i].length > hull[i + 1].length)
                all.push_back({hull[i].distortion, hull[i].length - hull[i + 1].length});
    }
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    return all;
}

// The slope at which the steepest hull passes first hold more than `bytes`.
double slopeWhereFull(const std::vector<std::pair<double, uint64_t>>& passes, double bytes) {
    double sum = 0;
    for (const auto& [slope, n] : passes)
        if ((sum += static_cast<double>(n)) > bytes) return slope;
    return 0;
}

// The floor the tier-1 coder may stop at: 0 without a target or while the
// hull passes fit the target, else within one bucket (an eighth of a power
// of two) below the slope at which the target runs out.
TEST(RateList, SlopeFloorLiesWhereTheTargetRunsOut) {
    for (uint64_t target : {uint64_t{0}, uint64_t{2000}, uint64_t{20000}, uint64_t{1} << 30}) {
        SCOPED_TRACE("target " + std::to_string(target));
        RateTile t(TileShape{16, 16, 1});
        t.fill(
            5, [](uint64_t k) { return 4.0 + 9.0 * static_cast<double>(k % 11); }, target);
        const double floor = JP2_Rate_List_Slope_Floor(t.list);
        const double full = target == 0 ? 0 : slopeWhereFull(hullPasses(t.coded), double(target));
        if (full == 0) {
            EXPECT_EQ(0.0, floor);
            continue;
        }
        EXPECT_LE(floor, full);
        EXPECT_GT(floor, full / std::exp2(1.0 / 8));
    }
}

// With a tile four times the area filed, the floor becomes the estimate
// from the share filed: the slope where a quarter of the target runs out,
// less the margin, when that is above the known floor.
TEST(RateList, SlopeFloorEstimatesFromTheShareFiled) {
    RateTile t(TileShape{16, 16, 1});
    t.band.x1 = t.band.y1 = 16 * 16;  // 256 blocks of 16 x 16 samples
    t.tc.width = t.tc.height = 2 * 16 * 16;
    const uint64_t target = 40000;
    t.fill(
        5, [](uint64_t k) { return 4.0 + 9.0 * static_cast<double>(k % 11); }, target);
    const auto passes = hullPasses(t.coded);
    const double known = slopeWhereFull(passes, double(target));
    const double estimate = slopeWhereFull(passes, double(target) / 4) * JP2_RATE_ESTIMATE_MARGIN;
    ASSERT_GT(estimate, known) << "the case must exercise the estimate";
    const double floor = JP2_Rate_List_Slope_Floor(t.list);
    EXPECT_LE(floor, estimate);
    EXPECT_GT(floor, estimate / std::exp2(1.0 / 8));
}

TEST(RateList, MemoryFailuresAreReported) {
    for (size_t failAt = 1; failAt <= 2; ++failAt) {
        paperon::test::CountingAllocator allocator;
        {
            RateTile t(TileShape{2, 2, 1}, paperon::test::CountingAllocator::alloc, &allocator);
            allocator.failAt = allocator.calls + failAt;
            EXPECT_EQ(JP2_ERR_MEMORY, t.newList()) << failAt;
            EXPECT_EQ(nullptr, t.list);
            allocator.failAt = 0;
        }
        EXPECT_TRUE(allocator.live.empty()) << failAt;
        EXPECT_EQ(0u, allocator.foreignFrees);
    }
}

}  // namespace
