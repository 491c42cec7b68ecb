// Decoding one tile: per component a sample path, band sources and an
// inverse wavelet; then the tile's rows on the reference grid, each
// component producing a line on the rows of its own grid.
#include <algorithm>

#include "decompress/decoder_tile.h"
#include "support/checked_math.h"

namespace {

// Turns a tile whose packets have been read into output lines. It works out which part of the
// lines the region needs, gives each component in ascending order a sample path, band source,
// inverse wavelet and output buffers, then walks the reference rows, pulling lines from the
// wavelets into the output stage. The order matters: the windows are computed from positions and
// widths that preparation then changes, and components 1 and 2 may take over component 0's choice
// of path. Once work has started, the tile's decoding state is released on success and failure
// alike.
int32_t largestBitplanes(const JP2_Tile_Component_S& tc) {
    int32_t m = 0;
    for (unsigned r = 0; r <= tc.levels; ++r) {
        const JP2_Resolution_S& res = tc.resolutions[r];
        for (uint64_t p = 0; p < res.precincts_across * res.precincts_down; ++p)
            for (unsigned b = 0; b < res.precincts[p].band_count; ++b)
                m = std::max(m, res.precincts[p].bands[b].mb);
    }
    return m;
}

bool colourTransformOn(const JP2_Handle_Decompress_S* h, const JP2_Tile_S& t) {
    return t.mct && !h->no_colour_transform && h->image->components >= 3;
}

// For components 1 and 2 under the colour transform, done[0].path must already be set, as they
// take over its sample width so that the three lines match. Otherwise a reversible component goes
// wide once its largest band reaches 14 bit-planes; 13 stays short.
int choosePath(const JP2_Handle_Decompress_S* h, const JP2_Tile_S& t, uint16_t c,
               const JP2_Decoder_TC_S* done) {
    const JP2_Tile_Component_S& tc = t.components[c];
    bool wide;
    if (h->wide_request)
        wide = true;
    else if (colourTransformOn(h, t) && (c == 1 || c == 2))
        wide = done[0].path == JP2_WAVELET_53_LONG || done[0].path == JP2_WAVELET_97_FLOAT;
    // 9/7 always on the float path: the 16-bit fixed-point one misses the
    // conformance tolerances (by up to 7, and by 1 where the result is exact).
    else
        wide = tc.reversible ? largestBitplanes(tc) >= 14 : true;
    if (tc.reversible) return wide ? JP2_WAVELET_53_LONG : JP2_WAVELET_53_SHORT;
    return wide ? JP2_WAVELET_97_FLOAT : JP2_WAVELET_97_FIXED;
}

// The columns and first row of a tile-component's synthesised lines that the
// region keeps; false when the output scales (its averaging and enlarging
// read whole lines) or the region keeps none of them.
bool regionWindow(const JP2_Handle_Decompress_S* h, const JP2_Decoder_TC_S& d, uint16_t c,
                  JP2_Wavelet_Window_S* window) {
    if (h->plain_paths || h->enlarge > 1 || d.remaining > 1) return false;
    const JP2_Decomp_Component_S& k = h->components[c];
    // Region bounds count from the component's origin, while the tile-component's are absolute, so
    // the origin is added before comparing. Region columns 100 to 200 at origin 0, on a
    // tile-component starting at 64 and 64 wide, give window 36 to 64. No last row is set here;
    // the row walk in produceRows ends at the region's bottom.
    const uint64_t x0 = std::max(k.region.x0 + k.origin_x, d.x0);
    const uint64_t x1 = std::min(k.region.x1 + k.origin_x, d.x0 + d.width);
    const uint64_t y0 = std::max(k.region.y0 + k.origin_y, d.y0);
    if (x0 >= x1 || y0 >= d.y0 + d.height) return false;
    *window = {x0 - d.x0, x1 - d.x0, y0 - d.y0};
    return true;
}

// The window of each component of the tile. Components that go through the
// colour transform together take one window covering all three, and none
// when their lines differ in place or size.
void tileWindows(const JP2_Handle_Decompress_S* h, const JP2_Tile_S& t,
                 const JP2_Decoder_TC_S* comps, JP2_Wavelet_Window_S* windows, bool* windowed) {
    const JP2_Image_S* img = h->image;
    for (uint16_t c = 0; c < img->components; ++c)
        windowed[c] = regionWindow(h, comps[c], c, &windows[c]);
    if (!colourTransformOn(h, t)) return;
    // The transform combines samples at the same index of three lines, so a single missing window
    // or differing grid sends all three back to whole lines.
    bool same = windowed[0] && windowed[1] && windowed[2];
    for (uint16_t c = 1; c < 3 && same; ++c)
        same = comps[c].x0 == comps[0].x0 && comps[c].y0 == comps[0].y0 &&
               comps[c].width == comps[0].width && comps[c].height == comps[0].height &&
               comps[c].step == comps[0].step && img->xrsiz[c] == img->xrsiz[0] &&
               img->yrsiz[c] == img->yrsiz[0];
    JP2_Wavelet_Window_S all = windows[0];
    for (uint16_t c = 1; c < 3 && same; ++c) {
        all.x0 = std::min(all.x0, windows[c].x0);
        all.x1 = std::max(all.x1, windows[c].x1);
        all.y0 = std::min(all.y0, windows[c].y0);
    }
    for (uint16_t c = 0; c < 3; ++c) {
        windowed[c] = same;
        windows[c] = all;
    }
}

long prepareComponent(JP2_Handle_Decompress_S* h, uint64_t tile, uint16_t c,
                      const JP2_Wavelet_Window_S* window) {
    const JP2_Tile_S& t = h->image->tiles->tiles[tile];
    JP2_Decoder_TC_S* all = h->tiles[tile].components;
    JP2_Decoder_TC_S& d = all[c];
    const JP2_Tile_Component_S& tc = t.components[c];
    // The limit holds for the enlarged width too, and a product that overflows is refused in the
    // same way.
    auto enlarged = jp2::checkedMul(d.width, h->enlarge);
    if (d.width > JP2_DECODE_MAX_LINE_SAMPLES || !enlarged ||
        *enlarged > JP2_DECODE_MAX_LINE_SAMPLES)
        return jp2::fail(h->memory, JP2_ERR_SIZE_OVERFLOW,
                         "component %u of tile %llu is %llu samples wide (enlarged %llu times), "
                         "above the %llu a line holds",
                         unsigned{c}, static_cast<unsigned long long>(tile),
                         static_cast<unsigned long long>(d.width),
                         static_cast<unsigned long long>(h->enlarge),
                         static_cast<unsigned long long>(JP2_DECODE_MAX_LINE_SAMPLES));
    d.path = choosePath(h, t, c, all);
    const int8_t depth = h->image->bit_depth[c];
    // A negative depth marks signed samples: -12 becomes 12 bits, signed.
    d.format = {static_cast<unsigned>(depth < 0 ? -depth : depth), depth < 0, tc.guard_bits,
                h->stretch && depth == 1};
    d.lines = 0;
    d.first_line = 0;
    const unsigned synthesised = tc.levels - d.dropped;
    // The band source comes first because the wavelet takes it as its callback argument, and the
    // output buffers last because a window changes the width and line counters. After a failure,
    // releaseComponents frees what was built.
    long status = JP2_Decoder_Band_Source_New(&d.source, h, tile, c, d.path, synthesised);
    if (status == JP2_OK)
        status = JP2_Wavelet_Decomp_New_Window(
            &d.wavelet, h->memory, d.path, tc.tcx0, tc.tcy0, tc.tcx1 - tc.tcx0, tc.tcy1 - tc.tcy0,
            tc.levels, d.dropped, window, JP2_Decoder_Band_Source_Line, d.source);
    if (status == JP2_OK && window) {
        // The output stage sees the window as the tile-component's lines.
        d.x0 += window->x0;
        // Width and first line are read back from the wavelet, which decides what it delivers,
        // instead of being copied from the window. y0 keeps its value, so both line counters still
        // count from the tile-component's first line.
        d.width = JP2_Wavelet_Decomp_Width(d.wavelet);
        d.lines = d.first_line = JP2_Wavelet_Decomp_First_Line(d.wavelet);
    }
    if (status == JP2_OK) status = JP2_Format_Decomp_Prepare(h, &d, c);
    return status;
}

void releaseComponents(JP2_Handle_Decompress_S* h, uint64_t tile) {
    JP2_Decoder_Tile_S& dt = h->tiles[tile];
    for (uint16_t c = 0; dt.components && c < h->image->components; ++c) {
        JP2_Decoder_TC_S& d = dt.components[c];
        if (d.wavelet) JP2_Wavelet_Decomp_Delete(&d.wavelet, h->memory);
        JP2_Decoder_Band_Source_Delete(&d.source, h->memory);
        JP2_Format_Decomp_Release(h->memory, &d);
    }
}

// The last reference row the region needs from this tile.
uint64_t bottomRow(const JP2_Handle_Decompress_S* h, const JP2_Tile_S& t) {
    uint64_t bottom = h->grid_region.y1;
    if (h->enlarge > 1) {
        uint8_t largest = 1;
        for (uint16_t c = 0; c < h->image->components; ++c)
            largest = std::max(largest, h->image->yrsiz[c]);
        // Adding the largest spacing makes the extra rows include a multiple of each component's
        // yrsiz, unless the tile ends sooner. With the region ending at 10 and spacings 1 and 2,
        // rows 10 and 11 are walked as well.
        bottom += largest;
    }
    return std::min(t.ty1, bottom);
}

long produceRows(JP2_Handle_Decompress_S* h, uint64_t tile) {
    const JP2_Image_S* img = h->image;
    const JP2_Tile_S& t = img->tiles->tiles[tile];
    JP2_Decoder_TC_S* comps = h->tiles[tile].components;
    const uint64_t bottom = bottomRow(h, t);
    for (uint64_t y = t.ty0; y < bottom; ++y) {
        for (uint16_t j = 0; j < img->components; ++j) {
            const uint16_t p = JP2_Decomp_Map_Component(h, j);
            if (p >= img->components)
                return jp2::fail(h->memory, JP2_ERR_COMPONENT_MAPPING,
                                 "output channel %u maps to component %u; the image has %u",
                                 unsigned{j}, unsigned{p}, unsigned{img->components});
            // Reference rows from one synthesised line to the next: spacing 2 with one level
            // dropped gives 4. Reduction left to averaging is not counted, since the output stage
            // needs all the lines it averages.
            const uint64_t every = uint64_t{img->yrsiz[p]} * comps[p].step;
            if (every == 0)
                return jp2::fail(h->memory, JP2_ERR_ZERO_STEP,
                                 "component %u has a vertical sampling step of 0", unsigned{p});
            if (y % every != 0 || y / every - comps[p].y0 < comps[p].first_line) continue;
            if (h->abort && h->abort(h->abort_param) != 0) return JP2_ERR_ABORTED;
            const void* line = nullptr;
            long status = JP2_Wavelet_Decomp_Next_Line(comps[p].wavelet, &line);
            if (status == JP2_OK && line) status = JP2_Format_Decomp(h, tile, j, p, line);
            if (status != JP2_OK) return status;
        }
    }
    for (uint16_t j = 0; j < img->components; ++j) {
        long status = JP2_Format_Decomp_Finish(h, tile, j, JP2_Decomp_Map_Component(h, j));
        if (status != JP2_OK) return status;
    }
    return JP2_OK;
}

}  // namespace

