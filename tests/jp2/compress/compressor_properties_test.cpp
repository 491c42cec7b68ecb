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

// Reads neither the buffer nor the parameter, so a test may register it with nullptr or the
// address of any local as its parameter.
long writeNothing(const unsigned char*, uint64_t, size_t, void*) { return 0; }
// Reports zero bytes read and leaves the buffer alone. It serves to fill the read slot where both
// callbacks are demanded.
size_t readNothing(unsigned char*, uint64_t, size_t, void*) { return 0; }

// Gives each test a new 3-component handle whose memory all comes from one counting allocator.
// SetUp leaves the image size unset: tests that depend on a size call describe first, and
// TilingNeedsTheImageSize relies on it being absent.
class Compressor : public ::testing::Test {
  protected:
    // If start fails its assertion, GoogleTest skips the test body but still runs TearDown, which
    // is why TearDown has to cope with a null handle.
    void SetUp() override { start(3); }
    void TearDown() override {
        // Ending the handle has to come before the leak check below, since until then its blocks
        // are rightly still live.
        if (handle) {
            EXPECT_STATUS_OK(JP2_Compress_End(handle));
        }
        EXPECT_TRUE(counter.live.empty()) << counter.live.size() << " blocks leaked";
        EXPECT_EQ(0u, counter.foreignFrees);
    }
    // The address of counter goes in as the parameter of both alloc and free, so counter must
    // outlive the handle. An ASSERT in this helper leaves only the helper, not the calling test.
    void start(uint16_t components) {
        ASSERT_STATUS_OK(JP2_Compress_Start(&handle, CountingAllocator::alloc, &counter,
                                            CountingAllocator::free, &counter, components));
    }
    // Component -1 applies the size to all components at once, so they share one size and the grid
    // comes out equal to it, for example 100 x 80.
    void describe(uint64_t width, uint64_t height) {
        ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_WIDTH, width, -1, -1));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_HEIGHT, height, -1, -1));
    }
    // Uses EXPECT rather than ASSERT because a function that returns a value can't hold a fatal
    // assertion. The tile and component default to 0, not -1: the getter reads one concrete slot
    // and refuses -1 for ids that check the index.
    uint64_t get(long id, long tile = 0, long comp = 0) {
        // An unlikely starting value, so that a getter which reports success without writing
        // doesn't pass for a real 0 or 1.
        JP2_Property_Value v = 12345;
        EXPECT_STATUS_OK(JP2_Compress_GetProp(handle, id, &v, tile, comp)) << "id " << id;
        return v;
    }

    // Destroyed with the fixture, after TearDown has ended the handle, so the free callback still
    // finds it.
    CountingAllocator counter;
    JP2_Compress_Handle handle = nullptr;
};

// One setter call and the status it must return. Tile or component -1 addresses all of them.
struct SetRow {
    long id;
    uint64_t value;
    long tile, comp;
    // Kept as a plain number, so the table also notices when an error constant changes its numeric
    // value.
    long status;
};

