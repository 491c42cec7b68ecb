// The decompressor's numbered properties: what may be set, and what every
// readable id reports for a tile and an output channel.
#include <bit>

#include "coding/record_properties.h"
#include "decompress/decompress_handle.h"
#include "support/property_table.h"

namespace {

bool powerOfTwo(uint64_t v) { return v != 0 && std::has_single_bit(v); }

// Nothing is stored: the value is only compared with the colourspace settled when the handle was
// started. Anything that is not a multiple of ten from 10 to 60 gives JP2_ERR_VALUE, so 25 is
// malformed, while 20 on an image whose colourspace is 10 is well formed and gives
// JP2_ERR_COLOURSPACE.
long setColourCheck(const JP2_Handle_Decompress_S* h, uint64_t v) {
    if (v % 10 != 0 || v < 10 || v > 60) return JP2_ERR_VALUE;
    return v == h->colourspace ? static_cast<long>(JP2_OK) : static_cast<long>(JP2_ERR_COLOURSPACE);
}

// Tries the new factor on the component sizes before storing it. Reduction and enlargement exclude
// each other, so success resets enlarge to 1; setting 1 here therefore also cancels an earlier
// enlargement.
long setReduce(JP2_Handle_Decompress_S* h, uint64_t v) {
    if (!powerOfTwo(v)) return JP2_ERR_VALUE;
    long status = JP2_Decomp_Compute_Component_Sizes(h, v, 1);
    if (status != JP2_OK) {
        // The failed attempt may already have overwritten the sizes of the components before the
        // one that became empty, so they are computed again from the factors still stored in the
        // handle.
        JP2_Decomp_Compute_Component_Sizes(h, h->reduce, h->enlarge);
        return status;
    }
    h->reduce = v;
    h->enlarge = 1;
    return JP2_OK;
}

// Mirror of setReduce. The upper limit is tested first, so 48 gives JP2_ERR_SCALING although it is
// no power of two either, while 0 and 12 give JP2_ERR_VALUE.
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

// Answers ids that need no tile or channel. The image's grid values are tried first, and the
// switch sees only the ids they do not cover.
long globalValue(const JP2_Handle_Decompress_S* h, long id, uint64_t* v) {
    const JP2_Image_S* img = h->image;
    if (JP2_Image_Grid_Value(img, id, v)) return JP2_OK;
    switch (id) {
        case JP2_PROP_COMPONENTS:
            *v = img->components;
            return JP2_OK;
        case JP2_PROP_WIDE_SAMPLES:
            *v = h->wide_request;
            return JP2_OK;
        // A palette adds 1 to the colourspace: 20 is reported as 21 when the file has one.
        // setColourCheck compares with the plain value and takes multiples of ten, so it expects
        // 20 in that case too.
        case JP2_PROP_COLOURSPACE:
            *v = h->colourspace + (h->file.has_palette ? 1 : 0);
            return JP2_OK;
        case JP2_PROP_BYTE_ORDER:
            *v = h->big_endian;
            return JP2_OK;
        case JP2_PROP_EXPAND_1BIT:
            *v = h->stretch;
            return JP2_OK;
        case JP2_PROP_DECODED_LINE_CALLBACK:
            *v = reinterpret_cast<uintptr_t>(h->line);
            return JP2_OK;
        case JP2_PROP_DECODED_LINE_PARAM:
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
    // The component array is the mark of a tile that was reached. With neither that array nor main
    // header defaults, the component record stays null, which tileValue reports as JP2_ERR_HANDLE.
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
    // Coding parameters come from the records that tileRecords chose. The abort callback and its
    // parameter below belong to the whole handle, yet reading them here means the tile and channel
    // indices had to pass first.
    if (JP2_Tile_Coding_Value(t, tc, id, v)) return JP2_OK;
    switch (id) {
        case JP2_PROP_ABORT_CALLBACK:
            *v = reinterpret_cast<uintptr_t>(h->abort);
            return JP2_OK;
        case JP2_PROP_ABORT_PARAM:
            *v = reinterpret_cast<uintptr_t>(h->abort_param);
            return JP2_OK;
        case JP2_PROP_QUANT_STYLE:
            *v = tc->quant_style;
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

}  // namespace

long JP2_Decompress_Handle_SetProp(JP2_Handle_Decompress_S* h, long id, uint64_t value) {
    // Numeric settings look at the low 32 bits alone, so 0x100000000 counts as 0. Callbacks and
    // their parameters are taken from the full value, because a pointer may need 64 bits.
    const auto v32 = static_cast<uint32_t>(value);
    // The property table decides first whether the id may be set on a decompressor; the switch
    // runs only for ids it does not refuse.
    const long refusal = JP2_Property_Refusal(JP2_Property_Find(id).decompress.set);
    if (refusal != JP2_OK) return refusal;
    switch (id) {
        case JP2_PROP_WIDE_SAMPLES:
            h->wide_request = v32 != 0;
            return JP2_OK;
        case JP2_PROP_COLOURSPACE:
            return setColourCheck(h, v32);
        case JP2_PROP_BYTE_ORDER:
            if (!JP2_Property_In_Range(JP2_Property_Find(id), v32)) return JP2_ERR_VALUE;
            h->big_endian = static_cast<uint8_t>(v32);
            return JP2_OK;
        case JP2_PROP_REDUCE:
            return setReduce(h, v32);
        case JP2_PROP_ENLARGE:
            return setEnlarge(h, v32);
        // Not a plain flag: a change of style replaces the cache and the bit reader built on it.
        case JP2_PROP_INPUT_CACHE:
            return JP2_Decomp_Set_Cache_Style(h, v32 != 0 ? 1 : 0);
        case JP2_PROP_EXPAND_1BIT:
            h->stretch = v32 != 0;
            return JP2_OK;
        case JP2_PROP_DECODED_LINE_CALLBACK:
            h->line = reinterpret_cast<JP2_Callback_Decoded_Line>(static_cast<uintptr_t>(value));
            return JP2_OK;
        case JP2_PROP_DECODED_LINE_PARAM:
            h->line_param = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
            return JP2_OK;
        case JP2_PROP_ABORT_CALLBACK:
            h->abort = reinterpret_cast<JP2_Callback_Abort>(static_cast<uintptr_t>(value));
            return JP2_OK;
        case JP2_PROP_ABORT_PARAM:
            h->abort_param = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
            return JP2_OK;
        default:
            return JP2_ERR_UNKNOWN_PROPERTY;
    }
}

long JP2_Decompress_Handle_GetProp(JP2_Handle_Decompress_S* h, long id, uint64_t* value, long tile,
                                   long component) {
    *value = 0;
    // The scope in the table decides how many indices matter: image properties ignore both,
    // component properties check the channel alone, and the rest need a valid channel and tile.
    const JP2_Property_Info_S& info = JP2_Property_Find(id);
    // Ids of no handle are refused only once the indices have been checked.
    if (info.decompress.get == JP2_Prop_Use::CompressorId) return JP2_ERR_COMPRESSOR_PROPERTY;
    if (info.scope == JP2_Prop_Scope::Image) return globalValue(h, id, value);
    const JP2_Image_S* img = h->image;
    if (component < 0 || component >= img->components) return JP2_ERR_COMPONENT_INDEX;
    // The caller counts output channels, while the image arrays are indexed by codestream
    // component, so the channel goes through the component map. The mapped index is tested again
    // because a map entry need not lie within the image's components.
    const uint16_t c = JP2_Decomp_Map_Component(h, static_cast<uint64_t>(component));
    if (c >= img->components) return JP2_ERR_COMPONENT_INDEX;
    if (info.scope == JP2_Prop_Scope::Component) {
        // The sign of the stored depth is a flag of its own: -12 is reported as a depth of 12, and
        // the default case below then reports 1; +12 gives 12 and 0.
        const int8_t depth = img->bit_depth[c];
        switch (id) {
            case JP2_PROP_WIDTH:
                *value = h->components[c].width;
                break;
            case JP2_PROP_HEIGHT:
                *value = h->components[c].height;
                break;
            case JP2_PROP_BIT_DEPTH:
                *value = static_cast<uint64_t>(depth < 0 ? -depth : depth);
                break;
            default:
                *value = depth < 0 ? 1 : 0;
                break;
        }
        return JP2_OK;
    }
    // The negative test comes first, since the cast would turn -1 into a huge unsigned number.
    if (tile < 0 || static_cast<uint64_t>(tile) >= img->tile_count) return JP2_ERR_TILE_INDEX;
    if (!img->tiles) return JP2_ERR_HANDLE;
    return tileValue(h, id, static_cast<uint64_t>(tile), c, value);
}
