// The memory object: every allocation of a handle goes through the caller's
// alloc and free callbacks, and the free callback receives exactly the pointer
// its alloc returned (user pointers sit behind a 16-byte header).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jp2/jp2.h"
#include "support/message.h"

struct JP2_Memory_S {
    JP2_Callback_Malloc alloc;
    void* alloc_param;
    JP2_Callback_Free free;
    void* free_param;
    int64_t reference_count;
    JP2_Message_S message;  // the reason of the current call's failure
};

void* JP2_Memory_Default_Malloc(size_t size, void* param);
long JP2_Memory_Default_Free(void* block, void* param);

long JP2_Memory_New(JP2_Memory_S** memory, JP2_Callback_Malloc alloc, void* alloc_param,
                    JP2_Callback_Free free_fn, void* free_param);
long JP2_Memory_Add_Ref(JP2_Memory_S* memory);
long JP2_Memory_Delete(JP2_Memory_S** memory);

// Null for a null memory object, size 0, size above 2^64 - 17, or a failed
// callback. The block content is not cleared.
void* JP2_Memory_Alloc(JP2_Memory_S* memory, uint64_t size);

// Grow-only: null (old block untouched) when new_size <= old_size or is 0.
// Otherwise the old bytes are copied, the tail is zero and the old block is
// released — also when the new allocation fails, so callers never touch the
// old pointer again after a null result.
void* JP2_Memory_Realloc(JP2_Memory_S* memory, void* old_block, uint64_t old_size,
                         uint64_t new_size);

// Releases a non-null block and clears the caller's pointer; the free
// callback's status is returned.
long JP2_Memory_Free(JP2_Memory_S* memory, void** block);

uint64_t JP2_Memory_Align_Integer(uint64_t* value);
uint64_t JP2_Memory_Align_Size(uint64_t* value);
uintptr_t JP2_Memory_Align_Pointer(uintptr_t* value);

namespace jp2 {

// Zeroed array of `count` records; null on overflow or exhaustion.
template <typename T>
T* allocArray(JP2_Memory_S* memory, uint64_t count) {
    if (count == 0) return nullptr;
    uint64_t bytes;
    if (__builtin_mul_overflow(count, static_cast<uint64_t>(sizeof(T)), &bytes)) return nullptr;
    void* block = JP2_Memory_Alloc(memory, bytes);
    if (block) __builtin_memset(block, 0, static_cast<size_t>(bytes));
    return static_cast<T*>(block);
}

template <typename T>
void freeArray(JP2_Memory_S* memory, T*& block) {
    if (!block) return;
    void* raw = block;
    JP2_Memory_Free(memory, &raw);
    block = nullptr;
}

}  // namespace jp2
