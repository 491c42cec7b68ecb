// The output's image record: the input's after the level change, with the
// written progression of each tile. Its partition tells the packet writer
// which precincts exist and in what order their packets go.
#include <cstring>

#include "support/checked_math.h"
#include "transcode/transcode_handle.h"

namespace {

// Rounds up so that a partial last tile counts: size 1000, origin 0 and tile 256 give 4. The two
// zero cases keep out a division by zero and the unsigned wrap of size - origin.
uint64_t tilesAlong(uint64_t size, uint64_t origin, uint64_t tile) {
    return tile == 0 || size <= origin ? 0 : jp2::ceilDiv(size - origin, tile);
}

long geometry(JP2_Handle_Transcode_S* h, JP2_Image_S* out) {
    const JP2_Image_S* in = h->image;
    uint64_t grid[8];
    long status = JP2_Transcode_Output_Grid(h, grid);
    if (status != JP2_OK) return status;
    out->xsiz = grid[0], out->ysiz = grid[1], out->xosiz = grid[2], out->yosiz = grid[3];
    out->xtsiz = grid[4], out->ytsiz = grid[5], out->xtosiz = grid[6], out->ytosiz = grid[7];
    for (uint16_t c = 0; c < in->components; ++c) {
        out->bit_depth[c] = in->bit_depth[c];
        // setReduce refuses a shift that would take a factor above 255, so its result fits the
        // 8-bit field; setEnlarge sets the shift to 0.
        out->xrsiz[c] = static_cast<uint8_t>(in->xrsiz[c] << h->levels.sub_shift);
        out->yrsiz[c] = static_cast<uint8_t>(in->yrsiz[c] << h->levels.sub_shift);
    }
    out->tiles_across = tilesAlong(out->xsiz, out->xtosiz, out->xtsiz);
    out->tiles_down = tilesAlong(out->ysiz, out->ytosiz, out->ytsiz);
    out->tile_count = out->tiles_across * out->tiles_down;
    // Tile indices carry over: the grid must keep its shape.
    if (out->tiles_across != in->tiles_across || out->tiles_down != in->tiles_down)
        return JP2_ERR_MALFORMED;
    out->wrapper = h->output_wrapper;
    return JP2_OK;
}

void copyComponent(const JP2_Handle_Transcode_S* h, const JP2_Tile_Component_S& in,
                   JP2_Tile_Component_S& out) {
    out.xcb = in.xcb, out.ycb = in.ycb;
    // Added as int because the change is negative for a reduction: 5 levels with change -2 leave
    // 3. buildTile has checked the range before this narrowing.
    out.levels = out.levels_copy = static_cast<uint8_t>(int{in.levels} + h->levels.change);
    out.reversible = in.reversible;
    std::memcpy(out.style, in.style, sizeof out.style);
    out.quant_style = in.quant_style;
    out.guard_bits = in.guard_bits;
    out.roi_shift = in.roi_shift;
    // Entries are indexed by resolution from the smallest up and levels come or go at the large
    // end, so the kept ones need no shifting.
    std::memcpy(out.precinct, in.precinct, sizeof out.precinct);
    // Added levels have the largest precincts.
    for (unsigned r = in.levels + 1u; r <= out.levels && r < JP2_RESOLUTION_ENTRIES; ++r)
        out.precinct[r] = 0xFF;
}

long buildTile(JP2_Handle_Transcode_S* h, JP2_Image_S* out, uint64_t t) {
    const JP2_Tile_S& in = h->image->tiles->tiles[t];
    JP2_Tile_S& tile = out->tiles->tiles[t];
    long status = JP2_Component_Array_New(&tile.components, h->memory, out, t, nullptr);
    if (status != JP2_OK) return status;
    // resolveProgressions must have run by now: it holds the requested order, or the tile's own
    // where none was requested.
    tile.progression = h->progression[t];
    tile.layers = in.layers;
    tile.mct = in.mct;
    tile.sop = in.sop;
    tile.eph = in.eph;
    for (uint16_t c = 0; c < out->components; ++c) {
        const int levels = int{in.components[c].levels} + h->levels.change;
        if (levels < 0 || levels > static_cast<int>(JP2_MAX_LEVELS)) return JP2_TC_ERR_LEVELS;
        copyComponent(h, in.components[c], tile.components[c]);
    }
    return JP2_OK;
}

}  // namespace

long JP2_Transcode_Build_Output_Image(JP2_Handle_Transcode_S* h) {
    JP2_Image_S* out = nullptr;
    long status = JP2_Image_New(&out, h->memory, h->image->components);
    if (status != JP2_OK) return status;
    // Handed to the handle before it is filled, so whichever step below fails,
    // JP2_Transcode_Release_Output_Image still finds the partly built image and deletes it.
    h->out_image = out;
    if ((status = geometry(h, out)) != JP2_OK) return status;
    if ((status = JP2_Tile_Array_New(&out->tiles, h->memory, out, nullptr)) != JP2_OK)
        return status;
    // geometry has set tile_count and proved the grid's shape unchanged, so the same t indexes the
    // input's tiles, h->tiles and h->progression.
    for (uint64_t t = 0; t < out->tile_count; ++t) {
        // A tile skipped here gets no component array; writeCodestream makes the same has_data
        // test before hasSamples looks at the components.
        if (!h->tiles[t].has_data) continue;
        if ((status = buildTile(h, out, t)) != JP2_OK) return status;
    }
    return JP2_OK;
}

// Run calls this after success and failure alike, so any of these may not have been made yet.
void JP2_Transcode_Release_Output_Image(JP2_Handle_Transcode_S* h) {
    if (h->out_image) JP2_Image_Delete(&h->out_image, h->memory);
    if (h->headers) JP2_Cache_Delete(&h->headers);
    if (h->data) JP2_Cache_Delete(&h->data);
    jp2::freeArray(h->memory, h->scratch);
    jp2::freeArray(h->memory, h->work);
    jp2::freeArray(h->memory, h->progression);
    // fitScratch trusts this size to tell whether the buffer is big enough; a stale one would make
    // it report success with no buffer behind it.
    h->scratch_size = 0;
}
