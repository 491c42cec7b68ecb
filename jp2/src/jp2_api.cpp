// The public boundary: every JP2_* function checks its handle, calls the
// core and turns any exception into a status. Nothing throws past this file.
#include <new>

#include "common_utils.h"
#include "compress_setters.h"
#include "jp2/jp2.h"

namespace {

JP2_Handle_Compress_S* compressor(JP2_Compress_Handle handle) {
    if (!handle || handle->tag != JP2_TAG_COMPRESS) return nullptr;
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
long withCompressor(JP2_Compress_Handle handle, Fn&& fn) noexcept {
    JP2_Handle_Compress_S* h = compressor(handle);
    if (!h) return JP2_ERR_HANDLE;
    return guarded([&] { return fn(h); });
}

// Runs the checks that precede coding. The coding driver is not part of this
// build, so a handle that passes them reports an internal inconsistency and
// is fit only for End; nothing is written.
long startCoding(JP2_Handle_Compress_S* h, bool push) {
    if (push && h->params.tile_count > 1) return JP2_ERR_INTERNAL;
    if (push && !h->input_line) {
        // Push mode needs no callback; a placeholder satisfies the check.
        h->input_line = [](unsigned char*, uint16_t, uint64_t, uint64_t, uint64_t, void*) -> long { return 0; };
    }
    long status = JP2_Comp_Check_Parameters(h);
    h->coding_failed = 1;
    return status != JP2_OK ? status : static_cast<long>(JP2_ERR_INTERNAL);
}

}  // namespace

extern "C" {

long JP2_Compress_Start(JP2_Compress_Handle* handle, JP2_Callback_Malloc alloc, void* alloc_param,
                        JP2_Callback_Free free_fn, void* free_param, uint16_t components) {
    if (!handle) return JP2_ERR_NULL_ARGUMENT;
    *handle = nullptr;
    return guarded([&] { return JP2_Compress_Handle_Start(handle, alloc, alloc_param, free_fn, free_param, components); });
}

long JP2_Compress_SetProp(JP2_Compress_Handle handle, long id, JP2_Property_Value value, long tile, long component) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Handle_SetProp(h, id, value, tile, component);
    });
}

long JP2_Compress_GetProp(JP2_Compress_Handle handle, long id, JP2_Property_Value* value, long tile,
                          long component) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        if (!value) return static_cast<long>(JP2_ERR_NULL_ARGUMENT);
        uint64_t v = 0;
        long status = JP2_Compress_Handle_GetProp(h, id, &v, tile, component);
        *value = static_cast<JP2_Property_Value>(v);
        return status;
    });
}

long JP2_Compress_SetResolution(JP2_Compress_Handle handle, uint32_t vertical, uint32_t horizontal,
                                const JP2_Explicit_Resolution_S* explicit_record, long unit, long which) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Set_Resolution(h, vertical, horizontal, explicit_record, unit, which);
    });
}

long JP2_Compress_SetFeature(JP2_Compress_Handle handle, uint16_t feature) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Set_Feature(h, feature); });
}

long JP2_Compress_SetPrecinct(JP2_Compress_Handle handle, unsigned long ppx, unsigned long ppy, long tile,
                              long component, long resolution) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Set_Precinct(h, ppx, ppy, tile, component, resolution);
    });
}

long JP2_Compress_SetROI(JP2_Compress_Handle handle, unsigned long x, unsigned long y, unsigned long width,
                         unsigned long height) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Set_ROI(h, x, y, width, height); });
}

long JP2_Compress_SetROI_Enhance(JP2_Compress_Handle handle, unsigned long value) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Set_ROI_Enhance(h, value); });
}

long JP2_Compress_UseExternalCache(JP2_Compress_Handle handle, JP2_Callback_Write write_fn, void* write_param,
                                   JP2_Callback_Read read_fn, void* read_param) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Use_External_Cache(h, write_fn, write_param, read_fn, read_param);
    });
}