// One fresh 3-component 100 x 80 handle per row.
TEST(JP2CompressorProperties, SetTable) {
    // Several ids have two limits with different answers. Layers pass up to 31, give -35 from 32
    // to 65535 and -8 for 0 or 65536; levels pass up to 16, give -35 up to 32 and -8 at 33. Block
    // width 128 is refused because the height is 64: the exponents 7 + 6 exceed 12. Block style
    // 0x2E is 0x02, 0x04, 0x08 and 0x20 together, and adding 0x10 to get 0x3E is refused.
    // Quantisation styles 1 and 2 give -37 because a new handle is reversible.
    const SetRow rows[] = {
        // argument checks come before the id
        {JP2_PROP_WIDTH, 10, 0, 3, -7},
        {JP2_PROP_WIDTH, 10, 0, -2, -7},
        {JP2_PROP_WIDTH, 10, 1, 0, -16},
        {JP2_PROP_WIDTH, 10, -2, 0, -16},
        {0, 1, -1, -1, -9},
        {77, 1, -1, -1, -9},
        // component sizes, count, depth, sign
        {JP2_PROP_WIDTH, 0, -1, -1, -8},
        {JP2_PROP_WIDTH, 64, -1, 1, 0},
        {JP2_PROP_HEIGHT, 0, -1, -1, -8},
        {JP2_PROP_WIDTH, 0x100000000ull, -1, -1, -8},
        {JP2_PROP_COMPONENTS, 3, -1, -1, 0},
        {JP2_PROP_COMPONENTS, 4, -1, -1, -8},
        {JP2_PROP_BIT_DEPTH, 28, -1, -1, 0},
        {JP2_PROP_BIT_DEPTH, 29, -1, -1, -27},
        {JP2_PROP_BIT_DEPTH, 8, -1, 2, 0},
        {JP2_PROP_SIGNED, 1, -1, 0, 0},
        {JP2_PROP_SIGNED, 2, -1, -1, -8},
        // image-wide ids need component -1
        {JP2_PROP_TILE_WIDTH, 50, -1, -1, 0},
        {JP2_PROP_TILE_WIDTH, 50, -1, 0, -20},
        {JP2_PROP_TILE_HEIGHT, 0, -1, -1, 0},
        {JP2_PROP_TILE_COUNT, 1, -1, -1, -22},
        {JP2_PROP_WRAPPER, 2, -1, -1, 0},
        {JP2_PROP_WRAPPER, 3, -1, -1, -8},
        {JP2_PROP_WRAPPER, 0, -1, 1, -20},
        {JP2_PROP_GRID_WIDTH, 1, -1, -1, -22},
        {JP2_PROP_GRID_HEIGHT, 1, -1, -1, -22},
        {JP2_PROP_IMAGE_X_OFFSET, 5, -1, -1, 0},
        {JP2_PROP_IMAGE_Y_OFFSET, 7, -1, -1, 0},
        {JP2_PROP_TILE_X_OFFSET, 0, -1, -1, 0},
        {JP2_PROP_TILE_Y_OFFSET, 0, -1, -1, 0},
        {JP2_PROP_WIDE_SAMPLES, 5, 0, 2, 0},
        {17, 0, -1, -1, -9},
        {18, 0, -1, -1, -9},
        {19, 0, -1, -1, -9},
        {22, 0, -1, -1, -9},
        {JP2_PROP_COLOURSPACE, 10, -1, -1, 0},
        {JP2_PROP_COLOURSPACE, 20, -1, -1, 0},
        {JP2_PROP_COLOURSPACE, 30, -1, -1, 0},
        {JP2_PROP_COLOURSPACE, 50, -1, -1, 0},
        {JP2_PROP_COLOURSPACE, 40, -1, -1, -57},
        {JP2_PROP_COLOURSPACE, 60, -1, -1, -58},
        {JP2_PROP_COLOURSPACE, 11, -1, -1, -64},
        {JP2_PROP_COLOURSPACE, 21, -1, -1, -64},
        {JP2_PROP_COLOURSPACE, 31, -1, -1, -64},
        {JP2_PROP_COLOURSPACE, 41, -1, -1, -64},
        {JP2_PROP_COLOURSPACE, 51, -1, -1, -64},
        {JP2_PROP_COLOURSPACE, 61, -1, -1, -64},
        {JP2_PROP_COLOURSPACE, 12, -1, -1, -8},
        {JP2_PROP_COLOURSPACE, 10, -1, 0, -20},
        {JP2_PROP_BYTE_ORDER, 1, -1, -1, 0},
        {JP2_PROP_BYTE_ORDER, 2, -1, -1, -8},
        {JP2_PROP_REDUCE, 0, -1, -1, -25},
        {JP2_PROP_ENLARGE, 0, -1, -1, -25},
        {JP2_PROP_INPUT_CACHE, 0, -1, -1, -25},
        {JP2_PROP_EXPAND_1BIT, 0, -1, -1, -9},
        {39, 0, -1, -1, -9},
        {JP2_PROP_INPUT_LINE_CALLBACK, 0, -1, -1, 0},
        {JP2_PROP_INPUT_LINE_PARAM, 7, -1, -1, 0},
        {JP2_PROP_WRITE_CALLBACK, 0, -1, -1, 0},
        {JP2_PROP_WRITE_PARAM, 9, -1, -1, 0},
        {JP2_PROP_WRITE_CALLBACK, 0, -1, 0, -20},
        {44, 0, -1, -1, -9},
        {49, 0, -1, -1, -9},
        {JP2_PROP_DECODED_LINE_CALLBACK, 0, -1, -1, -25},
        {JP2_PROP_DECODED_LINE_PARAM, 0, -1, -1, -25},
        {JP2_PROP_ABORT_CALLBACK, 0, -1, -1, -25},
        {JP2_PROP_ABORT_PARAM, 0, -1, -1, -25},
        {54, 0, -1, -1, -9},
        {59, 0, -1, -1, -9},
        // per tile
        {JP2_PROP_MARKERS, 3, 0, -1, 0},
        {JP2_PROP_MARKERS, 4, -1, -1, -8},
        {JP2_PROP_MARKERS, 1, -1, 0, -20},
        {JP2_PROP_PROGRESSION, 4, -1, -1, 0},
        {JP2_PROP_PROGRESSION, 5, -1, -1, -8},
        {JP2_PROP_PROGRESSION, 1, 0, 1, -20},
        {JP2_PROP_LAYERS, 31, -1, -1, 0},
        {JP2_PROP_LAYERS, 32, -1, -1, -35},
        {JP2_PROP_LAYERS, 65535, -1, -1, -35},
        {JP2_PROP_LAYERS, 65536, -1, -1, -8},
        {JP2_PROP_LAYERS, 0, -1, -1, -8},
        {JP2_PROP_LAYERS, 2, 0, 1, 0},
        // rate control
        {JP2_PROP_TARGET_BYTES, 0, -1, -1, 0},
        {JP2_PROP_TARGET_BYTES, 5000, -1, -1, 0},
        {JP2_PROP_TARGET_BYTES, 5000, -1, 0, -20},
        {JP2_PROP_QUALITY, 1, -1, -1, 0},
        {JP2_PROP_QUALITY, 100, -1, -1, 0},
        {JP2_PROP_QUALITY, 0, -1, -1, -8},
        {JP2_PROP_QUALITY, 101, -1, -1, -8},
        // weighting and quantisation option need tile and component -1
        {JP2_PROP_VISUAL_WEIGHTING, 0, -1, -1, 0},
        {JP2_PROP_VISUAL_WEIGHTING, 5, -1, -1, 0},
        {JP2_PROP_VISUAL_WEIGHTING, 8, -1, -1, 0},
        {JP2_PROP_VISUAL_WEIGHTING, 9, -1, -1, 0},
        {JP2_PROP_VISUAL_WEIGHTING, 6, -1, -1, -8},
        {JP2_PROP_VISUAL_WEIGHTING, 7, -1, -1, -8},
        {JP2_PROP_VISUAL_WEIGHTING, 10, -1, -1, -8},
        {JP2_PROP_VISUAL_WEIGHTING, 1, -1, 0, -20},
        {JP2_PROP_VISUAL_WEIGHTING, 1, 0, -1, -21},
        {JP2_PROP_QUANT_OPTION, 1, -1, -1, 0},
        {JP2_PROP_QUANT_OPTION, 2, -1, -1, -8},
        {JP2_PROP_QUANT_OPTION, 1, 0, -1, -21},
        {JP2_PROP_TLM, 9, 0, 0, 0},
        {68, 0, -1, -1, -9},
        {69, 0, -1, -1, -9},
        // per tile and component
        {JP2_PROP_GUARD_BITS, 7, -1, -1, 0},
        {JP2_PROP_GUARD_BITS, 8, -1, -1, -8},
        {JP2_PROP_GUARD_BITS, 0, 0, 1, 0},
        {JP2_PROP_REVERSIBLE, 0, -1, -1, 0},
        {JP2_PROP_REVERSIBLE, 1, 0, 2, 0},
        {JP2_PROP_REVERSIBLE, 2, -1, -1, -8},
        {JP2_PROP_LEVELS, 0, -1, -1, 0},
        {JP2_PROP_LEVELS, 16, -1, -1, 0},
        {JP2_PROP_LEVELS, 17, -1, -1, -35},
        {JP2_PROP_LEVELS, 32, -1, -1, -35},
        {JP2_PROP_LEVELS, 33, -1, -1, -8},
        {JP2_PROP_BLOCK_WIDTH, 4, -1, -1, 0},
        {JP2_PROP_BLOCK_WIDTH, 64, -1, -1, 0},
        {JP2_PROP_BLOCK_WIDTH, 48, -1, -1, -8},
        {JP2_PROP_BLOCK_WIDTH, 2, -1, -1, -8},
        {JP2_PROP_BLOCK_WIDTH, 2048, -1, -1, -8},
        {JP2_PROP_BLOCK_WIDTH, 128, -1, -1, -8},
        {JP2_PROP_BLOCK_HEIGHT, 64, 0, 0, 0},
        {JP2_PROP_BLOCK_HEIGHT, 128, -1, -1, -8},
        {JP2_PROP_BLOCK_STYLE, 0x2E, -1, -1, 0},
        {JP2_PROP_BLOCK_STYLE, 0x02, -1, -1, 0},
        {JP2_PROP_BLOCK_STYLE, 0x10, -1, -1, -8},
        {JP2_PROP_BLOCK_STYLE, 0x3E, -1, -1, -8},
        {JP2_PROP_BLOCK_STYLE, 0x01, -1, -1, -8},
        {JP2_PROP_BLOCK_STYLE, 0x40, -1, -1, -8},
        {JP2_PROP_QUANT_STYLE, 0, -1, -1, 0},
        {JP2_PROP_QUANT_STYLE, 1, -1, -1, -37},
        {JP2_PROP_QUANT_STYLE, 2, -1, -1, -37},
        {JP2_PROP_QUANT_STYLE, 3, -1, -1, -8},
    };
    // Rows must not share a handle, because an accepted row changes what later ones meet. After
    // tile width 50 the image has two tiles, and the rows expecting -16 for tile 1 would no longer
    // hold.
    for (const SetRow& row : rows) {
        CountingAllocator counter;
        JP2_Compress_Handle h = nullptr;
        ASSERT_STATUS_OK(JP2_Compress_Start(&h, CountingAllocator::alloc, &counter,
                                            CountingAllocator::free, &counter, 3));
        // The size has to be in place before the row runs, or the tiling and offset rows would
        // fail for lack of an image size instead of showing their own status.
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_WIDTH, 100, -1, -1));
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_HEIGHT, 80, -1, -1));
        // EXPECT lets the remaining rows run after a mismatch, and the message names the row,
        // which the line number alone can't do.
        EXPECT_STATUS(row.status, JP2_Compress_SetProp(h, row.id, row.value, row.tile, row.comp))
            << "id " << row.id << " value " << row.value << " tile " << row.tile << " comp "
            << row.comp;
        // Runs after refused values too, so each row also shows that a rejected setter leaves a
        // handle that can be ended without leaks.
        EXPECT_STATUS_OK(JP2_Compress_End(h));
        EXPECT_TRUE(counter.live.empty()) << "id " << row.id;
    }
}

