// What coding start checks and normalises, and the tiles it will code.
#include <functional>
#include <string>
#include <vector>

#include "compress/compress_handle.h"
#include "jp2/jp2.h"
#include "test_support.h"

namespace {

// Accepts and drops all output; the tests here look at statuses and fields, not at coded bytes.
long writeNothing(const unsigned char*, uint64_t, size_t, void*) { return 0; }
// Reports success without filling the buffer, so it suits only cases that stop before samples
// matter.
long lineNothing(unsigned char*, uint16_t, uint64_t, uint64_t, uint64_t, void*) { return 0; }

// ASSERT in a helper leaves only the helper: a refused property marks the test as failed, but the
// caller goes on.
void set(JP2_Compress_Handle h, long id, uint64_t v, long tile = -1, long comp = -1) {
    ASSERT_STATUS_OK(JP2_Compress_SetProp(h, id, v, tile, comp)) << "id " << id;
}

// A 3-component 8-bit 64 x 48 image with an output, ready to code.
void ready(JP2_Compress_Handle h) {
    set(h, 1, 64);
    set(h, 2, 48);
    set(h, 4, 8);
    set(h, 42, reinterpret_cast<uintptr_t>(&writeNothing));
}

struct CheckRow {
    std::string name;
    uint16_t components;
    std::function<void(JP2_Compress_Handle)> setup;
    // True runs JP2_Compress_Image, false only JP2_Compress_Image_Begin.
    bool pull;
    // Status expected from that call, not from the setup.
    long status;
};

TEST(JP2CodingStart, ParameterCheckTable) {
    const CheckRow rows[] = {
        {"no write callback", 1, [](JP2_Compress_Handle) {}, false, -29},
        {"pull mode without line callback", 1, [](JP2_Compress_Handle h) { ready(h); }, true, -28},
        {"no image size", 1,
         [](JP2_Compress_Handle h) { set(h, 42, reinterpret_cast<uintptr_t>(&writeNothing)); },
         false, -31},
        {"bit depth 0", 3,
         [](JP2_Compress_Handle h) {
             // ready gives every component depth 8, then component 2 alone is set to 0: one bad
             // component refuses the whole image.
             ready(h);
             set(h, 4, 0, -1, 2);
         },
         false, -12},
        {"one component width unset", 3,
         [](JP2_Compress_Handle h) {
             set(h, 1, 64, -1, 0);
             set(h, 1, 64, -1, 1);
             set(h, 2, 48);
             set(h, 4, 8);
             set(h, 42, reinterpret_cast<uintptr_t>(&writeNothing));
         },
         false, -10},
        {"two tiles in push mode", 1,
         [](JP2_Compress_Handle h) {
             // A tile width of 32 cuts the 64 columns into two tiles.
             ready(h);
             set(h, 6, 32);
         },
         false, -100},
        {"image offset past the first tile", 1,
         [](JP2_Compress_Handle h) {
             // The image starts at column 10 and the first tile covers columns 0 to 9, so that
             // tile would hold nothing of the image. The line callback is set so that the
             // missing-callback status -28 does not come first.
             ready(h);
             set(h, 40, reinterpret_cast<uintptr_t>(&lineNothing));
             set(h, 12, 10);
             set(h, 6, 10);
         },
         true, -13},
        {"quality with a region", 3,
         [](JP2_Compress_Handle h) {
             ready(h);
             set(h, 71, 0);
             set(h, 64, 50);
             // Setting both is possible; the clash with the quality is reported when coding
             // starts.
             JP2_Compress_SetROI(h, 0, 0, 10, 10);
         },
         false, -35},
        {"quality with derived steps", 3,
         [](JP2_Compress_Handle h) {
             // Derived steps are set for tile 0, component 1 only, which is enough to clash with a
             // quality for the whole image.
             ready(h);
             set(h, 71, 0);
             set(h, 76, 1, 0, 1);
             set(h, 64, 50);
         },
         false, -35},
        {"sRGB needs three components", 1,
         [](JP2_Compress_Handle h) {
             // The first 20 is the property id, the second the colour space value.
             ready(h);
             set(h, 20, 20);
         },
         false, -6},
        {"sRGB components disagree in reversibility", 3,
         [](JP2_Compress_Handle h) {
             // Only component 1 of tile 0 is made irreversible. The three sRGB components are
             // transformed together, so they have to agree.
             ready(h);
             set(h, 20, 20);
             set(h, 71, 0, 0, 1);
         },
         false, -18},
        {"CMYK needs four components", 3,
         [](JP2_Compress_Handle h) {
             ready(h);
             set(h, 20, 50);
         },
         false, -6},
        {"sYCC needs three components", 2,
         [](JP2_Compress_Handle h) {
             ready(h);
             set(h, 20, 30);
         },
         false, -6},
        {"channel definitions of the wrong count", 3,
         [](JP2_Compress_Handle h) {
             ready(h);
             // Two definitions for three components; the row expects the count to be judged at
             // coding start.
             JP2_Channel_Def_S defs[2] = {{0, 1}, {0, 2}};
             JP2_Compress_SetChannelDefs(h, defs, 2);
         },
         false, -63},
        {"subsampling 3 under RPCL", 2,
         [](JP2_Compress_Handle h) {
             set(h, 1, 90, -1, 0);
             set(h, 1, 30, -1, 1);
             set(h, 2, 48);
             set(h, 4, 8);
             set(h, 61, 2);
             set(h, 42, reinterpret_cast<uintptr_t>(&writeNothing));
         },
         false, -34},
        {"subsampling 3 under LRCP is fine", 2,
         [](JP2_Compress_Handle h) {
             set(h, 1, 90, -1, 0);
             set(h, 1, 30, -1, 1);
             set(h, 2, 48);
             set(h, 4, 8);
             set(h, 42, reinterpret_cast<uintptr_t>(&writeNothing));
         },
         false, 0},
        {"a valid grey image begins", 1, [](JP2_Compress_Handle h) { ready(h); }, false, 0},
        {"a valid sRGB image without a line callback", 3,
         [](JP2_Compress_Handle h) {
             ready(h);
             set(h, 20, 20);
         },
         true, -28},
    };
    // Each row gets a new handle, so no setting carries over to the next.
    for (const CheckRow& row : rows) {
        JP2_Compress_Handle h = nullptr;
        ASSERT_STATUS_OK(
            JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, row.components));
        row.setup(h);
        // Push rows stop after Begin and send no samples, so an expected 0 means only that the
        // parameters were accepted.
        long status = row.pull ? JP2_Compress_Image(h) : JP2_Compress_Image_Begin(h);
        EXPECT_STATUS(row.status, status) << row.name;
        // Nothing was begun, or no line was given, so finishing refuses.
        EXPECT_STATUS(JP2_ERR_INTERNAL, JP2_Compress_Image_Finish(h)) << row.name;
        // Ending has to succeed after a refused start as well.
        EXPECT_STATUS_OK(JP2_Compress_End(h)) << row.name;
    }
}

