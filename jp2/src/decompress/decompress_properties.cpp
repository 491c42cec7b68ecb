// The decompressor's numbered properties: what may be set, and what every
// readable id reports for a tile and an output channel.
#include <bit>

#include "decompress/decompress_handle.h"

namespace {

bool readOnly(long id) {
    return (id >= 1 && id <= 7) || (id >= 9 && id <= 15) || (id >= 60 && id <= 62) ||
           (id >= 70 && id <= 76);
}

bool compressorOnly(long id) { return (id >= 40 && id <= 43) || id == 65 || id == 67; }

bool powerOfTwo(uint64_t v) { return v != 0 && std::has_single_bit(v); }

long setColourCheck(const JP2_Handle_Decompress_S* h, uint64_t v) {
    if (v % 10 != 0 || v < 10 || v > 60) return JP2_ERR_VALUE;
    return v == h->colourspace ? static_cast<long>(JP2_OK) : static_cast<long>(JP2_ERR_COLOURSPACE);
}

long setReduce(JP2_Handle_Decompress_S* h, uint64_t v) {
    if (!powerOfTwo(v)) return JP2_ERR_VALUE;
    long status = JP2_Decomp_Compute_Component_Sizes(h, v, 1);
    if (status != JP2_OK) {
        JP2_Decomp_Compute_Component_Sizes(h, h->reduce, h->enlarge);
        return status;
    }
    h->reduce = v;
    h->enlarge = 1;
    return JP2_OK;
}

long setEnlarge(JP2_Handle_Decompress_S* h, uint64_t v) {
    if (v > 32) return JP2_ERR_SCALING;
    if (!powerOfTwo(v)) return JP2_ERR_VALUE;
    long status = JP2_Decomp_Compute_Component_Sizes(h, 1, v);
    if (status != JP2_OK) {
        JP2_Decomp_Compute_Component_Sizes(h, h->reduce, h->enlarge);
        return status;
    }
    h->enlarge = v;
    h->reduce = 1;
    return JP2_OK;
}

// Ids whose tile and component are ignored, and those that need only a component.
bool global(long id) {
    return id == 3 || (id >= 6 && id <= 16) || id == 20 || id == 21 || id == 26 || id == 50 ||
           id == 51 || id == 63;
}
bool componentOnly(long id) { return id == 1 || id == 2 || id == 4 || id == 5; }

long globalValue(const JP2_Handle_Decompress_S* h, long id, uint64_t* v) {
    const JP2_Image_S* img = h->image;
    switch (id) {
        case 3:
            *v = img->components;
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
            *v = h->wide_request;
            return JP2_OK;
        case 20:
            *v = h->colourspace + (h->file.has_palette ? 1 : 0);
            return JP2_OK;
        case 21:
            *v = h->big_endian;
            return JP2_OK;
        case 26:
            *v = h->stretch;
            return JP2_OK;
        case 50:
            *v = reinterpret_cast<uintptr_t>(h->line);
            return JP2_OK;
        case 51:
            *v = reinterpret_cast<uintptr_t>(h->line_param);
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

// A tile not reached by any decode holds the main header's values.
void tileRecords(const JP2_Handle_Decompress_S* h, uint64_t tile, uint16_t c, const JP2_Tile_S** t,
                 const JP2_Tile_Component_S** tc) {
    const JP2_Tile_S& real = h->image->tiles->tiles[tile];
    if (real.components) {
        *t = &real;
        *tc = &real.components[c];
    } else {
        *t = &h->cs.tile_defaults;
        *tc = h->cs.component_defaults ? &h->cs.component_defaults[c] : nullptr;
    }
}

long tileValue(const JP2_Handle_Decompress_S* h, long id, uint64_t tile, uint16_t c, uint64_t* v) {
    const JP2_Tile_S* t = nullptr;
    const JP2_Tile_Component_S* tc = nullptr;
    tileRecords(h, tile, c, &t, &tc);
    if (!tc) return JP2_ERR_HANDLE;
    switch (id) {
        case 52:
            *v = reinterpret_cast<uintptr_t>(h->abort);
            return JP2_OK;
        case 53:
            *v = reinterpret_cast<uintptr_t>(h->abort_param);
            return JP2_OK;
        case 60:
            *v = (t->sop ? 1u : 0u) | (t->eph ? 2u : 0u);
            return JP2_OK;
        case 61:
            *v = t->progression;
            return JP2_OK;
        case 62:
            *v = t->layers;
            return JP2_OK;
        case 70:
            *v = tc->guard_bits;
            return JP2_OK;
        case 71:
            *v = tc->reversible;
            return JP2_OK;
        case 72:
            *v = tc->levels;
            return JP2_OK;
        case 73:
            *v = uint64_t{1} << tc->xcb;
            return JP2_OK;
        case 74:
            *v = uint64_t{1} << tc->ycb;
            return JP2_OK;
        case 75: {
            uint64_t bits = 0;
            for (unsigned b = 0; b < 6; ++b)
                if (tc->style[b] != 0) bits |= uint64_t{1} << b;
            *v = bits;
            return JP2_OK;
        }
        case 76:
            *v = tc->quant_style;
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

}  // namespace

long JP2_Decompress_Handle_SetProp(JP2_Handle_Decompress_S* h, long id, uint64_t value) {
    const auto v32 = static_cast<uint32_t>(value);
    if (readOnly(id)) return JP2_ERR_READ_ONLY;
    if (compressorOnly(id)) return -26;
    switch (id) {
        case 16:
            h->wide_request = v32 != 0;
            return JP2_OK;
        case 20:
            return setColourCheck(h, v32);
        case 21:
            if (v32 > 1) return JP2_ERR_VALUE;
            h->big_endian = static_cast<uint8_t>(v32);
            return JP2_OK;
        case 23:
            return setReduce(h, v32);
        case 24:
            return setEnlarge(h, v32);
        case 25:
            return JP2_Decomp_Set_Cache_Style(h, v32 != 0 ? 1 : 0);
        case 26:
            h->stretch = v32 != 0;
            return JP2_OK;
        case 50:
            h->line = reinterpret_cast<JP2_Callback_Decoded_Line>(static_cast<uintptr_t>(value));
            return JP2_OK;
        case 51:
            h->line_param = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
            return JP2_OK;
        case 52:
            h->abort = reinterpret_cast<JP2_Callback_Abort>(static_cast<uintptr_t>(value));
            return JP2_OK;
        case 53:
            h->abort_param = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

long JP2_Decompress_Handle_GetProp(JP2_Handle_Decompress_S* h, long id, uint64_t* value, long tile,
                                   long component) {
    *value = 0;
    if ((id >= 40 && id <= 43) || (id >= 63 && id <= 65) || id == 67) return -26;
    if (global(id)) return globalValue(h, id, value);
    const JP2_Image_S* img = h->image;
    if (component < 0 || component >= img->components) return JP2_ERR_COMPONENT_INDEX;
    const uint16_t c = JP2_Decomp_Map_Component(h, static_cast<uint64_t>(component));
    if (c >= img->components) return JP2_ERR_COMPONENT_INDEX;
    if (componentOnly(id)) {
        const int8_t depth = img->bit_depth[c];
        switch (id) {
            case 1:
                *value = h->components[c].width;
                break;
            case 2:
                *value = h->components[c].height;
                break;
            case 4:
                *value = static_cast<uint64_t>(depth < 0 ? -depth : depth);
                break;
            default:
                *value = depth < 0 ? 1 : 0;
                break;
        }
        return JP2_OK;
    }
    if (tile < 0 || static_cast<uint64_t>(tile) >= img->tile_count) return JP2_ERR_TILE_INDEX;
    if (!img->tiles) return JP2_ERR_HANDLE;
    return tileValue(h, id, static_cast<uint64_t>(tile), c, value);
}
