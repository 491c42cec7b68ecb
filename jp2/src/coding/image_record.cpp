// The image record, the tile array and the tile-component arrays.
#include <algorithm>
#include <cstring>

#include "coding/block_array.h"
#include "compress/comp_params.h"
#include "support/checked_math.h"
#include "support/common_utils.h"
#include "transform/tile_band_buffers.h"

namespace {

// Frees what the record owns but not the record itself or its tiles, so that a half-built image
// and a complete one can share it.
void releaseImageArrays(JP2_Image_S* image, JP2_Memory_S* memory) {
    jp2::freeArray(memory, image->bit_depth);
    jp2::freeArray(memory, image->xrsiz);
    jp2::freeArray(memory, image->yrsiz);
    jp2::freeArray(memory, image->work_area[0]);
    jp2::freeArray(memory, image->work_area[1]);
}

// B-7 to B-10: the tile's rectangle on the reference grid.
void tileRectangle(const JP2_Image_S* image, uint64_t t, JP2_Tile_S* tile) {
    // Tiles are numbered row by row: with 3 tiles across, tile 5 is column 2 of row 1.
    // tiles_across must not be zero.
    uint64_t p = t % image->tiles_across, q = t / image->tiles_across;
    // A tile size of zero stands for the whole image extent, which gives a single tile when no
    // size was set.
    uint64_t xt = image->xtsiz == 0 ? image->xsiz : image->xtsiz;
    uint64_t yt = image->ytsiz == 0 ? image->ysiz : image->ytsiz;
    // The nominal tile is cut to the image area. With tiles 128 wide from origin 0 and an image
    // from 10 to 300, column 0 covers 10 to 128 and column 2 covers 256 to 300.
    tile->tx0 = std::max(image->xtosiz + p * xt, image->xosiz);
    tile->ty0 = std::max(image->ytosiz + q * yt, image->yosiz);
    tile->tx1 = std::min(image->xtosiz + (p + 1) * xt, image->xsiz);
    tile->ty1 = std::min(image->ytosiz + (q + 1) * yt, image->ysiz);
}

// Only the parameters are copied; the component's rectangle and sizes are set by
// JP2_Component_Array_New before this is called.
void copyCodingParams(JP2_Tile_Component_S* tc, const JP2_Tile_Comp_Param_S* p) {
    tc->xcb = p->xcb;
    tc->ycb = p->ycb;
    tc->levels = p->levels;
    tc->levels_copy = p->levels;
    tc->reversible = p->reversible;
    // Bit n of the style byte becomes style[n]: 0x05 sets style[0], bypass, and style[2],
    // termination on each pass.
    for (unsigned bit = 0; bit < 6; ++bit)
        tc->style[bit] = static_cast<uint8_t>((p->cb_style >> bit) & 1U);
    tc->quant_style = p->quant_style;
    tc->guard_bits = p->guard_bits;
    // Both exponents share one byte, so each must fit in four bits: PPx 7 and PPy 8 are stored as
    // 0x87. All the entries are copied, whatever the number of levels.
    for (unsigned r = 0; r < JP2_RESOLUTION_ENTRIES; ++r)
        tc->precinct[r] = static_cast<uint8_t>((p->ppx[r] & 0x0F) | ((p->ppy[r] & 0x0F) << 4));
}

}  // namespace

// The caller's pointer is set only once the record is complete, so on any failure it stays null
// and there is nothing to delete.
long JP2_Image_New(JP2_Image_S** image, JP2_Memory_S* memory, uint16_t components) {
    if (!image) return JP2_ERR_NULL_ARGUMENT;
    *image = nullptr;
    auto* img = jp2::allocArray<JP2_Image_S>(memory, 1);
    if (!img) return JP2_ERR_MEMORY;
    img->components = components;
    img->bit_depth = jp2::allocArray<int8_t>(memory, components);
    img->xrsiz = jp2::allocArray<uint8_t>(memory, components);
    img->yrsiz = jp2::allocArray<uint8_t>(memory, components);
    img->work_area[0] = jp2::allocArray<unsigned char>(memory, uint64_t{32} * components);
    img->work_area[1] = jp2::allocArray<unsigned char>(memory, uint64_t{32} * components);
    // The arrays are tested together after the last request, so one cleanup covers every mix of
    // successes and failures.
    if (!img->bit_depth || !img->xrsiz || !img->yrsiz || !img->work_area[0] || !img->work_area[1]) {
        releaseImageArrays(img, memory);
        jp2::freeArray(memory, img);
        return JP2_ERR_MEMORY;
    }
    // A sampling of 1 by 1 keeps the divisions by XRsiz and YRsiz valid until real values are
    // stored.
    for (uint16_t c = 0; c < components; ++c) img->xrsiz[c] = img->yrsiz[c] = 1;
    // One tile is the default, as JP2_Tile_Array_New refuses a tile count of zero.
    img->tiles_across = img->tiles_down = img->tile_count = 1;
    img->wrapper = 1;
    img->roi_enhance = 10;
    JP2_Image_Build_Context_Tables(img);
    *image = img;
    return JP2_OK;
}

