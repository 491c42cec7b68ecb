// The input stage over a tile: pull-mode requests cover every component
// sample once, and lines pass level shift and component transform on their
// way into the band buffers and the tier-1 coder.
#include "transform/input_lines.h"

#include <map>
#include <random>
#include <vector>

#include "coding/block_array.h"
#include "coding/tier1_coder_buffers.h"
#include "coding/tier1_reference_decoder.h"
#include "compress/compress_handle.h"
#include "test_support.h"

namespace {

// Every canvas row of every tile is turned into a pull request and each sample it names is counted
// in a map. Coverage is exact when the map has as many entries as the component has samples, each
// entry is inside the component, and each count is one.
TEST(JP2InputLines, PullRequestsCoverEveryComponentSampleOnce) {
    JP2_Compress_Handle h = nullptr;
    ASSERT_STATUS_OK(JP2_Compress_Start(&h, nullptr, nullptr, nullptr, nullptr, 2));
    auto set = [&](long id, uint64_t v, long comp = -1) {
        ASSERT_STATUS_OK(JP2_Compress_SetProp(h, id, v, -1, comp));
    };
    set(JP2_PROP_WIDTH, 45, 0);
    set(JP2_PROP_WIDTH, 23, 1);  // half width
    set(JP2_PROP_HEIGHT, 31, 0);
    set(JP2_PROP_HEIGHT, 16, 1);
    set(JP2_PROP_IMAGE_X_OFFSET, 3);
    set(JP2_PROP_IMAGE_Y_OFFSET, 1);
    set(JP2_PROP_TILE_WIDTH, 16);
    set(JP2_PROP_TILE_HEIGHT, 8);
    JP2_Handle_Compress_S* core = h;
    JP2_Image_S* img = core->image;
    // The tiles are built from the parameters, so all properties have to be set before this call.
    ASSERT_STATUS_OK(JP2_Tile_Array_New(&img->tiles, core->memory, img, &core->params));
    for (uint16_t c = 0; c < 2; ++c) {
        const uint64_t xr = img->xrsiz[c], yr = img->yrsiz[c];
        // Component coordinates are canvas coordinates divided by the sampling step and rounded
        // up. With a step of 2, an offset of 3 becomes 2, because the first sampled canvas column
        // at or after 3 is column 4.
        const uint64_t width = (img->xsiz + xr - 1) / xr - (img->xosiz + xr - 1) / xr;
        const uint64_t height = (img->ysiz + yr - 1) / yr - (img->yosiz + yr - 1) / yr;
        EXPECT_EQ(core->params.width[c], width);
        EXPECT_EQ(core->params.height[c], height);
        // The key is row, then column, in component samples; the value counts how often requests
        // named it.
        std::map<std::pair<uint64_t, uint64_t>, int> seen;
        for (uint64_t t = 0; t < img->tiles->count; ++t) {
            const JP2_Tile_S& tile = img->tiles->tiles[t];
            for (uint64_t y = tile.ty0; y < tile.ty1; ++y) {
                JP2_Pull_Request_S r{};
                // y is a canvas row, so with a vertical step above 1 some rows hold no sample of
                // this component. The call then returns false and there is nothing to pull.
                if (!JP2_Format_Pull_Request(img, &tile, c, y, &r)) continue;
                for (uint64_t x = r.first_column; x < r.first_column + r.count; ++x)
                    ++seen[{r.row, x}];
            }
        }
        // Catches missing samples; the loop below catches repeated ones and those outside the
        // component.
        EXPECT_EQ(width * height, seen.size()) << "component " << c;
        for (const auto& [pos, n] : seen) {
            EXPECT_EQ(1, n);
            EXPECT_LT(pos.first, height);
            EXPECT_LT(pos.second, width);
        }
    }
    EXPECT_STATUS_OK(JP2_Compress_End(h));
}

// Three 8-bit components, no decomposition, the reversible transform on:
// every block must decode to RCT(level-shifted input).
TEST(JP2InputLines, ReversibleTransformReachesTheBandBuffers) {
    JP2_Memory_S* memory = nullptr;
    ASSERT_STATUS_OK(JP2_Memory_New(&memory, nullptr, nullptr, nullptr, nullptr));
    JP2_Image_S image{};
    JP2_Image_Build_Context_Tables(&image);
    JP2_MSE_Tables_S mse;
    JP2_Rate_Dist_Init_MSE_LUTs(&mse);
    JP2_Cache_S* cache = nullptr;
    ASSERT_STATUS_OK(JP2_Cache_New(&cache, memory, nullptr, JP2_CACHE_MEMORY, 0, nullptr));
    // 16 x 16 matches the block exponents of 4 set on each component below.
    jp2test::Tier1CoderBuffers buffers(16, 16, 1 << 16);
    JP2_T1_Tile_Coder_S coder = buffers.coder(cache, &mse, &image);
    const uint64_t width = 21, height = 10;
    JP2_Tile_Component_S tcs[3] = {};
    JP2_Band_Buffer_S* bands[3] = {};
    JP2_Input_Component_S inputs[3] = {};
    for (int c = 0; c < 3; ++c) {
        JP2_Tile_Component_S& tc = tcs[c];
        // The origin and the level count stay zero from the initialiser. The single LL band
        // therefore is the component itself, and block positions can index the expected samples
        // directly.
        tc.tcx1 = width;
        tc.tcy1 = height;
        // Blocks of 16 x 16 split the 21 x 10 component into a 16 x 10 and a 5 x 10 block, so a
        // partial block is covered too.
        tc.xcb = tc.ycb = 4;
        tc.reversible = 1;
        for (auto& p : tc.precinct) p = 0xFF;
        ASSERT_STATUS_OK(JP2_Component_Allocate_Resolution_to_Block_Arrays(&tc, memory, 1, 1, 1));
        ASSERT_STATUS_OK(
            JP2_Band_Buffer_New(&bands[c], memory, &tc, 0, 0, 1.0, JP2_WAVELET_53_SHORT, &coder));
        // The band buffer is the destination of the component's lines, so it has to exist before
        // the stage is built.
        inputs[c] = {8, false, true, false, 2, 0, width, nullptr, bands[c]};
    }
    JP2_Input_Stage_S* stage = nullptr;
    ASSERT_STATUS_OK(JP2_Input_Stage_New(&stage, memory, inputs, 3, true, false));
    std::mt19937 rng(9);
    std::vector<std::vector<int64_t>> expected(3, std::vector<int64_t>(width * height));
    std::vector<std::vector<unsigned char>> rows(3, std::vector<unsigned char>(width));
    for (uint64_t y = 0; y < height; ++y) {
        for (auto& r : rows)
            for (auto& v : r) v = static_cast<unsigned char>(rng());
        for (uint64_t x = 0; x < width; ++x) {
            // Unsigned 8-bit samples are centred on zero before the colour transform, the same
            // order the stage has to use.
            const int64_t r = rows[0][x] - 128, g = rows[1][x] - 128, b = rows[2][x] - 128;
            // With r, g, b = 10, 20, 30 the three outputs are 80 >> 2 = 20, 10 and -10. The shift
            // rounds down for negative sums as well: -5 >> 2 is -2, where a division would give
            // -1.
            expected[0][y * width + x] = (r + 2 * g + b) >> 2;
            expected[1][y * width + x] = b - g;
            expected[2][y * width + x] = r - g;
        }
        // Components of a row must arrive as 0, 1, 2. The attempt is made at the start of each
        // row, and the correct calls that follow must still succeed, so a refused line must leave
        // the stage unchanged.
        EXPECT_STATUS(JP2_ERR_INTERNAL, JP2_Format_Comp(stage, 1, rows[1].data()));  // out of order
        for (uint16_t c = 0; c < 3; ++c)
            ASSERT_STATUS_OK(JP2_Format_Comp(stage, c, rows[c].data()));
    }
    // The blocks are read straight after the last row with no flush call between, so the final
    // line has to complete the coding.
    for (int c = 0; c < 3; ++c) {
        const JP2_Band_S& band = tcs[c].resolutions[0].precincts[0].bands[0];
        for (uint64_t k = 0; k < band.blocks->count; ++k) {
            uint64_t x, y, w, h;
            JP2_Block_Array_Get_Position(band.blocks, k, &x, &y, &w, &h);
            const uint64_t length = JP2_Block_Array_Get_Code_Length(band.blocks, k, 0);
            const unsigned total = JP2_Block_Array_Get_Code_Passes(band.blocks, k, 0);
            std::vector<unsigned char> bytes(length);
            uint64_t got = 0;
            ASSERT_STATUS_OK(JP2_Cache_Read(cache,
                                            JP2_Block_Array_Get_Code_Position(band.blocks, k, 0),
                                            length, &got, bytes.data()));
            // Three passes per bit-plane except the first, which has one: 7 passes mean 3 planes.
            jp2test::T1ReferenceDecoder decoder(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                                (total + 2) / 3, 0, jp2test::Orientation::LL);
            auto values = decoder.decode(bytes, std::vector<uint64_t>(total, length), total).values;
            // Expected samples are stored row by row for the whole component. In a block at x =
            // 16, y = 0, the sample xx = 3, yy = 2 is compared with entry 2 * 21 + 19 = 61.
            for (uint64_t yy = 0; yy < h; ++yy)
                for (uint64_t xx = 0; xx < w; ++xx)
                    ASSERT_EQ(expected[c][(y + yy) * width + x + xx], values[yy * w + xx])
                        << "component " << c;
        }
        // The band buffer was created on top of the component, so it is released before the
        // component's block arrays.
        JP2_Band_Buffer_Delete(&bands[c], memory);
        JP2_Component_Free_Resolution_to_Block_Arrays(&tcs[c], memory);
    }
    JP2_Input_Stage_Delete(&stage, memory);
    JP2_Cache_Delete(&cache);
    JP2_Memory_Delete(&memory);
}

}  // namespace
