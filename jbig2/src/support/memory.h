// Memory object: every allocation of the codec goes through the caller's
// alloc and free callbacks. REQUIRES: one memory object per handle, shared by
// every object of that handle through its reference count.
#pragma once

#include <cstdint>

#include "jbig2/jbig2.h"

struct JB2_Memory_S {
    JB2_Callback_Alloc alloc;
    void* allocParam;
    JB2_Callback_Free free;
    void* freeParam;
    int64_t refCount;
};

long JB2_Memory_New(JB2_Memory_S** memory, JB2_Callback_Alloc alloc, void* allocParam,
                    JB2_Callback_Free free, void* freeParam);
long JB2_Memory_Add_Ref(JB2_Memory_S* memory);
// Lowers the count; at zero the object goes to the free callback, whose status is returned.
long JB2_Memory_Delete(JB2_Memory_S** memory);

// Exactly what the alloc callback returned; null for size 0. Content is not cleared.
void* JB2_Memory_Alloc(JB2_Memory_S* memory, uint64_t size);
// Growth only: copies the old bytes, zeroes the new ones and releases the old
// block. On failure of the new allocation the old block is released all the
// same and null is returned; the caller must not touch the old pointer again.
void* JB2_Memory_Realloc(JB2_Memory_S* memory, void* old, uint64_t oldSize, uint64_t newSize);
// Releases the block and clears the caller's pointer.
long JB2_Memory_Free(JB2_Memory_S* memory, void** pointer);

// Typed helpers for the codec's own records.
template <typename T>
T* JB2_Memory_New_Array(JB2_Memory_S* memory, uint64_t count) {
    if (count == 0 || count > UINT64_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(JB2_Memory_Alloc(memory, count * sizeof(T)));
}

template <typename T>
long JB2_Memory_Release(JB2_Memory_S* memory, T** pointer) {
    void* raw = *pointer;
    long status = JB2_Memory_Free(memory, &raw);
    *pointer = nullptr;
    return status;
}

// 0, or -19 when value + delta leaves 0 .. 2^64 - 1.
long JB2_Common_Check_For_Over_Under_Flow(uint64_t value, int64_t delta);
