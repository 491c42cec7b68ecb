// Quantisation: exponent/mantissa form, norm and visual tables, and the
// step sizes, bit-planes and weights of the three quantisation styles.
#include "transform/quantisation.h"

#include <cmath>
#include <string>
#include <vector>

#include "compress/compress_handle.h"
#include "test_support.h"
#include "transform/quant_tables.h"

namespace {

// One case: the step to split, and the parts expected from step = (1 + mantissa / 2048) *
// 2^-exponent. A larger exponent therefore means a finer step, and steps of 2 or more have a
// negative exponent.
struct EmRow {
    double step;
    int32_t exponent, mantissa;
};

TEST(JP2Quantisation, StepToExponentAndMantissa) {
    // 3.0 is 1.5 * 2^1, giving exponent -1 and mantissa 0.5 * 2048 = 1024. 1.99999 tests the
    // carry: its fraction 0.99999 * 2048 = 2047.98 rounds to 2048, which does not fit the
    // mantissa, so the result becomes 2^1 with mantissa 0. In the last row 0.4 of a mantissa unit
    // rounds down to 0.
    const EmRow rows[] = {{1.0, 0, 0},     {1.99999, -1, 0},         {0.5, 1, 0},
                          {1.5, 0, 1024},  {3.0, -1, 1024},          {1.0 / 256, 8, 0},
                          {0.75, 1, 1024}, {1.0 + 1.0 / 2048, 0, 1}, {1.0 + 0.4 / 2048, 0, 0}};
    for (const EmRow& row : rows) {
        // 99 is not expected in any row, so an output the function leaves unwritten fails the
        // comparison.
        int32_t e = 99, m = 99;
        _JP2_Quant_Comp_Step_To_EM(row.step, &e, &m);
        EXPECT_EQ(row.exponent, e) << row.step;
        EXPECT_EQ(row.mantissa, m) << row.step;
    }
}

// Compares just the leading entries, as many as `expected` holds, so `table` must be at least that
// long. The tolerance is relative (2e-5 of the value) because the literals carry about six
// significant digits.
void expectNear(const std::vector<double>& expected, const float* table, const char* name) {
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], table[i], expected[i] * 2e-5) << name << "[" << i << "]";
}

TEST(JP2Quantisation, NormTablesStartWithTheFilterNorms) {
    const JP2_Norm_Tables_S& n53 = JP2_Quant_Norms_5_3();
    const JP2_Norm_Tables_S& n97 = JP2_Quant_Norms_9_7();
    expectNear({1, 1.5, 2.75, 5.375, 10.6875}, n53.ll, "5/3 LL");
    expectNear({1.03833, 1.59222, 2.91966, 5.70278}, n53.hl, "5/3 HL");
    expectNear({0.71875, 0.921875, 1.58594, 3.04297}, n53.hh, "5/3 HH");
    expectNear({1, 1.96591, 4.12241, 8.41674, 16.9356}, n97.ll, "9/7 LL");
    expectNear({2.02257, 3.99362, 8.36674, 17.0682}, n97.hl, "9/7 HL");
    expectNear({2.08087, 3.86886, 8.31702, 17.2019}, n97.hh, "9/7 HH");
    // HL and LH must agree because the transform treats rows and columns alike. From index 5 on,
    // each norm is about twice the one before. LL has an entry more than the other bands, index
    // 32, followed by a zero at 33.
    for (const JP2_Norm_Tables_S* t : {&n53, &n97}) {
        for (int i = 0; i < 32; ++i) EXPECT_EQ(t->hl[i], t->lh[i]);
        for (int i = 5; i <= 32; ++i) EXPECT_NEAR(2.0, t->ll[i] / t->ll[i - 1], 0.01) << i;
        for (int i = 5; i < 32; ++i) EXPECT_NEAR(2.0, t->hh[i] / t->hh[i - 1], 0.01) << i;
        EXPECT_EQ(0.0f, t->ll[33]);
        EXPECT_TRUE(std::isfinite(t->ll[32]));
    }
}

