/*
 * Serves a handle's allocations through the caller's alloc and free callbacks and counts the
 * references to the memory object that holds them. Blocks carry a 16-byte header in front, so what
 * JP2_Memory_Alloc hands out must go back through JP2_Memory_Free, which steps back to the
 * callback's own pointer. The memory object itself has no such header and is released by
 * JP2_Memory_Delete.
 */
#include "support/memory.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kHeaderBytes = 16;

struct BlockHeader {
    uint64_t zero;
    uint64_t size;
};
static_assert(sizeof(BlockHeader) == kHeaderBytes);

// Rounds up to a multiple of 8: 13 becomes 20 & ~7 = 16, and 16 stays 16.
uint64_t alignUp8(uint64_t v) { return (v + 7) & ~static_cast<uint64_t>(7); }

}  // namespace

void* JP2_Memory_Default_Malloc(size_t size, void*) { return std::malloc(size); }

long JP2_Memory_Default_Free(void* block, void*) {
    std::free(block);
    return 0;
}

long JP2_Memory_New(JP2_Memory_S** memory, JP2_Callback_Malloc alloc, void* alloc_param,
                    JP2_Callback_Free free_fn, void* free_param) {
    if (!memory) return JP2_ERR_NULL_ARGUMENT;
    *memory = nullptr;
    if (!alloc) {
        alloc = JP2_Memory_Default_Malloc;
        alloc_param = nullptr;
    }
    if (!free_fn) {
        free_fn = JP2_Memory_Default_Free;
        free_param = nullptr;
    }
    auto* m = static_cast<JP2_Memory_S*>(alloc(sizeof(JP2_Memory_S), alloc_param));
    if (!m) return JP2_ERR_MEMORY;
    m->alloc = alloc;
    m->alloc_param = alloc_param;
    m->free = free_fn;
    m->free_param = free_param;
    m->reference_count = 1;
    m->message = JP2_Message_S{};
    *memory = m;
    return JP2_OK;
}

long JP2_Memory_Add_Ref(JP2_Memory_S* memory) {
    if (!memory) return JP2_ERR_NULL_ARGUMENT;
    ++memory->reference_count;
    return JP2_OK;
}

long JP2_Memory_Delete(JP2_Memory_S** memory) {
    if (!memory || !*memory) return JP2_ERR_NULL_ARGUMENT;
    JP2_Memory_S* m = *memory;
    if (--m->reference_count > 0) return JP2_OK;
    // The callback and its param live in the block about to be released, so they are copied out
    // first. The caller's pointer is cleared only on this last release.
    JP2_Callback_Free free_fn = m->free;
    void* free_param = m->free_param;
    *memory = nullptr;
    return free_fn(m, free_param);
}

void* JP2_Memory_Alloc(JP2_Memory_S* memory, uint64_t size) {
    // This bound keeps size + 16 from wrapping, and the next test refuses what a 32-bit size_t
    // would cut short. A request for 100 bytes asks the callback for 116.
    if (!memory || size == 0 || size > UINT64_MAX - 16 || !memory->alloc) return nullptr;
    if (size + kHeaderBytes > SIZE_MAX) return nullptr;
    auto* raw = static_cast<unsigned char*>(
        memory->alloc(static_cast<size_t>(size + kHeaderBytes), memory->alloc_param));
    if (!raw) return nullptr;
    BlockHeader header{0, size};
    std::memcpy(raw, &header, sizeof header);
    return raw + kHeaderBytes;
}

void* JP2_Memory_Realloc(JP2_Memory_S* memory, void* old_block, uint64_t old_size,
                         uint64_t new_size) {
    if (new_size == 0 || new_size <= old_size) return nullptr;
    auto* grown = static_cast<unsigned char*>(JP2_Memory_Alloc(memory, new_size));
    if (grown) {
        // old_size comes from the caller, not from the header, and must not exceed the old block.
        if (old_block && old_size > 0) std::memcpy(grown, old_block, static_cast<size_t>(old_size));
        std::memset(grown + old_size, 0, static_cast<size_t>(new_size - old_size));
    }
    if (old_block) JP2_Memory_Free(memory, &old_block);
    return grown;
}

long JP2_Memory_Free(JP2_Memory_S* memory, void** block) {
    if (!memory || !block || !*block) return JP2_ERR_NULL_ARGUMENT;
    unsigned char* raw = static_cast<unsigned char*>(*block) - kHeaderBytes;
    *block = nullptr;
    return memory->free(raw, memory->free_param);
}

uint64_t JP2_Memory_Align_Integer(uint64_t* value) { return *value = alignUp8(*value); }
uint64_t JP2_Memory_Align_Size(uint64_t* value) { return *value = alignUp8(*value); }
uintptr_t JP2_Memory_Align_Pointer(uintptr_t* value) {
    return *value = static_cast<uintptr_t>(alignUp8(*value));
}
