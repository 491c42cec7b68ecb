// The decompressor's public boundary: the handle check, then the core;
// any exception becomes a status. Nothing throws past this file.
#include "api_guard.h"
#include "decompress/decompress_handle.h"
#include "decompress/decompress_metadata.h"
#include "jp2/jp2.h"

namespace {

// Turns a public handle into the core's type after comparing its tag, so a null handle and a
// handle with another tag both come back as null. The tag is read through the pointer, so a
// non-null handle must still point to a live object.
JP2_Handle_Decompress_S* decompressor(JP2_Decompress_Handle handle) {
    if (!handle || handle->tag != JP2_TAG_DECOMPRESS) return nullptr;
    return handle;
}

using jp2::guarded;

// Runs fn behind the handle check and returns its status. The handle's memory object is passed
// along to jp2::heard, so fn must leave that object alive. The function is noexcept: an exception
// that got out of it would end the process through std::terminate instead of reaching the C
// caller.
template <typename Fn>
long withDecompressor(JP2_Decompress_Handle handle, Fn&& fn) noexcept {
    JP2_Handle_Decompress_S* h = decompressor(handle);
    if (!h) return JP2_ERR_HANDLE;
    return jp2::heard(h->memory, [&] { return fn(h); });
}

}  // namespace

extern "C" {

// Passes null limits on; the argument checks happen further down the chain, in
// JP2_Decompress_StartHeard.
long JP2_Decompress_Start(JP2_Decompress_Handle* handle, JP2_Callback_Malloc alloc,
                          void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                          JP2_Callback_Read read_fn, void* read_param) {
    return JP2_Decompress_StartWithLimits(handle, alloc, alloc_param, free_fn, free_param, read_fn,
                                          read_param, nullptr);
}

// Needs no handle, so a caller can fetch the defaults, change some fields and pass the result to
// JP2_Decompress_StartWithLimits.
long JP2_Decompress_GetDefaultLimits(JP2_Limits_S* limits) {
    if (!limits) return JP2_ERR_NULL_ARGUMENT;
    JP2_Limits_Default(limits);
    return JP2_OK;
}

long JP2_Decompress_StartWithLimits(JP2_Decompress_Handle* handle, JP2_Callback_Malloc alloc,
                                    void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                                    JP2_Callback_Read read_fn, void* read_param,
                                    const JP2_Limits_S* limits) {
    return JP2_Decompress_StartHeard(handle, alloc, alloc_param, free_fn, free_param, read_fn,
                                     read_param, limits, nullptr, nullptr);
}

long JP2_Decompress_StartHeard(JP2_Decompress_Handle* handle, JP2_Callback_Malloc alloc,
                               void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                               JP2_Callback_Read read_fn, void* read_param,
                               const JP2_Limits_S* limits, JP2_Callback_Message message,
                               void* message_param) {
    // The order matters: handle must be known to be non-null before it is written, and it is
    // cleared before the remaining checks. A start refused for a missing read_fn thus leaves a
    // null handle, which later calls answer with JP2_ERR_HANDLE.
    if (!handle) return JP2_ERR_NULL_ARGUMENT;
    *handle = nullptr;
    if (!read_fn) return JP2_ERR_NO_READ_CALLBACK;
    // This record lives on the stack, so its address is good for the duration of the start call
    // and no longer.
    const JP2_Message_S heard{message, message_param, 0, {}};
    // Plain guarded is used because no handle, and so no memory object with a message channel,
    // exists yet.
    return guarded([&] {
        return JP2_Decompress_Handle_Start(handle, alloc, alloc_param, free_fn, free_param, read_fn,
                                           read_param, limits, &heard);
    });
}

long JP2_Decompress_SetProp(JP2_Decompress_Handle handle, long id, JP2_Property_Value value) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        // Message properties are tried first. An id taken there ends the call with JP2_OK and
        // never gets to the core.
        if (jp2::setMessageProperty(h->memory, id, value)) return static_cast<long>(JP2_OK);
        return JP2_Decompress_Handle_SetProp(h, id, value);
    });
}

