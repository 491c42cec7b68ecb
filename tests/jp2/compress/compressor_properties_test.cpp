// The compressor handle: life through the caller's allocator, the property
// table (ranges, addressing rules, read-only and foreign ids), grid and
// tiling recomputation, and the setters beside the table.
#include <vector>

#include "compress/compress_handle.h"
#include "counting_allocator.h"
#include "jp2/jp2.h"
#include "test_support.h"

using paperon::test::CountingAllocator;

namespace {

long writeNothing(const unsigned char*, uint64_t, size_t, void*) { return 0; }
size_t readNothing(unsigned char*, uint64_t, size_t, void*) { return 0; }

class Compressor : public ::testing::Test {
  protected:
    void SetUp() override { start(3); }
    void TearDown() override {
        if (handle) {
            EXPECT_STATUS_OK(JP2_Compress_End(handle));
        }
        EXPECT_TRUE(counter.live.empty()) << counter.live.size() << " blocks leaked";
        EXPECT_EQ(0u, counter.foreignFrees);
    }
    void start(uint16_t components) {
        ASSERT_STATUS_OK(JP2_Compress_Start(&handle, CountingAllocator::alloc, &counter,
                                            CountingAllocator::free, &counter, components));
    }
    void describe(uint64_t width, uint64_t height) {
        ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 1, width, -1, -1));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 2, height, -1, -1));
    }
    uint64_t get(long id, long tile = 0, long comp = 0) {
        JP2_Property_Value v = 12345;
        EXPECT_STATUS_OK(JP2_Compress_GetProp(handle, id, &v, tile, comp)) << "id " << id;
        return v;
    }

    CountingAllocator counter;
    JP2_Compress_Handle handle = nullptr;
};

struct SetRow {
    long id;
    uint64_t value;
    long tile, comp;
    long status;
};