// One getter call with its expected status and value. Unlike SetRow, the tile and component pick a
// single slot.
struct GetRow {
    long id;
    long tile, comp;
    long status;
    uint64_t value;  // checked only on success
};

TEST_F(Compressor, GetTableOnDefaults) {
    describe(100, 80);
    // Shows which indexes each id looks at. Width ignores the tile (5 passes) but checks the
    // component, while component count and tile width accept even 9 or -5 for both. Layers check
    // both, although the setter stores them per tile. A tile width of 0 goes with a tile count of
    // 1, meaning one tile spans the image. Quality answers -68 because no rate mode has been
    // chosen. The quantisation option can be set but not read, hence -9.
    const GetRow rows[] = {
        {JP2_PROP_WIDTH, 5, 2, 0, 100},
        {JP2_PROP_WIDTH, 0, -1, -7, 0},
        {JP2_PROP_HEIGHT, 0, 0, 0, 80},
        {JP2_PROP_COMPONENTS, 9, 9, 0, 3},
        {JP2_PROP_BIT_DEPTH, 0, 0, 0, 0},
        {JP2_PROP_SIGNED, 0, 0, 0, 0},
        {JP2_PROP_TILE_WIDTH, -5, -5, 0, 0},
        {JP2_PROP_TILE_COUNT, 0, 0, 0, 1},
        {JP2_PROP_WRAPPER, 0, 0, 0, 1},
        {JP2_PROP_GRID_WIDTH, 0, 0, 0, 100},
        {JP2_PROP_GRID_HEIGHT, 0, 0, 0, 80},
        {JP2_PROP_IMAGE_X_OFFSET, 0, 0, 0, 0},
        {JP2_PROP_WIDE_SAMPLES, 0, 0, 0, 0},
        {JP2_PROP_COLOURSPACE, 0, 0, 0, 10},
        {JP2_PROP_BYTE_ORDER, 0, 0, 0, 0},
        {JP2_PROP_WRITE_CALLBACK, 0, 0, 0, 0},
        {JP2_PROP_TARGET_BYTES, 0, 0, 0, 0},
        {JP2_PROP_TLM, 0, 0, 0, 0},
        {JP2_PROP_MARKERS, 0, 0, 0, 0},
        {JP2_PROP_PROGRESSION, 0, 0, 0, 0},
        {JP2_PROP_LAYERS, 0, 0, 0, 1},
        {JP2_PROP_LAYERS, -1, 0, -16, 0},
        {JP2_PROP_LAYERS, 0, -1, -7, 0},
        {JP2_PROP_QUALITY, 0, 0, -68, 0},
        {JP2_PROP_VISUAL_WEIGHTING, 0, 0, 0, 0},
        {JP2_PROP_QUANT_OPTION, 0, 0, -9, 0},
        {JP2_PROP_GUARD_BITS, 0, 2, 0, 2},
        {JP2_PROP_REVERSIBLE, 0, 0, 0, 1},
        {JP2_PROP_LEVELS, 0, 0, 0, 5},
        {JP2_PROP_BLOCK_WIDTH, 0, 0, 0, 64},
        {JP2_PROP_BLOCK_HEIGHT, 0, 0, 0, 64},
        {JP2_PROP_BLOCK_STYLE, 0, 0, 0, 0},
        {JP2_PROP_QUANT_STYLE, 0, 0, 0, 0},
        {JP2_PROP_QUANT_STYLE, 1, 0, -16, 0},
        {JP2_PROP_REDUCE, 0, 0, -25, 0},
        {JP2_PROP_ENLARGE, 0, 0, -25, 0},
        {JP2_PROP_INPUT_CACHE, 0, 0, -9, 0},
        {JP2_PROP_DECODED_LINE_CALLBACK, 0, 0, -25, 0},
        {JP2_PROP_ABORT_PARAM, 0, 0, -25, 0},
        {17, 0, 0, -9, 0},
        {0, 0, 0, -9, 0},
        {77, 0, 0, -9, 0},
    };
    for (const GetRow& row : rows) {
        // Non-zero on purpose: the failing rows expect 0 afterwards, which proves that the getter
        // cleared the value before refusing.
        JP2_Property_Value v = 777;
        EXPECT_STATUS(row.status, JP2_Compress_GetProp(handle, row.id, &v, row.tile, row.comp))
            << "id " << row.id;
        if (row.status == 0)
            EXPECT_EQ(row.value, v) << "id " << row.id;
        else
            EXPECT_EQ(0u, v) << "id " << row.id << " value is cleared first";
    }
    // The id and both indexes are valid here, so the null output pointer is the only thing that
    // can be refused.
    EXPECT_STATUS(JP2_ERR_NULL_ARGUMENT,
                  JP2_Compress_GetProp(handle, JP2_PROP_WIDTH, nullptr, 0, 0));
}

