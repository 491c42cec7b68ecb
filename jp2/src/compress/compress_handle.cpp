/*
 * Creates and destroys the compressor handle. JP2_Compress_Handle_Start makes the memory object
 * first, then one zeroed block whose parts are placed by layoutFor, points the parameter set into
 * that block, fills in the defaults and adds the image. The caller's pointer stays null until all
 * of this has worked. JP2_Compress_Handle_End frees the separately allocated parts while the
 * handle can still be read, then the block, and last the memory object through which the other
 * frees go.
 */
#include "compress/compress_handle.h"

#include <cstring>

#include "compress/compress_driver.h"
#include "support/checked_math.h"
#include "support/common_utils.h"

namespace {

// Byte offsets from the aligned base of the block, except total, which is the size to allocate.
struct Layout {
    uint64_t handle, tile, tile_components, widths, heights, signs, total;
};

uint64_t aligned(uint64_t v) { return JP2_Memory_Align_Size(&v); }

// The handle's one up-front block: handle, the one-tile parameter set, its
// per-component array and the per-component width, height and sign arrays.
Layout layoutFor(uint16_t components) {
    Layout l{};
    l.handle = 0;
    l.tile = aligned(sizeof(JP2_Handle_Compress_S));
    l.tile_components = l.tile + aligned(sizeof(JP2_Tile_Param_S));
    l.widths = l.tile_components + aligned(uint64_t{components} * sizeof(JP2_Tile_Comp_Param_S));
    l.heights = l.widths + aligned(uint64_t{components} * sizeof(uint64_t));
    l.signs = l.heights + aligned(uint64_t{components} * sizeof(uint64_t));
    // The signs take one byte per component. The 7 spare bytes let the base move up to an aligned
    // address: a block at 0x1003 starts being used at 0x1008, 5 bytes in.
    l.total = l.signs + aligned(components) + 7;
    return l;
}

// Sets only what differs from zero and relies on the cleared block for the rest. The pointers to
// initial_tile and its components must already be in place.
void setDefaults(JP2_Comp_Params_S* p, uint16_t components) {
    p->components = components;
    p->tile_count = 1;
    p->tiles = p->initial_tile;
    p->initial_tile->layers = 1;
    for (uint16_t c = 0; c < components; ++c)
        JP2_Tile_Comp_Param_Defaults(&p->initial_tile->components[c]);
    p->colourspace = JP2_COLOURSPACE_GREY;
    p->approx_colourspace = JP2_COLOURSPACE_GREY;
    p->lab_default = 1;
    p->byte_order = static_cast<uint8_t>(JP2_Common_Get_Native_Byte_Order());
    p->native_byte_order = p->byte_order;
    p->rate_mode = JP2_RATE_NONE;
    p->quality = 100;
}

}  // namespace

void JP2_Tile_Comp_Param_Defaults(JP2_Tile_Comp_Param_S* p) {
    std::memset(p, 0, sizeof *p);
    std::memset(p->ppx, JP2_DEFAULT_PRECINCT_EXPONENT, sizeof p->ppx);
    std::memset(p->ppy, JP2_DEFAULT_PRECINCT_EXPONENT, sizeof p->ppy);
    // Code-block sides are exponents: 6 and 6 give blocks of 64 by 64 samples.
    p->xcb = p->ycb = 6;
    p->levels = 5;
    p->reversible = 1;
    p->guard_bits = 2;
}

long JP2_Compress_Handle_Start(JP2_Handle_Compress_S** handle, JP2_Callback_Malloc alloc,
                               void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                               uint16_t components) {
    *handle = nullptr;
    if (components < 1 || components > 16384) return JP2_ERR_COMPONENT_COUNT;
    JP2_Memory_S* memory = nullptr;
    long status = JP2_Memory_New(&memory, alloc, alloc_param, free_fn, free_param);
    if (status != JP2_OK) return status;
    const Layout l = layoutFor(components);
    auto* raw = static_cast<unsigned char*>(JP2_Memory_Alloc(memory, l.total));
    if (!raw) {
        JP2_Memory_Delete(&memory);
        return JP2_ERR_MEMORY;
    }
    // Pointers not set below must read as null, since JP2_Compress_Handle_End tests several of
    // them to see what there is to free.
    std::memset(raw, 0, static_cast<size_t>(l.total));
    uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    unsigned char* base =
        raw + (JP2_Memory_Align_Pointer(&start) - reinterpret_cast<uintptr_t>(raw));
    auto* h = reinterpret_cast<JP2_Handle_Compress_S*>(base + l.handle);
    h->memory = memory;
    h->params.initial_tile = reinterpret_cast<JP2_Tile_Param_S*>(base + l.tile);
    h->params.initial_tile->components =
        reinterpret_cast<JP2_Tile_Comp_Param_S*>(base + l.tile_components);
    h->params.width = reinterpret_cast<uint64_t*>(base + l.widths);
    h->params.height = reinterpret_cast<uint64_t*>(base + l.heights);
    h->params.is_signed = base + l.signs;
    setDefaults(&h->params, components);
    JP2_Rate_Dist_Init_MSE_LUTs(&h->mse);
    // Remember the block the callback returned, so End can release exactly it.
    static_assert(sizeof(JP2_Handle_Compress_S) >= sizeof(void*));
    status = JP2_Image_New(&h->image, memory, components);
    // Only the block and the memory object need undoing here, in that order, because the block is
    // freed through the memory object.
    if (status != JP2_OK) {
        void* block = raw;
        JP2_Memory_Free(memory, &block);
        JP2_Memory_Delete(&memory);
        return status;
    }
    h->raw_block = raw;
    h->tag = JP2_TAG_COMPRESS;
    *handle = h;
    return JP2_OK;
}

void JP2_Compress_Free_Palette(JP2_Handle_Compress_S* h) {
    if (!h->palette) return;
    jp2::freeArray(h->memory, h->palette->depth);
    jp2::freeArray(h->memory, h->palette->is_signed);
    jp2::freeArray(h->memory, h->palette->values);
    jp2::freeArray(h->memory, h->palette);
}

void JP2_Compress_Free_Boxes(JP2_Handle_Compress_S* h) {
    JP2_Metadata_Boxes_Free(&h->boxes, h->memory);
}

// The memory pointer and raw_block are copied to locals because the handle lies inside the block
// being freed. The driver goes before the image, whose component count and tiles it reads while
// closing an open tile.
long JP2_Compress_Handle_End(JP2_Handle_Compress_S* h) {
    JP2_Memory_S* memory = h->memory;
    jp2::freeArray(memory, h->params.icc_profile);
    jp2::freeArray(memory, h->channel_defs);
    JP2_Compress_Free_Palette(h);
    JP2_Compress_Free_Boxes(h);
    if (h->params.separate_block) jp2::freeArray(memory, h->params.separate_block);
    if (h->external) JP2_External_Cache_Delete(&h->external, memory);
    JP2_Comp_Driver_Delete(h);
    if (h->image) JP2_Image_Delete(&h->image, memory);
    h->tag = 0;
    void* block = h->raw_block;
    JP2_Memory_Free(memory, &block);
    return JP2_Memory_Delete(&memory);
}