// One fresh 3-component 100 x 80 handle per row.
TEST(JP2CompressorProperties, SetTable) {
    const SetRow rows[] = {
        // argument checks come before the id
        {1, 10, 0, 3, -7},
        {1, 10, 0, -2, -7},
        {1, 10, 1, 0, -16},
        {1, 10, -2, 0, -16},
        {0, 1, -1, -1, -9},
        {77, 1, -1, -1, -9},
        // component sizes, count, depth, sign
        {1, 0, -1, -1, -8},
        {1, 64, -1, 1, 0},
        {2, 0, -1, -1, -8},
        {1, 0x100000000ull, -1, -1, -8},
        {3, 3, -1, -1, 0},
        {3, 4, -1, -1, -8},
        {4, 28, -1, -1, 0},
        {4, 29, -1, -1, -27},
        {4, 8, -1, 2, 0},
        {5, 1, -1, 0, 0},
        {5, 2, -1, -1, -8},
        // image-wide ids need component -1
        {6, 50, -1, -1, 0},
        {6, 50, -1, 0, -20},
        {7, 0, -1, -1, 0},
        {8, 1, -1, -1, -22},
        {9, 2, -1, -1, 0},
        {9, 3, -1, -1, -8},
        {9, 0, -1, 1, -20},
        {10, 1, -1, -1, -22},
        {11, 1, -1, -1, -22},
        {12, 5, -1, -1, 0},
        {13, 7, -1, -1, 0},
        {14, 0, -1, -1, 0},
        {15, 0, -1, -1, 0},
        {16, 5, 0, 2, 0},
        {17, 0, -1, -1, -9},
        {18, 0, -1, -1, -9},
        {19, 0, -1, -1, -9},
        {22, 0, -1, -1, -9},
        {20, 10, -1, -1, 0},
        {20, 20, -1, -1, 0},
        {20, 30, -1, -1, 0},
        {20, 50, -1, -1, 0},
        {20, 40, -1, -1, -57},
        {20, 60, -1, -1, -58},
        {20, 11, -1, -1, -64},
        {20, 21, -1, -1, -64},
        {20, 31, -1, -1, -64},
        {20, 41, -1, -1, -64},
        {20, 51, -1, -1, -64},
        {20, 61, -1, -1, -64},
        {20, 12, -1, -1, -8},
        {20, 10, -1, 0, -20},
        {21, 1, -1, -1, 0},
        {21, 2, -1, -1, -8},
        {23, 0, -1, -1, -25},
        {24, 0, -1, -1, -25},
        {25, 0, -1, -1, -25},
        {26, 0, -1, -1, -9},
        {39, 0, -1, -1, -9},
        {40, 0, -1, -1, 0},
        {41, 7, -1, -1, 0},
        {42, 0, -1, -1, 0},
        {43, 9, -1, -1, 0},
        {42, 0, -1, 0, -20},
        {44, 0, -1, -1, -9},
        {49, 0, -1, -1, -9},
        {50, 0, -1, -1, -25},
        {51, 0, -1, -1, -25},
        {52, 0, -1, -1, -25},
        {53, 0, -1, -1, -25},
        {54, 0, -1, -1, -9},
        {59, 0, -1, -1, -9},
        // per tile
        {60, 3, 0, -1, 0},
        {60, 4, -1, -1, -8},
        {60, 1, -1, 0, -20},
        {61, 4, -1, -1, 0},
        {61, 5, -1, -1, -8},
        {61, 1, 0, 1, -20},
        {62, 31, -1, -1, 0},
        {62, 32, -1, -1, -35},
        {62, 65535, -1, -1, -35},
        {62, 65536, -1, -1, -8},
        {62, 0, -1, -1, -8},
        {62, 2, 0, 1, 0},
        // rate control
        {63, 0, -1, -1, 0},
        {63, 5000, -1, -1, 0},
        {63, 5000, -1, 0, -20},
        {64, 1, -1, -1, 0},
        {64, 100, -1, -1, 0},
        {64, 0, -1, -1, -8},
        {64, 101, -1, -1, -8},
        // weighting and quantisation option need tile and component -1
        {65, 0, -1, -1, 0},
        {65, 5, -1, -1, 0},
        {65, 8, -1, -1, 0},
        {65, 9, -1, -1, 0},
        {65, 6, -1, -1, -8},
        {65, 7, -1, -1, -8},
        {65, 10, -1, -1, -8},
        {65, 1, -1, 0, -20},
        {65, 1, 0, -1, -21},
        {66, 1, -1, -1, 0},
        {66, 2, -1, -1, -8},
        {66, 1, 0, -1, -21},
        {67, 9, 0, 0, 0},
        {68, 0, -1, -1, -9},
        {69, 0, -1, -1, -9},
        // per tile and component
        {70, 7, -1, -1, 0},
        {70, 8, -1, -1, -8},
        {70, 0, 0, 1, 0},
        {71, 0, -1, -1, 0},
        {71, 1, 0, 2, 0},
        {71, 2, -1, -1, -8},
        {72, 0, -1, -1, 0},
        {72, 16, -1, -1, 0},
        {72, 17, -1, -1, -35},
        {72, 32, -1, -1, -35},
        {72, 33, -1, -1, -8},
        {73, 4, -1, -1, 0},
        {73, 64, -1, -1, 0},
        {73, 48, -1, -1, -8},
        {73, 2, -1, -1, -8},
        {73, 2048, -1, -1, -8},
        {73, 128, -1, -1, -8},
        {74, 64, 0, 0, 0},
        {74, 128, -1, -1, -8},
        {75, 0x2E, -1, -1, 0},
        {75, 0x02, -1, -1, 0},
        {75, 0x10, -1, -1, -8},
        {75, 0x3E, -1, -1, -8},
        {75, 0x01, -1, -1, -8},
        {75, 0x40, -1, -1, -8},
        {76, 0, -1, -1, 0},
        {76, 1, -1, -1, -37},
        {76, 2, -1, -1, -37},
        {76, 3, -1, -1, -8},
    };
    for (const SetRow& row : rows) {
        CountingAllocator counter;
        JP2_Compress_Handle h = nullptr;
        ASSERT_STATUS_OK(JP2_Compress_Start(&h, CountingAllocator::alloc, &counter,
                                            CountingAllocator::free, &counter, 3));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, 1, 100, -1, -1));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, 2, 80, -1, -1));
        EXPECT_STATUS(row.status, JP2_Compress_SetProp(h, row.id, row.value, row.tile, row.comp))
            << "id " << row.id << " value " << row.value << " tile " << row.tile << " comp "
            << row.comp;
        EXPECT_STATUS_OK(JP2_Compress_End(h));
        EXPECT_TRUE(counter.live.empty()) << "id " << row.id;
    }
}

struct GetRow {
    long id;
    long tile, comp;
    long status;
    uint64_t value;  // checked only on success
};