// Covers a null handle and one whose tag belongs to another kind. The set, get and end calls must
// check this before they use anything else in the handle.
TEST_F(Compressor, ForeignOrNullHandleIsRefused) {
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_SetProp(nullptr, JP2_PROP_WIDTH, 1, -1, -1));
    JP2_Property_Value v = 0;
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_GetProp(nullptr, JP2_PROP_WIDTH, &v, 0, 0));
    JP2_Handle_Compress_S* h = handle;
    // Changes only the tag, so the rest of the handle stays intact and can be ended properly
    // later.
    h->tag = JP2_TAG_DECOMPRESS;  // another handle kind
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_SetProp(handle, JP2_PROP_WIDTH, 1, -1, -1));
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_SetFeature(handle, 1));
    // The refused call must free nothing, because the same handle is used again after its tag is
    // restored.
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_End(handle));
    // Needed for TearDown: with the wrong tag its End would be refused too, and all blocks of the
    // handle would count as leaked.
    h->tag = JP2_TAG_COMPRESS;
    EXPECT_STATUS(JP2_ERR_HANDLE, JP2_Compress_End(nullptr));
}

TEST(JP2CompressorStart, ChecksArgumentsAndComponentCount) {
    // The component count of 1 is valid, so the null handle pointer alone causes the error.
    EXPECT_STATUS(JP2_ERR_NULL_ARGUMENT,
                  JP2_Compress_Start(nullptr, nullptr, nullptr, nullptr, nullptr, 1));
    // Starts with a non-null value, its own address, so that finding nullptr afterwards proves
    // that a failed start resets the caller's handle.
    JP2_Compress_Handle h = reinterpret_cast<JP2_Compress_Handle>(&h);
    EXPECT_STATUS(JP2_ERR_COMPONENT_COUNT,
                  JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, h);
    // The accepted range is 1 to 16384. This value is one past the top, and the next call takes
    // the top itself. Null allocator callbacks are accepted as well.
    EXPECT_STATUS(JP2_ERR_COMPONENT_COUNT,
                  JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 16385));
    ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 16384));
    EXPECT_STATUS_OK(JP2_Compress_End(h));
}

// Failing each allocation of start and of the allocating setters in turn:
// every failure reports -1 and nothing leaks.
TEST(JP2CompressorStart, EveryAllocationFailureIsCleanedUp) {
    // Small values make start itself fail, and larger ones let it succeed so that the failure
    // falls in one of the setters. Once failAt exceeds the number of allocations made, nothing
    // fails and the run must simply succeed.
    for (size_t failAt = 1; failAt < 40; ++failAt) {
        CountingAllocator counter;
        counter.failAt = failAt;
        JP2_Compress_Handle h = nullptr;
        long status = JP2_Compress_Start(&h, CountingAllocator::alloc, &counter,
                                         CountingAllocator::free, &counter, 2);
        // Start got through, so the failing allocation, if it is reached at all, belongs to one of
        // the calls below.
        if (status == JP2_OK) {
            // The array holds five bytes with the terminator, but a length of 4 is passed, so only
            // the markup itself counts as data.
            unsigned char text[] = "<a/>";
            // A braced list is evaluated from left to right, so the sizes are set before the
            // tiling that depends on them. Width 10 on a 100-wide image asks for ten tiles, and
            // the closing 0 goes back to one. Calls after a failed one still run, which tests that
            // the handle stays usable.
            long results[] = {
                JP2_Compress_SetProp(h, JP2_PROP_WIDTH, 100, -1, -1),
                JP2_Compress_SetProp(h, JP2_PROP_HEIGHT, 100, -1, -1),
                JP2_Compress_SetProp(h, JP2_PROP_TILE_WIDTH, 10, -1, -1),
                JP2_Compress_SetXML_Data(h, text, 4),
                JP2_Compress_UseExternalCache(h, writeNothing, nullptr, readNothing, nullptr),
                JP2_Compress_SetProp(h, JP2_PROP_TILE_WIDTH, 0, -1, -1),
            };
            // Either result is fine, since the failure may hit any one of the calls. Another code
            // would mean that a failed allocation had upset the state a later call relies on.
            for (long r : results) EXPECT_TRUE(r == JP2_OK || r == JP2_ERR_MEMORY) << r;
            EXPECT_STATUS_OK(JP2_Compress_End(h));
        } else {
            // There is no handle to end on this path, so start has to release its earlier blocks
            // itself, and the leak check below holds it to that.
            EXPECT_STATUS(JP2_ERR_MEMORY, status);
            EXPECT_EQ(nullptr, h);
        }
        EXPECT_TRUE(counter.live.empty()) << "fail at " << failAt;
        EXPECT_EQ(0u, counter.foreignFrees);
    }
}