long JP2_Decompress_GetProp(JP2_Decompress_Handle handle, long id, JP2_Property_Value* value,
                            long tile, long component) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        // Tested after the handle, so a bad handle together with a null value reports
        // JP2_ERR_HANDLE.
        if (!value) return static_cast<long>(JP2_ERR_NULL_ARGUMENT);
        // The result is stored even when the core reports an error, so the caller's old value is
        // lost in that case. Starting from 0 keeps the stored value defined if the core sets
        // nothing.
        uint64_t v = 0;
        long status = JP2_Decompress_Handle_GetProp(h, id, &v, tile, component);
        *value = static_cast<JP2_Property_Value>(v);
        return status;
    });
}

long JP2_Decompress_Region(JP2_Decompress_Handle handle, JP2_Region_S region) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decompress_Decode_Region(h, region);
    });
}

// Same path as JP2_Decompress_Region, handle check included, with a region whose four fields are
// zero; a change to how the core treats such a region changes this call too.
long JP2_Decompress_Image(JP2_Decompress_Handle handle) {
    return JP2_Decompress_Region(handle, JP2_Region_S{0, 0, 0, 0});
}

long JP2_Decompress_GetComponentRegion(JP2_Decompress_Handle handle, JP2_Region_S* rectangle,
                                       long component, JP2_Region_S region) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decompress_Component_Region(h, rectangle, component, region);
    });
}

long JP2_Decompress_GetTileComponentRegion(JP2_Decompress_Handle handle, long tile,
                                           JP2_Region_S* rectangle, long component) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decompress_Tile_Component_Region(h, tile, rectangle, component);
    });
}

long JP2_Decompress_GetPrecinct(JP2_Decompress_Handle handle, unsigned long* ppx,
                                unsigned long* ppy, long tile, long component, long resolution) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decompress_Precinct(h, ppx, ppy, tile, component, resolution);
    });
}

// Sets a flag in the handle and decodes nothing itself. Calling it twice is the same as calling it
// once, and it has no way to clear the flag.
long JP2_Decompress_No_Colour_Transform(JP2_Decompress_Handle handle) {
    return withDecompressor(handle, [](JP2_Handle_Decompress_S* h) {
        h->no_colour_transform = 1;
        return static_cast<long>(JP2_OK);
    });
}

// Reads the counter straight from the handle's file record, without a core call, so it reports
// what has been recorded up to now.
long JP2_Decompress_GetCOM_Num(JP2_Decompress_Handle handle, uint64_t* count) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        if (!count) return static_cast<long>(JP2_ERR_NULL_ARGUMENT);
        *count = h->file.comments.count;
        return static_cast<long>(JP2_OK);
    });
}

long JP2_Decompress_GetCOM_Data(JP2_Decompress_Handle handle, uint64_t index,
                                uint16_t* registration, const unsigned char** data,
                                uint64_t* length) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decomp_COM_Data(h, index, registration, data, length);
    });
}

// Defines a pair of functions for one metadata kind: Name is pasted into both public names and
// kind selects the list in the core. The expansion sits inside the extern C block, so the
// functions get C linkage. A text search for a full name such as JP2_Decompress_GetXML_Num finds
// no definition; look for the macro's uses instead.
#define JP2_META_GETTERS(Name, kind)                                                     \
    long JP2_Decompress_Get##Name##_Num(JP2_Decompress_Handle handle, uint64_t* count) { \
        return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {                \
            return JP2_Decomp_Meta_Count(h, kind, count);                                \
        });                                                                              \
    }                                                                                    \
    long JP2_Decompress_Get##Name##_Data(JP2_Decompress_Handle handle, uint64_t index,   \
                                         const unsigned char** data, uint64_t* length) { \
        return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {                \
            return JP2_Decomp_Meta_Data(h, kind, index, data, length);                   \
        });                                                                              \
    }

// The public name and the kind can differ: the IP line yields JP2_Decompress_GetIP_Num and
// JP2_Decompress_GetIP_Data, both working on JP2_GET_IPR.
JP2_META_GETTERS(XML, JP2_GET_XML)
JP2_META_GETTERS(IP, JP2_GET_IPR)
JP2_META_GETTERS(UUID, JP2_GET_UUID)
JP2_META_GETTERS(IPTC, JP2_GET_IPTC)
#undef JP2_META_GETTERS