TEST_F(Compressor, GetTableOnDefaults) {
    describe(100, 80);
    const GetRow rows[] = {
        {1, 5, 2, 0, 100}, {1, 0, -1, -7, 0},   {2, 0, 0, 0, 80},   {3, 9, 9, 0, 3},
        {4, 0, 0, 0, 0},   {5, 0, 0, 0, 0},     {6, -5, -5, 0, 0},  {8, 0, 0, 0, 1},
        {9, 0, 0, 0, 1},   {10, 0, 0, 0, 100},  {11, 0, 0, 0, 80},  {12, 0, 0, 0, 0},
        {16, 0, 0, 0, 0},  {20, 0, 0, 0, 10},   {21, 0, 0, 0, 0},   {42, 0, 0, 0, 0},
        {63, 0, 0, 0, 0},  {67, 0, 0, 0, 0},    {60, 0, 0, 0, 0},   {61, 0, 0, 0, 0},
        {62, 0, 0, 0, 1},  {62, -1, 0, -16, 0}, {62, 0, -1, -7, 0}, {64, 0, 0, -68, 0},
        {65, 0, 0, 0, 0},  {66, 0, 0, -9, 0},   {70, 0, 2, 0, 2},   {71, 0, 0, 0, 1},
        {72, 0, 0, 0, 5},  {73, 0, 0, 0, 64},   {74, 0, 0, 0, 64},  {75, 0, 0, 0, 0},
        {76, 0, 0, 0, 0},  {76, 1, 0, -16, 0},  {23, 0, 0, -25, 0}, {24, 0, 0, -25, 0},
        {25, 0, 0, -9, 0}, {50, 0, 0, -25, 0},  {53, 0, 0, -25, 0}, {17, 0, 0, -9, 0},
        {0, 0, 0, -9, 0},  {77, 0, 0, -9, 0},
    };
    for (const GetRow& row : rows) {
        JP2_Property_Value v = 777;
        EXPECT_STATUS(row.status, JP2_Compress_GetProp(handle, row.id, &v, row.tile, row.comp))
            << "id " << row.id;
        if (row.status == 0)
            EXPECT_EQ(row.value, v) << "id " << row.id;
        else
            EXPECT_EQ(0u, v) << "id " << row.id << " value is cleared first";
    }
    EXPECT_STATUS(JP2_ERR_NULL_ARGUMENT, JP2_Compress_GetProp(handle, 1, nullptr, 0, 0));
}

TEST_F(Compressor, ForeignOrNullHandleIsRefused) {
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_SetProp(nullptr, 1, 1, -1, -1));
    JP2_Property_Value v = 0;
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_GetProp(nullptr, 1, &v, 0, 0));
    JP2_Handle_Compress_S* h = handle;
    h->tag = JP2_TAG_DECOMPRESS;  // another handle kind
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_SetProp(handle, 1, 1, -1, -1));
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_SetFeature(handle, 1));
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_End(handle));
    h->tag = JP2_TAG_COMPRESS;
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_End(nullptr));
}

TEST(JP2CompressorStart, ChecksArgumentsAndComponentCount) {
    EXPECT_STATUS(JP2_ERR_NULL_ARGUMENT,
                  JP2_Compress_Start(nullptr, nullptr, nullptr, nullptr, nullptr, 1));
    JP2_Compress_Handle h = reinterpret_cast<JP2_Compress_Handle>(&h);
    EXPECT_STATUS(JP2_ERR_COMPONENT_COUNT,
                  JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, h);
    EXPECT_STATUS(JP2_ERR_COMPONENT_COUNT,
                  JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 16385));
    ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 16384));
    EXPECT_STATUS_OK(JP2_Compress_End(h));
}

