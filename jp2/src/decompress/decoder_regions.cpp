// Regions: the requested rectangle on component 0's decoded grid, taken to
// the reference grid and into every component's decoded grid; the tiles it
// meets; and the levels each tile-component synthesises for the scaling.
#include <algorithm>
#include <bit>

#include "decompress/decoder_tile.h"
#include "support/checked_math.h"

namespace {

// Turns a rectangle requested on component 0's decoded grid into a clipped reference-grid box and
// one box per component, all kept in the handle, and sets up the per-tile state for the decode.
// The region calculation has to run first, because creating the tile array tests every tile
// against the stored grid box; per-tile setup then needs that array. The query functions answer
// from the same geometry, and asking for a component's region overwrites the stored boxes.
struct Scale {
    uint64_t s, g;
};

// A decoded-grid bound of component 0 on the (enlarged) reference grid.
std::optional<uint64_t> toGrid(uint64_t v, uint64_t origin0, uint64_t factor) {
    auto sum = jp2::checkedAdd(v, origin0);
    return sum ? jp2::checkedMul(*sum, factor) : std::nullopt;
}

uint64_t intoComponent(uint64_t grid, uint64_t divisor, uint64_t origin, uint64_t size) {
    // The maximum is taken before the subtraction, so a bound left of the origin becomes 0 instead
    // of wrapping. With divisor 2, origin 3 and size 10, grid value 11 gives 6 - 3 = 3 and grid
    // value 4 gives 0.
    const uint64_t v = std::max(jp2::ceilDiv(grid, divisor), origin) - origin;
    return std::min(v, size);
}

bool tileMeets(const JP2_Tile_S& t, const JP2_Box_S& r) {
    return t.tx0 < r.x1 && r.x0 < t.tx1 && t.ty0 < r.y1 && r.y0 < t.ty1;
}

unsigned log2Of(uint64_t v) { return static_cast<unsigned>(std::countr_zero(v)); }

bool bilevelStretch(const JP2_Handle_Decompress_S* h) {
    const JP2_Image_S* img = h->image;
    return h->stretch && img->components == 1 && img->bit_depth[0] == 1;
}

}  // namespace

long JP2_Partial_Decoding_Calculate_Regions(JP2_Handle_Decompress_S* h,
                                            const JP2_Region_S* region) {
    const JP2_Image_S* img = h->image;
    const Scale k{h->reduce, h->enlarge};
    const JP2_Decomp_Component_S& c0 = h->components[0];
    uint64_t x[2] = {region->x0, region->x1}, y[2] = {region->y0, region->y1};
    // Reference-grid values (times g when enlarged) of the unclipped request.
    uint64_t gx[2], gy[2];
    // When enlarging, the values stay multiplied by g so that fractions survive: with g 2, spacing
    // 1 and origin 0, columns 3 to 5 are kept as 3 and 5 and stand for 1.5 to 2.5. The reduction
    // is not applied in that case.
    const uint64_t fx = k.g > 1 ? img->xrsiz[0] : k.s * img->xrsiz[0];
    const uint64_t fy = k.g > 1 ? img->yrsiz[0] : k.s * img->yrsiz[0];
    for (int i = 0; i < 2; ++i) {
        auto ax = toGrid(x[i], c0.origin_x, fx), ay = toGrid(y[i], c0.origin_y, fy);
        if (!ax || !ay) return JP2_ERR_EMPTY_REGION;
        gx[i] = *ax, gy[i] = *ay;
    }
    const uint64_t g = k.g;
    // The lower bound rounds down and the upper one up, so partly covered reference samples are
    // included: 3 and 5 with g 2 become 1 and 3.
    h->grid_region = {std::clamp(gx[0] / g, img->xosiz, img->xsiz),
                      std::clamp(jp2::ceilDiv(gx[1], g), img->xosiz, img->xsiz),
                      std::clamp(gy[0] / g, img->yosiz, img->ysiz),
                      std::clamp(jp2::ceilDiv(gy[1], g), img->yosiz, img->ysiz)};
    for (uint16_t c = 0; c < img->components; ++c) {
        JP2_Decomp_Component_S& d = h->components[c];
        const uint64_t dx = k.g > 1 ? img->xrsiz[c] : k.s * img->xrsiz[c];
        const uint64_t dy = k.g > 1 ? img->yrsiz[c] : k.s * img->yrsiz[c];
        d.region = {intoComponent(gx[0], dx, d.origin_x, d.width),
                    intoComponent(gx[1], dx, d.origin_x, d.width),
                    intoComponent(gy[0], dy, d.origin_y, d.height),
                    intoComponent(gy[1], dy, d.origin_y, d.height)};
        if (c == 0)
            d.region = {std::min(x[0], d.width), std::min(x[1], d.width), std::min(y[0], d.height),
                        std::min(y[1], d.height)};
        // A narrow request can miss a subsampled component: columns 1 to 2 at spacing 2 both round
        // up to 1, and the whole call fails. By then the grid box and the regions of earlier
        // components have been overwritten.
        if (d.region.x0 >= d.region.x1 || d.region.y0 >= d.region.y1) return JP2_ERR_EMPTY_REGION;
    }
    return JP2_OK;
}

