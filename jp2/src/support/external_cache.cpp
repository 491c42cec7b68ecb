/*
 * Hands out numbered fixed-size slots of caller storage and moves bytes in and out of them through
 * the read and write wrappers. A caller allocates a slot, transfers data within its bounds, then
 * frees it for reuse. The byte map and the lowest-free index together track which slots are taken,
 * and both must change in step. The store is reference counted and releases its buffers and
 * wrappers with the last reference.
 */
#include "support/external_cache.h"

#include <cstring>

#include "support/checked_math.h"

namespace {

constexpr uint64_t kSlotMapGrowth = 32;

// The store address of `position` in `slot`, or nothing when it overflows or
// leaves the slot.
std::optional<uint64_t> slotAddress(const JP2_External_Cache_S* store, uint64_t slot,
                                    uint64_t position, uint64_t length) {
    // Testing position first keeps the subtraction from wrapping. With 1024-byte blocks, position
    // 1000 allows at most 24 bytes, and slot 3 at position 10 maps to address 3082.
    if (position > store->block_size || length > store->block_size - position) return std::nullopt;
    auto base = jp2::checkedMul(slot, store->block_size);
    if (!base) return std::nullopt;
    return jp2::checkedAdd(*base, position);
}

}  // namespace

// Fields not assigned here must come back zeroed from allocArray, because Alloc_Block,
// Get_Memory_Block and Delete read them before anything else sets them.
long JP2_External_Cache_New(JP2_External_Cache_S** store, JP2_Memory_S* memory,
                            JP2_Read_Data_S* reader, JP2_Write_Data_S* writer,
                            uint64_t block_size) {
    if (!store) return JP2_ERR_NULL_ARGUMENT;
    *store = jp2::allocArray<JP2_External_Cache_S>(memory, 1);
    if (!*store) return JP2_ERR_MEMORY;
    (*store)->block_size = block_size == 0 ? 1024 : block_size;
    (*store)->reader = reader;
    (*store)->writer = writer;
    (*store)->reference_count = 1;
    return JP2_OK;
}

long JP2_External_Cache_Add_Ref(JP2_External_Cache_S* store) {
    if (!store) return JP2_ERR_NULL_ARGUMENT;
    ++store->reference_count;
    return JP2_OK;
}

long JP2_External_Cache_Delete(JP2_External_Cache_S** store, JP2_Memory_S* memory) {
    if (!store || !*store) return JP2_ERR_NULL_ARGUMENT;
    JP2_External_Cache_S* s = *store;
    *store = nullptr;
    // The caller's pointer is cleared even while other holders remain, so each holder gives up its
    // reference exactly once through its own pointer.
    if (--s->reference_count > 0) return JP2_OK;
    jp2::freeArray(memory, s->scratch);
    jp2::freeArray(memory, s->slot_map);
    if (s->reader) JP2_Read_Data_Delete(&s->reader, memory);
    if (s->writer) JP2_Write_Data_Delete(&s->writer, memory);
    jp2::freeArray(memory, s);
    return JP2_OK;
}

long JP2_External_Cache_Alloc_Block(JP2_External_Cache_S* store, JP2_Memory_S* memory,
                                    uint64_t* slot) {
    if (!store || !slot) return JP2_ERR_NULL_ARGUMENT;
    // A full map has lowest_free equal to capacity. With 32 used slots the map grows to 64
    // entries, slot 32 is handed out and lowest_free moves to 33, provided the new entries read 0.
    if (store->lowest_free >= store->capacity) {
        uint64_t grown = store->capacity + kSlotMapGrowth;
        void* map = JP2_Memory_Realloc(memory, store->slot_map, store->capacity, grown);
        store->slot_map = static_cast<unsigned char*>(map);
        if (!map) {
            // With no map left, a zero capacity makes Free_Block reject every slot instead of
            // indexing a null pointer.
            store->capacity = 0;
            store->lowest_free = 0;
            return JP2_ERR_MEMORY;
        }
        store->capacity = grown;
    }
    *slot = store->lowest_free;
    store->slot_map[*slot] = 1;
    // The scan can start just above the new slot because no lower slot is free. It stops at
    // capacity when none is left, which triggers growth on the next call.
    uint64_t next = *slot + 1;
    while (next < store->capacity && store->slot_map[next] != 0) ++next;
    store->lowest_free = next;
    return JP2_OK;
}

long JP2_External_Cache_Free_Block(JP2_External_Cache_S* store, uint64_t slot) {
    if (!store) return JP2_ERR_NULL_ARGUMENT;
    if (slot >= store->capacity) return JP2_ERR_INTERNAL;
    store->slot_map[slot] = 0;
    if (slot < store->lowest_free) store->lowest_free = slot;
    return JP2_OK;
}

long JP2_External_Cache_Read_From_Block(JP2_External_Cache_S* store, uint64_t slot,
                                        uint64_t position, uint64_t length, uint64_t* bytes_read,
                                        unsigned char* destination) {
    if (!store || !bytes_read || (!destination && length > 0)) return JP2_ERR_NULL_ARGUMENT;
    *bytes_read = 0;
    auto address = slotAddress(store, slot, position, length);
    if (!address) return JP2_ERR_INTERNAL;
    *bytes_read = JP2_Read_Data_Array(store->reader, destination, *address, length);
    return JP2_OK;
}

// A failed callback still yields JP2_OK here, with bytes_written at 0, so callers must compare the
// count with the length they asked for. Read_From_Block reports short reads the same way.
long JP2_External_Cache_Write_To_Block(JP2_External_Cache_S* store, uint64_t slot,
                                       uint64_t position, uint64_t length, uint64_t* bytes_written,
                                       const unsigned char* source) {
    if (!store || !bytes_written || (!source && length > 0)) return JP2_ERR_NULL_ARGUMENT;
    *bytes_written = 0;
    auto address = slotAddress(store, slot, position, length);
    if (!address) return JP2_ERR_INTERNAL;
    *bytes_written = JP2_Write_Data_Array(store->writer, source, *address, length);
    return JP2_OK;
}

uint64_t JP2_External_Cache_Get_Block_Size(const JP2_External_Cache_S* store) {
    return store ? store->block_size : 0;
}

long JP2_External_Cache_Get_Memory_Block(JP2_External_Cache_S* store, JP2_Memory_S* memory,
                                         unsigned char** block) {
    if (!store || !block) return JP2_ERR_NULL_ARGUMENT;
    // Every call returns this same buffer, which the store owns, so its contents last only until
    // the next user overwrites them.
    if (!store->scratch) store->scratch = jp2::allocArray<unsigned char>(memory, store->block_size);
    *block = store->scratch;
    return store->scratch ? JP2_OK : JP2_ERR_MEMORY;
}