// The count can be written only with the value it already has. A differing value is refused and
// the stored 3 remains.
TEST_F(Compressor, ComponentCountIsFixedAtStart) {
    EXPECT_STATUS(JP2_ERR_VALUE, JP2_Compress_SetProp(handle, JP2_PROP_COMPONENTS, 2, -1, -1));
    EXPECT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_COMPONENTS, 3, -1, -1));
    EXPECT_EQ(3u, get(JP2_PROP_COMPONENTS));
}

// No describe call here: tile sizes and offsets are worked out against the image size, so they are
// refused until one is known.
TEST_F(Compressor, TilingNeedsTheImageSize) {
    EXPECT_STATUS(JP2_ERR_IMAGE_SIZE,
                  JP2_Compress_SetProp(handle, JP2_PROP_TILE_WIDTH, 10, -1, -1));
    EXPECT_STATUS(JP2_ERR_IMAGE_SIZE,
                  JP2_Compress_SetProp(handle, JP2_PROP_TILE_HEIGHT, 10, -1, -1));
    EXPECT_STATUS(JP2_ERR_IMAGE_SIZE,
                  JP2_Compress_SetProp(handle, JP2_PROP_IMAGE_X_OFFSET, 10, -1, -1));
    EXPECT_STATUS(JP2_ERR_IMAGE_SIZE,
                  JP2_Compress_SetProp(handle, JP2_PROP_TILE_X_OFFSET, 10, -1, -1));
}

// A set of component widths with the grid that the search must choose for them.
struct GridRow {
    std::vector<uint64_t> widths;
    // Horizontal image offset; 0 means that the test doesn't set one.
    uint64_t origin;
    long status;
    uint64_t xsiz;
    // Expected horizontal subsampling factor per component. Empty for a row that must fail, which
    // also makes the two loops over the factors skip it.
    std::vector<uint64_t> factors;
};

TEST(JP2ReferenceGrid, FactorSearchFindsTheFirstFittingGrid) {
    // A component of width w with factor k and no offset needs a grid width above (w - 1) * k and
    // at most w * k. For widths 100 and 33, factor 9 allows 892 to 900 and factor 28 allows 897 to
    // 924, so 897 is the first width that fits both. Smaller factors for the first component leave
    // no overlap: factor 8 allows 793 to 800, while 24 ends at 792 and 25 starts at 801.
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
        // Set once for all components, so the vertical direction is the same throughout and only
        // the widths decide the outcome.
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, JP2_PROP_HEIGHT, 10, -1, -1));
        // Overwritten by each call below, so only the last one is judged. While some components
        // still lack their width, the intermediate results don't matter.
        long status = JP2_OK;
        for (size_t c = 0; c < row.widths.size(); ++c)
            status =
                JP2_Compress_SetProp(h, JP2_PROP_WIDTH, row.widths[c], -1, static_cast<long>(c));
        // Comes after the widths because an offset is refused until the image size is known. The
        // grid is then searched again with the offset included.
        if (row.origin)
            status = JP2_Compress_SetProp(h, JP2_PROP_IMAGE_X_OFFSET, row.origin, -1, -1);
        EXPECT_STATUS(row.status, status) << row.widths[0] << "/" << row.widths[1];
        JP2_Property_Value v = 0;
        // Must succeed even after a failed search, where the grid width reads 0.
        ASSERT_STATUS_OK(JP2_Compress_GetProp(h, JP2_PROP_GRID_WIDTH, &v, 0, 0));
        EXPECT_EQ(row.xsiz, v) << row.widths[0] << "/" << row.widths[1];
        const JP2_Handle_Compress_S* core = h;
        for (size_t c = 0; c < row.factors.size(); ++c)
            EXPECT_EQ(row.factors[c], core->image->xrsiz[c]);
        // Whatever the factors, each component keeps its width on the grid.
        for (size_t c = 0; c < row.factors.size(); ++c) {
            // Each component's width is the rounded-up right edge minus the rounded-up left edge.
            // For the row with offset 3 and factor 2, (205 + 1) / 2 is 103 and (3 + 1) / 2 is 2,
            // which leaves 101. With factor 4 it is 52 - 1 = 51.
            uint64_t k = core->image->xrsiz[c], x0 = core->image->xosiz;
            EXPECT_EQ(row.widths[c], (v + k - 1) / k - (x0 + k - 1) / k);
        }
        EXPECT_STATUS_OK(JP2_Compress_End(h));
    }
}

// The offset moves the image instead of cropping it: the grid grows by the offset, 100 + 7 = 107
// and 80 + 5 = 85, while the component width still reads 100.
TEST_F(Compressor, ImageOffsetKeepsTheImageExtent) {
    describe(100, 80);
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_IMAGE_X_OFFSET, 7, -1, -1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_IMAGE_Y_OFFSET, 5, -1, -1));
    EXPECT_EQ(107u, get(JP2_PROP_GRID_WIDTH));
    EXPECT_EQ(85u, get(JP2_PROP_GRID_HEIGHT));
    EXPECT_EQ(7u, get(JP2_PROP_IMAGE_X_OFFSET));
    EXPECT_EQ(100u, get(JP2_PROP_WIDTH));
}