long JP2_Image_Delete(JP2_Image_S** image, JP2_Memory_S* memory) {
    if (!image || !*image) return JP2_ERR_NULL_ARGUMENT;
    JP2_Image_S* img = *image;
    *image = nullptr;
    // The tiles go first, because deleting them still reads the component count from this image.
    if (img->tiles) JP2_Tile_Array_Delete(&img->tiles, memory, img);
    releaseImageArrays(img, memory);
    jp2::freeArray(memory, img);
    return JP2_OK;
}

long JP2_Image_Check_Component_Areas(const JP2_Image_S* img, JP2_Memory_S* memory) {
    for (uint16_t c = 0; c < img->components; ++c) {
        // Rounding up can leave a component without samples although the image area is not empty:
        // from 5 to 7 with XRsiz 8 both ends round up to 1. The first such component ends the
        // check.
        if (jp2::ceilDiv(img->xsiz, img->xrsiz[c]) <= jp2::ceilDiv(img->xosiz, img->xrsiz[c]) ||
            jp2::ceilDiv(img->ysiz, img->yrsiz[c]) <= jp2::ceilDiv(img->yosiz, img->yrsiz[c]))
            return jp2::fail(memory, JP2_ERR_MALFORMED,
                             "SIZ: component %u, sampled %u by %u, has no samples on the image "
                             "area from %llu, %llu to %llu, %llu",
                             unsigned{c}, unsigned{img->xrsiz[c]}, unsigned{img->yrsiz[c]},
                             static_cast<unsigned long long>(img->xosiz),
                             static_cast<unsigned long long>(img->yosiz),
                             static_cast<unsigned long long>(img->xsiz),
                             static_cast<unsigned long long>(img->ysiz));
    }
    return JP2_OK;
}

// Without params each tile gets one layer and no layer budgets; with them, coding settings are
// taken per tile or from the shared fields.
long JP2_Tile_Array_New(JP2_Tile_Array_S** tiles, JP2_Memory_S* memory, const JP2_Image_S* image,
                        const JP2_Comp_Params_S* params) {
    if (!tiles || !image) return JP2_ERR_INTERNAL;
    *tiles = nullptr;
    // The byte size is checked as well as the count, since the tile count comes from the image's
    // dimensions and can be huge.
    if (image->tile_count == 0 || !jp2::checkedMul(image->tile_count, sizeof(JP2_Tile_S)))
        return JP2_ERR_MEMORY;
    // params->tiles is indexed by the image's tile numbers below, so the two counts must agree.
    if (params && params->tile_count != image->tile_count) return JP2_ERR_INTERNAL;
    auto* array = jp2::allocArray<JP2_Tile_Array_S>(memory, 1);
    if (!array) return JP2_ERR_MEMORY;
    array->count = image->tile_count;
    array->tiles = jp2::allocArray<JP2_Tile_S>(memory, image->tile_count);
    if (!array->tiles) {
        jp2::freeArray(memory, array);
        return JP2_ERR_MEMORY;
    }
    // Summed in the first pass so that one allocation can hold the budgets of all tiles.
    uint64_t layerSum = 0;
    for (uint64_t t = 0; t < array->count; ++t) {
        JP2_Tile_S& tile = array->tiles[t];
        tileRectangle(image, t, &tile);
        tile.part_flag = 1;
        tile.layers = 1;
        if (params) {
            const JP2_Tile_Param_S& p = params->tiles[t];
            tile.progression = p.progression;
            tile.layers = p.layers;
            tile.sop = p.markers & 1U;
            tile.eph = (p.markers >> 1) & 1U;
            tile.mct = params->mct;
            tile.quality = params->quality;
            tile.rate_mode = params->rate_mode;
        }
        layerSum += tile.layers;
    }
    if (params) {
        array->shared_layer_values = jp2::allocArray<uint64_t>(memory, layerSum);
        if (!array->shared_layer_values) {
            JP2_Tile_Array_Delete(&array, memory, image);
            return JP2_ERR_MEMORY;
        }
        uint64_t offset = 0;
        for (uint64_t t = 0; t < array->count; ++t) {
            // Each tile gets its own stretch of the shared array: with 3 layers in tile 0 and 2 in
            // tile 1, the array has 5 words and tile 1 starts at word 3. Changing a tile's layer
            // count later does not move these borders.
            array->tiles[t].layer_budgets = array->shared_layer_values + offset;
            offset += array->tiles[t].layers;
        }
    }
    *tiles = array;
    return JP2_OK;
}

