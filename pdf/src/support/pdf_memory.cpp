/*
 * Creates the allocator record through the caller's callbacks and routes later block requests
 * through it, counting the refused ones. The record lives in a block from the same alloc callback,
 * so it must outlast every block that is to be freed through it. Growing is built from the plain
 * allocate and free calls.
 */
#include "support/pdf_memory.h"

#include <cstring>

long PDF_Memory_New(PDF_Memory_S** out, PDF_Callback_Alloc alloc, void* allocUser,
                    PDF_Callback_Free free, void* freeUser) {
    if (!out || !alloc || !free) return PDF_ERR_ARGUMENT;
    void* block = alloc(sizeof(PDF_Memory_S), allocUser);
    if (!block) {
        *out = nullptr;
        return PDF_ERR_OUT_OF_MEMORY;  // no message: no sink exists yet
    }
    *out = new (block) PDF_Memory_S{alloc, allocUser, free, freeUser, 0};
    return PDF_OK;
}

long PDF_Memory_Delete(PDF_Memory_S** memory) {
    if (!memory || !*memory || !(*memory)->free) return PDF_ERR_ARGUMENT;
    PDF_Memory_S* record = *memory;
    // The callback and its user pointer are copied out first, because the record is itself the
    // block being released.
    PDF_Callback_Free release = record->free;
    void* user = record->freeUser;
    *memory = nullptr;
    return release(record, user);
}

void* PDF_Memory_Alloc(PDF_Memory_S* memory, size_t size) {
    if (!memory || size == 0 || !memory->alloc) return nullptr;
    void* block = memory->alloc(size, memory->allocUser);
    // Only a refusal by the callback counts; the argument failures above leave the count alone.
    if (!block) ++memory->refusals;
    return block;
}

long PDF_Memory_Free(PDF_Memory_S* memory, void** block) {
    if (!memory || !block || !memory->free || !*block) return PDF_ERR_NOT_RELEASED;
    long status = memory->free(*block, memory->freeUser);
    *block = nullptr;
    return status;
}

void* PDF_Memory_Realloc(PDF_Memory_S* memory, void* oldBlock, size_t oldSize, size_t newSize) {
    if (!memory || !memory->alloc || newSize == 0 || newSize <= oldSize) return nullptr;
    if (!oldBlock && oldSize != 0) return nullptr;
    void* grown = PDF_Memory_Alloc(memory, newSize);
    if (!grown) {
        if (oldBlock) PDF_Memory_Free(memory, &oldBlock);
        return nullptr;
    }
    if (oldSize) std::memcpy(grown, oldBlock, oldSize);
    // Growing 8 bytes to 20 copies 8 and clears the 12 from offset 8.
    std::memset(static_cast<unsigned char*>(grown) + oldSize, 0, newSize - oldSize);
    if (oldBlock) PDF_Memory_Free(memory, &oldBlock);
    return grown;
}
