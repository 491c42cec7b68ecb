// The reference-counted memory context every engine object allocates through.
#include <cstdlib>
#include <cstring>

#include "runtime/records.h"

// The context lives in a block from its own `alloc`, which need not be cleared because every field
// is assigned below. Missing callbacks return 0 and leave *memory untouched.
long JPM_Memory_New(JPM_Memory_S** memory, JPM_Callback_Alloc alloc, void* alloc_param,
                    JPM_Callback_Free free_callback, void* free_param) {
    if (memory == nullptr || alloc == nullptr || free_callback == nullptr) return 0;
    auto* record = static_cast<JPM_Memory_S*>(alloc(sizeof(JPM_Memory_S), alloc_param));
    if (record == nullptr) {
        *memory = nullptr;
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    record->alloc = alloc;
    record->allocParam = alloc_param;
    record->free = free_callback;
    record->freeParam = free_param;
    record->references = 1;
    *memory = record;
    return 0;
}

long JPM_Memory_Delete(JPM_Memory_S** memory) {
    if (memory == nullptr || *memory == nullptr || (*memory)->free == nullptr) return 0;
    JPM_Memory_S* record = *memory;
    // With other holders left, the caller's pointer is not cleared. The last delete must come
    // after everything allocated through the context is freed, since freeing needs its callback.
    if (--record->references > 0) return 0;
    // The record is released through its own callback, so read it first.
    JPM_Callback_Free release = record->free;
    void* param = record->freeParam;
    *memory = nullptr;
    return release(record, param);
}

long JPM_Memory_Add_Ref(JPM_Memory_S* memory) {
    if (memory != nullptr) ++memory->references;
    return 0;
}

void* JPM_Memory_Alloc(JPM_Memory_S* memory, size_t size) {
    if (memory == nullptr || memory->alloc == nullptr) return nullptr;
    return memory->alloc(size, memory->allocParam);
}

// Grows only: an equal or smaller size returns null, just like a refused allocation. The block
// always moves, so the caller must replace every pointer to it.
void* JPM_Memory_Realloc(JPM_Memory_S* memory, void* block, size_t old_size, size_t new_size) {
    if (memory == nullptr || memory->alloc == nullptr || new_size <= old_size) return nullptr;
    auto* grown = static_cast<unsigned char*>(memory->alloc(new_size, memory->allocParam));
    // A failed growth keeps the old block: the caller still owns its contents.
    if (grown == nullptr) return nullptr;
    if (old_size > 0 && block != nullptr) std::memcpy(grown, block, old_size);
    // The added tail is zeroed, so a grown pointer table has null in its new slots.
    std::memset(grown + old_size, 0, new_size - old_size);
    if (block != nullptr && memory->free != nullptr) memory->free(block, memory->freeParam);
    return grown;
}

long JPM_Memory_Free(JPM_Memory_S* memory, void** pointer) {
    if (memory == nullptr || pointer == nullptr || memory->free == nullptr || *pointer == nullptr)
        return 0;
    // The pointer is cleared whatever status the callback gives; a failed free is reported but not
    // tried again.
    long status = memory->free(*pointer, memory->freeParam);
    *pointer = nullptr;
    return status;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t JPM_Memory_Align(size_t size) { return (size + 3) & ~static_cast<size_t>(3); }

void* JPM_Memory_Standard_Callback_Alloc(size_t size, void* /*param*/) { return std::malloc(size); }

// JPM_Memory_Free filters null out first, so this error arises only when the callback is called
// directly.
long JPM_Memory_Standard_Callback_Free(void* pointer, void* /*param*/) {
    if (pointer == nullptr) return JPM_ERROR_FREE_NULL;
    std::free(pointer);
    return 0;
}
