// The decompressor's public boundary: the handle check, then the core;
// any exception becomes a status. Nothing throws past this file.
#include <new>

#include "decompress_handle.h"
#include "jp2/jp2.h"

namespace {

JP2_Handle_Decompress_S* decompressor(JP2_Decompress_Handle handle) {
    if (!handle || handle->tag != JP2_TAG_DECOMPRESS) return nullptr;
    return handle;
}

template <typename Fn>
long guarded(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return JP2_ERR_MEMORY;
    } catch (...) {
        return JP2_ERR_INTERNAL;
    }
}

template <typename Fn>
long withDecompressor(JP2_Decompress_Handle handle, Fn&& fn) noexcept {
    JP2_Handle_Decompress_S* h = decompressor(handle);
    if (!h) return JP2_ERR_HANDLE;
    return guarded([&] { return fn(h); });
}

}  // namespace

extern "C" {

long JP2_Decompress_Start(JP2_Decompress_Handle* handle, JP2_Callback_Malloc alloc, void* alloc_param,
                          JP2_Callback_Free free_fn, void* free_param, JP2_Callback_Read read_fn, void* read_param) {
    if (!handle) return JP2_ERR_NULL_ARGUMENT;
    *handle = nullptr;
    if (!read_fn) return JP2_ERR_NO_READ_CALLBACK;
    return guarded([&] {
        return JP2_Decompress_Handle_Start(handle, alloc, alloc_param, free_fn, free_param, read_fn, read_param);
    });
}

long JP2_Decompress_SetProp(JP2_Decompress_Handle handle, long id, JP2_Property_Value value) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) { return JP2_Decompress_Handle_SetProp(h, id, value); });
}

long JP2_Decompress_GetProp(JP2_Decompress_Handle handle, long id, JP2_Property_Value* value, long tile,
                            long component) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        if (!value) return static_cast<long>(JP2_ERR_NULL_ARGUMENT);
        uint64_t v = 0;
        long status = JP2_Decompress_Handle_GetProp(h, id, &v, tile, component);
        *value = static_cast<JP2_Property_Value>(v);
        return status;
    });
}

long JP2_Decompress_Region(JP2_Decompress_Handle handle, JP2_Region_S region) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) { return JP2_Decompress_Decode_Region(h, region); });
}

long JP2_Decompress_Image(JP2_Decompress_Handle handle) { return JP2_Decompress_Region(handle, JP2_Region_S{0, 0, 0, 0}); }

long JP2_Decompress_GetComponentRegion(JP2_Decompress_Handle handle, JP2_Region_S* rectangle, long component,
                                       JP2_Region_S region) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decompress_Component_Region(h, rectangle, component, region);
    });
}

long JP2_Decompress_GetTileComponentRegion(JP2_Decompress_Handle handle, long tile, JP2_Region_S* rectangle,
                                           long component) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decompress_Tile_Component_Region(h, tile, rectangle, component);
    });
}

long JP2_Decompress_GetPrecinct(JP2_Decompress_Handle handle, unsigned long* ppx, unsigned long* ppy, long tile,
                                long component, long resolution) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decompress_Precinct(h, ppx, ppy, tile, component, resolution);
    });
}

long JP2_Decompress_No_Colour_Transform(JP2_Decompress_Handle handle) {
    return withDecompressor(handle, [](JP2_Handle_Decompress_S* h) {
        h->no_colour_transform = 1;
        return static_cast<long>(JP2_OK);
    });
}

long JP2_Decompress_End(JP2_Decompress_Handle handle) {
    return withDecompressor(handle, [](JP2_Handle_Decompress_S* h) { return JP2_Decompress_Handle_End(h); });
}

}  // extern "C"