// Failing each allocation of start and of the allocating setters in turn:
// every failure reports -1 and nothing leaks.
TEST(JP2CompressorStart, EveryAllocationFailureIsCleanedUp) {
    for (size_t failAt = 1; failAt < 40; ++failAt) {
        CountingAllocator counter;
        counter.failAt = failAt;
        JP2_Compress_Handle h = nullptr;
        long status = JP2_Compress_Start(&h, CountingAllocator::alloc, &counter,
                                         CountingAllocator::free, &counter, 2);
        if (status == JP2_OK) {
            unsigned char text[] = "<a/>";
            long results[] = {
                JP2_Compress_SetProp(h, 1, 100, -1, -1),
                JP2_Compress_SetProp(h, 2, 100, -1, -1),
                JP2_Compress_SetProp(h, 6, 10, -1, -1),
                JP2_Compress_SetXML_Data(h, text, 4),
                JP2_Compress_UseExternalCache(h, writeNothing, nullptr, readNothing, nullptr),
                JP2_Compress_SetProp(h, 6, 0, -1, -1),
            };
            for (long r : results) EXPECT_TRUE(r == JP2_OK || r == JP2_ERR_MEMORY) << r;
            EXPECT_STATUS_OK(JP2_Compress_End(h));
        } else {
            EXPECT_STATUS(JP2_ERR_MEMORY, status);
            EXPECT_EQ(nullptr, h);
        }
        EXPECT_TRUE(counter.live.empty()) << "fail at " << failAt;
        EXPECT_EQ(0u, counter.foreignFrees);
    }
}

TEST_F(Compressor, ComponentCountIsFixedAtStart) {
    EXPECT_STATUS(JP2_ERR_VALUE, JP2_Compress_SetProp(handle, 3, 2, -1, -1));
    EXPECT_STATUS_OK(JP2_Compress_SetProp(handle, 3, 3, -1, -1));
    EXPECT_EQ(3u, get(3));
}

TEST_F(Compressor, TilingNeedsTheImageSize) {
    EXPECT_STATUS(JP2_ERR_IMAGE_SIZE, JP2_Compress_SetProp(handle, 6, 10, -1, -1));
    EXPECT_STATUS(JP2_ERR_IMAGE_SIZE, JP2_Compress_SetProp(handle, 7, 10, -1, -1));
    EXPECT_STATUS(JP2_ERR_IMAGE_SIZE, JP2_Compress_SetProp(handle, 12, 10, -1, -1));
    EXPECT_STATUS(JP2_ERR_IMAGE_SIZE, JP2_Compress_SetProp(handle, 14, 10, -1, -1));
}

struct GridRow {
    std::vector<uint64_t> widths;
    uint64_t origin;
    long status;
    uint64_t xsiz;
    std::vector<uint64_t> factors;
};

TEST(JP2ReferenceGrid, FactorSearchFindsTheFirstFittingGrid) {
    const GridRow rows[] = {
        {{100, 50}, 0, 0, 100, {1, 2}},           {{100, 34}, 0, 0, 100, {1, 3}},
        {{100, 33}, 0, 0, 897, {9, 28}},          {{100, 100}, 0, 0, 100, {1, 1}},
        {{640, 320, 320}, 0, 0, 640, {1, 2, 2}},  {{1, 255}, 0, 0, 255, {255, 1}},
        {{101, 51}, 3, 0, 205, {2, 4}},            // no grid with factor 1 fits the offset
        {{1, 300}, 0, JP2_ERR_IMAGE_SIZE, 0, {}},  // a factor of 300 would be needed
    };
    for (const GridRow& row : rows) {
        JP2_Compress_Handle h = nullptr;
        ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr,
                                            static_cast<uint16_t>(row.widths.size())));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, 2, 10, -1, -1));
        long status = JP2_OK;
        for (size_t c = 0; c < row.widths.size(); ++c)
            status = JP2_Compress_SetProp(h, 1, row.widths[c], -1, static_cast<long>(c));
        if (row.origin) status = JP2_Compress_SetProp(h, 12, row.origin, -1, -1);
        EXPECT_STATUS(row.status, status) << row.widths[0] << "/" << row.widths[1];
        JP2_Property_Value v = 0;
        ASSERT_STATUS_OK(JP2_Compress_GetProp(h, 10, &v, 0, 0));
        EXPECT_EQ(row.xsiz, v) << row.widths[0] << "/" << row.widths[1];
        const JP2_Handle_Compress_S* core = h;
        for (size_t c = 0; c < row.factors.size(); ++c)
            EXPECT_EQ(row.factors[c], core->image->xrsiz[c]);
        // Whatever the factors, each component keeps its width on the grid.
        for (size_t c = 0; c < row.factors.size(); ++c) {
            uint64_t k = core->image->xrsiz[c], x0 = core->image->xosiz;
            EXPECT_EQ(row.widths[c], (v + k - 1) / k - (x0 + k - 1) / k);
        }
        EXPECT_STATUS_OK(JP2_Compress_End(h));
    }
}