TEST(JP2Quantisation, VisualTablesAndTheirReversedPartners) {
    const JP2_Visual_Set_S one = JP2_Quant_Visual_Set(1);
    const JP2_Visual_Set_S eight = JP2_Quant_Visual_Set(8);
    // Fatal checks, since the lines below read through these pointers.
    ASSERT_NE(nullptr, one.grey);
    ASSERT_NE(nullptr, eight.cr);
    EXPECT_FLOAT_EQ(0.560805f, one.grey[4]);
    EXPECT_FLOAT_EQ(0.727172f, one.grey[13]);
    EXPECT_FLOAT_EQ(0.883196f, one.cb[0]);
    EXPECT_FLOAT_EQ(0.200507f, one.cr[14]);
    // Each table is 3 rows of 5 columns, and set 8 holds the rows of set 1 with their columns
    // reversed: entry 4 of set 1, the last of row 0, equals entry 0 of set 8.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) {
            EXPECT_EQ(one.grey[row * 5 + col], eight.grey[row * 5 + 4 - col]);
            EXPECT_EQ(one.y[row * 5 + col], eight.y[row * 5 + 4 - col]);
        }
    const JP2_Visual_Set_S five = JP2_Quant_Visual_Set(5);
    EXPECT_FLOAT_EQ(0.593279f, five.grey[0]);
    EXPECT_FLOAT_EQ(0.000602f, five.grey[12]);
    for (const JP2_Visual_Set_S& s : {one, eight, five})
        for (int i = 0; i < 15; ++i) {
            EXPECT_GE(s.grey[i], 0.0f);
            EXPECT_LE(s.grey[i], 1.0f);
        }
}

// Fixture around one compress handle for three components. Tests set their properties first and
// then call build(), which makes the tile structures and runs the quantisation setup. The
// accessors below read those structures and are valid only after build() has succeeded.
class QuantTile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_STATUS_OK(JP2_Compress_Start(&handle, nullptr, nullptr, nullptr, nullptr, 3));
    }
    void TearDown() override { EXPECT_STATUS_OK(JP2_Compress_End(handle)); }
    // A failed ASSERT returns from this helper only, so the calling test or build() carries on
    // with the failure recorded.
    void set(long id, uint64_t v) { ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, id, v, -1, -1)); }
    // Image of 3 components, width x height, `depth` bits; structures of tile 0 built.
    long build(uint64_t width, uint64_t height, uint64_t depth, bool mct = false) {
        JP2_Handle_Compress_S* h = handle;
        set(JP2_PROP_WIDTH, width);
        set(JP2_PROP_HEIGHT, height);
        set(JP2_PROP_BIT_DEPTH, depth);
        // Written straight into the parameters, so it has to happen before the arrays below are
        // built from them.
        h->params.mct = mct ? 1 : 0;
        JP2_Image_S* img = h->image;
        // The order matters: components hang off the tile made here, and the resolutions,
        // precincts and bands off the components. The first non-zero status is returned as it is,
        // which lets a test expect a particular error.
        long status = JP2_Tile_Array_New(&img->tiles, h->memory, img, &h->params);
        if (status) return status;
        status = JP2_Component_Array_New(&img->tiles->tiles[0].components, h->memory, img, 0,
                                         &h->params);
        if (status) return status;
        status = JP2_Tile_Allocate_Resolution_to_Block_Arrays(img->tiles, h->memory, img, 0);
        if (status) return status;
        return JP2_Quant_Comp_Init(h, 0, 1.0);
    }
    JP2_Tile_Component_S& tc(uint16_t c) { return handle->image->tiles->tiles[0].components[c]; }
    const JP2_Band_S& band(uint16_t c, unsigned r, unsigned b) {
        return tc(c).resolutions[r].precincts[0].bands[b];
    }
    // Position of a band in the exponent and mantissa arrays: LL first, then three bands per
    // resolution. Resolution 5, band 2 is 3 * 4 + 1 + 2 = 15, the last of 16 entries at five
    // levels.
    static unsigned index(unsigned r, unsigned b) { return r == 0 ? 0 : 3 * (r - 1) + 1 + b; }
    // Rebuilds the step from its stored parts. It is relative to the sample range, so a step of
    // one grey level at 8 bits reads as 1/256.
    double step(uint16_t c, unsigned r, unsigned b) {
        return (1.0 + tc(c).mantissa[index(r, b)] / 2048.0) *
               std::ldexp(1.0, -tc(c).exponent[index(r, b)]);
    }
    JP2_Compress_Handle handle = nullptr;
};

TEST_F(QuantTile, ReversibleBandsCarryDepthPlusGainBits) {
    ASSERT_STATUS_OK(build(64, 64, 8));
    // The exponent is the bit depth plus the log2 gain of the band: 8 + 0 for LL, 8 + 1 for the
    // first two bands of a resolution and 8 + 2 for HH.
    EXPECT_EQ(8, tc(0).exponent[0]);
    for (unsigned r = 1; r <= 5; ++r) {
        EXPECT_EQ(9, tc(1).exponent[index(r, 0)]);
        EXPECT_EQ(9, tc(1).exponent[index(r, 1)]);
        EXPECT_EQ(10, tc(1).exponent[index(r, 2)]);
        EXPECT_EQ(0, tc(1).mantissa[index(r, 2)]);
        // Bit-planes are exponent + guard bits - 1, here 10 + 2 - 1 = 11.
        EXPECT_EQ(10 + 2 - 1, band(1, r, 2).mb);
        EXPECT_EQ(1.0f, band(1, r, 2).step);
    }
    // Norm tables count from the finest level, so resolution r of 5 uses entry 5 - r: the HH band
    // of resolution 5 takes hh[0], while LL takes ll[5]. The weight is the square of norm /
    // 2^depth, times 500000.
    const float norm = JP2_Quant_Norms_5_3().hh[0];
    EXPECT_NEAR(std::pow(norm / 256.0, 2) * 500000, band(2, 5, 2).weight, 1e-3);
    EXPECT_NEAR(500000.0 / 65536.0 * std::pow(JP2_Quant_Norms_5_3().ll[5], 2), band(0, 0, 0).weight,
                1e-2);
}