// Settings made before tiling have to reach each new tile, and going back to one tile has to keep
// those of tile 0.
TEST_F(Compressor, NewTilesCopyTheLastTileAndOneTileKeepsTileZero) {
    describe(100, 100);
    // Changes component 1 only, so that component 0 with its default of 5 levels shows whether
    // components get mixed up when tiles are copied.
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_LEVELS, 3, 0, 1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_PROGRESSION, 2, 0, -1));
    ASSERT_STATUS_OK(JP2_Compress_SetPrecinct(handle, 4, 5, 0, 1, 2));
    // Tile sizes are set one at a time, so the image passes through two tiles before the height
    // makes it 2 x 2. The settings must survive both steps.
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_TILE_WIDTH, 50, -1, -1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_TILE_HEIGHT, 50, -1, -1));
    EXPECT_EQ(4u, get(JP2_PROP_TILE_COUNT));
    const JP2_Handle_Compress_S* core = handle;
    for (long t = 0; t < 4; ++t) {
        // Plain numbers address the same properties as the named ids: 72 reads what was set
        // through the levels id, and 61 what was set through the progression id.
        EXPECT_EQ(3u, get(72, t, 1));
        EXPECT_EQ(5u, get(72, t, 0));
        EXPECT_EQ(2u, get(61, t, 0));
        EXPECT_EQ(4, core->params.tiles[t].components[1].ppx[2]);
        // Only resolution 2 was given a precinct, so its neighbour must still hold the default
        // exponent of 15 in all the copies.
        EXPECT_EQ(15, core->params.tiles[t].components[1].ppx[3]);
    }
    // Makes the last tile differ from tile 0. Otherwise the check for 3 levels after the return to
    // one tile couldn't tell which tile was kept.
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_LEVELS, 1, 3, 1));
    // Four tiles have the indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_STATUS(JP2_ERR_TILE_INDEX, JP2_Compress_SetProp(handle, JP2_PROP_LEVELS, 1, 4, 1));
    // A tile size of 0 means the full image extent in that direction, so the count drops to 1 only
    // after both have been reset.
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_TILE_WIDTH, 0, -1, -1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_TILE_HEIGHT, 0, -1, -1));
    EXPECT_EQ(1u, get(JP2_PROP_TILE_COUNT));
    EXPECT_EQ(3u, get(72, 0, 1));
    // With one tile the parameters hold no separate block, and tiles points at initial_tile again.
    // Code that caches the tiles pointer across a tiling change would be left with an outdated
    // one.
    EXPECT_EQ(nullptr, core->params.separate_block);
    EXPECT_EQ(core->params.initial_tile, core->params.tiles);
}

// A height of 1 alone gives 1000 tiles, which is allowed. Adding width 1 would give 1000 x 1000,
// far beyond the 16-bit tile index of a codestream.
TEST_F(Compressor, TilingBeyondWhatACodestreamCanIndexIsRefused) {
    describe(1000, 1000);
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_TILE_HEIGHT, 1, -1, -1));
    EXPECT_EQ(1000u, get(JP2_PROP_TILE_COUNT));
    EXPECT_STATUS(JP2_ERR_VALUE,
                  JP2_Compress_SetProp(handle, JP2_PROP_TILE_WIDTH, 1, -1, -1));  // a million tiles
    // The refusal must leave both the tile width and the tile count as they were, not a new size
    // beside the old tiles.
    EXPECT_EQ(0u, get(JP2_PROP_TILE_WIDTH));
    EXPECT_EQ(1000u, get(JP2_PROP_TILE_COUNT));
}

TEST_F(Compressor, BlockSizeLimitsAreCheckedAgainstTheOtherSide) {
    // Height 32 has exponent 5, so a width exponent of up to 7 fits within the shared limit of 12.
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_BLOCK_HEIGHT, 32, -1, -1));
    EXPECT_STATUS(JP2_ERR_VALUE,
                  JP2_Compress_SetProp(handle, JP2_PROP_BLOCK_WIDTH, 256, -1, -1));  // 8 + 5 > 12
    // Exactly at the limit: 7 + 5 = 12.
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_BLOCK_WIDTH, 128, -1, -1));
    // Gives one component a different height, exponent 4. Width 512 has exponent 9, so it breaks
    // the limit there (13) as well as in the others (14).
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_BLOCK_HEIGHT, 16, 0, 2));
    EXPECT_STATUS(JP2_ERR_VALUE, JP2_Compress_SetProp(handle, JP2_PROP_BLOCK_WIDTH, 512, -1,
                                                      -1));  // checked before any change
    // Component 2 keeps 128, as the request was turned down for all the addressed components
    // together. Id 73 reads the block width.
    EXPECT_EQ(128u, get(73, 0, 2));
}

// Keeps the wavelet and quantisation style of a component paired: reversible goes with style 0,
// irreversible with 1 or 2. Changing the wavelet adjusts the style, while a style that doesn't
// match the wavelet is refused.
TEST_F(Compressor, WaveletAndQuantisationStyleStayConsistent) {
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_REVERSIBLE, 0, 0, 0));
    EXPECT_EQ(2u, get(76, 0, 0));  // irreversible picks expounded steps
    EXPECT_STATUS(JP2_ERR_QUANT_STYLE, JP2_Compress_SetProp(handle, JP2_PROP_QUANT_STYLE, 0, 0, 0));
    EXPECT_EQ(2u, get(76, 0, 0));
    // Style 1 is also valid for an irreversible component. It differs from the automatic 2, so the
    // next step can show whether it gets overwritten.
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_QUANT_STYLE, 1, 0, 0));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_REVERSIBLE, 0, 0, 0));
    EXPECT_EQ(1u, get(76, 0, 0));  // an existing style is kept
    // Mixed addressing: component 1 is still reversible, so no pair changes.
    EXPECT_STATUS(JP2_ERR_QUANT_STYLE,
                  JP2_Compress_SetProp(handle, JP2_PROP_QUANT_STYLE, 2, -1, -1));
    // Component 0 could have taken style 2 by itself, so reading 1 proves that the call changed
    // nothing at all.
    EXPECT_EQ(1u, get(76, 0, 0));
    // Going back to reversible has to replace style 1, because only style 0 fits that wavelet.
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_REVERSIBLE, 1, 0, 0));
    EXPECT_EQ(0u, get(76, 0, 0));
}

