// The external block store: fixed-size slots in storage the caller supplies
// through its read and write callbacks. Freed slots are reused lowest first so
// that the caller's storage stays compact.
#include <algorithm>

#include "cache/cache_record.h"
#include "runtime/memory_helpers.h"

namespace {

// The store divides the caller's storage into equal slots, slot n starting at n times the block
// size, and moves bytes through the two callbacks. A user allocates a slot, writes and reads it by
// number, and frees it. The flag array and firstFree record which slots are taken; the stored
// bytes play no part in that. Several holders can share one store through its reference count.
constexpr uint64_t kSlotGrowth = 32;

// Storage position of byte `offset` of `slot`; false when it does not fit.
bool StoragePosition(const JPM_External_Cache_S* store, uint64_t slot, uint64_t offset,
                     uint64_t* position) {
    uint64_t start = 0;
    // Slot 3 with blocks of 4096 bytes and offset 10 gives 12298. Either step may overflow 64
    // bits, and both are checked.
    return mrc::CheckedMul(slot, store->blockSize, &start) &&
           mrc::CheckedAdd(start, offset, position);
}

}  // namespace

long JPM_External_Cache_New(JPM_External_Cache_S** store, JPM_Memory_S* memory,
                            JPM_Read_Data_S* read_data, JPM_Write_Data_S* write_data,
                            uint64_t block_size) {
    // A missing argument gives status 0 and leaves *store untouched, so status alone does not
    // prove that a store exists.
    if (store == nullptr || read_data == nullptr || write_data == nullptr) return 0;
    *store = mrc::AllocRecord<JPM_External_Cache_S>(memory);
    if (*store == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    (*store)->blockSize = block_size == 0 ? JPM_CACHE_DEFAULT_BLOCK_SIZE : block_size;
    (*store)->readData = read_data;
    (*store)->writeData = write_data;
    (*store)->references = 1;
    return 0;
}

long JPM_External_Cache_Delete(JPM_External_Cache_S** store, JPM_Memory_S* memory) {
    if (store == nullptr || *store == nullptr) return 0;
    JPM_External_Cache_S* record = *store;
    // While other holders remain, this drops one reference and leaves the caller's pointer as it
    // was. The last holder's call frees the record, but not the callback objects.
    if (--record->references > 0) return 0;
    if (long status = mrc::FreeAndClear(memory, &record->scratch)) return status;
    if (long status = mrc::FreeAndClear(memory, &record->inUse)) return status;
    return mrc::FreeAndClear(memory, store);
}

long JPM_External_Cache_Add_Ref(JPM_External_Cache_S* store) {
    // Each added reference needs its own JPM_External_Cache_Delete call.
    if (store != nullptr) ++store->references;
    return 0;
}

uint64_t JPM_External_Cache_Get_Block_Size(const JPM_External_Cache_S* store) {
    return store == nullptr ? 0 : store->blockSize;
}

// The block is one buffer shared by all users of the store: its content lasts until the next user
// fills it, and the store frees it, not the caller.
long JPM_External_Cache_Get_Memory_Block(JPM_External_Cache_S* store, JPM_Memory_S* memory,
                                         unsigned char** block) {
    if (store == nullptr || block == nullptr) return 0;
    if (store->scratch == nullptr)
        store->scratch = mrc::AllocArray<unsigned char>(memory, store->blockSize);
    *block = store->scratch;
    return store->scratch == nullptr ? JPM_ERROR_OUT_OF_MEMORY : 0;
}

long JPM_External_Cache_Alloc_Block(JPM_External_Cache_S* store, JPM_Memory_S* memory,
                                    uint64_t* slot) {
    if (store == nullptr || slot == nullptr) return 0;
    // No slot below firstFree is free, so reaching capacity means the store is full. A new store
    // starts that way, and its first allocation creates the flags.
    if (store->firstFree == store->capacity) {
        const uint64_t grown = store->capacity + kSlotGrowth;
        if (grown < store->capacity || grown > SIZE_MAX) return JPM_ERROR_OUT_OF_MEMORY;
        void* flags = JPM_Memory_Realloc(memory, store->inUse, store->capacity, grown);
        if (flags == nullptr) return JPM_ERROR_OUT_OF_MEMORY;  // the old flags stay
        // The added flags must read as 0, since any other value marks a slot as taken.
        store->inUse = static_cast<unsigned char*>(flags);
        store->capacity = grown;
    }
    *slot = store->firstFree;
    store->inUse[store->firstFree] = 1;
    // The search can start just above the slot handed out, as everything below is taken. With
    // slots 0 to 4 in use and 1 and 3 freed, this call returns 1, skips 2 and leaves firstFree at
    // 3.
    uint64_t next = store->firstFree + 1;
    while (next < store->capacity && store->inUse[next] != 0) ++next;
    store->firstFree = next;
    return 0;
}

long JPM_External_Cache_Free_Block(JPM_External_Cache_S* store, uint64_t slot) {
    // Freeing a slot twice or one out of range does nothing.
    if (store == nullptr || slot >= store->capacity || store->inUse[slot] == 0) return 0;
    store->inUse[slot] = 0;
    // Lowering firstFree to a freed slot below it keeps the invariant; a freed slot above it is
    // found later by the search in the allocation.
    store->firstFree = std::min(store->firstFree, slot);
    return 0;
}

long JPM_External_Cache_Read_From_Block(JPM_External_Cache_S* store, uint64_t slot, uint64_t offset,
                                        uint64_t length, uint64_t* bytes, unsigned char* buffer) {
    // These early returns leave *bytes untouched, so callers set it to 0 beforehand. The range is
    // not compared with the block size: offset plus length must stay within the block, or the read
    // runs into the next slot.
    if (store == nullptr || bytes == nullptr || buffer == nullptr || length == 0) return 0;
    *bytes = 0;
    uint64_t position = 0;
    // A position that does not fit gives zero bytes with status 0, so the count is what shows a
    // short read.
    if (store->readData == nullptr || !StoragePosition(store, slot, offset, &position)) return 0;
    // A callback that claims more than it was asked for cannot push our counts past the block.
    *bytes =
        std::min(length, JPM_Read_Data_Array(store->readData, buffer, position, length, nullptr));
    return 0;
}

long JPM_External_Cache_Write_To_Block(JPM_External_Cache_S* store, JPM_Memory_S* /*memory*/,
                                       uint64_t slot, uint64_t offset, uint64_t length,
                                       uint64_t* bytes, const unsigned char* buffer) {
    if (store == nullptr || bytes == nullptr || buffer == nullptr || length == 0) return 0;
    *bytes = 0;
    uint64_t position = 0;
    // As with reading, a short or impossible write shows in *bytes and not in the status, and the
    // caller keeps the range within the slot.
    if (store->writeData == nullptr || !StoragePosition(store, slot, offset, &position)) return 0;
    *bytes =
        std::min(length, JPM_Write_Data_Array(store->writeData, buffer, position, length, nullptr));
    return 0;
}