long JP2_Decompress_GetUUID_Id(JP2_Decompress_Handle handle, uint64_t index,
                               unsigned char uuid[16]) {
    // An array parameter is a plain pointer in C++, so the 16 is not enforced; the caller must
    // supply room for 16 bytes.
    return withDecompressor(
        handle, [&](JP2_Handle_Decompress_S* h) { return JP2_Decomp_UUID_Id(h, index, uuid); });
}

long JP2_Decompress_GetUUID_Info_Num(JP2_Decompress_Handle handle, uint64_t* count) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        // Counting works as in the macro-made getters; the data call below is written by hand
        // because an entry yields two arrays, uuids and url, each with its own count.
        return JP2_Decomp_Meta_Count(h, JP2_GET_UUID_INFO, count);
    });
}

long JP2_Decompress_GetUUID_Info_Data(JP2_Decompress_Handle handle, uint64_t index,
                                      const unsigned char** uuids, uint64_t* uuid_count,
                                      const unsigned char** url, uint64_t* url_length) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decomp_UUID_Info(h, index, uuids, uuid_count, url, url_length);
    });
}

long JP2_Decompress_GetLabeledXML_Data(JP2_Decompress_Handle handle, const unsigned char* label,
                                       uint64_t label_length, const unsigned char** data,
                                       uint64_t* length) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decomp_Labeled_XML(h, label, label_length, data, length);
    });
}

long JP2_Decompress_GetColorSpec(JP2_Decompress_Handle handle, uint64_t* count,
                                 const int64_t** entries) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decomp_Colour_Specs(h, count, entries);
    });
}

long JP2_Decompress_SetColorSpec(JP2_Decompress_Handle handle, uint64_t index) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decomp_Choose_Colour_Spec(h, index);
    });
}

long JP2_Decompress_GetICC(JP2_Decompress_Handle handle, unsigned char** profile,
                           uint64_t* length) {
    return withDecompressor(
        handle, [&](JP2_Handle_Decompress_S* h) { return JP2_Decomp_ICC(h, profile, length); });
}

long JP2_Decompress_GetLAB(JP2_Decompress_Handle handle, JP2_Lab_Params_S* parameters) {
    return withDecompressor(
        handle, [&](JP2_Handle_Decompress_S* h) { return JP2_Decomp_LAB(h, parameters); });
}

long JP2_Decompress_GetPalette(JP2_Decompress_Handle handle, const JP2_Palette_S** palette) {
    return withDecompressor(
        handle, [&](JP2_Handle_Decompress_S* h) { return JP2_Decomp_Palette(h, palette); });
}

long JP2_Decompress_GetChannelDefs(JP2_Decompress_Handle handle,
                                   const JP2_Channel_Def_S** definitions, uint64_t* count) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decomp_Channel_Defs(h, definitions, count);
    });
}

long JP2_Decompress_GetResolution(JP2_Decompress_Handle handle, uint64_t* vertical,
                                  uint64_t* horizontal, JP2_Explicit_Resolution_S* record,
                                  long unit, long which) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decomp_Resolution(h, vertical, horizontal, record, unit, which);
    });
}

long JP2_Decompress_ContainsFeature(JP2_Decompress_Handle handle, uint16_t feature, long* result) {
    return withDecompressor(handle, [&](JP2_Handle_Decompress_S* h) {
        return JP2_Decomp_Contains_Feature(h, feature, result);
    });
}

long JP2_Decompress_End(JP2_Decompress_Handle handle) {
    // Not heard: the handle's memory object, which holds the channel, goes.
    JP2_Handle_Decompress_S* h = decompressor(handle);
    // Ending a null handle is an error, not a no-op. The handle is passed by value, so the
    // caller's variable keeps its old pointer after a successful end and must not be used in
    // another call.
    if (!h) return JP2_ERR_HANDLE;
    return guarded([&] { return JP2_Decompress_Handle_End(h); });
}

}  // extern "C"