// Quality and target bytes exclude each other: setting one replaces the other. Reading the
// inactive one returns a status that names the active mode, or says that there is none.
TEST_F(Compressor, RateModesAnswerEachOther) {
    JP2_Property_Value v = 0;
    EXPECT_STATUS(JP2_ERR_RATE_MODE_NONE, JP2_Compress_GetProp(handle, JP2_PROP_QUALITY, &v, 0, 0));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_QUALITY, 50, -1, -1));
    EXPECT_EQ(50u, get(JP2_PROP_QUALITY));
    EXPECT_STATUS(JP2_ERR_RATE_MODE_BYTES,
                  JP2_Compress_GetProp(handle, JP2_PROP_TARGET_BYTES, &v, 0, 0));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_TARGET_BYTES, 9000, -1, -1));
    EXPECT_EQ(9000u, get(JP2_PROP_TARGET_BYTES));
    EXPECT_STATUS(JP2_ERR_RATE_MODE_QUALITY,
                  JP2_Compress_GetProp(handle, JP2_PROP_QUALITY, &v, 0, 0));
    // A target of 0 switches rate control off rather than asking for an empty file. It then reads
    // back as 0 with success, while quality reports that no mode is set.
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_TARGET_BYTES, 0, -1, -1));
    EXPECT_EQ(0u, get(JP2_PROP_TARGET_BYTES));
    EXPECT_STATUS(JP2_ERR_RATE_MODE_NONE, JP2_Compress_GetProp(handle, JP2_PROP_QUALITY, &v, 0, 0));
}

// Function and data pointers travel through the integer property value and must come back
// unchanged. The local param is gone by the time TearDown ends the handle, which does no harm
// because writeNothing ignores its parameter.
TEST_F(Compressor, CallbacksRoundTripThroughTheirProperties) {
    int param = 0;
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_WRITE_CALLBACK,
                                          reinterpret_cast<JP2_Property_Value>(&writeNothing), -1,
                                          -1));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_WRITE_PARAM,
                                          reinterpret_cast<JP2_Property_Value>(&param), -1, -1));
    EXPECT_EQ(reinterpret_cast<JP2_Property_Value>(&writeNothing), get(JP2_PROP_WRITE_CALLBACK));
    EXPECT_EQ(reinterpret_cast<JP2_Property_Value>(&param), get(JP2_PROP_WRITE_PARAM));
}

// A late setter call must report success and change nothing.
TEST_F(Compressor, PropertiesAreIgnoredOnceTheImageIsFinished) {
    describe(100, 80);
    JP2_Handle_Compress_S* core = handle;
    // Set by hand to avoid compressing a whole image just to reach this state.
    core->image->finished = 1;  // what a finished image leaves behind
    EXPECT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_WIDTH, 5, -1, -1));
    // An unknown id with tile and component out of range would otherwise fail, so success shows
    // that the finished check comes before the argument checks.
    EXPECT_STATUS_OK(JP2_Compress_SetProp(handle, 999, 5, 77, 77));
    EXPECT_EQ(100u, get(JP2_PROP_WIDTH));
}

// The precinct sizes ppx and ppy are exponents of two. Resolution -1 addresses all levels.
struct PrecinctRow {
    unsigned long ppx, ppy;
    long tile, comp, resolution;
    long status;
};

TEST_F(Compressor, PrecinctSetterTable) {
    // Exponents go up to 15 and resolutions up to 32. An exponent of 0 is accepted at resolution 0
    // only, so {3, 0} for all resolutions is refused as a whole. The rows share one handle and run
    // in order, so later ones overwrite what earlier ones stored.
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
    // The first row stored 7 and the fifth replaced it with 0. Since it isn't 3, the refused {3,
    // 0} row didn't write to the resolution where 0 is allowed.
    EXPECT_EQ(0, core->params.tiles[0].components[1].ppx[0]);
    // Still the 7 of the first row, as the {0, 3} row for resolution 1 was refused.
    EXPECT_EQ(7, core->params.tiles[0].components[1].ppx[1]);
    EXPECT_EQ(15, core->params.tiles[0].components[2].ppy[32]);
}

TEST_F(Compressor, RegionsAreClampedAndLimitedToSixteen) {
    // Regions are given on a scale of 0 to 1000. The start 1200 is clamped to 1000. An extent of 0
    // becomes the remaining 1000 - 900 = 100, and the extent 50 is cut to the remaining 1000 -
    // 1000 = 0.
    ASSERT_STATUS_OK(JP2_Compress_SetROI(handle, 900, 1200, 0, 50));
    const JP2_Handle_Compress_S* core = handle;
    EXPECT_EQ((std::vector<uint64_t>{900, 1000, 100, 0}),
              std::vector<uint64_t>(core->image->roi[0], core->image->roi[0] + 4));
    ASSERT_STATUS_OK(JP2_Compress_SetROI(handle, 10, 20, 30, 40));
    EXPECT_EQ((std::vector<uint64_t>{10, 20, 30, 40}),
              std::vector<uint64_t>(core->image->roi[1], core->image->roi[1] + 4));
    // Two regions are already stored, so fourteen more fill all sixteen places and the next one
    // must be refused.
    for (int i = 2; i < 16; ++i) ASSERT_STATUS_OK(JP2_Compress_SetROI(handle, 0, 0, 1, 1));
    EXPECT_STATUS(JP2_ERR_TOO_MANY_ROIS, JP2_Compress_SetROI(handle, 0, 0, 1, 1));
    // Values above 10 are reduced to 10 without an error, while smaller ones such as 3 are stored
    // as given.
    EXPECT_STATUS_OK(JP2_Compress_SetROI_Enhance(handle, 25));
    EXPECT_EQ(10u, core->image->roi_enhance);
    EXPECT_STATUS_OK(JP2_Compress_SetROI_Enhance(handle, 3));
    EXPECT_EQ(3u, core->image->roi_enhance);
}