long JP2_Decomp_Decode_Tile(JP2_Handle_Decompress_S* h, uint64_t tile) {
    JP2_Decoder_Tile_S& dt = h->tiles[tile];
    // A tile that was not read, or has been decoded already, succeeds without delivering anything.
    if (!dt.read || !dt.components) return JP2_OK;
    const uint16_t n = h->image->components;
    auto* windows = jp2::allocArray<JP2_Wavelet_Window_S>(h->memory, n);
    auto* windowed = jp2::allocArray<bool>(h->memory, n);
    long status = windows && windowed ? JP2_OK : JP2_ERR_MEMORY;
    if (status == JP2_OK)
        tileWindows(h, h->image->tiles->tiles[tile], dt.components, windows, windowed);
    for (uint16_t c = 0; c < n && status == JP2_OK; ++c)
        status = prepareComponent(h, tile, c, windowed[c] ? &windows[c] : nullptr);
    // The array is freed before any row is produced, so a wavelet must not hold on to its window
    // pointer.
    jp2::freeArray(h->memory, windows);
    jp2::freeArray(h->memory, windowed);
    if (status == JP2_OK) status = produceRows(h, tile);
    if (status != JP2_OK)
        jp2::addContext(h->memory, "tile %llu", static_cast<unsigned long long>(tile));
    releaseComponents(h, tile);
    JP2_Packet_Walker_Delete(&dt.walker);
    // Keeps JP2_Decoder_Tiles_Delete from deleting the walker a second time.
    dt.read = 0;
    JP2_Tile_Free_Resolution_to_Block_Arrays(h->image->tiles, h->memory, h->image, tile);
    return status;
}
