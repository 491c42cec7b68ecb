// The public boundary: every JP2_* function checks its handle, calls the
// core and turns any exception into a status. Nothing throws past this file.
#include "api_guard.h"
#include "boxes/icc_check.h"
#include "compress/compress_driver.h"
#include "compress/compress_setters.h"
#include "jp2/jp2.h"
#include "support/common_utils.h"
#include "transform/input_stage.h"

namespace {

// Accepts a handle only if it carries the compressor's tag. The tag is read through the pointer,
// so a handle that was already ended must not be passed in.
JP2_Handle_Compress_S* compressor(JP2_Compress_Handle handle) {
    if (!handle || handle->tag != JP2_TAG_COMPRESS) return nullptr;
    return handle;
}

using jp2::guarded;

// Common entry for calls on an existing compressor: checks the handle, then runs the body through
// jp2::heard with the handle's memory object. The body receives a checked pointer and need not
// test it again.
template <typename Fn>
long withCompressor(JP2_Compress_Handle handle, Fn&& fn) noexcept {
    JP2_Handle_Compress_S* h = compressor(handle);
    if (!h) return JP2_ERR_HANDLE;
    return jp2::heard(h->memory, [&] { return fn(h); });
}

// Push mode: the image and its only tile are initialised; lines follow
// through Image_Middle. A handle whose coding failed is fit only for End.
long beginPush(JP2_Handle_Compress_S* h) {
    // Push mode has no way to name a tile, so an image of several tiles is refused. Refusals here
    // and on the next line leave coding_failed clear, so the handle is not spoiled by them.
    if (h->params.tile_count > 1) return JP2_ERR_INTERNAL;
    // An existing driver means coding has already begun. Together with the same test in pull, it
    // keeps the two modes from being mixed on one image.
    if (h->driver || h->coding_failed || h->image->finished) return JP2_ERR_INTERNAL;
    if (!h->input_line) {
        // Push mode needs no callback; a placeholder satisfies the check.
        h->input_line = [](unsigned char*, uint16_t, uint64_t, uint64_t, uint64_t, void*) -> long {
            return 0;
        };
    }
    long status = JP2_Comp_Image_Initialise(h);
    if (status == JP2_OK) status = JP2_Comp_Image_Tile_Initialise(h, 0);
    // Once initialisation has failed, the flag stays set and makes later begin, middle, finish and
    // pull calls return JP2_ERR_INTERNAL.
    if (status != JP2_OK) h->coding_failed = 1;
    return status;
}

// Closes what beginPush opened, so a driver must exist. The tile is finished before the image, and
// the second step is skipped if the first fails.
long finishPush(JP2_Handle_Compress_S* h) {
    if (!h->driver || h->coding_failed || h->image->finished) return JP2_ERR_INTERNAL;
    long status = JP2_Comp_Image_Tile_Finish(h, 0);
    if (status == JP2_OK) status = JP2_Comp_Image_Finish(h);
    if (status != JP2_OK) h->coding_failed = 1;
    return status;
}

// Codes the whole image in one call through the input callback. It wants a handle without a
// driver, that is, one on which push mode has not begun.
long pull(JP2_Handle_Compress_S* h) {
    if (h->driver || h->coding_failed || h->image->finished) return JP2_ERR_INTERNAL;
    long status = JP2_Comp_Pull_Image(h);
    if (status != JP2_OK) h->coding_failed = 1;
    return status;
}

// The self-test path: push mode fed from the line-input callback.
long pushTest(JP2_Handle_Compress_S* h) {
    // Has to be tested before beginPush, which fills a missing callback with its placeholder;
    // afterwards the pointer would no longer show that the caller set none.
    if (!h->input_line) return JP2_ERR_NO_INPUT_CALLBACK;
    long status = beginPush(h);
    if (status != JP2_OK) return status;
    const JP2_Tile_S& t = h->image->tiles->tiles[0];
    const uint64_t bytes = JP2_SCRATCH_BYTES;
    // Walks the tile's rows and offers each row to every component in turn, as a caller of push
    // mode would. Both loop conditions test the status, so the first failure leaves both loops.
    for (uint64_t y = t.ty0; y < t.ty1 && status == JP2_OK; ++y)
        for (uint16_t c = 0; c < h->image->components && status == JP2_OK; ++c) {
            JP2_Pull_Request_S r{};
            // A component may have no line at this row, in which case nothing is fetched or pushed
            // for it.
            if (!JP2_Format_Pull_Request(h->image, &t, c, y, &r)) continue;
            // Four bytes per sample are allowed for, whatever the real depth, so a row of n
            // samples needs 4n bytes of scratch. The comma expression marks the handle as failed
            // and returns the error.
            if (r.count * 4 > bytes) return h->coding_failed = 1, JP2_ERR_INTERNAL;
            // An empty row skips the callback but is still pushed.
            if (r.count > 0)
                status = h->input_line(h->driver->scratch, c, r.row, r.first_column, r.count,
                                       h->input_param);
            if (status == JP2_OK) status = JP2_Comp_Push_Line(h, h->driver->scratch, c);
        }
    // Covers a failing input callback as well as a failing push: either leaves the image
    // incomplete, so the handle is marked and the finish step is not reached.
    if (status != JP2_OK) {
        h->coding_failed = 1;
        return status;
    }
    return finishPush(h);
}

// A metadata box set after the image is finished follows the output at once.
long afterBuffering(JP2_Handle_Compress_S* h, long status) {
    // Before the image is finished the box simply stays buffered, and a failed setter passes its
    // status through without writing anything.
    if (status != JP2_OK || !h->image->finished) return status;
    return JP2_Comp_Write_Late_Boxes(h);
}

}  // namespace

