// The transcoder's public boundary: the handle check, then the core; any
// exception becomes a status. Nothing throws past this file.
#include "api_guard.h"
#include "jp2/jp2.h"
#include "transcode/transcode_handle.h"

namespace {

// Goes in front of the payload as the 16-byte prefix of a uuid box in JP2_Transcode_SetIPTC_Data.
const unsigned char kIptcUuid[16] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                     0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};

using jp2::guarded;

// Runs fn on a handle that has passed the checks and returns its status. The calls between start
// and end go through it, so a handle error wins over an argument error found inside fn.
template <typename Fn>
long withTranscoder(JP2_Transcode_Handle handle, Fn&& fn) noexcept {
    // The tag is read through the pointer, so the null test has to come first.
    if (!handle || handle->tag != JP2_TAG_TRANSCODE) return JP2_ERR_HANDLE;
    // A handle can exist although its start failed; that first status is then repeated by each
    // call made through here.
    if (handle->start_status != JP2_OK) return handle->start_status;  // the input was refused
    return jp2::heard(handle->memory, [&] { return fn(handle); });
}

}  // namespace

extern "C" {

long JP2_Transcode_Start(JP2_Transcode_Handle* handle, JP2_Callback_Malloc alloc, void* alloc_param,
                         JP2_Callback_Free free_fn, void* free_param, JP2_Callback_Read read_fn,
                         void* read_param) {
    return JP2_Transcode_StartWithLimits(handle, alloc, alloc_param, free_fn, free_param, read_fn,
                                         read_param, nullptr);
}

long JP2_Transcode_StartWithLimits(JP2_Transcode_Handle* handle, JP2_Callback_Malloc alloc,
                                   void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                                   JP2_Callback_Read read_fn, void* read_param,
                                   const JP2_Limits_S* limits) {
    return JP2_Transcode_StartHeard(handle, alloc, alloc_param, free_fn, free_param, read_fn,
                                    read_param, limits, nullptr, nullptr);
}

long JP2_Transcode_StartHeard(JP2_Transcode_Handle* handle, JP2_Callback_Malloc alloc,
                              void* alloc_param, JP2_Callback_Free free_fn, void* free_param,
                              JP2_Callback_Read read_fn, void* read_param,
                              const JP2_Limits_S* limits, JP2_Callback_Message message,
                              void* message_param) {
    if (!handle) return JP2_ERR_NULL_ARGUMENT;
    *handle = nullptr;
    // By now *handle is null, so a caller who ignores this status holds no stale pointer. The
    // allocator callbacks are passed on unchecked.
    if (!read_fn) return JP2_ERR_NO_READ_CALLBACK;
    // A local, so its address is good only while the start call below runs.
    const JP2_Message_S heard{message, message_param, 0, {}};
    // There is no handle to check yet, hence guarded alone instead of withTranscoder.
    return guarded([&] {
        return JP2_Transcode_Handle_Start(handle, alloc, alloc_param, free_fn, free_param, read_fn,
                                          read_param, limits, &heard);
    });
}

long JP2_Transcode_SetProp(JP2_Transcode_Handle handle, long id, JP2_Property_Value value,
                           long tile) {
    return withTranscoder(handle, [&](JP2_Handle_Transcode_S* h) {
        // Message properties are taken first and end the call, with tile unused. The cast keeps
        // both returns long, which the lambda's deduced return type needs.
        if (jp2::setMessageProperty(h->memory, id, value)) return static_cast<long>(JP2_OK);
        return JP2_Transcode_Handle_SetProp(h, id, value, tile);
    });
}

long JP2_Transcode_GetProp(JP2_Transcode_Handle handle, long id, JP2_Property_Value* value,
                           long tile, long component) {
    return withTranscoder(handle, [&](JP2_Handle_Transcode_S* h) {
        if (!value) return static_cast<long>(JP2_ERR_NULL_ARGUMENT);
        // *value is written whatever the status, so v starts at 0 to give the caller a defined
        // result when the core fails without setting it.
        uint64_t v = 0;
        long status = JP2_Transcode_Handle_GetProp(h, id, &v, tile, component);
        *value = static_cast<JP2_Property_Value>(v);
        return status;
    });
}

long JP2_Transcode_SetXML_Data(JP2_Transcode_Handle handle, const unsigned char* text,
                               size_t length) {
    return withTranscoder(handle, [&](JP2_Handle_Transcode_S* h) {
        // The type is four characters, so the trailing space is part of it.
        return JP2_Transcode_Buffer_Box(h, "xml ", nullptr, 0, text, length);
    });
}

long JP2_Transcode_SetIP_Data(JP2_Transcode_Handle handle, const unsigned char* data,
                              size_t length) {
    return withTranscoder(handle, [&](JP2_Handle_Transcode_S* h) {
        return JP2_Transcode_Buffer_Box(h, "jp2i", nullptr, 0, data, length);
    });
}

long JP2_Transcode_SetUUID_Data(JP2_Transcode_Handle handle, const unsigned char uuid[16],
                                const unsigned char* data, size_t length) {
    return withTranscoder(handle, [&](JP2_Handle_Transcode_S* h) {
        // Tested here because JP2_Transcode_Buffer_Box checks data against its length but not the
        // prefix.
        if (!uuid) return static_cast<long>(JP2_ERR_NULL_ARGUMENT);
        return JP2_Transcode_Buffer_Box(h, "uuid", uuid, 16, data, length);
    });
}

long JP2_Transcode_SetUUID_Info(JP2_Transcode_Handle handle, const unsigned char* uuids,
                                uint16_t count, const unsigned char* url, size_t url_length) {
    return withTranscoder(handle, [&](JP2_Handle_Transcode_S* h) {
        // count is in UUIDs, not bytes: 3 means that uuids holds 48 bytes.
        return JP2_Transcode_Buffer_UUID_Info(h, uuids, count, url, url_length);
    });
}

long JP2_Transcode_SetIPTC_Data(JP2_Transcode_Handle handle, const unsigned char* data,
                                size_t length) {
    return withTranscoder(handle, [&](JP2_Handle_Transcode_S* h) {
        return JP2_Transcode_Buffer_Box(h, "uuid", kIptcUuid, 16, data, length);
    });
}

long JP2_Transcode_SetLabeledXML_Data(JP2_Transcode_Handle handle, const JP2_Labeled_XML_S* item) {
    return withTranscoder(handle, [&](JP2_Handle_Transcode_S* h) {
        // The core would refuse a null item too, but only after its own state checks; here it is
        // refused before them.
        if (!item) return static_cast<long>(JP2_ERR_NULL_ARGUMENT);
        return JP2_Transcode_Buffer_Labeled_XML(h, nullptr, 0, item, 1, 0);
    });
}

long JP2_Transcode_SetLabeledXMLCollection_Data(JP2_Transcode_Handle handle,
                                                const unsigned char* label, size_t label_length,
                                                const JP2_Labeled_XML_S* items, size_t count) {
    return withTranscoder(handle, [&](JP2_Handle_Transcode_S* h) {
        // The final 1 asks for a collection: one outer box with the label and an inner box per
        // item. A count of 0 gives a box with the label alone.
        return JP2_Transcode_Buffer_Labeled_XML(h, label, label_length, items, count, 1);
    });
}

long JP2_Transcode_Image(JP2_Transcode_Handle handle) {
    return withTranscoder(handle, [&](JP2_Handle_Transcode_S* h) { return JP2_Transcode_Run(h); });
}

long JP2_Transcode_Digest(JP2_Transcode_Handle handle, JP2_Callback_Digest fn, void* param) {
    return withTranscoder(
        handle, [&](JP2_Handle_Transcode_S* h) { return JP2_Transcode_Run_Digest(h, fn, param); });
}

long JP2_Transcode_End(JP2_Transcode_Handle handle) {
    // start_status is not looked at, so a handle whose input was refused can still be ended.
    if (!handle || handle->tag != JP2_TAG_TRANSCODE) return JP2_ERR_HANDLE;
    return jp2::guarded([&] { return JP2_Transcode_Handle_End(handle); });
}

}  // extern "C"
