// The transcoder's properties: the requested changes, and the output's
// geometry as the getters report it.
#include <algorithm>
#include <bit>

#include "coding/record_properties.h"
#include "support/checked_math.h"
#include "support/property_table.h"
#include "transcode/transcode_handle.h"

namespace {

// Zero is refused, so the callers' countr_zero yields the exponent: 1 gives 0 (no change), 8 gives
// 3.
bool powerOfTwo(uint64_t v) { return v != 0 && std::has_single_bit(v); }

// The tile's own record wins, then the defaults for the component. With neither the result is
// null: the level scans skip it, and tileValue returns JP2_ERR_HANDLE.
const JP2_Tile_Component_S* componentRecord(const JP2_Handle_Transcode_S* h, uint64_t t,
                                            uint16_t c) {
    const JP2_Tile_S& tile = h->image->tiles->tiles[t];
    if (tile.components) return &tile.components[c];
    return h->cs.component_defaults ? &h->cs.component_defaults[c] : nullptr;
}

// Makes the same test on tile.components as componentRecord, so a tile's values and its
// component's values come from the same source.
const JP2_Tile_S* tileRecord(const JP2_Handle_Transcode_S* h, uint64_t t) {
    const JP2_Tile_S& tile = h->image->tiles->tiles[t];
    return tile.components ? &tile : &h->cs.tile_defaults;
}

// How many times both tile sizes halve evenly, up to n.
unsigned evenHalvings(const JP2_Image_S* img, unsigned n) {
    // Tiles of 96 by 64 with n = 6 give 5, as 96 / 32 = 3 is odd. setReduce puts the halvings left
    // over into the subsampling factors.
    unsigned g = 0;
    while (g < n && g < 32 && ((img->xtsiz >> g) & 1) == 0 && ((img->ytsiz >> g) & 1) == 0) ++g;
    return g;
}

// A reduction by 2^n drops n levels and splits the shrinking in two: g halvings of the grid and r
// doublings of the subsampling factors. Value 8 on several tiles of 1020 by 1020 gives n = 3, g =
// 2 (1020 / 4 = 255 is odd) and r = 1, so the grid shrinks by 4 and the factors double.
long setReduce(JP2_Handle_Transcode_S* h, uint64_t value) {
    if (h->palette) return JP2_TC_ERR_PALETTE;
    if (!powerOfTwo(value)) return JP2_ERR_VALUE;
    const auto n = static_cast<unsigned>(std::countr_zero(value));
    // The smallest level count bounds n, since every tile-component loses the same number.
    // checkLevels repeats the test once the tile-parts have been read.
    if (n > JP2_Transcode_Min_Levels(h)) return JP2_TC_ERR_LEVELS;
    const JP2_Image_S* img = h->image;
    // A single tile has no inner boundary that rounding could move, so the grid takes all of n.
    // With more, an odd tile size would drift: 255 halves to 128, which puts the second boundary
    // at 256, while 510 halves to 255.
    const unsigned g = img->tile_count == 1 ? n : evenHalvings(img, n);
    const unsigned r = n - g;
    for (uint16_t c = 0; c < img->components; ++c)
        if ((uint64_t{img->xrsiz[c]} << r) > 255 || (uint64_t{img->yrsiz[c]} << r) > 255)
            return JP2_TC_ERR_LEVELS;
    // Replaces any earlier reduction or enlargement, so the last call wins and a value of 1
    // cancels both.
    h->levels = JP2_TC_Levels_S{-static_cast<int>(n), g, r};
    return JP2_OK;
}

long setEnlarge(JP2_Handle_Transcode_S* h, uint64_t value) {
    if (h->palette) return JP2_TC_ERR_PALETTE;
    // Tested before the power of two, so 33 and 64 both give JP2_TC_ERR_LEVELS, while 0 and 3 give
    // JP2_ERR_VALUE. It also keeps n at 5 or less.
    if (value > 32) return JP2_TC_ERR_LEVELS;
    if (!powerOfTwo(value)) return JP2_ERR_VALUE;
    const auto n = static_cast<unsigned>(std::countr_zero(value));
    // The deepest tile-component decides here, because each one gains n levels.
    if (JP2_Transcode_Max_Levels(h) + n > JP2_MAX_LEVELS) return JP2_TC_ERR_LEVELS;
    const JP2_TC_Levels_S before = h->levels;
    // JP2_Transcode_Output_Grid reads the levels from the handle, so the new ones are set first
    // and put back if a grid value would outgrow 32 bits. A refused call thus keeps the earlier
    // setting.
    h->levels = JP2_TC_Levels_S{static_cast<int>(n), n, 0};
    uint64_t grid[8];
    if (JP2_Transcode_Output_Grid(h, grid) != JP2_OK) {
        h->levels = before;
        return JP2_TC_ERR_LEVELS;
    }
    return JP2_OK;
}

// Channel definitions that say only what a codestream's order says anyway:
// channel i is colour i + 1.
bool plainDefinitions(const JP2_File_Reader_S& f) {
    // Channels count from 0 and colours from 1, so (cn, typ, asoc) of (0, 0, 1), (1, 0, 2), (2, 0,
    // 3) passes. The entries must also stand in that order; a file without definitions passes.
    for (uint64_t i = 0; i < f.definition_count; ++i) {
        const JP2_Channel_Definition_S& d = f.definitions[i];
        if (d.cn != i || d.typ != 0 || d.asoc != i + 1) return false;
    }
    return true;
}

// The box reader keeps an enumerated space it does not know as greyscale
// that loses against every other specification.
bool unknownSpace(const JP2_File_Reader_S& f) {
    // With no specification there is no chosen entry to index.
    if (f.cspecs.count == 0) return false;
    const JP2_Colour_Spec_S& e = f.cspecs.entries[f.cspecs.chosen];
    return e.precedence == -128 && e.approximation == 4;
}

// A bare codestream is shown as grey or RGB in component order: a file's
// palette, other colour space or channel roles would be lost in one.
bool needsFile(const JP2_Handle_Transcode_S* h) {
    if (h->input_wrapper == JP2_FORMAT_CODESTREAM) return false;
    const JP2_File_Reader_S& f = h->file;
    if (f.has_palette || !plainDefinitions(f) || unknownSpace(f)) return true;
    return h->colour_label != JP2_COLOURSPACE_GREY && h->colour_label != JP2_COLOURSPACE_SRGB;
}

long setWrapper(JP2_Handle_Transcode_S* h, uint64_t value) {
    // A JPX file that lists JP2 among its brands is a JP2 file as it stands,
    // and its boxes are copied unchanged.
    const bool asJp2 =
        value == JP2_FORMAT_JP2 && h->input_wrapper == JP2_FORMAT_JPX && h->file.jp2_compatible;
    if (value != JP2_FORMAT_CODESTREAM && value != JP2_FORMAT_JPX && value != h->input_wrapper &&
        !asJp2)
        return JP2_TC_ERR_WRAPPER;
    if (value == JP2_FORMAT_CODESTREAM && needsFile(h)) return JP2_TC_ERR_WRAPPER;
    h->output_wrapper = static_cast<uint8_t>(value);
    return JP2_OK;
}

// Only a bare codestream takes a label from the caller; for a file input the property is
// read-only.
long setColourLabel(JP2_Handle_Transcode_S* h, uint64_t value) {
    if (h->input_wrapper != JP2_FORMAT_CODESTREAM) return JP2_ERR_READ_ONLY;
    if (value != JP2_COLOURSPACE_GREY && value != JP2_COLOURSPACE_SRGB &&
        value != JP2_COLOURSPACE_SYCC)
        return JP2_ERR_COLOURSPACE;
    h->colour_label = value;
    return JP2_OK;
}

// A negative tile means all of them, and SetProp has already checked the index: tile 2 runs the
// loop for t = 2 alone. Setting all tiles also overwrites requests made earlier for single ones.
// resolveProgressions turns the requests into the written orders.
long setProgression(JP2_Handle_Transcode_S* h, uint64_t value, long tile) {
    if (!JP2_Property_In_Range(JP2_Property_Find(JP2_PROP_PROGRESSION), value))
        return JP2_ERR_VALUE;
    const uint64_t count = h->image->tile_count;
    for (uint64_t t = tile < 0 ? 0 : static_cast<uint64_t>(tile);
         t < (tile < 0 ? count : uint64_t(tile) + 1); ++t)
        h->tiles[t].requested = static_cast<uint8_t>(value);
    return JP2_OK;
}

// Both edges are rounded up before subtracting, as samples lie on multiples of the factor. Size 4,
// origin 1 and factor 2 give 2 - 1 = 1 sample (at 2), where rounding up 3 / 2 would give 2.
uint64_t componentExtent(uint64_t size, uint64_t origin, uint64_t factor) {
    return jp2::ceilDiv(size, factor) - jp2::ceilDiv(origin, factor);
}

// The grid is worked out afresh on each call, so the sizes follow the latest reduction or
// enlargement without a run.
long globalValue(const JP2_Handle_Transcode_S* h, long id, uint64_t* v) {
    const JP2_Image_S* img = h->image;
    uint64_t grid[8];
    long status = JP2_Transcode_Output_Grid(h, grid);
    if (status != JP2_OK) return status;
    switch (id) {
        case JP2_PROP_COMPONENTS:
            *v = img->components;
            return JP2_OK;
        case JP2_PROP_TILE_WIDTH:
            *v = grid[4];
            return JP2_OK;
        case JP2_PROP_TILE_HEIGHT:
            *v = grid[5];
            return JP2_OK;
        // The input's count serves for the output too, since geometry refuses a grid whose shape
        // changes.
        case JP2_PROP_TILE_COUNT:
            *v = img->tile_count;
            return JP2_OK;
        case JP2_PROP_WRAPPER:
            *v = h->input_wrapper;
            return JP2_OK;
        case JP2_PROP_GRID_WIDTH:
            *v = grid[0];
            return JP2_OK;
        case JP2_PROP_GRID_HEIGHT:
            *v = grid[1];
            return JP2_OK;
        case JP2_PROP_IMAGE_X_OFFSET:
            *v = img->xosiz;
            return JP2_OK;
        case JP2_PROP_IMAGE_Y_OFFSET:
            *v = img->yosiz;
            return JP2_OK;
        case JP2_PROP_TILE_X_OFFSET:
            *v = grid[6];
            return JP2_OK;
        case JP2_PROP_TILE_Y_OFFSET:
            *v = grid[7];
            return JP2_OK;
        case JP2_PROP_COLOURSPACE:
            *v = h->colour_label + (h->palette ? 1 : 0);
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

long componentValue(const JP2_Handle_Transcode_S* h, long id, uint16_t c, uint64_t* v) {
    const JP2_Image_S* img = h->image;
    uint64_t grid[8];
    long status = JP2_Transcode_Output_Grid(h, grid);
    if (status != JP2_OK) return status;
    // The grid carries only grid_shift; the rest of a reduction is applied here, as geometry does
    // for the output image. For a grid width of 250 from origin 0, a factor of 1 shifted by 1
    // gives 125 samples.
    const uint64_t xr = uint64_t{img->xrsiz[c]} << h->levels.sub_shift;
    const uint64_t yr = uint64_t{img->yrsiz[c]} << h->levels.sub_shift;
    // The sign of the stored depth marks signed samples: -12 reads as a depth of 12 and a
    // signedness of 1.
    const int8_t depth = img->bit_depth[c];
    switch (id) {
        case JP2_PROP_WIDTH:
            *v = componentExtent(grid[0], grid[2], xr);
            return JP2_OK;
        case JP2_PROP_HEIGHT:
            *v = componentExtent(grid[1], grid[3], yr);
            return JP2_OK;
        case JP2_PROP_BIT_DEPTH:
            *v = static_cast<uint64_t>(depth < 0 ? -depth : depth);
            return JP2_OK;
        // Any other component-scoped property lands here and reads as the sign flag, so a new one
        // needs its own case above.
        default:
            *v = depth < 0 ? 1 : 0;
            return JP2_OK;
    }
}

long tileValue(const JP2_Handle_Transcode_S* h, long id, uint64_t tile, uint16_t c, uint64_t* v) {
    const JP2_Tile_S* t = tileRecord(h, tile);
    const JP2_Tile_Component_S* tc = componentRecord(h, tile, c);
    if (!tc) return JP2_ERR_HANDLE;
    // Levels count those the transcode adds or removes.
    if (id == JP2_PROP_LEVELS) {
        *v = static_cast<uint64_t>(int64_t{tc->levels} + h->levels.change);
        return JP2_OK;
    }
    return JP2_Tile_Coding_Value(t, tc, id, v) ? JP2_OK : JP2_ERR_UNKNOWN_PROPERTY;
}

}  // namespace

// Limits setReduce. The scan starts from JP2_MAX_LEVELS, which is also the result when no record
// is found.
unsigned JP2_Transcode_Min_Levels(const JP2_Handle_Transcode_S* h) {
    unsigned least = JP2_MAX_LEVELS;
    const JP2_Image_S* img = h->image;
    for (uint64_t t = 0; t < img->tile_count; ++t)
        for (uint16_t c = 0; c < img->components; ++c)
            if (const JP2_Tile_Component_S* tc = componentRecord(h, t, c))
                least = std::min<unsigned>(least, tc->levels);
    return least;
}

// Limits setEnlarge. Tiles without a record of their own count through the component defaults.
unsigned JP2_Transcode_Max_Levels(const JP2_Handle_Transcode_S* h) {
    unsigned most = 0;
    const JP2_Image_S* img = h->image;
    for (uint64_t t = 0; t < img->tile_count; ++t)
        for (uint16_t c = 0; c < img->components; ++c)
            if (const JP2_Tile_Component_S* tc = componentRecord(h, t, c))
                most = std::max<unsigned>(most, tc->levels);
    return most;
}

// The order of the eight values is fixed, as callers index them: image size, image offset, tile
// size, tile offset, each x before y. On failure the array may be only partly filled.
long JP2_Transcode_Output_Grid(const JP2_Handle_Transcode_S* h, uint64_t grid[8]) {
    const JP2_Image_S* img = h->image;
    const uint64_t in[8] = {img->xsiz,  img->ysiz,  img->xosiz,  img->yosiz,
                            img->xtsiz, img->ytsiz, img->xtosiz, img->ytosiz};
    for (unsigned i = 0; i < 8; ++i) {
        if (h->levels.change >= 0) {
            const unsigned n = h->levels.grid_shift;
            // Checked before shifting, so every result fits 32 bits: with n = 5 the largest value
            // let through is 0x07FFFFFF.
            if (n >= 32 || in[i] > (uint64_t{0xFFFFFFFF} >> n)) return JP2_TC_ERR_LEVELS;
            grid[i] = in[i] << n;
        } else {
            // Rounds up, so 1001 halved once is 501 and the last partial column is kept.
            grid[i] = jp2::ceilShift(in[i], h->levels.grid_shift);
        }
    }
    return JP2_OK;
}

long JP2_Transcode_Handle_SetProp(JP2_Handle_Transcode_S* h, long id, uint64_t value, long tile) {
    // These four apply to the whole run, so their tile argument is not looked at. For every other
    // id a bad tile is reported before the property itself is checked.
    const bool anyTile = id == JP2_PROP_REDUCE || id == JP2_PROP_ENLARGE ||
                         id == JP2_PROP_WRITE_CALLBACK || id == JP2_PROP_WRITE_PARAM;
    if (!anyTile &&
        (tile < -1 || (tile >= 0 && static_cast<uint64_t>(tile) >= h->image->tile_count)))
        return JP2_ERR_TILE_INDEX;
    // The property table decides first whether the transcoder may set the id; one it allows still
    // needs a case below.
    const long refusal = JP2_Property_Refusal(JP2_Property_Find(id).transcode.set);
    if (refusal != JP2_OK) return refusal;
    switch (id) {
        case JP2_PROP_WRAPPER:
            return setWrapper(h, value);
        case JP2_PROP_COLOURSPACE:
            return setColourLabel(h, value);
        case JP2_PROP_REDUCE:
            return setReduce(h, value);
        case JP2_PROP_ENLARGE:
            return setEnlarge(h, value);
        case JP2_PROP_WRITE_CALLBACK:
            // The pointer travels as an integer. Until a callback is set, Run stops with
            // JP2_ERR_NO_WRITE_CALLBACK.
            h->output.write = reinterpret_cast<JP2_Callback_Write>(static_cast<uintptr_t>(value));
            return JP2_OK;
        case JP2_PROP_WRITE_PARAM:
            h->output.param = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
            return JP2_OK;
        case JP2_PROP_PROGRESSION:
            return setProgression(h, value, tile);
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

long JP2_Transcode_Handle_GetProp(JP2_Handle_Transcode_S* h, long id, uint64_t* value, long tile,
                                  long component) {
    *value = 0;
    // The scope decides which indices count: image properties ignore both, component ones ignore
    // the tile, and the rest need a valid component and then a valid tile. A call refused on the
    // way leaves *value at 0.
    const JP2_Property_Info_S& info = JP2_Property_Find(id);
    const long refusal = JP2_Property_Refusal(info.transcode.get);
    if (refusal != JP2_OK) return refusal;
    if (info.scope == JP2_Prop_Scope::Image) return globalValue(h, id, value);
    const JP2_Image_S* img = h->image;
    if (component < 0 || component >= img->components) return JP2_ERR_COMPONENT_INDEX;
    const auto c = static_cast<uint16_t>(component);
    if (info.scope == JP2_Prop_Scope::Component) return componentValue(h, id, c, value);
    if (tile < 0 || static_cast<uint64_t>(tile) >= img->tile_count) return JP2_ERR_TILE_INDEX;
    return tileValue(h, id, static_cast<uint64_t>(tile), c, value);
}