extern "C" {

long JP2_Compress_Start(JP2_Compress_Handle* handle, JP2_Callback_Malloc alloc, void* alloc_param,
                        JP2_Callback_Free free_fn, void* free_param, uint16_t components) {
    if (!handle) return JP2_ERR_NULL_ARGUMENT;
    *handle = nullptr;
    // No handle exists yet whose memory object could be used, so the call goes through guarded
    // alone instead of withCompressor.
    return guarded([&] {
        return JP2_Compress_Handle_Start(handle, alloc, alloc_param, free_fn, free_param,
                                         components);
    });
}

long JP2_Compress_SetProp(JP2_Compress_Handle handle, long id, JP2_Property_Value value, long tile,
                          long component) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        // Message properties are tried first and end the call when recognised; tile and component
        // play no part for them. The cast gives both returns the type long, which the lambda's
        // deduced return type requires.
        if (jp2::setMessageProperty(h->memory, id, value)) return static_cast<long>(JP2_OK);
        return JP2_Compress_Handle_SetProp(h, id, value, tile, component);
    });
}

long JP2_Compress_GetProp(JP2_Compress_Handle handle, long id, JP2_Property_Value* value, long tile,
                          long component) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        // Checked inside the wrapper, so a bad handle is reported ahead of a null value pointer.
        if (!value) return static_cast<long>(JP2_ERR_NULL_ARGUMENT);
        // Starts at 0 and is copied out whatever the status, so the caller's variable is written
        // even if the property is refused.
        uint64_t v = 0;
        long status = JP2_Compress_Handle_GetProp(h, id, &v, tile, component);
        *value = static_cast<JP2_Property_Value>(v);
        return status;
    });
}

long JP2_Compress_SetResolution(JP2_Compress_Handle handle, uint32_t vertical, uint32_t horizontal,
                                const JP2_Explicit_Resolution_S* explicit_record, long unit,
                                long which) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Set_Resolution(h, vertical, horizontal, explicit_record, unit, which);
    });
}

long JP2_Compress_SetFeature(JP2_Compress_Handle handle, uint16_t feature) {
    return withCompressor(
        handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Set_Feature(h, feature); });
}

long JP2_Compress_SetPrecinct(JP2_Compress_Handle handle, unsigned long ppx, unsigned long ppy,
                              long tile, long component, long resolution) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Set_Precinct(h, ppx, ppy, tile, component, resolution);
    });
}

long JP2_Compress_SetROI(JP2_Compress_Handle handle, unsigned long x, unsigned long y,
                         unsigned long width, unsigned long height) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Set_ROI(h, x, y, width, height);
    });
}

long JP2_Compress_SetROI_Enhance(JP2_Compress_Handle handle, unsigned long value) {
    return withCompressor(
        handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Set_ROI_Enhance(h, value); });
}

long JP2_Compress_UseExternalCache(JP2_Compress_Handle handle, JP2_Callback_Write write_fn,
                                   void* write_param, JP2_Callback_Read read_fn, void* read_param) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Use_External_Cache(h, write_fn, write_param, read_fn, read_param);
    });
}

// Profile checks work on plain bytes without a handle, so exceptions are caught by guarded and no
// handle test is made.
long JP2_General_CheckICC(const unsigned char* profile, size_t length, long* usable,
                          long* restricted, long* channels) {
    return guarded(
        [&] { return JP2_General_Check_ICC(profile, length, usable, restricted, channels); });
}

long JP2_General_ReadICCHeader(const unsigned char* profile, size_t length,
                               JP2_ICC_Header_S* header, long* channels) {
    // The core function takes the header first and the profile after it, unlike the public
    // signature.
    return guarded([&] { return JP2_ICC_Read_Header(header, profile, length, channels); });
}

long JP2_Compress_SetICC(JP2_Compress_Handle handle, const unsigned char* profile, size_t length) {
    return withCompressor(
        handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Set_ICC(h, profile, length); });
}

long JP2_Compress_SetLAB(JP2_Compress_Handle handle, const JP2_Lab_Params_S* parameters) {
    return withCompressor(
        handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Set_LAB(h, parameters); });
}

