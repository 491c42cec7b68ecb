// One tile-component end to end on the reversible path: rows through the
// line-based transform into band buffers and the tier-1 coder; every coded
// block is decoded by the test-side tier-1 decoder and must give the
// whole-image reference transform exactly.
#include "transform/band_buffer.h"

#include <random>
#include <vector>

#include "coding/block_array.h"
#include "coding/tier1_coder_buffers.h"
#include "coding/tier1_reference_decoder.h"
#include "compress/compress_handle.h"
#include "counting_allocator.h"
#include "test_support.h"
#include "transform/tile_band_buffers.h"
#include "transform/wavelet_reference.h"

using paperon::test::CountingAllocator;

namespace {

// One test case: component origin and size, the decomposition level count, and exponents rather
// than sizes for the rest. Code-blocks are nominally 1 << xcb by 1 << ycb, and pp serves as the
// precinct exponent on both axes.
struct Geometry {
    uint64_t x0, y0, width, height;
    unsigned levels, xcb, ycb, pp;
};

// Holds what must outlive the coder: the tables and cache it points to, and the tile-component
// whose block arrays record where each coded block went. The test reads its results from tc and
// cache, after the wavelet and the band set are gone.
class BandPipeline : public ::testing::TestWithParam<Geometry> {
  protected:
    void SetUp() override {
        // The counter is passed as the user pointer for both callbacks, so what this memory handle
        // allocates is tracked and TearDown can look for leaks.
        ASSERT_STATUS_OK(JP2_Memory_New(&memory, CountingAllocator::alloc, &counter,
                                        CountingAllocator::free, &counter));
        JP2_Image_Build_Context_Tables(&image);
        JP2_Rate_Dist_Init_MSE_LUTs(&mse);
        ASSERT_STATUS_OK(JP2_Cache_New(&cache, memory, nullptr, JP2_CACHE_MEMORY, 10240, nullptr));
    }
    void TearDown() override {
        // Order matters: the block arrays and the cache were created from the memory handle, so
        // they go first and the handle last. The live count means something only after all three
        // are released.
        JP2_Component_Free_Resolution_to_Block_Arrays(&tc, memory);
        JP2_Cache_Delete(&cache);
        JP2_Memory_Delete(&memory);
        EXPECT_TRUE(counter.live.empty()) << counter.live.size() << " blocks leaked";
    }
    CountingAllocator counter;
    JP2_Memory_S* memory = nullptr;
    JP2_Image_S image{};
    JP2_MSE_Tables_S mse;
    JP2_Cache_S* cache = nullptr;
    JP2_Tile_Component_S tc{};
};

TEST_P(BandPipeline, CodedBlocksDecodeToTheReferenceSubbands) {
    const Geometry g = GetParam();
    // The bounds are half-open on the reference grid: origin 3 and width 70 give tcx0 = 3 and tcx1
    // = 73, with column 73 outside the component.
    tc.tcx0 = g.x0;
    tc.tcy0 = g.y0;
    tc.tcx1 = g.x0 + g.width;
    tc.tcy1 = g.y0 + g.height;
    tc.levels = static_cast<uint8_t>(g.levels);
    tc.xcb = static_cast<uint8_t>(g.xcb);
    tc.ycb = static_cast<uint8_t>(g.ycb);
    tc.reversible = 1;
    // A precinct byte packs the width exponent in the low four bits and the height exponent in the
    // high four. Here both are pp, so 5 becomes 0x55 and 15 becomes 0xFF.
    for (auto& p : tc.precinct) p = static_cast<uint8_t>(g.pp | (g.pp << 4));
    ASSERT_STATUS_OK(JP2_Component_Allocate_Resolution_to_Block_Arrays(&tc, memory, 1, 1, 1));

    // Working buffers are sized for the nominal block. Blocks at band or precinct edges can be
    // smaller but not larger, so one set of buffers serves them all.
    const uint64_t maxW = uint64_t{1} << g.xcb, maxH = uint64_t{1} << g.ycb;
    jp2test::Tier1CoderBuffers buffers(static_cast<uint32_t>(maxW), static_cast<uint32_t>(maxH),
                                       1 << 18);
    JP2_T1_Tile_Coder_S coder = buffers.coder(cache, &mse, &image);

    // The band set comes before the wavelet because it is the context handed to JP2_Band_Set_Sink:
    // finished subband rows go through that sink into the set, which uses the coder given here.
    JP2_Band_Set_S* set = nullptr;
    ASSERT_STATUS_OK(JP2_Band_Set_New(&set, memory, &tc, JP2_WAVELET_53_LONG, &coder));
    JP2_Wavelet_Comp_S* wavelet = nullptr;
    ASSERT_STATUS_OK(JP2_Wavelet_Comp_New(&wavelet, memory, JP2_WAVELET_53_LONG, g.x0, g.y0,
                                          g.width, g.height, g.levels, JP2_Band_Set_Sink, set));
    // The seed depends only on the size, so a failing geometry repeats with the same samples.
    std::mt19937 rng(static_cast<unsigned>(g.width * 131 + g.height));
    jp2test::Plane input(g.height, std::vector<double>(g.width));
    for (auto& row : input) {
        std::vector<int32_t> line(g.width);
        // Each sample is -128 to 127 and is stored twice: as an integer for the transform under
        // test and as a double for the reference. Doubles hold these integers exactly, so later
        // comparisons need no tolerance.
        for (uint64_t x = 0; x < g.width; ++x)
            row[x] = line[x] = static_cast<int32_t>(rng() % 256) - 128;
        ASSERT_STATUS_OK(JP2_Wavelet_Comp_Next_Line(wavelet, line.data()));
    }
    // The wavelet holds the set as its sink context, so it is deleted before the set. The coded
    // data stays reachable through tc and cache.
    JP2_Wavelet_Comp_Delete(&wavelet, memory);
    JP2_Band_Set_Delete(&set, memory);

    jp2test::Bands reference =
        jp2test::referenceForward(input, g.x0, g.y0, g.levels, jp2test::Ref{53});
    uint64_t blocksChecked = 0;
    for (unsigned r = 0; r <= g.levels; ++r) {
        const JP2_Resolution_S& res = tc.resolutions[r];
        for (unsigned b = 0; b < res.band_count; ++b) {
            // Resolution 0 has the single LL band. Higher resolutions have no LL, so their band
            // index is moved up by one: 0, 1, 2 become HL, LH, HH.
            const unsigned o = r == 0 ? unsigned{JP2_BAND_LL} : b + 1;
            // The reference counts levels from the finest, resolutions count from the coarsest.
            // With 3 levels, r = 3 maps to level 0 and r = 1 to level 2; r = 0 also maps to level
            // 2, since LL is left over from the deepest split. The subtraction is unsigned and
            // needs at least one level, which all four geometries have.
            const unsigned level = r == 0 ? g.levels - 1 : g.levels - r;
            const unsigned subband = r == 0 ? unsigned{JP2_SUBBAND_LL} : b + 1;
            const auto& rows = reference.lines[{level, subband}];
            const auto orientation = o == JP2_BAND_HL   ? jp2test::Orientation::HL
                                     : o == JP2_BAND_LH ? jp2test::Orientation::LH
                                     : o == JP2_BAND_HH ? jp2test::Orientation::HH
                                                        : jp2test::Orientation::LL;
            for (uint64_t p = 0; p < res.precincts_across * res.precincts_down; ++p) {
                const JP2_Band_S& band = res.precincts[p].bands[b];
                // A band without blocks in this precinct has nothing to compare. The count at the
                // end of the test makes sure that not everything was skipped.
                if (!band.blocks) continue;
                for (uint64_t k = 0; k < band.blocks->count; ++k) {
                    uint64_t x, y, w, h;
                    ASSERT_STATUS_OK(JP2_Block_Array_Get_Position(band.blocks, k, &x, &y, &w, &h));
                    const uint64_t length = JP2_Block_Array_Get_Code_Length(band.blocks, k, 0);
                    const unsigned total = JP2_Block_Array_Get_Code_Passes(band.blocks, k, 0);
                    std::vector<unsigned char> bytes(length);
                    uint64_t got = 0;
                    ASSERT_STATUS_OK(
                        JP2_Cache_Read(cache, JP2_Block_Array_Get_Code_Position(band.blocks, k, 0),
                                       length, &got, bytes.data()));
                    // A block with no coding passes carries no data and stands for all zeros, so
                    // the decoder is not run and the zero fill is compared with the reference.
                    std::vector<int64_t> decoded(w * h, 0);
                    if (total > 0) {
                        // The first bit-plane has only a cleanup pass and each later one has three
                        // passes, so n complete planes take 3n - 2 passes. The formula turns that
                        // back into n: 1 pass gives 1, 4 give 2, 7 give 3.
                        jp2test::T1ReferenceDecoder decoder(static_cast<uint32_t>(w),
                                                            static_cast<uint32_t>(h),
                                                            (total + 2) / 3, 0, orientation);
                        // Every pass is given the full code length as its end, because the block
                        // is decoded whole and not cut at a pass boundary.
                        decoded = decoder.decode(bytes, std::vector<uint64_t>(total, length), total)
                                      .values;
                    }
                    for (uint64_t yy = 0; yy < h; ++yy)
                        for (uint64_t xx = 0; xx < w; ++xx) {
                            // Block positions include the band origin while the reference rows
                            // start at index 0, so the origin is subtracted. A block starting 16
                            // columns into the band has its sample xx = 3 in reference column 19.
                            const double expected =
                                rows[y - res.band_y0[o] + yy][x - res.band_x0[o] + xx];
                            ASSERT_EQ(expected, static_cast<double>(decoded[yy * w + xx]))
                                << "r=" << r << " band=" << o << " at " << x + xx << "," << y + yy;
                        }
                    ++blocksChecked;
                }
            }
        }
    }
    // Without this the test would pass if no band had any blocks.
    EXPECT_GT(blocksChecked, 0u);
}

// The cases mix odd and zero origins, non-square blocks and small precincts. In the last one rows
// 1 to 10 shrink to 1 to 5, 1 to 3, 1 to 2 and finally 1 to 1, so resolution 0 is empty.
INSTANTIATE_TEST_SUITE_P(OddOrigins, BandPipeline,
                         ::testing::Values(Geometry{3, 5, 70, 45, 3, 4, 4, 5},
                                           Geometry{0, 0, 64, 64, 2, 5, 5, 15},
                                           Geometry{1, 2, 33, 17, 1, 3, 2, 4},
                                           Geometry{7, 1, 100, 9, 4, 4, 3, 6}));

// Results are indexed by resolution, then band. The scale gathered by LL at one resolution, called
// x in the notes below, carries over to all lower ones, so the expected values build up from the
// top down.
TEST(JP2BandCompensation, FactorsFollowTheLiftingGains) {
    JP2_Tile_Component_S tc{};
    JP2_Resolution_S res[3] = {};
    res[2].trx1 = 8, res[2].try1 = 8;  // top resolution
    res[1].trx1 = 4, res[1].try1 = 1;  // one row high
    res[0].trx1 = 2, res[0].try1 = 1;
    tc.resolutions = res;
    tc.levels = 2;
    // JPEG 2000 allows up to 32 decomposition levels, hence 33 resolutions, with at most three
    // bands in each.
    double f[33][3] = {};
    JP2_Band_Compensation_Factors(&tc, f);
    // The tolerance of 1e-12 ties the expected values to exactly these digits; a longer form of
    // the constant in the transform would fail here.
    const double k = 1.2301741;
    // For a band split both ways the HL and LH factors cancel to 1. Only the one-row resolution
    // below tells the two apart: K for HL, K^3 for LH.
    EXPECT_NEAR(1 / k * k, f[2][0], 1e-12);  // HL: 1/K across, times K down
    EXPECT_NEAR(k / k, f[2][1], 1e-12);      // LH: K across, divided by K down
    EXPECT_NEAR(1 / k / k, f[2][2], 1e-12);  // HH
    EXPECT_NEAR(1 / k * k * k, f[1][0],
                1e-12);  // x = K^2 after the top; one row: no vertical factor
    EXPECT_NEAR(k * k * k, f[1][1], 1e-12);
    EXPECT_NEAR(k * k * k, f[0][0], 1e-12);  // LL: x after resolution 1 (wide only)
    tc.reversible = 1;
    JP2_Band_Compensation_Factors(&tc, f);
    // The band adds no factor of its own, so what remains is K^2 from the top resolution, about
    // 1.5133.
    EXPECT_NEAR(k * k, f[1][2], 1e-12);  // reversible bands take x
}

}  // namespace