TEST_F(QuantTile, ComponentTransformScalesTheSecondNorm) {
    ASSERT_STATUS_OK(build(64, 64, 8, true));
    const JP2_Tile_S& tile = handle->image->tiles->tiles[0];
    for (uint16_t c = 0; c < 3; ++c) {
        JP2_Gain_Norms_S n = _JP2_Quant_Comp_Get_Gain_and_Norms(&tile, c, 2, 1);
        EXPECT_EQ(2.0, n.gain);
        // With the component transform on, the second norm is the plain band norm times the
        // component's own factor; the gain is not affected by it.
        EXPECT_NEAR(n.norm * pfJP2_5_3_Relative_Gain[c], n.second_norm, 1e-6);
    }
}

// The offset h of the quality multiplier fades out over the top ten
// qualities, so that quality 100 steps every band at the base step.
TEST_F(QuantTile, QualityActsOnEveryBandButTheLowest) {
    // The quality term is 500 / (quality + 5) - 4.5, which runs from 78.83 at quality 1 down to
    // 0.2619 at 100.
    const double term = 500.0 / 105.0 - 4.5;
    EXPECT_NEAR(0.2619, term, 1e-4);
    EXPECT_NEAR(500.0 / 6.0 - 4.5, 78.83, 0.01);
    // The multiplier is o * term + h, with h = (100 - quality) / 10 up to 1. Quality 95 gives 2 *
    // 0.5 + 0.5 = 1.5. At 100 the formula would give 0.52, yet 1 is expected: the step does not go
    // below the base step.
    const struct {
        uint64_t quality;
        double g;  // grey: o = 2, h = 1
    } rows[] = {{100, 1},
                {97, 2 * (500.0 / 102.0 - 4.5) + 0.3},
                {95, 2 * (500.0 / 100.0 - 4.5) + 0.5},
                {90, 2 * (500.0 / 95.0 - 4.5) + 1},
                {50, 2 * (500.0 / 55.0 - 4.5) + 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE("quality " + std::to_string(row.quality));
        // Each row needs a fresh handle. The running one is ended first, because SetUp overwrites
        // the pointer; the fixture's own TearDown then ends the last one.
        TearDown();
        SetUp();
        set(JP2_PROP_REVERSIBLE, 0);
        set(JP2_PROP_QUALITY, row.quality);
        ASSERT_STATUS_OK(build(64, 64, 8));
        const JP2_Norm_Tables_S& n = JP2_Quant_Norms_9_7();
        // No quality factor here: the lowest band keeps the base step of 1/256 over its norm.
        const double expectedLl = 1.0 / 256.0 / n.ll[5];
        const double expectedHl = row.g / 256.0 / n.hl[0];
        // The tolerance is one mantissa unit relative to the step, twice the largest rounding
        // error of the 11-bit mantissa.
        EXPECT_NEAR(expectedLl, step(0, 0, 0), expectedLl / 2048);
        EXPECT_NEAR(expectedHl, step(1, 5, 0), expectedHl / 2048);
    }
}

TEST_F(QuantTile, QualityTermGrowsWithDepthAboveEight) {
    set(JP2_PROP_REVERSIBLE, 0);
    set(JP2_PROP_QUALITY, 50);
    ASSERT_STATUS_OK(build(64, 64, 12));
    // The factor 16 is 2^(12 - 8). Divided by the 4096 levels of 12 bits it comes to g / 256
    // again, so the relative step equals that of 8-bit data at the same quality.
    const double g = (2 * (500.0 / 55.0 - 4.5) + 1) * 16;
    const double expected = g / 4096.0 / JP2_Quant_Norms_9_7().hh[1];
    EXPECT_NEAR(expected, step(2, 4, 2), expected / 2048);
    const JP2_Band_S& hh = band(2, 4, 2);
    const int32_t e = tc(2).exponent[index(4, 2)];
    EXPECT_EQ(e + 2 - 1, hh.mb);
    // The band's own step is scaled: the powers add up to 32 - e, which makes it 2^32 times the
    // relative value step() returns.
    EXPECT_FLOAT_EQ(static_cast<float>((1.0 + tc(2).mantissa[index(4, 2)] / 2048.0) *
                                       std::ldexp(1.0, 32 - 2 + 2 - e)),
                    hh.step);
}

// A byte target leaves every band at the base step over its norm, whatever
// the quantisation option: the rate allocator, not a coarser step, brings the
// file down to the target. Targets above 1:20 of the raw size halve that
// step, as the base step with every pass included cannot reach them.
TEST_F(QuantTile, ByteTargetStepsAreTheBaseStepOrFiner) {
    // The raw size is 12288 bytes. A target of 614 (1:20) keeps the base step, 1024 (1:12) halves
    // it once, 3072 (1:4) twice and 6144 (1:2) three times. A target beyond the raw size stays at
    // three.
    const struct {
        uint64_t target;  // of 3 * 4096 raw bytes
        uint64_t option;
        uint64_t weighting;
        int halvings;
    } rows[] = {{64, 0, 0, 0},
                {64, 1, 0, 0},
                {3 * 64 * 64 / 20, 0, 8, 0},
                {3 * 64 * 64 / 12, 0, 0, 1},
                {3 * 64 * 64 / 4, 0, 0, 2},
                {3 * 64 * 64 / 4, 1, 0, 2},
                {3 * 64 * 64 / 2, 0, 0, 3},
                {3 * 64 * 64 * 2, 0, 0, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE("target " + std::to_string(row.target) + " option " +
                     std::to_string(row.option) + " weighting " + std::to_string(row.weighting));
        TearDown();
        SetUp();
        set(JP2_PROP_REVERSIBLE, 0);
        set(JP2_PROP_QUANT_OPTION, row.option);
        set(JP2_PROP_VISUAL_WEIGHTING, row.weighting);
        set(JP2_PROP_TARGET_BYTES, row.target);
        ASSERT_STATUS_OK(build(64, 64, 8));
        const JP2_Norm_Tables_S& n = JP2_Quant_Norms_9_7();
        // Three halvings turn 1/256 into 1/2048.
        const double base = std::ldexp(1.0 / 256.0, -row.halvings);
        for (unsigned r = 1; r <= 5; ++r) {
            const double hl = base / n.hl[5 - r], hh = base / n.hh[5 - r];
            EXPECT_NEAR(hl, step(0, r, 0), hl / 2048) << "r=" << r;
            EXPECT_NEAR(hh, step(1, r, 2), hh / 2048) << "r=" << r;
        }
        const double ll = base / n.ll[5];
        EXPECT_NEAR(ll, step(0, 0, 0), ll / 2048);
    }
}

TEST_F(QuantTile, DerivedStepsFollowTheBaseStep) {
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_REVERSIBLE, 0, -1, -1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_QUANT_STYLE, 1, -1, -1));
    ASSERT_STATUS_OK(build(64, 64, 10));
    for (unsigned r = 0; r <= 5; ++r) {
        // d is the decomposition level of the band. LL and resolution 1 share level 5, giving
        // exponent 15; resolution 5 is level 1, giving 11. The mantissa stays 0 because the base
        // step is a power of two.
        const unsigned d = r == 0 ? 5 : 6 - r;
        EXPECT_EQ(static_cast<int32_t>(10 + d), tc(0).exponent[index(r, 0)]) << r;
        EXPECT_EQ(0, tc(0).mantissa[index(r, 0)]);
    }
}