long JP2_Compress_SetChannelDefs(JP2_Compress_Handle handle, const JP2_Channel_Def_S* definitions,
                                 uint16_t count) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return JP2_Compress_Set_Channel_Defs(h, definitions, count);
    });
}

long JP2_Compress_SetPalette(JP2_Compress_Handle handle, const JP2_Palette_S* palette) {
    return withCompressor(
        handle, [&](JP2_Handle_Compress_S* h) { return JP2_Compress_Set_Palette(h, palette); });
}

long JP2_Compress_SetXML_Data(JP2_Compress_Handle handle, const unsigned char* text,
                              size_t length) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        // Box types are four characters, so the trailing space in the name is part of it. The null
        // pointer and 0 say that no identifier precedes the text.
        return afterBuffering(h,
                              JP2_Compress_Buffer_Simple_Box(h, "xml ", nullptr, 0, text, length));
    });
}

long JP2_Compress_SetIP_Data(JP2_Compress_Handle handle, const unsigned char* data, size_t length) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        long status = JP2_Compress_Buffer_Simple_Box(h, "jp2i", nullptr, 0, data, length);
        // Set only once the box has been accepted, and before afterBuffering, so the flag is
        // already in place when late boxes are written.
        if (status == JP2_OK) h->image->ipr_flag = 1;
        return afterBuffering(h, status);
    });
}

long JP2_Compress_SetUUID_Data(JP2_Compress_Handle handle, const unsigned char uuid[16],
                               const unsigned char* data, size_t length) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        // In a parameter, the array of 16 is just a pointer: null is caught here, but the caller
        // has to supply 16 readable bytes, which are passed on as the prefix of the box.
        if (!uuid) return static_cast<long>(JP2_ERR_NULL_ARGUMENT);
        return afterBuffering(h, JP2_Compress_Buffer_Simple_Box(h, "uuid", uuid, 16, data, length));
    });
}

long JP2_Compress_SetUUID_Info(JP2_Compress_Handle handle, const unsigned char* uuids,
                               uint16_t count, const unsigned char* url, size_t url_length) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return afterBuffering(h, JP2_Compress_Buffer_UUID_Info(h, uuids, count, url, url_length));
    });
}

long JP2_Compress_SetIPTC_Data(JP2_Compress_Handle handle, const unsigned char* data,
                               size_t length) {
    static const unsigned char kIptcUuid[16] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                                0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};
    // Takes the same route as the general UUID setter, with the identifier fixed above, so the
    // caller hands over the data alone.
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return afterBuffering(
            h, JP2_Compress_Buffer_Simple_Box(h, "uuid", kIptcUuid, 16, data, length));
    });
}

long JP2_Compress_SetLabeledXML_Data(JP2_Compress_Handle handle, const JP2_Labeled_XML_S* item) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return afterBuffering(h, JP2_Compress_Buffer_Labeled_XML(h, item));
    });
}

long JP2_Compress_SetLabeledXMLCollection_Data(JP2_Compress_Handle handle,
                                               const unsigned char* label, size_t label_length,
                                               const JP2_Labeled_XML_S* items, size_t count) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        return afterBuffering(
            h, JP2_Compress_Buffer_Labeled_XML_Collection(h, label, label_length, items, count));
    });
}

// Opens push mode. Lines follow through the middle call, and the finish call must close the image.
long JP2_Compress_Image_Begin(JP2_Compress_Handle handle) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return beginPush(h); });
}

// The last parameter is unnamed and ignored: whatever the caller passes there has no effect.
long JP2_Compress_Image_Middle(JP2_Compress_Handle handle, const unsigned char* line,
                               uint16_t component, uint64_t) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) {
        if (h->coding_failed) return static_cast<long>(JP2_ERR_INTERNAL);
        long status = JP2_Comp_Push_Line(h, line, component);
        // A failed push without a driver leaves the flag clear, so a push made too early does not
        // stop a later begin. Once a driver exists, a failed push spoils the image for good.
        if (status != JP2_OK && h->driver) h->coding_failed = 1;  // coding had begun
        return status;
    });
}

long JP2_Compress_Image_Finish(JP2_Compress_Handle handle) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return finishPush(h); });
}

long JP2_Compress_Image(JP2_Compress_Handle handle) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return pull(h); });
}

long JP2_Compress_Image_Push_Test(JP2_Compress_Handle handle) {
    return withCompressor(handle, [&](JP2_Handle_Compress_S* h) { return pushTest(h); });
}

long JP2_Compress_End(JP2_Compress_Handle handle) {
    // Not heard: the handle's memory object, which holds the channel, goes.
    JP2_Handle_Compress_S* h = compressor(handle);
    // The failure flag is not consulted, so a handle whose coding failed can still be ended here.
    if (!h) return JP2_ERR_HANDLE;
    return guarded([&] { return JP2_Compress_Handle_End(h); });
}

}  // extern "C"
