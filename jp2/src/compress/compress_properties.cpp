// The compressor's property table: ranges, defaults, addressing rules and
// status codes of every property id.
#include <functional>

#include "coding/record_properties.h"
#include "compress/compress_handle.h"
#include "support/property_table.h"

namespace {

// The table is the one source of these limits. A setter below adds a check of its own only where
// it is stricter than the table or where the accepted values have gaps.
bool fits(long id, uint64_t v) { return JP2_Property_In_Range(JP2_Property_Find(id), v); }

// Visits every addressed tile (-1 = all).
void forTiles(const JP2_Comp_Params_S& p, long tile,
              const std::function<void(JP2_Tile_Param_S&)>& fn) {
    // The sign test comes first, so a negative tile never reaches the unsigned comparison. An
    // index past the count would visit nothing and raise no error, which is why the entry point
    // checks the index before any setter runs.
    for (uint64_t t = 0; t < p.tile_count; ++t)
        if (tile < 0 || static_cast<uint64_t>(tile) == t) fn(p.tiles[t]);
}

// -1 works on each axis by itself: tile -1 with component 2 visits component 2 of each tile, and
// tile 3 with component -1 visits the whole of tile 3.
void forTileComps(const JP2_Comp_Params_S& p, long tile, long comp,
                  const std::function<void(JP2_Tile_Comp_Param_S&)>& fn) {
    forTiles(p, tile, [&](JP2_Tile_Param_S& t) {
        for (uint16_t c = 0; c < p.components; ++c)
            if (comp < 0 || static_cast<uint64_t>(comp) == c) fn(t.components[c]);
    });
}

// Dry run over exactly the tile-components a setter is about to write. Setters call it before
// forTileComps, so one conflicting entry refuses the call while all entries still hold their old
// values. After the first hit the walk goes on, but pred is no longer called.
bool anyTileComp(const JP2_Comp_Params_S& p, long tile, long comp,
                 const std::function<bool(const JP2_Tile_Comp_Param_S&)>& pred) {
    bool found = false;
    forTileComps(p, tile, comp, [&](JP2_Tile_Comp_Param_S& tc) { found = found || pred(tc); });
    return found;
}

// Accepts only the powers of two from 4 to 1024: 64 gives 6, while 100 and 2048 give -1.
int exponentOf(uint64_t v) {
    for (int e = 2; e <= 10; ++e)
        if (v == (uint64_t{1} << e)) return e;
    return -1;
}

// The grid has to come first, because the tile counts are computed from the extents that
// JP2_Format_SetGrid writes. If the grid fails, the tiles are not recounted.
long recomputeGrid(JP2_Handle_Compress_S* h) {
    long status = JP2_Format_SetGrid(h);
    if (status != JP2_OK) return status;
    return JP2_Format_SetTiles(h);
}

// sizes is either the width or the height array, so one function serves both axes. A change to one
// component rebuilds the whole grid, since the sampling factors depend on how all component sizes
// relate to each other. Zero is refused because the grid search reads it as a size not yet given.
long setComponentSize(JP2_Handle_Compress_S* h, uint64_t* sizes, uint64_t value, long comp) {
    if (value == 0 || value > JP2_MAX_EXTENT) return JP2_ERR_VALUE;
    for (uint16_t c = 0; c < h->params.components; ++c)
        if (comp < 0 || static_cast<uint64_t>(comp) == c) sizes[c] = value;
    return recomputeGrid(h);
}

// Needs an image size first, since a zero extent means that no grid exists yet. The same code
// serves x and y through the two pointers.
long setImageOffset(JP2_Handle_Compress_S* h, uint64_t* extent, uint64_t* origin, uint64_t value) {
    if (*extent == 0) return JP2_ERR_IMAGE_SIZE;
    // The value is tested first so that the subtraction on the right cannot wrap. The comparison
    // is written as a subtraction so that the new extent is never formed before it is known to
    // fit.
    if (value > JP2_MAX_EXTENT || *extent - *origin > JP2_MAX_EXTENT - value) return JP2_ERR_VALUE;
    *extent = *extent - *origin + value;  // keeps the image extent
    *origin = value;
    // Extent and origin have already moved together, so for one component of width 100 moved from
    // 0 to 10 the search finds edge 110 again, equal to the stored extent, and rescales nothing.
    return recomputeGrid(h);
}

// Shared by tile size and tile offset on both axes. The image size must be set before, because the
// number of tiles is counted against the extent.
long setTiling(JP2_Handle_Compress_S* h, uint64_t* field, uint64_t extent, uint64_t value) {
    if (extent == 0) return JP2_ERR_IMAGE_SIZE;
    if (value > JP2_MAX_EXTENT) return JP2_ERR_VALUE;
    // JP2_Format_SetTiles reads the field from the image, so the new value must be stored before
    // it is known to be acceptable. The old one is kept for the way back.
    const uint64_t old = *field;
    *field = value;
    long status = JP2_Format_SetTiles(h);
    // JP2_Format_SetTiles writes its counts only on success, so putting this one field back makes
    // the image agree with its tile counts again.
    if (status != JP2_OK) *field = old;
    return status;
}

// Stores only the colourspaces that a plain number describes in full. ICC and CIELAB need further
// data, so their status codes send the caller to the dedicated setters. An id plus one gets a
// status of its own, apart from the general value error.
long setColourspace(JP2_Comp_Params_S& p, uint64_t v) {
    switch (v) {
        case JP2_COLOURSPACE_GREY:
        case JP2_COLOURSPACE_SRGB:
        case JP2_COLOURSPACE_SYCC:
        case JP2_COLOURSPACE_CMYK:
            p.colourspace = v;
            return JP2_OK;
        case JP2_COLOURSPACE_ICC:
            return JP2_ERR_USE_SETICC;
        case JP2_COLOURSPACE_CIELAB:
            return JP2_ERR_USE_SETLAB;
        case JP2_COLOURSPACE_GREY + 1:
        case JP2_COLOURSPACE_SRGB + 1:
        case JP2_COLOURSPACE_SYCC + 1:
        case JP2_COLOURSPACE_ICC + 1:
        case JP2_COLOURSPACE_CMYK + 1:
        case JP2_COLOURSPACE_CIELAB + 1:
            return JP2_ERR_PALETTE_LABEL;
        default:
            return JP2_ERR_VALUE;
    }
}

// Sizes are kept as exponents, and width and height limit each other. The stored value of the
// other side counts, so the order of calls matters: from 64x64 to 128x32 the height must be
// lowered first, because 7 + 6 is refused while 7 + 5 passes.
long setBlockSize(JP2_Comp_Params_S& p, long tile, long comp, uint64_t v, bool width) {
    int e = exponentOf(v);
    if (e < 0) return JP2_ERR_VALUE;
    // JPEG 2000 allows at most 4096 samples in a code-block, so the two exponents may add up to
    // 12. 64x64 gives 6 + 6 and just fits.
    auto tooBig = [&](const JP2_Tile_Comp_Param_S& tc) {
        return e + (width ? tc.ycb : tc.xcb) > 12;
    };
    if (anyTileComp(p, tile, comp, tooBig)) return JP2_ERR_VALUE;
    forTileComps(p, tile, comp, [&](JP2_Tile_Comp_Param_S& tc) {
        (width ? tc.xcb : tc.ycb) = static_cast<uint8_t>(e);
    });
    return JP2_OK;
}

// Style 0 belongs to reversible tile-components and the other styles to irreversible ones. A
// single mismatch among the addressed entries refuses the call for all of them, so
// JP2_PROP_REVERSIBLE has to be set before the style.
long setQuantStyle(JP2_Comp_Params_S& p, long tile, long comp, uint64_t v) {
    if (!fits(JP2_PROP_QUANT_STYLE, v)) return JP2_ERR_VALUE;
    auto clash = [&](const JP2_Tile_Comp_Param_S& tc) { return (v == 0) != (tc.reversible != 0); };
    if (anyTileComp(p, tile, comp, clash)) return JP2_ERR_QUANT_STYLE;
    forTileComps(p, tile, comp,
                 [&](JP2_Tile_Comp_Param_S& tc) { tc.quant_style = static_cast<uint8_t>(v); });
    return JP2_OK;
}

// Keeps reversible and quant_style in step, which setQuantStyle relies on. Switching to reversible
// forces style 0. Switching away replaces only a 0, by 2, so a style the caller chose earlier for
// an irreversible component survives.
long setReversible(JP2_Comp_Params_S& p, long tile, long comp, uint64_t v) {
    if (!fits(JP2_PROP_REVERSIBLE, v)) return JP2_ERR_VALUE;
    forTileComps(p, tile, comp, [&](JP2_Tile_Comp_Param_S& tc) {
        tc.reversible = static_cast<uint8_t>(v);
        if (v == 1)
            tc.quant_style = 0;
        else if (tc.quant_style == 0)
            tc.quant_style = 2;
    });
    return JP2_OK;
}

// Handles the ids that are stored per tile and component. An id without a case ends as an unknown
// property, because the caller sends everything from JP2_PROP_GUARD_BITS upwards here.
long setTileComp(JP2_Comp_Params_S& p, long id, long tile, long comp, uint64_t v) {
    switch (id) {
        case JP2_PROP_GUARD_BITS:
            if (!fits(id, v)) return JP2_ERR_VALUE;
            forTileComps(p, tile, comp, [&](JP2_Tile_Comp_Param_S& tc) {
                tc.guard_bits = static_cast<uint8_t>(v);
            });
            return JP2_OK;
        case JP2_PROP_REVERSIBLE:
            return setReversible(p, tile, comp, v);
        case JP2_PROP_LEVELS:
            if (!fits(id, v)) return JP2_ERR_VALUE;
            // Stricter than the table's range and with its own status, so a caller can tell a
            // value that is out of range from one that is valid but more than this compressor
            // takes.
            if (v > 16) return JP2_ERR_LIMIT;
            forTileComps(p, tile, comp,
                         [&](JP2_Tile_Comp_Param_S& tc) { tc.levels = static_cast<uint8_t>(v); });
            return JP2_OK;
        case JP2_PROP_BLOCK_WIDTH:
            return setBlockSize(p, tile, comp, v, true);
        case JP2_PROP_BLOCK_HEIGHT:
            return setBlockSize(p, tile, comp, v, false);
        // The mask lets through bits 1, 2, 3 and 5. It also refuses everything above them, so 0x40
        // fails and the narrowing to uint8_t below loses nothing.
        case JP2_PROP_BLOCK_STYLE:
            // Arithmetic bypass (bit 0) and predictable termination (bit 4) are not
            // coded, so a stream must not claim them.
            if ((v & ~uint64_t{0x2E}) != 0) return JP2_ERR_VALUE;
            forTileComps(p, tile, comp,
                         [&](JP2_Tile_Comp_Param_S& tc) { tc.cb_style = static_cast<uint8_t>(v); });
            return JP2_OK;
        case JP2_PROP_QUANT_STYLE:
            return setQuantStyle(p, tile, comp, v);
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

// These values exist once per tile. Markers and progression therefore insist on component -1,
// while layers accept a component index and still set the value for the whole tile.
long setTileProp(JP2_Comp_Params_S& p, long id, long tile, long comp, uint64_t v) {
    if (!fits(id, v)) return JP2_ERR_VALUE;
    if (id == JP2_PROP_LAYERS && v > 31) return JP2_ERR_LIMIT;
    if (id != JP2_PROP_LAYERS && comp != -1) return JP2_ERR_NEEDS_ALL_COMPONENTS;
    // The last branch takes whatever is neither markers nor progression, so a new id routed to
    // this function needs a branch of its own or it would overwrite the layer count.
    forTiles(p, tile, [&](JP2_Tile_Param_S& t) {
        if (id == JP2_PROP_MARKERS)
            t.markers = static_cast<uint8_t>(v);
        else if (id == JP2_PROP_PROGRESSION)
            t.progression = static_cast<uint8_t>(v);
        else
            t.layers = static_cast<uint16_t>(v);
    });
    return JP2_OK;
}

// Receives the ids that no other setter has claimed. The tile index is not passed on, so a valid
// one has no effect here, whereas a component index is refused.
long setImageWide(JP2_Handle_Compress_S* h, long id, uint64_t v, long comp) {
    JP2_Comp_Params_S& p = h->params;
    JP2_Image_S* img = h->image;
    if (comp != -1) return JP2_ERR_NEEDS_ALL_COMPONENTS;
    switch (id) {
        // The four tiling cases hand over the image extent of their own axis, and setTiling
        // refuses them while it is zero. Width and height must therefore be set before any tile
        // size or tile offset.
        case JP2_PROP_TILE_WIDTH:
            return setTiling(h, &img->xtsiz, img->xsiz, v);
        case JP2_PROP_TILE_HEIGHT:
            return setTiling(h, &img->ytsiz, img->ysiz, v);
        case JP2_PROP_WRAPPER:
            if (!fits(id, v)) return JP2_ERR_VALUE;
            img->wrapper = static_cast<uint8_t>(v);
            return JP2_OK;
        case JP2_PROP_IMAGE_X_OFFSET:
            return setImageOffset(h, &img->xsiz, &img->xosiz, v);
        case JP2_PROP_IMAGE_Y_OFFSET:
            return setImageOffset(h, &img->ysiz, &img->yosiz, v);
        case JP2_PROP_TILE_X_OFFSET:
            return setTiling(h, &img->xtosiz, img->xsiz, v);
        case JP2_PROP_TILE_Y_OFFSET:
            return setTiling(h, &img->ytosiz, img->ysiz, v);
        case JP2_PROP_COLOURSPACE:
            return setColourspace(p, v);
        case JP2_PROP_BYTE_ORDER:
            if (!fits(id, v)) return JP2_ERR_VALUE;
            p.byte_order = static_cast<uint8_t>(v);
            return JP2_OK;
        // Pointers travel through the property interface as integers. They are converted by way of
        // uintptr_t, and getImageWide reverses the same steps, so a caller reads back what was
        // set.
        case JP2_PROP_INPUT_LINE_CALLBACK:
            h->input_line = reinterpret_cast<JP2_Callback_Input_Line>(static_cast<uintptr_t>(v));
            return JP2_OK;
        case JP2_PROP_INPUT_LINE_PARAM:
            h->input_param = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
            return JP2_OK;
        case JP2_PROP_WRITE_CALLBACK:
            h->output.write = reinterpret_cast<JP2_Callback_Write>(static_cast<uintptr_t>(v));
            return JP2_OK;
        case JP2_PROP_WRITE_PARAM:
            h->output.param = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
            return JP2_OK;
        // Zero means no target and switches rate control off. Target and quality share rate_mode,
        // so the later call decides: setting a quality after a target leaves the byte count stored
        // but out of use.
        case JP2_PROP_TARGET_BYTES:
            p.target_bytes = v;
            p.rate_mode = v == 0 ? JP2_RATE_NONE : JP2_RATE_BYTES;
            return JP2_OK;
        case JP2_PROP_QUALITY:
            if (!fits(id, v)) return JP2_ERR_VALUE;
            p.quality = v;
            p.rate_mode = JP2_RATE_QUALITY;
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

// The value is judged before the addressing, so a bad value is reported even if the indices are
// wrong too. Visual weighting takes 0 to 5, 8 and 9, a set with a gap, and is therefore spelled
// out here instead of going through fits. Both settings exist once per image, so both indices must
// be -1.
long setImageChoice(JP2_Image_S* img, long id, uint64_t v, long tile, long comp) {
    bool valid = id == JP2_PROP_VISUAL_WEIGHTING ? (v <= 5 || v == 8 || v == 9) : fits(id, v);
    if (!valid) return JP2_ERR_VALUE;
    if (comp != -1) return JP2_ERR_NEEDS_ALL_COMPONENTS;
    if (tile != -1) return JP2_ERR_NEEDS_ALL_TILES;
    (id == JP2_PROP_VISUAL_WEIGHTING ? img->visual_weighting : img->quant_option) =
        static_cast<uint8_t>(v);
    return JP2_OK;
}

// Sizes change the grid and may rebuild the tile sets, while depth and sign are only stored. A
// tile index has no meaning for these ids and is not passed in.
long setPerComponent(JP2_Handle_Compress_S* h, long id, uint64_t v, long comp) {
    JP2_Comp_Params_S& p = h->params;
    switch (id) {
        case JP2_PROP_WIDTH:
            return setComponentSize(h, p.width, v, comp);
        case JP2_PROP_HEIGHT:
            return setComponentSize(h, p.height, v, comp);
        case JP2_PROP_BIT_DEPTH:
            // Has its own status instead of the general value error. The bound also keeps the
            // narrowing to int8_t exact.
            if (v > 28) return JP2_ERR_BIT_DEPTH;
            for (uint16_t c = 0; c < p.components; ++c)
                if (comp < 0 || static_cast<uint64_t>(comp) == c)
                    h->image->bit_depth[c] = static_cast<int8_t>(v);
            return JP2_OK;
        case JP2_PROP_SIGNED:
            if (!fits(id, v)) return JP2_ERR_VALUE;
            for (uint16_t c = 0; c < p.components; ++c)
                if (comp < 0 || static_cast<uint64_t>(comp) == c)
                    p.is_signed[c] = static_cast<uint8_t>(v);
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

// Widened before the negation, so even -128 comes out as 128.
long absDepth(int8_t d) { return d < 0 ? -static_cast<long>(d) : d; }

}  // namespace

// Checks run in a fixed order: finished image, component index, tile index, then whether the table
// lets this id be set at all. Only then does the id choose a setter. The setters rely on this,
// since their loops would skip a bad index without an error. -1 stands for all tiles or all
// components.
long JP2_Compress_Handle_SetProp(JP2_Handle_Compress_S* h, long id, uint64_t v, long tile,
                                 long comp) {
    // Once the image is finished, a set call changes nothing and still reports success, even with
    // an index that would otherwise be refused.
    if (h->image->finished) return JP2_OK;
    if (comp < -1 || comp >= static_cast<long>(h->params.components))
        return JP2_ERR_COMPONENT_INDEX;
    if (tile < -1 || tile >= static_cast<long>(h->params.tile_count)) return JP2_ERR_TILE_INDEX;
    const long refusal = JP2_Property_Refusal(JP2_Property_Find(id).compress.set);
    if (refusal != JP2_OK) return refusal;
    switch (id) {
        case JP2_PROP_WIDTH:
        case JP2_PROP_HEIGHT:
        case JP2_PROP_BIT_DEPTH:
        case JP2_PROP_SIGNED:
            return setPerComponent(h, id, v, comp);
        // The component count cannot be changed here. Setting the value already held succeeds, so
        // a caller may repeat it.
        case JP2_PROP_COMPONENTS:
            return v == h->params.components ? JP2_OK : JP2_ERR_VALUE;
        case JP2_PROP_WIDE_SAMPLES:
            h->image->wide_request = v != 0;
            return JP2_OK;
        case JP2_PROP_MARKERS:
        case JP2_PROP_PROGRESSION:
        case JP2_PROP_LAYERS:
            return setTileProp(h->params, id, tile, comp, v);
        case JP2_PROP_VISUAL_WEIGHTING:
        case JP2_PROP_QUANT_OPTION:
            return setImageChoice(h->image, id, v, tile, comp);
        case JP2_PROP_TLM:
            h->params.tlm = v != 0;
            return JP2_OK;
        default:
            break;
    }
    // Relies on the numbering of the ids: those from JP2_PROP_GUARD_BITS upwards are per
    // tile-component, the remaining lower ones are image-wide. A new id must fit this order or get
    // a case above.
    if (id >= JP2_PROP_GUARD_BITS) return setTileComp(h->params, id, tile, comp, v);
    return setImageWide(h, id, v, comp);
}

namespace {

// JP2_Image_Grid_Value gets the first try and reports whether it knew the id. The switch covers
// what lies in the parameters and in the handle.
long getImageWide(JP2_Handle_Compress_S* h, long id, uint64_t* v) {
    const JP2_Image_S* img = h->image;
    const JP2_Comp_Params_S& p = h->params;
    if (JP2_Image_Grid_Value(img, id, v)) return JP2_OK;
    switch (id) {
        case JP2_PROP_COMPONENTS:
            *v = p.components;
            return JP2_OK;
        case JP2_PROP_WIDE_SAMPLES:
            *v = img->wide_request;
            return JP2_OK;
        case JP2_PROP_COLOURSPACE:
            *v = p.colourspace;
            return JP2_OK;
        case JP2_PROP_BYTE_ORDER:
            *v = p.byte_order;
            return JP2_OK;
        case JP2_PROP_INPUT_LINE_CALLBACK:
            *v = reinterpret_cast<uintptr_t>(h->input_line);
            return JP2_OK;
        case JP2_PROP_INPUT_LINE_PARAM:
            *v = reinterpret_cast<uintptr_t>(h->input_param);
            return JP2_OK;
        case JP2_PROP_WRITE_CALLBACK:
            *v = reinterpret_cast<uintptr_t>(h->output.write);
            return JP2_OK;
        case JP2_PROP_WRITE_PARAM:
            *v = reinterpret_cast<uintptr_t>(h->output.param);
            return JP2_OK;
        case JP2_PROP_TARGET_BYTES:
            // A target has no meaning in quality mode, so the read fails there. Without rate
            // control it gives 0, the same value that switches the target off when set.
            if (p.rate_mode == JP2_RATE_QUALITY) return JP2_ERR_RATE_MODE_BYTES;
            *v = p.rate_mode == JP2_RATE_NONE ? 0 : p.target_bytes;
            return JP2_OK;
        case JP2_PROP_TLM:
            *v = p.tlm;
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

// Binds the tile-component before looking at the id, so t and c must be in range even for ids that
// use neither. JP2_Compress_Handle_GetProp has checked both by then.
long getIndexed(JP2_Handle_Compress_S* h, long id, uint64_t* v, uint64_t t, uint16_t c) {
    const JP2_Comp_Params_S& p = h->params;
    const JP2_Tile_Comp_Param_S& tc = p.tiles[t].components[c];
    switch (id) {
        case JP2_PROP_MARKERS:
            *v = p.tiles[t].markers;
            return JP2_OK;
        case JP2_PROP_PROGRESSION:
            *v = p.tiles[t].progression;
            return JP2_OK;
        case JP2_PROP_LAYERS:
            *v = p.tiles[t].layers;
            return JP2_OK;
        case JP2_PROP_QUALITY:
            // Quality can be read only while it is the active mode. The two codes tell the caller
            // whether there is no rate control or a byte target instead.
            if (p.rate_mode == JP2_RATE_NONE) return JP2_ERR_RATE_MODE_NONE;
            if (p.rate_mode == JP2_RATE_BYTES) return JP2_ERR_RATE_MODE_QUALITY;
            *v = p.quality;
            return JP2_OK;
        case JP2_PROP_VISUAL_WEIGHTING:
            *v = h->image->visual_weighting;
            return JP2_OK;
        case JP2_PROP_GUARD_BITS:
            *v = tc.guard_bits;
            return JP2_OK;
        case JP2_PROP_REVERSIBLE:
            *v = tc.reversible;
            return JP2_OK;
        case JP2_PROP_LEVELS:
            *v = tc.levels;
            return JP2_OK;
        // Turns the stored exponent back into the size the setter took: 6 reads as 64.
        case JP2_PROP_BLOCK_WIDTH:
            *v = uint64_t{1} << tc.xcb;
            return JP2_OK;
        case JP2_PROP_BLOCK_HEIGHT:
            *v = uint64_t{1} << tc.ycb;
            return JP2_OK;
        case JP2_PROP_BLOCK_STYLE:
            *v = tc.cb_style;
            return JP2_OK;
        case JP2_PROP_QUANT_STYLE:
            *v = tc.quant_style;
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

}  // namespace

// Unlike the setter, a read needs one definite component and tile, so -1 is refused where an index
// counts. Image-wide ids return before either index is looked at. The output is zeroed first, so
// the refusals made here leave a defined value.
long JP2_Compress_Handle_GetProp(JP2_Handle_Compress_S* h, long id, uint64_t* v, long tile,
                                 long comp) {
    *v = 0;
    const JP2_Property_Info_S& info = JP2_Property_Find(id);
    const long refusal = JP2_Property_Refusal(info.compress.get);
    if (refusal != JP2_OK) return refusal;
    if (info.scope == JP2_Prop_Scope::Image) return getImageWide(h, id, v);
    if (comp < 0 || comp >= static_cast<long>(h->params.components)) return JP2_ERR_COMPONENT_INDEX;
    const auto c = static_cast<uint16_t>(comp);
    switch (id) {
        case JP2_PROP_WIDTH:
            *v = h->params.width[c];
            return JP2_OK;
        case JP2_PROP_HEIGHT:
            *v = h->params.height[c];
            return JP2_OK;
        case JP2_PROP_BIT_DEPTH:
            *v = static_cast<uint64_t>(absDepth(h->image->bit_depth[c]));
            return JP2_OK;
        case JP2_PROP_SIGNED:
            *v = h->params.is_signed[c];
            return JP2_OK;
        default:
            break;
    }
    // Tested only now, so width, height, depth and sign can be read with any tile value, -1
    // included.
    if (tile < 0 || tile >= static_cast<long>(h->params.tile_count)) return JP2_ERR_TILE_INDEX;
    return getIndexed(h, id, v, static_cast<uint64_t>(tile), c);
}