TEST_F(QuantTile, VisualWeightingMultipliesByResolutionIndex) {
    set(JP2_PROP_VISUAL_WEIGHTING, 1);
    set(JP2_PROP_LEVELS, 6);
    ASSERT_STATUS_OK(build(128, 128, 8));
    const JP2_Norm_Tables_S& n = JP2_Quant_Norms_5_3();
    // With 6 levels resolution 1 has index 0: unweighted.
    EXPECT_NEAR(std::pow(n.hl[5] / 256.0, 2) * 500000, band(0, 1, 0).weight, 1e-3);
    // Resolution 6 is index 5: the finest column.
    EXPECT_NEAR(std::pow(n.hh[0] / 256.0, 2) * 500000 * 0.284173, band(0, 6, 2).weight, 1e-3);
    // 0.560805 is entry 4 of the grey table of set 1, the last column of its first row. It
    // multiplies the weight once, without being squared.
    EXPECT_NEAR(std::pow(n.hl[0] / 256.0, 2) * 500000 * 0.560805, band(0, 6, 1).weight, 1e-3);
}

TEST_F(QuantTile, MissingVisualTableIsReportedNotGuessed) {
    set(JP2_PROP_VISUAL_WEIGHTING, 2);
    // The status comes back through build(), which stops at the first failure.
    EXPECT_STATUS(JP2_ERR_INTERNAL, build(64, 64, 8));
}

}  // namespace