long JP2_Decoder_Tiles_New(JP2_Handle_Decompress_S* h) {
    const JP2_Image_S* img = h->image;
    h->tiles = jp2::allocArray<JP2_Decoder_Tile_S>(h->memory, img->tile_count);
    if (!h->tiles) return JP2_ERR_MEMORY;
    for (uint64_t t = 0; t < img->tile_count; ++t)
        h->tiles[t].intersects = tileMeets(img->tiles->tiles[t], h->grid_region);
    return JP2_OK;
}

void JP2_Decoder_Tiles_Delete(JP2_Handle_Decompress_S* h) {
    if (!h->tiles) return;
    JP2_Image_S* img = h->image;
    for (uint64_t t = 0; t < img->tile_count; ++t) {
        JP2_Decoder_Tile_S& d = h->tiles[t];
        // A decoded tile has already deleted its walker and cleared read, so the walker is not
        // deleted twice.
        if (d.read) JP2_Packet_Walker_Delete(&d.walker);
        if (d.components) {
            for (uint16_t c = 0; c < img->components; ++c) {
                JP2_Decoder_TC_S& tc = d.components[c];
                if (tc.wavelet) JP2_Wavelet_Decomp_Delete(&tc.wavelet, h->memory);
                JP2_Decoder_Band_Source_Delete(&tc.source, h->memory);
                JP2_Format_Decomp_Release(h->memory, &tc);
            }
            jp2::freeArray(h->memory, d.components);
        }
        // Tested apart from read, since preparing a tile can fail after these arrays exist but
        // before read is set.
        if (img->tiles->tiles[t].components && img->tiles->tiles[t].components[0].resolutions)
            JP2_Tile_Free_Resolution_to_Block_Arrays(img->tiles, h->memory, img, t);
    }
    jp2::freeArray(h->memory, h->tiles);
}

long JP2_Partial_Decoding_Init(JP2_Handle_Decompress_S* h, uint64_t tile) {
    JP2_Decoder_Tile_S& d = h->tiles[tile];
    const JP2_Tile_S& t = h->image->tiles->tiles[tile];
    // A tile without component data succeeds too, but stays uninitialised, so a later call can
    // still set it up.
    if (d.initialised || !t.components) return JP2_OK;
    d.components = jp2::allocArray<JP2_Decoder_TC_S>(h->memory, h->image->components);
    if (!d.components) return JP2_ERR_MEMORY;
    const uint64_t s = h->reduce;
    for (uint16_t c = 0; c < h->image->components; ++c) {
        const JP2_Tile_Component_S& tc = t.components[c];
        JP2_Decoder_TC_S& p = d.components[c];
        p.remaining = 1;
        // With no levels there is nothing to drop, and a low-pass band of palette indices would
        // blend index numbers, not colours, so averaging takes the whole reduction. dropped is not
        // written here and has to be 0 from the allocation.
        if (s > 1 && (tc.levels == 0 || h->file.has_palette)) {
            p.remaining = s;
        } else if (s > 1) {
            unsigned want = log2Of(s);
            // Holds back up to two halvings for averaging and keeps at least one level
            // synthesised: reduction 8 with 5 levels wants 3, drops 1 and leaves 4. levels is not
            // 0 here, so the subtraction cannot wrap.
            if (bilevelStretch(h)) want = std::min(want > 2 ? want - 2 : 0u, tc.levels - 1u);
            // In the plain case, reduction 8 on 2 levels drops 2 and leaves 2. The shift is exact,
            // as dropped does not exceed the trailing zero bits of s: 12 splits into 4 and 3.
            p.dropped = std::min<unsigned>(want, tc.levels);
            p.remaining = s >> p.dropped;
        }
        p.step = uint64_t{1} << p.dropped;
        // Both ends round up, so neighbouring tiles join without gap or overlap: columns 5 to 13
        // with 2 levels dropped become 2 to 4.
        p.x0 = jp2::ceilShift(tc.tcx0, p.dropped);
        p.y0 = jp2::ceilShift(tc.tcy0, p.dropped);
        p.width = jp2::ceilShift(tc.tcx1, p.dropped) - p.x0;
        p.height = jp2::ceilShift(tc.tcy1, p.dropped) - p.y0;
    }
    d.initialised = 1;
    return JP2_OK;
}