// The resolution box holds 16-bit numerators and denominators with a power-of-ten exponent, so
// large values have to be reduced to fit.
TEST_F(Compressor, ResolutionIsStoredAsTheBoxFieldsNeedIt) {
    const JP2_Handle_Compress_S* core = handle;
    // Unit 0 means dots per inch. An inch is 0.0254 m, so 300 per inch is 300 / 254 * 10^4 per
    // metre, which gives the denominator and exponent checked below.
    ASSERT_STATUS_OK(JP2_Compress_SetResolution(handle, 300, 150, nullptr, 0, 0));
    // A reference into the handle, so it also shows the values stored by later calls.
    const JP2_Resolution_Record_S& capture = core->params.capture_resolution;
    EXPECT_EQ(300, capture.vertical_numerator);
    EXPECT_EQ(254, capture.vertical_denominator);
    EXPECT_EQ(4, capture.vertical_exponent);
    EXPECT_EQ(150, capture.horizontal_numerator);
    // Both numbers exceed 65535. Dividing 100000 by 10 is exact, whereas 70001 loses its last
    // digit and is stored as 7000 * 10^1. The final argument 1 selects the display record and
    // leaves the capture record alone.
    ASSERT_STATUS_OK(JP2_Compress_SetResolution(handle, 100000, 70001, nullptr, 2, 1));
    const JP2_Resolution_Record_S& display = core->params.display_resolution;
    EXPECT_EQ(10000, display.vertical_numerator);  // divisible by 10
    EXPECT_EQ(1, display.vertical_exponent);
    EXPECT_EQ(7000, display.horizontal_numerator);  // no common factor, denominator 1: cut by 10
    EXPECT_EQ(1, display.horizontal_exponent);
    // 70002 / 254 doesn't fit, but both sides are even, so halving gives 35001 / 127 without loss
    // of precision.
    ASSERT_STATUS_OK(JP2_Compress_SetResolution(handle, 70002, 1, nullptr, 0, 0));
    EXPECT_EQ(35001, capture.vertical_numerator);  // both even: halved
    EXPECT_EQ(127, capture.vertical_denominator);
    // The six numbers differ from each other, so a swapped field would show.
    JP2_Explicit_Resolution_S record{1, 2, -3, 4, 5, 6};
    // With an explicit record the two plain values and the unit are ignored: zeros and unit 99
    // would otherwise be refused. The last argument still selects the display record.
    ASSERT_STATUS_OK(JP2_Compress_SetResolution(handle, 0, 0, &record, 99, 1));
    EXPECT_EQ(-3, display.vertical_exponent);
    EXPECT_EQ(5, display.horizontal_denominator);
    // One zero is enough for a refusal, even though the other value is valid.
    EXPECT_STATUS(JP2_ERR_ZERO_RESOLUTION,
                  JP2_Compress_SetResolution(handle, 0, 72, nullptr, 0, 0));
    EXPECT_STATUS(JP2_ERR_RESOLUTION_UNIT,
                  JP2_Compress_SetResolution(handle, 72, 72, nullptr, 3, 0));
    EXPECT_STATUS(JP2_ERR_RESOLUTION_WHICH,
                  JP2_Compress_SetResolution(handle, 72, 72, nullptr, 0, 2));
}

// Features can be added only once the wrapper is set to 2, hence the refusal before that call.
TEST_F(Compressor, FeaturesNeedJpxAndAreCappedAt1024) {
    EXPECT_STATUS(JP2_ERR_NEEDS_JPX, JP2_Compress_SetFeature(handle, 5));
    ASSERT_STATUS_OK(JP2_Compress_SetProp(handle, JP2_PROP_WRAPPER, 2, -1, -1));
    // All 1030 calls must succeed, but the last six are dropped without an error.
    for (int i = 0; i < 1030; ++i)
        ASSERT_STATUS_OK(JP2_Compress_SetFeature(handle, static_cast<uint16_t>(i)));
    const JP2_Handle_Compress_S* core = handle;
    EXPECT_EQ(1024u, core->feature_count);
    // The last slot holds the 1024th value, so the surplus calls neither overwrote it nor shifted
    // the list.
    EXPECT_EQ(1023, core->features[1023]);
}

// Each callback is left out in turn and has its own error code. A second valid call must take the
// place of the first.
TEST_F(Compressor, ExternalCacheNeedsBothCallbacksAndReplacesTheOldStore) {
    EXPECT_STATUS(JP2_ERR_NO_WRITE_CALLBACK,
                  JP2_Compress_UseExternalCache(handle, nullptr, nullptr, readNothing, nullptr));
    EXPECT_STATUS(JP2_ERR_NO_READ_CALLBACK,
                  JP2_Compress_UseExternalCache(handle, writeNothing, nullptr, nullptr, nullptr));
    // Two separate addresses make it possible to tell which of the two stores is in use.
    int first = 1, second = 2;
    ASSERT_STATUS_OK(
        JP2_Compress_UseExternalCache(handle, writeNothing, &first, readNothing, nullptr));
    // The store from the first call has to be released here or by End, or TearDown reports its
    // blocks as leaked.
    ASSERT_STATUS_OK(
        JP2_Compress_UseExternalCache(handle, writeNothing, &second, readNothing, nullptr));
    const JP2_Handle_Compress_S* core = handle;
    // Fatal, because the next lines read through this pointer.
    ASSERT_NE(nullptr, core->external);
    EXPECT_EQ(&second, core->external->writer->param);
    EXPECT_EQ(1024u, core->external->block_size);
}

}  // namespace

namespace {

// Spot-checks one entry in each of two tables straight after start, so they have to be filled
// without any property being set.
TEST(JP2CompressorStart, HandleCarriesTheDistortionTables) {
    JP2_Compress_Handle h = nullptr;
    ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 1));
    const JP2_Handle_Compress_S* core = h;
    EXPECT_EQ(6144, core->mse.significance_irreversible[64]);
    EXPECT_EQ(32258, core->mse.significance_reversible[127]);
    EXPECT_STATUS_OK(JP2_Compress_End(h));
}

}  // namespace