long JP2_General_CheckICC(const unsigned char* profile, size_t length, long* usable, long* restricted,
                          long* channels) {
    return guarded([&] { return JP2_General_Check_ICC(profile, length, usable, restricted, channels); });
}

long JP2_Compress_SetICC(JP2_Compress_Handle handle, const unsigned char* profile, size_t length) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Set_ICC(h, profile, length); });
}

long JP2_Compress_SetLAB(JP2_Compress_Handle handle, const JP2_Lab_Params_S* parameters) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Set_LAB(h, parameters); });
}

long JP2_Compress_SetChannelDefs(JP2_Compress_Handle handle, const JP2_Channel_Def_S* definitions, uint16_t count) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Set_Channel_Defs(h, definitions, count);
    });
}

long JP2_Compress_SetPalette(JP2_Compress_Handle handle, const JP2_Palette_S* palette) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Set_Palette(h, palette); });
}

long JP2_Compress_SetXML_Data(JP2_Compress_Handle handle, const unsigned char* text, size_t length) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Buffer_Simple_Box(h, "xml ", nullptr, 0, text, length);
    });
}

long JP2_Compress_SetIP_Data(JP2_Compress_Handle handle, const unsigned char* data, size_t length) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        long status = JP2_Compress_Buffer_Simple_Box(h, "jp2i", nullptr, 0, data, length);
        if (status == JP2_OK) h->image->ipr_flag = 1;
        return status;
    });
}

long JP2_Compress_SetUUID_Data(JP2_Compress_Handle handle, const unsigned char uuid[16], const unsigned char* data,
                               size_t length) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        if (!uuid) return static_cast<long>(JP2_ERR_NULL_ARGUMENT);
        return JP2_Compress_Buffer_Simple_Box(h, "uuid", uuid, 16, data, length);
    });
}

long JP2_Compress_SetUUID_Info(JP2_Compress_Handle handle, const unsigned char* uuids, uint16_t count,
                               const unsigned char* url, size_t url_length) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Buffer_UUID_Info(h, uuids, count, url, url_length);
    });
}

long JP2_Compress_SetIPTC_Data(JP2_Compress_Handle handle, const unsigned char* data, size_t length) {
    static const unsigned char kIptcUuid[16] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                                0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Buffer_Simple_Box(h, "uuid", kIptcUuid, 16, data, length);
    });
}

long JP2_Compress_SetLabeledXML_Data(JP2_Compress_Handle handle, const JP2_Labeled_XML_S* item) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Buffer_Labeled_XML(h, item); });
}

long JP2_Compress_SetLabeledXMLCollection_Data(JP2_Compress_Handle handle, const unsigned char* label,
                                               size_t label_length, const JP2_Labeled_XML_S* items, size_t count) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Buffer_Labeled_XML_Collection(h, label, label_length, items, count);
    });
}

long JP2_Compress_Image_Begin(JP2_Compress_Handle handle) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return startCoding(h, true); });
}

long JP2_Compress_Image_Middle(JP2_Compress_Handle handle, const unsigned char*, uint16_t, uint64_t) {
    // Without a coding driver no image is ever begun.
    return withCompressor(handle, [](JP2_Handle_Compress_S*) { return static_cast<long>(JP2_ERR_INTERNAL); });
}

long JP2_Compress_Image_Finish(JP2_Compress_Handle handle) {
    return withCompressor(handle, [](JP2_Handle_Compress_S*) { return static_cast<long>(JP2_ERR_INTERNAL); });
}

long JP2_Compress_Image(JP2_Compress_Handle handle) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return startCoding(h, false); });
}

long JP2_Compress_Image_Push_Test(JP2_Compress_Handle handle) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return startCoding(h, true); });
}

long JP2_Compress_End(JP2_Compress_Handle handle) {
    return withCompressor(handle, [](JP2_Handle_Compress_S* h) { return JP2_Compress_Handle_End(h); });
}

}  // extern "C"