// The image must still have the component count the tiles were built with, as it sets how many
// components are walked.
long JP2_Tile_Array_Delete(JP2_Tile_Array_S** tiles, JP2_Memory_S* memory,
                           const JP2_Image_S* image) {
    if (!tiles || !*tiles) return JP2_ERR_NULL_ARGUMENT;
    JP2_Tile_Array_S* array = *tiles;
    *tiles = nullptr;
    for (uint64_t t = 0; t < array->count; ++t) {
        JP2_Tile_S& tile = array->tiles[t];
        if (tile.band_sets || tile.t1_work) JP2_Tile_Free_Band_Buffers(array, memory, image, t);
        if (tile.components)
            JP2_Component_Array_Delete(&tile.components, memory, image, tile.layers);
    }
    // The tiles' layer_budgets point into this array, so it is freed once here and never through a
    // tile.
    jp2::freeArray(memory, array->shared_layer_values);
    jp2::freeArray(memory, array->tiles);
    jp2::freeArray(memory, array);
    return JP2_OK;
}

// Needs image->tiles in place with its rectangles computed, as the component areas are derived
// from them. The new array is handed to the caller and is not stored in the tile here.
long JP2_Component_Array_New(JP2_Tile_Component_S** components, JP2_Memory_S* memory,
                             const JP2_Image_S* image, uint64_t tile,
                             const JP2_Comp_Params_S* params) {
    if (!components || !image || !image->tiles || tile >= image->tiles->count)
        return JP2_ERR_INTERNAL;
    *components = nullptr;
    auto* array = jp2::allocArray<JP2_Tile_Component_S>(memory, image->components);
    if (!array) return JP2_ERR_MEMORY;
    const JP2_Tile_S& t = image->tiles->tiles[tile];
    for (uint16_t c = 0; c < image->components; ++c) {
        JP2_Tile_Component_S& tc = array[c];
        uint64_t xr = image->xrsiz[c] == 0 ? 1 : image->xrsiz[c];
        uint64_t yr = image->yrsiz[c] == 0 ? 1 : image->yrsiz[c];
        // Rounding up both ends makes neighbouring tiles meet without gaps or overlap: 10 to 128
        // at sampling 2 becomes 5 to 64, a width of 59.
        tc.tcx0 = jp2::ceilDiv(t.tx0, xr);
        tc.tcy0 = jp2::ceilDiv(t.ty0, yr);
        tc.tcx1 = jp2::ceilDiv(t.tx1, xr);
        tc.tcy1 = jp2::ceilDiv(t.ty1, yr);
        // An empty or reversed range gives 0, where the plain unsigned difference could wrap to a
        // huge size.
        tc.width = tc.width2 = tc.width3 = tc.tcx1 > tc.tcx0 ? tc.tcx1 - tc.tcx0 : 0;
        tc.height = tc.height2 = tc.height3 = tc.tcy1 > tc.tcy0 ? tc.tcy1 - tc.tcy0 : 0;
        tc.factor[0] = tc.factor[1] = tc.factor[2] = 1;
        tc.simd = JP2_Common_SIMD_Support();
        if (params) copyCodingParams(&tc, &params->tiles[tile].components[c]);
    }
    *components = array;
    return JP2_OK;
}

long JP2_Component_Array_Delete(JP2_Tile_Component_S** components, JP2_Memory_S* memory,
                                const JP2_Image_S* image, uint16_t) {
    if (!components || !*components) return JP2_ERR_NULL_ARGUMENT;
    // What each component owns must be released before the array that holds the components.
    for (uint16_t c = 0; c < image->components; ++c)
        JP2_Component_Free_Resolution_to_Block_Arrays(&(*components)[c], memory);
    jp2::freeArray(memory, *components);
    return JP2_OK;
}
