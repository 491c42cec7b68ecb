// The compressor's property table: ranges, defaults, addressing rules and
// status codes of every property id.
#include <functional>

#include "compress/compress_handle.h"

namespace {

enum class Scope { Image, Component, Tile, TileComponent, Unrestricted };

bool isUnknown(long id) {
    return (id >= 17 && id <= 19) || id == 22 || (id >= 26 && id <= 39) || (id >= 44 && id <= 49) ||
           (id >= 54 && id <= 59) || id == 68 || id == 69;
}

bool isDecompressorId(long id) {
    return id == 23 || id == 24 || id == 25 || (id >= 50 && id <= 53);
}

// Visits every addressed tile (-1 = all).
void forTiles(const JP2_Comp_Params_S& p, long tile,
              const std::function<void(JP2_Tile_Param_S&)>& fn) {
    for (uint64_t t = 0; t < p.tile_count; ++t)
        if (tile < 0 || static_cast<uint64_t>(tile) == t) fn(p.tiles[t]);
}

void forTileComps(const JP2_Comp_Params_S& p, long tile, long comp,
                  const std::function<void(JP2_Tile_Comp_Param_S&)>& fn) {
    forTiles(p, tile, [&](JP2_Tile_Param_S& t) {
        for (uint16_t c = 0; c < p.components; ++c)
            if (comp < 0 || static_cast<uint64_t>(comp) == c) fn(t.components[c]);
    });
}

bool anyTileComp(const JP2_Comp_Params_S& p, long tile, long comp,
                 const std::function<bool(const JP2_Tile_Comp_Param_S&)>& pred) {
    bool found = false;
    forTileComps(p, tile, comp, [&](JP2_Tile_Comp_Param_S& tc) { found = found || pred(tc); });
    return found;
}

int exponentOf(uint64_t v) {
    for (int e = 2; e <= 10; ++e)
        if (v == (uint64_t{1} << e)) return e;
    return -1;
}

long recomputeGrid(JP2_Handle_Compress_S* h) {
    long status = JP2_Format_SetGrid(h);
    if (status != JP2_OK) return status;
    return JP2_Format_SetTiles(h);
}

long setComponentSize(JP2_Handle_Compress_S* h, uint64_t* sizes, uint64_t value, long comp) {
    if (value == 0 || value > JP2_MAX_EXTENT) return JP2_ERR_VALUE;
    for (uint16_t c = 0; c < h->params.components; ++c)
        if (comp < 0 || static_cast<uint64_t>(comp) == c) sizes[c] = value;
    return recomputeGrid(h);
}

long setImageOffset(JP2_Handle_Compress_S* h, uint64_t* extent, uint64_t* origin, uint64_t value) {
    if (*extent == 0) return JP2_ERR_IMAGE_SIZE;
    if (value > JP2_MAX_EXTENT || *extent - *origin > JP2_MAX_EXTENT - value) return JP2_ERR_VALUE;
    *extent = *extent - *origin + value;  // keeps the image extent
    *origin = value;
    return recomputeGrid(h);
}

long setTiling(JP2_Handle_Compress_S* h, uint64_t* field, uint64_t extent, uint64_t value) {
    if (extent == 0) return JP2_ERR_IMAGE_SIZE;
    if (value > JP2_MAX_EXTENT) return JP2_ERR_VALUE;
    const uint64_t old = *field;
    *field = value;
    long status = JP2_Format_SetTiles(h);
    if (status != JP2_OK) *field = old;
    return status;
}

long setColourspace(JP2_Comp_Params_S& p, uint64_t v) {
    switch (v) {
        case 10:
        case 20:
        case 30:
        case 50:
            p.colourspace = v;
            return JP2_OK;
        case 40:
            return JP2_ERR_USE_SETICC;
        case 60:
            return JP2_ERR_USE_SETLAB;
        case 11:
        case 21:
        case 31:
        case 41:
        case 51:
        case 61:
            return JP2_ERR_PALETTE_LABEL;
        default:
            return JP2_ERR_VALUE;
    }
}

long setBlockSize(JP2_Comp_Params_S& p, long tile, long comp, uint64_t v, bool width) {
    int e = exponentOf(v);
    if (e < 0) return JP2_ERR_VALUE;
    auto tooBig = [&](const JP2_Tile_Comp_Param_S& tc) {
        return e + (width ? tc.ycb : tc.xcb) > 12;
    };
    if (anyTileComp(p, tile, comp, tooBig)) return JP2_ERR_VALUE;
    forTileComps(p, tile, comp, [&](JP2_Tile_Comp_Param_S& tc) {
        (width ? tc.xcb : tc.ycb) = static_cast<uint8_t>(e);
    });
    return JP2_OK;
}

long setQuantStyle(JP2_Comp_Params_S& p, long tile, long comp, uint64_t v) {
    if (v > 2) return JP2_ERR_VALUE;
    auto clash = [&](const JP2_Tile_Comp_Param_S& tc) { return (v == 0) != (tc.reversible != 0); };
    if (anyTileComp(p, tile, comp, clash)) return JP2_ERR_QUANT_STYLE;
    forTileComps(p, tile, comp,
                 [&](JP2_Tile_Comp_Param_S& tc) { tc.quant_style = static_cast<uint8_t>(v); });
    return JP2_OK;
}

long setReversible(JP2_Comp_Params_S& p, long tile, long comp, uint64_t v) {
    if (v > 1) return JP2_ERR_VALUE;
    forTileComps(p, tile, comp, [&](JP2_Tile_Comp_Param_S& tc) {
        tc.reversible = static_cast<uint8_t>(v);
        if (v == 1)
            tc.quant_style = 0;
        else if (tc.quant_style == 0)
            tc.quant_style = 2;
    });
    return JP2_OK;
}

long setTileComp(JP2_Comp_Params_S& p, long id, long tile, long comp, uint64_t v) {
    switch (id) {
        case 70:
            if (v > 7) return JP2_ERR_VALUE;
            forTileComps(p, tile, comp, [&](JP2_Tile_Comp_Param_S& tc) {
                tc.guard_bits = static_cast<uint8_t>(v);
            });
            return JP2_OK;
        case 71:
            return setReversible(p, tile, comp, v);
        case 72:
            if (v > 32) return JP2_ERR_VALUE;
            if (v > 16) return JP2_ERR_LIMIT;
            forTileComps(p, tile, comp,
                         [&](JP2_Tile_Comp_Param_S& tc) { tc.levels = static_cast<uint8_t>(v); });
            return JP2_OK;
        case 73:
            return setBlockSize(p, tile, comp, v, true);
        case 74:
            return setBlockSize(p, tile, comp, v, false);
        case 75:
            // Arithmetic bypass (bit 0) and predictable termination (bit 4) are not
            // coded, so a stream must not claim them.
            if ((v & ~uint64_t{0x2E}) != 0) return JP2_ERR_VALUE;
            forTileComps(p, tile, comp,
                         [&](JP2_Tile_Comp_Param_S& tc) { tc.cb_style = static_cast<uint8_t>(v); });
            return JP2_OK;
        case 76:
            return setQuantStyle(p, tile, comp, v);
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

long setTileProp(JP2_Comp_Params_S& p, long id, long tile, long comp, uint64_t v) {
    if (id == 60 && v > 3) return JP2_ERR_VALUE;
    if (id == 61 && v > 4) return JP2_ERR_VALUE;
    if (id == 62 && (v == 0 || v > 65535)) return JP2_ERR_VALUE;
    if (id == 62 && v > 31) return JP2_ERR_LIMIT;
    if (id != 62 && comp != -1) return JP2_ERR_NEEDS_ALL_COMPONENTS;
    forTiles(p, tile, [&](JP2_Tile_Param_S& t) {
        if (id == 60)
            t.markers = static_cast<uint8_t>(v);
        else if (id == 61)
            t.progression = static_cast<uint8_t>(v);
        else
            t.layers = static_cast<uint16_t>(v);
    });
    return JP2_OK;
}

long setImageWide(JP2_Handle_Compress_S* h, long id, uint64_t v, long comp) {
    JP2_Comp_Params_S& p = h->params;
    JP2_Image_S* img = h->image;
    if (comp != -1) return JP2_ERR_NEEDS_ALL_COMPONENTS;
    switch (id) {
        case 6:
            return setTiling(h, &img->xtsiz, img->xsiz, v);
        case 7:
            return setTiling(h, &img->ytsiz, img->ysiz, v);
        case 9:
            if (v > 2) return JP2_ERR_VALUE;
            img->wrapper = static_cast<uint8_t>(v);
            return JP2_OK;
        case 12:
            return setImageOffset(h, &img->xsiz, &img->xosiz, v);
        case 13:
            return setImageOffset(h, &img->ysiz, &img->yosiz, v);
        case 14:
            return setTiling(h, &img->xtosiz, img->xsiz, v);
        case 15:
            return setTiling(h, &img->ytosiz, img->ysiz, v);
        case 20:
            return setColourspace(p, v);
        case 21:
            if (v > 1) return JP2_ERR_VALUE;
            p.byte_order = static_cast<uint8_t>(v);
            return JP2_OK;
        case 40:
            h->input_line = reinterpret_cast<JP2_Callback_Input_Line>(static_cast<uintptr_t>(v));
            return JP2_OK;
        case 41:
            h->input_param = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
            return JP2_OK;
        case 42:
            h->output.write = reinterpret_cast<JP2_Callback_Write>(static_cast<uintptr_t>(v));
            return JP2_OK;
        case 43:
            h->output.param = reinterpret_cast<void*>(static_cast<uintptr_t>(v));
            return JP2_OK;
        case 63:
            p.target_bytes = v;
            p.rate_mode = v == 0 ? JP2_RATE_NONE : JP2_RATE_BYTES;
            return JP2_OK;
        case 64:
            if (v < 1 || v > 100) return JP2_ERR_VALUE;
            p.quality = v;
            p.rate_mode = JP2_RATE_QUALITY;
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

long setImageChoice(JP2_Image_S* img, long id, uint64_t v, long tile, long comp) {
    bool valid = id == 65 ? (v <= 5 || v == 8 || v == 9) : v <= 1;
    if (!valid) return JP2_ERR_VALUE;
    if (comp != -1) return JP2_ERR_NEEDS_ALL_COMPONENTS;
    if (tile != -1) return JP2_ERR_NEEDS_ALL_TILES;
    (id == 65 ? img->visual_weighting : img->quant_option) = static_cast<uint8_t>(v);
    return JP2_OK;
}

long setPerComponent(JP2_Handle_Compress_S* h, long id, uint64_t v, long comp) {
    JP2_Comp_Params_S& p = h->params;
    switch (id) {
        case 1:
            return setComponentSize(h, p.width, v, comp);
        case 2:
            return setComponentSize(h, p.height, v, comp);
        case 4:
            if (v > 28) return JP2_ERR_BIT_DEPTH;
            for (uint16_t c = 0; c < p.components; ++c)
                if (comp < 0 || static_cast<uint64_t>(comp) == c)
                    h->image->bit_depth[c] = static_cast<int8_t>(v);
            return JP2_OK;
        case 5:
            if (v > 1) return JP2_ERR_VALUE;
            for (uint16_t c = 0; c < p.components; ++c)
                if (comp < 0 || static_cast<uint64_t>(comp) == c)
                    p.is_signed[c] = static_cast<uint8_t>(v);
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

long absDepth(int8_t d) { return d < 0 ? -static_cast<long>(d) : d; }

}  // namespace

long JP2_Compress_Handle_SetProp(JP2_Handle_Compress_S* h, long id, uint64_t v, long tile,
                                 long comp) {
    if (h->image->finished) return JP2_OK;
    if (comp < -1 || comp >= static_cast<long>(h->params.components))
        return JP2_ERR_COMPONENT_INDEX;
    if (tile < -1 || tile >= static_cast<long>(h->params.tile_count)) return JP2_ERR_TILE_INDEX;
    if (id < 1 || id > 76 || isUnknown(id)) return JP2_ERR_UNKNOWN_PROPERTY;
    if (isDecompressorId(id)) return JP2_ERR_DECOMPRESSOR_PROPERTY;
    switch (id) {
        case 1:
        case 2:
        case 4:
        case 5:
            return setPerComponent(h, id, v, comp);
        case 3:
            return v == h->params.components ? JP2_OK : JP2_ERR_VALUE;
        case 8:
        case 10:
        case 11:
            return JP2_ERR_READ_ONLY;
        case 16:
            h->image->wide_request = v != 0;
            return JP2_OK;
        case 60:
        case 61:
        case 62:
            return setTileProp(h->params, id, tile, comp, v);
        case 65:
        case 66:
            return setImageChoice(h->image, id, v, tile, comp);
        case 67:
            h->params.tlm = v != 0;
            return JP2_OK;
        default:
            break;
    }
    if (id >= 70) return setTileComp(h->params, id, tile, comp, v);
    return setImageWide(h, id, v, comp);
}

namespace {

bool ignoresIndices(long id) {
    return id == 3 || (id >= 6 && id <= 16) || id == 20 || id == 21 || (id >= 40 && id <= 43) ||
           id == 63 || id == 67;
}

long getImageWide(JP2_Handle_Compress_S* h, long id, uint64_t* v) {
    const JP2_Image_S* img = h->image;
    const JP2_Comp_Params_S& p = h->params;
    switch (id) {
        case 3:
            *v = p.components;
            return JP2_OK;
        case 6:
            *v = img->xtsiz;
            return JP2_OK;
        case 7:
            *v = img->ytsiz;
            return JP2_OK;
        case 8:
            *v = img->tile_count;
            return JP2_OK;
        case 9:
            *v = img->wrapper;
            return JP2_OK;
        case 10:
            *v = img->xsiz;
            return JP2_OK;
        case 11:
            *v = img->ysiz;
            return JP2_OK;
        case 12:
            *v = img->xosiz;
            return JP2_OK;
        case 13:
            *v = img->yosiz;
            return JP2_OK;
        case 14:
            *v = img->xtosiz;
            return JP2_OK;
        case 15:
            *v = img->ytosiz;
            return JP2_OK;
        case 16:
            *v = img->wide_request;
            return JP2_OK;
        case 20:
            *v = p.colourspace;
            return JP2_OK;
        case 21:
            *v = p.byte_order;
            return JP2_OK;
        case 40:
            *v = reinterpret_cast<uintptr_t>(h->input_line);
            return JP2_OK;
        case 41:
            *v = reinterpret_cast<uintptr_t>(h->input_param);
            return JP2_OK;
        case 42:
            *v = reinterpret_cast<uintptr_t>(h->output.write);
            return JP2_OK;
        case 43:
            *v = reinterpret_cast<uintptr_t>(h->output.param);
            return JP2_OK;
        case 63:
            if (p.rate_mode == JP2_RATE_QUALITY) return JP2_ERR_RATE_MODE_BYTES;
            *v = p.rate_mode == JP2_RATE_NONE ? 0 : p.target_bytes;
            return JP2_OK;
        case 67:
            *v = p.tlm;
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

long getIndexed(JP2_Handle_Compress_S* h, long id, uint64_t* v, uint64_t t, uint16_t c) {
    const JP2_Comp_Params_S& p = h->params;
    const JP2_Tile_Comp_Param_S& tc = p.tiles[t].components[c];
    switch (id) {
        case 60:
            *v = p.tiles[t].markers;
            return JP2_OK;
        case 61:
            *v = p.tiles[t].progression;
            return JP2_OK;
        case 62:
            *v = p.tiles[t].layers;
            return JP2_OK;
        case 64:
            if (p.rate_mode == JP2_RATE_NONE) return JP2_ERR_RATE_MODE_NONE;
            if (p.rate_mode == JP2_RATE_BYTES) return JP2_ERR_RATE_MODE_QUALITY;
            *v = p.quality;
            return JP2_OK;
        case 65:
            *v = h->image->visual_weighting;
            return JP2_OK;
        case 70:
            *v = tc.guard_bits;
            return JP2_OK;
        case 71:
            *v = tc.reversible;
            return JP2_OK;
        case 72:
            *v = tc.levels;
            return JP2_OK;
        case 73:
            *v = uint64_t{1} << tc.xcb;
            return JP2_OK;
        case 74:
            *v = uint64_t{1} << tc.ycb;
            return JP2_OK;
        case 75:
            *v = tc.cb_style;
            return JP2_OK;
        case 76:
            *v = tc.quant_style;
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

}  // namespace

long JP2_Compress_Handle_GetProp(JP2_Handle_Compress_S* h, long id, uint64_t* v, long tile,
                                 long comp) {
    *v = 0;
    if (id == 23 || id == 24 || (id >= 50 && id <= 53)) return JP2_ERR_DECOMPRESSOR_PROPERTY;
    if (id < 1 || id > 76 || isUnknown(id) || id == 25 || id == 66) return JP2_ERR_UNKNOWN_PROPERTY;
    if (ignoresIndices(id)) return getImageWide(h, id, v);
    if (comp < 0 || comp >= static_cast<long>(h->params.components)) return JP2_ERR_COMPONENT_INDEX;
    const auto c = static_cast<uint16_t>(comp);
    switch (id) {
        case 1:
            *v = h->params.width[c];
            return JP2_OK;
        case 2:
            *v = h->params.height[c];
            return JP2_OK;
        case 4:
            *v = static_cast<uint64_t>(absDepth(h->image->bit_depth[c]));
            return JP2_OK;
        case 5:
            *v = h->params.is_signed[c];
            return JP2_OK;
        default:
            break;
    }
    if (tile < 0 || tile >= static_cast<long>(h->params.tile_count)) return JP2_ERR_TILE_INDEX;
    return getIndexed(h, id, v, static_cast<uint64_t>(tile), c);
}
