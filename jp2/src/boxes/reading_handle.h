// What every handle that reads a file starts with, shared by the
// decompressor and the transcoder.
#pragma once

#include "boxes/file_reader.h"
#include "support/io_wrappers.h"
#include "support/limits_record.h"
#include "support/memory.h"

// Makes the handle's memory object over the caller's callbacks and its zeroed
// record, with the caller's limits (or the defaults), its source over the
// caller's read callback and an empty file reader under those limits; the
// message callback of `heard` (null: none) is the handle's.
// When the memory object or the record cannot be had, nothing is left and
// *handle is null; otherwise *handle is the caller's to end, also when the
// status returned (the source's) is a failure.
template <typename Handle>
long JP2_Reading_Handle_Open(Handle** handle, JP2_Callback_Malloc alloc, void* alloc_param,
                             JP2_Callback_Free free_fn, void* free_param, JP2_Callback_Read read,
                             void* read_param, const JP2_Limits_S* limits,
                             const JP2_Message_S* heard) {
    *handle = nullptr;
    JP2_Memory_S* memory = nullptr;
    long status = JP2_Memory_New(&memory, alloc, alloc_param, free_fn, free_param);
    if (status != JP2_OK) return status;
    auto* h = jp2::allocArray<Handle>(memory, 1);
    if (!h) {
        JP2_Memory_Delete(&memory);
        return JP2_ERR_MEMORY;
    }
    h->memory = memory;
    if (heard) {
        jp2::setMessageCallback(memory, heard->callback);
        jp2::setMessageParam(memory, heard->param);
    }
    h->limits = *JP2_Limits_Or_Default(limits);
    status = JP2_Read_Data_New(&h->source, memory, read, read_param);
    JP2_File_Reader_Init(&h->file, memory, nullptr);
    h->file.limits = &h->limits;
    *handle = h;
    return status;
}
