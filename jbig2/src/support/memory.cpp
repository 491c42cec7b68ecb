/*
 * Routes allocation and release through the caller's callbacks and keeps those callbacks in a
 * reference-counted object that is itself allocated with them. Growing a block is built from
 * allocate, copy and release, as there is no resize callback.
 */
#include "support/memory.h"

#include <cstring>

long JB2_Memory_New(JB2_Memory_S** memory, JB2_Callback_Alloc alloc, void* allocParam,
                    JB2_Callback_Free free, void* freeParam) {
    if (!memory || !alloc || !free) return JB2_ERROR_INVALID_ARGUMENT;
    *memory = nullptr;
    auto* object = static_cast<JB2_Memory_S*>(alloc(sizeof(JB2_Memory_S), allocParam));
    if (!object) return JB2_ERROR_OUT_OF_MEMORY;
    object->alloc = alloc;
    object->allocParam = allocParam;
    object->free = free;
    object->freeParam = freeParam;
    object->refCount = 1;
    *memory = object;
    return JB2_OK;
}

long JB2_Memory_Add_Ref(JB2_Memory_S* memory) {
    if (!memory) return JB2_ERROR_INVALID_ARGUMENT;
    ++memory->refCount;
    return JB2_OK;
}

long JB2_Memory_Delete(JB2_Memory_S** memory) {
    if (!memory || !*memory || !(*memory)->free) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Memory_S* object = *memory;
    *memory = nullptr;
    if (--object->refCount > 0) return JB2_OK;
    // The callback and its parameter are copied out first because the object holding them is the
    // block being freed.
    JB2_Callback_Free free = object->free;
    void* freeParam = object->freeParam;
    return free(object, freeParam);
}

void* JB2_Memory_Alloc(JB2_Memory_S* memory, uint64_t size) {
    if (!memory || size == 0 || !memory->alloc) return nullptr;
    // Where unsigned long has 32 bits, a larger size would be truncated by the cast and yield a
    // block that is too small.
    if (size > static_cast<uint64_t>(~0UL)) return nullptr;
    return memory->alloc(static_cast<unsigned long>(size), memory->allocParam);
}

void* JB2_Memory_Realloc(JB2_Memory_S* memory, void* old, uint64_t oldSize, uint64_t newSize) {
    // These refusals leave the old block allocated, unlike a failed allocation further down, which
    // releases it. Both return null.
    if (!memory || !memory->alloc || newSize == 0 || newSize <= oldSize) return nullptr;
    if (!old && oldSize != 0) return nullptr;
    auto* block = static_cast<unsigned char*>(JB2_Memory_Alloc(memory, newSize));
    if (block) {
        if (old) std::memcpy(block, old, oldSize);
        std::memset(block + oldSize, 0, newSize - oldSize);
    }
    if (old) JB2_Memory_Free(memory, &old);
    return block;
}

long JB2_Memory_Free(JB2_Memory_S* memory, void** pointer) {
    if (!memory || !pointer || !memory->free || !*pointer) return JB2_ERROR_RELEASE;
    long status = memory->free(*pointer, memory->freeParam);
    *pointer = nullptr;
    return status;
}

long JB2_Common_Check_For_Over_Under_Flow(uint64_t value, int64_t delta) {
    if (delta >= 0) {
        // Compares with the room left above value, so the sum that might overflow is never formed.
        return static_cast<uint64_t>(delta) > UINT64_MAX - value ? JB2_ERROR_INVALID_DATA : JB2_OK;
    }
    // Magnitude of a negative delta without overflowing at INT64_MIN.
    uint64_t magnitude = static_cast<uint64_t>(-(delta + 1)) + 1;
    // For value 5, delta -5 passes and gives 0, while -6 is refused.
    return magnitude > value ? JB2_ERROR_INVALID_DATA : JB2_OK;
}