// Runs the check three times on one handle, changing properties in between, to show that derived
// fields follow the current settings and not the previous result.
TEST(JP2CodingStart, CheckNormalisesDepthsLayersAndPalette) {
    JP2_Compress_Handle h = nullptr;
    ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 3));
    ready(h);
    set(h, 40, reinterpret_cast<uintptr_t>(&lineNothing));
    set(h, 20, 20);
    set(h, 5, 1, -1, 1);
    set(h, 4, 1, -1, 2);
    set(h, 62, 5);
    // The public handle converts to the internal struct, so the test can read fields the public
    // functions do not return.
    JP2_Handle_Compress_S* core = h;
    ASSERT_STATUS_OK(JP2_Comp_Check_Parameters(core));
    EXPECT_EQ(8, core->image->bit_depth[0]);
    // The sign of the stored depth carries signedness: component 1 was set to signed 8 bits and
    // reads -8.
    EXPECT_EQ(-8, core->image->bit_depth[1]);
    EXPECT_EQ(1, core->params.tiles[0].layers);  // a 1-bit component forces one layer
    EXPECT_EQ(0, core->params.mct);              // depths differ: no component transform
    EXPECT_EQ(64u, core->image->xtsiz);          // tile size 0 becomes the image
    set(h, 4, 8);
    set(h, 5, 0);
    ASSERT_STATUS_OK(JP2_Comp_Check_Parameters(core));
    // With equal depths and signs again, the transform that the first check turned off comes back.
    EXPECT_EQ(1, core->params.mct);
    const uint8_t depth[1] = {8}, sign[1] = {0};
    const int64_t entries[2] = {0, 255};
    const int64_t* values[1] = {entries};
    // Two entries in one column of unsigned 8-bit values. The arrays it points to are locals that
    // live until the handle is ended.
    JP2_Palette_S palette{2, 1, depth, sign, values};
    ASSERT_STATUS_OK(JP2_Compress_SetPalette(h, &palette));
    set(h, 71, 0);
    set(h, 63, 10000);
    // Irreversible coding and a rate were just asked for, yet with a palette the samples are
    // indices: a small error would pick another entry. The check therefore overrides both requests
    // and leaves lossless coding without decomposition levels.
    ASSERT_STATUS_OK(JP2_Comp_Check_Parameters(core));
    EXPECT_EQ(0, core->params.mct);
    EXPECT_EQ(JP2_RATE_NONE, core->params.rate_mode);
    for (uint16_t c = 0; c < 3; ++c) {
        EXPECT_EQ(1, core->params.tiles[0].components[c].reversible);
        EXPECT_EQ(0, core->params.tiles[0].components[c].levels);
        EXPECT_EQ(0, core->params.tiles[0].components[c].quant_style);
    }
    EXPECT_STATUS_OK(JP2_Compress_End(h));
}