namespace {

// A tile's band buffers: one set per component, every band present, and a
// working buffer sized for the largest code-block; all released with the image.
TEST(JP2TileBandBuffers, EveryBandOfEveryComponentAndOneWorkingBuffer) {
    CountingAllocator counter;
    JP2_Compress_Handle h = nullptr;
    ASSERT_STATUS_OK(JP2_Compress_Start(&h, CountingAllocator::alloc, &counter,
                                        CountingAllocator::free, &counter, 2));
    // Component -1 applies the value to both components, as with the width and height; 0 or 1
    // addresses one of them.
    auto set = [&](long id, uint64_t v, long comp) {
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, id, v, -1, comp));
    };
    set(JP2_PROP_WIDTH, 70, -1);
    set(JP2_PROP_HEIGHT, 40, -1);
    set(JP2_PROP_LEVELS, 2, 0);
    set(JP2_PROP_BLOCK_WIDTH, 32, 0);
    set(JP2_PROP_BLOCK_HEIGHT, 16, 0);
    set(JP2_PROP_LEVELS, 0, 1);
    JP2_Handle_Compress_S* core = h;
    JP2_Image_S* img = core->image;
    // Each step builds on the one before: tiles, then the tile's components, then their
    // resolutions and block arrays, and only then the band buffers.
    ASSERT_STATUS_OK(JP2_Tile_Array_New(&img->tiles, core->memory, img, &core->params));
    JP2_Tile_S& tile = img->tiles->tiles[0];
    ASSERT_STATUS_OK(
        JP2_Component_Array_New(&tile.components, core->memory, img, 0, &core->params));
    ASSERT_STATUS_OK(
        JP2_Tile_Allocate_Resolution_to_Block_Arrays(img->tiles, core->memory, img, 0));
    // The coder starts out zeroed; the allocation call below fills in its magnitude and work
    // buffers.
    JP2_T1_Tile_Coder_S coder{};
    ASSERT_STATUS_OK(JP2_Tile_Allocate_Band_Buffers(img->tiles, core->memory, img, 0, &coder));
    ASSERT_NE(nullptr, tile.band_sets);
    // Two levels make three resolutions with 1 + 3 + 3 = 7 bands.
    for (unsigned r = 0; r <= 2; ++r)
        for (unsigned b = 0; b < (r == 0 ? 1u : 3u); ++b)
            EXPECT_NE(nullptr, tile.band_sets[0]->buffers[r][b]);
    EXPECT_NE(nullptr, tile.band_sets[1]->buffers[0][0]);
    EXPECT_EQ(nullptr, tile.band_sets[1]->buffers[1][0]);
    // Largest block: 64 x 40 (component 1 has no levels: one 70 x 40 band in 64 x 64 blocks).
    EXPECT_EQ(uint64_t{(40 / 4 + 2) * (4 * 64 + 8)}, tile.t1_cells);
    ASSERT_NE(nullptr, coder.magnitudes);
    // 64 * 40 = 2560 samples. Component 1 decides this, since the 32 x 16 blocks of component 0
    // need only 512, so the buffer has to follow the largest block over all components.
    EXPECT_EQ(64u * 40u, coder.magnitude_capacity);
    EXPECT_GE(coder.work.capacity, JP2_T1_State_Words_Only(64, 40));
    ASSERT_STATUS_OK(JP2_Tile_Allocate_Band_Buffers(img->tiles, core->memory, img, 0,
                                                    &coder));  // rebuilt, not leaked
    EXPECT_STATUS_OK(JP2_Compress_End(h));
    EXPECT_TRUE(counter.live.empty()) << counter.live.size() << " blocks leaked";
    EXPECT_EQ(0u, counter.foreignFrees);
}

}  // namespace
