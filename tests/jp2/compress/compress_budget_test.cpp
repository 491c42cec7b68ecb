// Byte budgets of the compressor driver: a byte target shared among tiles
// by area after the headers and a one-byte reserve per packet, and a tile's
// budget shared among its layers with increments that double.
#include "codestream/marker_writer.h"
#include "compress/compress_driver.h"
#include "compress/encode_test_support.h"

namespace {

using namespace jp2enc;

class Budgets : public ::testing::Test {
  protected:
    // A grey 8-bit image initialised for coding (boxes and main header written).
    void start(uint32_t width, uint32_t height, std::map<long, JP2_Property_Value> props) {
        ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 1));
        props.insert({{1, width},
                      {2, height},
                      {4, 8},
                      {9, 0},
                      {40, reinterpret_cast<JP2_Property_Value>(&pullLine)},
                      {43, reinterpret_cast<JP2_Property_Value>(&out)},
                      {42, reinterpret_cast<JP2_Property_Value>(&Output::write)}});
        for (long id : {1L, 2L, 4L, 6L, 7L, 9L})
            if (props.count(id))
                ASSERT_STATUS_OK(JP2_Compress_SetProp(h, id, props[id], -1, -1)) << id;
        for (auto [id, v] : props)
            if (id > 9) ASSERT_STATUS_OK(JP2_Compress_SetProp(h, id, v, -1, -1)) << id;
        status = JP2_Comp_Image_Initialise(h);
    }
    void TearDown() override {
        if (h) JP2_Compress_End(h);
    }
    JP2_Tile_S& tile(uint64_t t) { return h->image->tiles->tiles[t]; }

    JP2_Compress_Handle h = nullptr;
    Output out;
    long status = 0;
};

TEST_F(Budgets, TwoLayersDoubleTheirIncrement) {
    start(64, 64, {{62, 2}, {72, 0}});
    ASSERT_STATUS_OK(status);
    // One precinct: a reserve of one byte per layer; the tile header is 14 bytes.
    tile(0).budget = 300 + 2 + 14;
    ASSERT_STATUS_OK(JP2_Comp_Distribute_Bytes_Among_Layers(h, 0));
    EXPECT_EQ(100u + 1 + 14, tile(0).layer_budgets[0]);
    EXPECT_EQ(200u + 1, tile(0).layer_budgets[1]);
    // Without a budget: half the raw tile (2048 bytes), the last layer times 4.
    tile(0).budget = 0;
    ASSERT_STATUS_OK(JP2_Comp_Distribute_Bytes_Among_Layers(h, 0));
    EXPECT_EQ(682u + 1, tile(0).layer_budgets[0]);
    EXPECT_EQ((1364u + 1) * 4, tile(0).layer_budgets[1]);
}

TEST_F(Budgets, OneLayerTakesTheTileBudgetWhole) {
    start(64, 64, {});
    ASSERT_STATUS_OK(status);
    tile(0).budget = 777;
    ASSERT_STATUS_OK(JP2_Comp_Distribute_Bytes_Among_Layers(h, 0));
    EXPECT_EQ(777u, tile(0).layer_budgets[0]);
}

// Two equal tiles: each gets its packet reserve and half the remainder.
TEST_F(Budgets, TilesShareTheTargetByArea) {
    const uint64_t target = 5000;
    start(64, 32, {{6, 32}, {7, 32}, {71, 0}, {63, target}});
    ASSERT_STATUS_OK(status);
    const uint64_t overhead = out.bytes.size() + 2 * 14 + 2;
    const uint64_t reserve = 6;  // six resolutions, one precinct each
    const uint64_t share = (target - overhead - 2 * reserve) / 2;
    EXPECT_EQ(reserve + share, tile(0).budget);
    EXPECT_EQ(reserve + share, tile(1).budget);
}

TEST_F(Budgets, NoTargetLeavesTileBudgetsAtZero) {
    start(64, 32, {{6, 32}});
    ASSERT_STATUS_OK(status);
    EXPECT_EQ(0u, tile(0).budget);
    EXPECT_EQ(0u, tile(1).budget);
}

}  // namespace