long JP2_Decompress_Component_Region(JP2_Handle_Decompress_S* h, JP2_Region_S* rect, long component,
                                     JP2_Region_S region) {
    if (!rect) return JP2_ERR_NULL_ARGUMENT;
    if (component < 0 || component >= h->image->components) return JP2_ERR_COMPONENT_INDEX;
    const JP2_Decomp_Component_S& c0 = h->components[0];
    // Equal bounds on both axes ask for all of component 0; a region empty on one axis alone fails
    // below.
    if (region.x0 == region.x1 && region.y0 == region.y1) region = {0, c0.width, 0, c0.height};
    long status = JP2_Partial_Decoding_Calculate_Regions(h, &region);
    if (status != JP2_OK) return status;
    const JP2_Box_S& b =
        h->components[JP2_Decomp_Map_Component(h, static_cast<uint64_t>(component))].region;
    *rect = {b.x0, b.x1, b.y0, b.y1};
    return JP2_OK;
}

long JP2_Decompress_Tile_Component_Region(JP2_Handle_Decompress_S* h, long tile, JP2_Region_S* rect,
                                          long component) {
    if (!rect) return JP2_ERR_NULL_ARGUMENT;
    const JP2_Image_S* img = h->image;
    if (component < 0 || component >= img->components) return JP2_ERR_COMPONENT_INDEX;
    if (tile < 0 || static_cast<uint64_t>(tile) >= img->tile_count) return JP2_ERR_TILE_INDEX;
    const uint16_t c = JP2_Decomp_Map_Component(h, static_cast<uint64_t>(component));
    const JP2_Tile_S& t = img->tiles->tiles[tile];
    const JP2_Decomp_Component_S& d = h->components[c];
    auto scale = [&](uint64_t v, uint8_t r) {
        // Rounding up twice equals rounding up once by the product: 17 at spacing 2 and reduction
        // 4 gives 9, then 3, as 17 / 8 does.
        const uint64_t onComponent = jp2::ceilDiv(v, r);
        return h->enlarge > 1 ? onComponent * h->enlarge : jp2::ceilDiv(onComponent, h->reduce);
    };
    *rect = {scale(t.tx0, img->xrsiz[c]) - d.origin_x, scale(t.tx1, img->xrsiz[c]) - d.origin_x,
             scale(t.ty0, img->yrsiz[c]) - d.origin_y, scale(t.ty1, img->yrsiz[c]) - d.origin_y};
    return JP2_OK;
}

long JP2_Decompress_Precinct(JP2_Handle_Decompress_S* h, unsigned long* ppx, unsigned long* ppy,
                             long tile, long component, long resolution) {
    if (!ppx || !ppy) return JP2_ERR_NULL_ARGUMENT;
    const JP2_Image_S* img = h->image;
    if (component < 0 || component >= img->components) return JP2_ERR_COMPONENT_INDEX;
    if (tile < 0 || static_cast<uint64_t>(tile) >= img->tile_count) return JP2_ERR_TILE_INDEX;
    const JP2_Tile_S& t = img->tiles->tiles[tile];
    if (!t.components) return JP2_ERR_HANDLE;
    const JP2_Tile_Component_S& tc =
        t.components[JP2_Decomp_Map_Component(h, static_cast<uint64_t>(component))];
    if (resolution < 0 || resolution > tc.levels) return JP2_ERR_PRECINCT_RESOLUTION;
    // One byte holds both values: 0x87 gives 7 across and 8 down.
    const uint8_t v = tc.precinct[resolution];
    *ppx = v & 0x0F;
    *ppy = v >> 4;
    return JP2_OK;
}