TEST_F(Compressor, ImageOffsetKeepsTheImageExtent) {
    describe(100, 80);
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 12, 7, -1, -1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 13, 5, -1, -1));
    EXPECT_EQ(107u, get(10));
    EXPECT_EQ(85u, get(11));
    EXPECT_EQ(7u, get(12));
    EXPECT_EQ(100u, get(1));
}

TEST_F(Compressor, NewTilesCopyTheLastTileAndOneTileKeepsTileZero) {
    describe(100, 100);
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 72, 3, 0, 1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 61, 2, 0, -1));
    ASSERT_STATUS_OK(JP2_Compress_SetPrecinct(handle, 4, 5, 0, 1, 2));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 6, 50, -1, -1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 7, 50, -1, -1));
    EXPECT_EQ(4u, get(8));
    const JP2_Handle_Compress_S* core = handle;
    for (long t = 0; t < 4; ++t) {
        EXPECT_EQ(3u, get(72, t, 1));
        EXPECT_EQ(5u, get(72, t, 0));
        EXPECT_EQ(2u, get(61, t, 0));
        EXPECT_EQ(4, core->params.tiles[t].components[1].ppx[2]);
        EXPECT_EQ(15, core->params.tiles[t].components[1].ppx[3]);
    }
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 72, 1, 3, 1));
    EXPECT_STATUS(JP2_ERR_TILE_INDEX, JP2_Compress_SetProp(handle, 72, 1, 4, 1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 6, 0, -1, -1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 7, 0, -1, -1));
    EXPECT_EQ(1u, get(8));
    EXPECT_EQ(3u, get(72, 0, 1));
    EXPECT_EQ(nullptr, core->params.separate_block);
    EXPECT_EQ(core->params.initial_tile, core->params.tiles);
}

TEST_F(Compressor, TilingBeyondWhatACodestreamCanIndexIsRefused) {
    describe(1000, 1000);
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 7, 1, -1, -1));
    EXPECT_EQ(1000u, get(8));
    EXPECT_STATUS(JP2_ERR_VALUE, JP2_Compress_SetProp(handle, 6, 1, -1, -1));  // a million tiles
    EXPECT_EQ(0u, get(6));
    EXPECT_EQ(1000u, get(8));
}

TEST_F(Compressor, BlockSizeLimitsAreCheckedAgainstTheOtherSide) {
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 74, 32, -1, -1));
    EXPECT_STATUS(JP2_ERR_VALUE, JP2_Compress_SetProp(handle, 73, 256, -1, -1));  // 8 + 5 > 12
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 73, 128, -1, -1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 74, 16, 0, 2));
    EXPECT_STATUS(JP2_ERR_VALUE,
                  JP2_Compress_SetProp(handle, 73, 512, -1, -1));  // checked before any change
    EXPECT_EQ(128u, get(73, 0, 2));
}

TEST_F(Compressor, WaveletAndQuantisationStyleStayConsistent) {
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 71, 0, 0, 0));
    EXPECT_EQ(2u, get(76, 0, 0));  // irreversible picks expounded steps
    EXPECT_STATUS(JP2_ERR_QUANT_STYLE, JP2_Compress_SetProp(handle, 76, 0, 0, 0));
    EXPECT_EQ(2u, get(76, 0, 0));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 76, 1, 0, 0));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 71, 0, 0, 0));
    EXPECT_EQ(1u, get(76, 0, 0));  // an existing style is kept
    // Mixed addressing: component 1 is still reversible, so no pair changes.
    EXPECT_STATUS(JP2_ERR_QUANT_STYLE, JP2_Compress_SetProp(handle, 76, 2, -1, -1));
    EXPECT_EQ(1u, get(76, 0, 0));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 71, 1, 0, 0));
    EXPECT_EQ(0u, get(76, 0, 0));
}

TEST_F(Compressor, RateModesAnswerEachOther) {
    JP2_Property_Value v = 0;
    EXPECT_STATUS(JP2_ERR_RATE_MODE_NONE, JP2_Compress_GetProp(handle, 64, &v, 0, 0));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 64, 50, -1, -1));
    EXPECT_EQ(50u, get(64));
    EXPECT_STATUS(JP2_ERR_RATE_MODE_BYTES, JP2_Compress_GetProp(handle, 63, &v, 0, 0));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 63, 9000, -1, -1));
    EXPECT_EQ(9000u, get(63));
    EXPECT_STATUS(JP2_ERR_RATE_MODE_QUALITY, JP2_Compress_GetProp(handle, 64, &v, 0, 0));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 63, 0, -1, -1));
    EXPECT_EQ(0u, get(63));
    EXPECT_STATUS(JP2_ERR_RATE_MODE_NONE, JP2_Compress_GetProp(handle, 64, &v, 0, 0));
}