// Tiles of an odd-offset grid partition the image exactly.
TEST(JP2CodingStart, TileRectanglesPartitionTheImage) {
    // The image is 47 x 35 at offset (3, 5), so it ends at (50, 40). Tiles of 16 x 16 start from
    // (1, 2), so the first ones begin outside the image and have to be clipped.
    JP2_Compress_Handle h = nullptr;
    ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 1));
    set(h, 1, 47);
    set(h, 2, 35);
    set(h, 12, 3);
    set(h, 13, 5);
    set(h, 14, 1);
    set(h, 15, 2);
    set(h, 6, 16);
    set(h, 7, 16);
    JP2_Handle_Compress_S* core = h;
    JP2_Image_S* img = core->image;
    // Tile columns start at 1, 17, 33 and 49, so the fourth is a single column wide.
    EXPECT_EQ(4u, img->tiles_across);  // (50 - 1) / 16 rounded up
    EXPECT_EQ(3u, img->tiles_down);    // (40 - 2) / 16 rounded up
    // Builds the tiles directly, without starting to code.
    ASSERT_STATUS_OK(JP2_Tile_Array_New(&img->tiles, core->memory, img, &core->params));
    // Indexed by reference grid position, so it includes the margin left of and above the image.
    std::vector<int> cover(50 * 40, 0);
    for (uint64_t t = 0; t < img->tiles->count; ++t) {
        const JP2_Tile_S& tile = img->tiles->tiles[t];
        // Tiles are numbered row by row: tile 6 has p = 2 and q = 1, and covers columns 33 to 48
        // and rows 18 to 33.
        const uint64_t p = t % 4, q = t / 4;
        // Clipping to the image moves the first column's start from 1 to 3 and, below, the last
        // column's end from 65 to 50.
        EXPECT_EQ(std::max<uint64_t>(1 + p * 16, 3), tile.tx0);
        EXPECT_EQ(std::min<uint64_t>(1 + (p + 1) * 16, 50), tile.tx1);
        EXPECT_EQ(std::max<uint64_t>(2 + q * 16, 5), tile.ty0);
        EXPECT_EQ(std::min<uint64_t>(2 + (q + 1) * 16, 40), tile.ty1);
        for (uint64_t y = tile.ty0; y < tile.ty1; ++y)
            for (uint64_t x = tile.tx0; x < tile.tx1; ++x) ++cover[y * 50 + x];
    }
    // A gap between tiles would show as 0 inside the image, an overlap as 2, and a tile reaching
    // into the margin as 1 where 0 is expected.
    for (uint64_t y = 0; y < 40; ++y)
        for (uint64_t x = 0; x < 50; ++x)
            EXPECT_EQ((x >= 3 && y >= 5) ? 1 : 0, cover[y * 50 + x]) << x << "," << y;
    EXPECT_STATUS_OK(JP2_Compress_End(h));
}

}  // namespace