TEST_F(Compressor, CallbacksRoundTripThroughTheirProperties) {
    int param = 0;
    ASSERT_STATUS_OK(JP2_Compress_SetProp(
        handle, 42, reinterpret_cast<JP2_Property_Value>(&writeNothing), -1, -1));
    ASSERT_STATUS_OK(
        JP2_Compress_SetProp(handle, 43, reinterpret_cast<JP2_Property_Value>(&param), -1, -1));
    EXPECT_EQ(reinterpret_cast<JP2_Property_Value>(&writeNothing), get(42));
    EXPECT_EQ(reinterpret_cast<JP2_Property_Value>(&param), get(43));
}

TEST_F(Compressor, PropertiesAreIgnoredOnceTheImageIsFinished) {
    describe(100, 80);
    JP2_Handle_Compress_S* core = handle;
    core->image->finished = 1;  // what a finished image leaves behind
    EXPECT_STATUS_OK(JP2_Compress_SetProp(handle, 1, 5, -1, -1));
    EXPECT_STATUS_OK(JP2_Compress_SetProp(handle, 999, 5, 77, 77));
    EXPECT_EQ(100u, get(1));
}

struct PrecinctRow {
    unsigned long ppx, ppy;
    long tile, comp, resolution;
    long status;
};

TEST_F(Compressor, PrecinctSetterTable) {
    const PrecinctRow rows[] = {
        {7, 7, -1, -1, -1, 0},   {15, 15, 0, 2, 32, 0},   {16, 7, -1, -1, -1, -38},
        {7, 16, -1, -1, 0, -38}, {0, 0, -1, -1, 0, 0},    {0, 3, -1, -1, 1, -38},
        {3, 0, -1, -1, -1, -38}, {7, 7, -1, -1, 33, -17}, {7, 7, -1, 3, 1, -7},
        {7, 7, 1, -1, 1, -16},
    };
    for (const PrecinctRow& r : rows)
        EXPECT_STATUS(r.status,
                      JP2_Compress_SetPrecinct(handle, r.ppx, r.ppy, r.tile, r.comp, r.resolution))
            << r.ppx << "," << r.ppy << " res " << r.resolution;
    const JP2_Handle_Compress_S* core = handle;
    EXPECT_EQ(0, core->params.tiles[0].components[1].ppx[0]);
    EXPECT_EQ(7, core->params.tiles[0].components[1].ppx[1]);
    EXPECT_EQ(15, core->params.tiles[0].components[2].ppy[32]);
}

TEST_F(Compressor, RegionsAreClampedAndLimitedToSixteen) {
    ASSERT_STATUS_OK(JP2_Compress_SetROI(handle, 900, 1200, 0, 50));
    const JP2_Handle_Compress_S* core = handle;
    EXPECT_EQ((std::vector<uint64_t>{900, 1000, 100, 0}),
              std::vector<uint64_t>(core->image->roi[0], core->image->roi[0] + 4));
    ASSERT_STATUS_OK(JP2_Compress_SetROI(handle, 10, 20, 30, 40));
    EXPECT_EQ((std::vector<uint64_t>{10, 20, 30, 40}),
              std::vector<uint64_t>(core->image->roi[1], core->image->roi[1] + 4));
    for (int i = 2; i < 16; ++i) ASSERT_STATUS_OK(JP2_Compress_SetROI(handle, 0, 0, 1, 1));
    EXPECT_STATUS(JP2_ERR_TOO_MANY_ROIS, JP2_Compress_SetROI(handle, 0, 0, 1, 1));
    EXPECT_STATUS_OK(JP2_Compress_SetROI_Enhance(handle, 25));
    EXPECT_EQ(10u, core->image->roi_enhance);
    EXPECT_STATUS_OK(JP2_Compress_SetROI_Enhance(handle, 3));
    EXPECT_EQ(3u, core->image->roi_enhance);
}

TEST_F(Compressor, ResolutionIsStoredAsTheBoxFieldsNeedIt) {
    const JP2_Handle_Compress_S* core = handle;
    ASSERT_STATUS_OK(JP2_Compress_SetResolution(handle, 300, 150, nullptr, 0, 0));
    const JP2_Resolution_Record_S& capture = core->params.capture_resolution;
    EXPECT_EQ(300, capture.vertical_numerator);
    EXPECT_EQ(254, capture.vertical_denominator);
    EXPECT_EQ(4, capture.vertical_exponent);
    EXPECT_EQ(150, capture.horizontal_numerator);
    ASSERT_STATUS_OK(JP2_Compress_SetResolution(handle, 100000, 70001, nullptr, 2, 1));
    const JP2_Resolution_Record_S& display = core->params.display_resolution;
    EXPECT_EQ(10000, display.vertical_numerator);  // divisible by 10
    EXPECT_EQ(1, display.vertical_exponent);
    EXPECT_EQ(7000, display.horizontal_numerator);  // no common factor, denominator 1: cut by 10
    EXPECT_EQ(1, display.horizontal_exponent);
    ASSERT_STATUS_OK(JP2_Compress_SetResolution(handle, 70002, 1, nullptr, 0, 0));
    EXPECT_EQ(35001, capture.vertical_numerator);  // both even: halved
    EXPECT_EQ(127, capture.vertical_denominator);
    JP2_Explicit_Resolution_S record{1, 2, -3, 4, 5, 6};
    ASSERT_STATUS_OK(JP2_Compress_SetResolution(handle, 0, 0, &record, 99, 1));
    EXPECT_EQ(-3, display.vertical_exponent);
    EXPECT_EQ(5, display.horizontal_denominator);
    EXPECT_STATUS(JP2_ERR_ZERO_RESOLUTION,
                  JP2_Compress_SetResolution(handle, 0, 72, nullptr, 0, 0));
    EXPECT_STATUS(JP2_ERR_RESOLUTION_UNIT,
                  JP2_Compress_SetResolution(handle, 72, 72, nullptr, 3, 0));
    EXPECT_STATUS(JP2_ERR_RESOLUTION_WHICH,
                  JP2_Compress_SetResolution(handle, 72, 72, nullptr, 0, 2));
}

TEST_F(Compressor, FeaturesNeedJpxAndAreCappedAt1024) {
    EXPECT_STATUS(JP2_ERR_NEEDS_JPX, JP2_Compress_SetFeature(handle, 5));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, 9, 2, -1, -1));
    for (int i = 0; i < 1030; ++i)
        ASSERT_STATUS_OK(JP2_Compress_SetFeature(handle, static_cast<uint16_t>(i)));
    const JP2_Handle_Compress_S* core = handle;
    EXPECT_EQ(1024u, core->feature_count);
    EXPECT_EQ(1023, core->features[1023]);
}

TEST_F(Compressor, ExternalCacheNeedsBothCallbacksAndReplacesTheOldStore) {
    EXPECT_STATUS(JP2_ERR_NO_WRITE_CALLBACK,
                  JP2_Compress_UseExternalCache(handle, nullptr, nullptr, readNothing, nullptr));
    EXPECT_STATUS(JP2_ERR_NO_READ_CALLBACK,
                  JP2_Compress_UseExternalCache(handle, writeNothing, nullptr, nullptr, nullptr));
    int first = 1, second = 2;
    ASSERT_STATUS_OK(
        JP2_Compress_UseExternalCache(handle, writeNothing, &first, readNothing, nullptr));
    ASSERT_STATUS_OK(
        JP2_Compress_UseExternalCache(handle, writeNothing, &second, readNothing, nullptr));
    const JP2_Handle_Compress_S* core = handle;
    ASSERT_NE(nullptr, core->external);
    EXPECT_EQ(&second, core->external->writer->param);
    EXPECT_EQ(1024u, core->external->block_size);
}

}  // namespace

namespace {

TEST(JP2CompressorStart, HandleCarriesTheDistortionTables) {
    JP2_Compress_Handle h = nullptr;
    ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 1));
    const JP2_Handle_Compress_S* core = h;
    EXPECT_EQ(6144, core->mse.significance_irreversible[64]);
    EXPECT_EQ(32258, core->mse.significance_reversible[127]);
    EXPECT_STATUS_OK(JP2_Compress_End(h));
}

}  // namespace
