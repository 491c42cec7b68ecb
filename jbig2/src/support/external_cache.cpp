/*
 * Lends out numbered fixed-size blocks whose bytes live behind a read and a write wrapper, while
 * memory holds just a one-byte-per-slot map and one scratch block. A caller reserves a slot, reads
 * or writes inside it by slot number and offset, and frees it when done. Both transfer functions
 * go through the same check, which refuses slots that are not reserved and ranges that leave the
 * block. The slot map and lowestFree must change together, since reservation trusts lowestFree
 * without searching from the start.
 */
#include "support/external_cache.h"

namespace {

constexpr uint64_t kDefaultBlockSize = 1024;
constexpr uint64_t kSlotGrowth = 32;

// The capacity test comes first, so the null map of an empty cache is not dereferenced.
bool inUse(const JB2_External_Cache_S* slots, uint64_t slot) {
    return slot < slots->capacity && slots->slotMap[slot] != 0;
}

long checkBlockAccess(JB2_External_Cache_S* slots, uint64_t slot, uint64_t offset, uint64_t count,
                      const void* result, const void* buffer) {
    if (!slots) return JB2_ERROR_INVALID_ARGUMENT;
    if (!result || !buffer) return JB2_ERROR_NULL_POINTER;
    if (!inUse(slots, slot)) return JB2_ERROR_INDEX_RANGE;
    // Subtracting from blockSize avoids the overflow that offset + count could have. With
    // 1024-byte blocks, offset 1000 and count 24 pass, count 25 fails.
    if (count == 0 || offset > slots->blockSize || count > slots->blockSize - offset) {
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    // Ensures that slot * blockSize + offset, which both transfer functions compute afterwards,
    // cannot wrap around to another slot's bytes.
    if (slot > (UINT64_MAX - offset) / slots->blockSize) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_OK;
}

}  // namespace

long JB2_External_Cache_New(JB2_External_Cache_S** slots, JB2_Memory_S* memory,
                            JB2_Read_Data_S* read, JB2_Write_Data_S* write, uint64_t blockSize,
                            JB2_Message_S* sink) {
    if (!slots || !read || !write) return JB2_ERROR_INVALID_ARGUMENT;
    *slots = nullptr;
    auto* object =
        static_cast<JB2_External_Cache_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_External_Cache_S)));
    if (!object) {
        JB2_REPORT_ERROR(sink, "Unable to allocate external cache object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // The map and the scratch block start out null and are allocated on first need, so creating a
    // cache costs one allocation.
    object->blockSize = blockSize == 0 ? kDefaultBlockSize : blockSize;
    object->scratch = nullptr;
    object->refCount = 1;
    object->capacity = 0;
    object->slotMap = nullptr;
    object->lowestFree = 0;
    object->read = read;
    object->write = write;
    *slots = object;
    return JB2_OK;
}

long JB2_External_Cache_Add_Ref(JB2_External_Cache_S* slots) {
    if (!slots) return JB2_ERROR_INVALID_ARGUMENT;
    ++slots->refCount;
    return JB2_OK;
}

long JB2_External_Cache_Delete(JB2_External_Cache_S** slots, JB2_Memory_S* memory) {
    if (!slots || !*slots) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_External_Cache_S* object = *slots;
    *slots = nullptr;
    // The caller's pointer is already cleared, even when other references keep the object alive.
    if (--object->refCount > 0) return JB2_OK;
    long status = JB2_OK;
    // Every release is attempted even if an earlier one fails; the first failing status is
    // returned. The wrappers are borrowed and stay untouched.
    if (object->scratch) status = JB2_Memory_Release(memory, &object->scratch);
    if (object->slotMap) {
        long released = JB2_Memory_Release(memory, &object->slotMap);
        if (status == JB2_OK) status = released;
    }
    long released = JB2_Memory_Release(memory, &object);
    return status == JB2_OK ? released : status;
}

uint64_t JB2_External_Cache_Get_Block_Size(JB2_External_Cache_S* slots) {
    return slots ? slots->blockSize : 0;
}

long JB2_External_Cache_Get_Memory_Block(JB2_External_Cache_S* slots, JB2_Memory_S* memory,
                                         unsigned char** block) {
    if (!slots) return JB2_ERROR_INVALID_ARGUMENT;
    if (!block) return JB2_ERROR_NULL_POINTER;
    // One scratch block serves the whole cache: each call returns the same pointer, with whatever
    // an earlier user left in it. The cache releases it on deletion, so callers must not.
    if (!slots->scratch) {
        slots->scratch = JB2_Memory_New_Array<unsigned char>(memory, slots->blockSize);
        if (!slots->scratch) return JB2_ERROR_OUT_OF_MEMORY;
    }
    *block = slots->scratch;
    return JB2_OK;
}

long JB2_External_Cache_Reserve_Block_Index(JB2_External_Cache_S* slots, JB2_Memory_S* memory,
                                            uint64_t* slot) {
    if (!slots || !slot) return JB2_ERROR_INVALID_ARGUMENT;
    // No free slot is left, or the map does not exist yet. The map grows by 32 entries, which the
    // reallocation zeroes and thereby marks free.
    if (slots->lowestFree >= slots->capacity) {
        uint64_t grown = slots->capacity + kSlotGrowth;
        void* map = JB2_Memory_Realloc(memory, slots->slotMap, slots->capacity, grown);
        if (!map) {
            // The failed reallocation has already released the old map, so the cache returns to
            // its empty state instead of keeping a dangling pointer.
            slots->slotMap = nullptr;
            slots->capacity = 0;
            slots->lowestFree = 0;
            return JB2_ERROR_OUT_OF_MEMORY;
        }
        slots->slotMap = static_cast<unsigned char*>(map);
        slots->capacity = grown;
    }
    uint64_t taken = slots->lowestFree;
    if (slots->slotMap[taken]) return JB2_ERROR_INVALID_ARGUMENT;
    slots->slotMap[taken] = 1;
    // Restores lowestFree by skipping used slots. With 0 and 2 in use and 1 just taken, it moves
    // to 3; with no free slot left it equals capacity, which triggers growth next time.
    uint64_t next = taken + 1;
    while (next < slots->capacity && slots->slotMap[next]) ++next;
    slots->lowestFree = next;
    *slot = taken;
    return JB2_OK;
}

long JB2_External_Cache_Free_Block_Index(JB2_External_Cache_S* slots, uint64_t slot) {
    if (!slots) return JB2_ERROR_INVALID_ARGUMENT;
    if (!inUse(slots, slot)) return JB2_ERROR_INDEX_RANGE;
    slots->slotMap[slot] = 0;
    // Only a slot below the mark can break the rule that nothing free lies beneath it. The block's
    // stored bytes are left as they are.
    if (slot < slots->lowestFree) slots->lowestFree = slot;
    return JB2_OK;
}

long JB2_External_Cache_Read_From_Block(JB2_External_Cache_S* slots, uint64_t slot, uint64_t offset,
                                        uint64_t count, uint64_t* bytesRead,
                                        unsigned char* buffer) {
    // A short transfer still returns JB2_OK, so callers must compare bytesRead with count. Slot 3
    // at offset 16 with 1024-byte blocks reads from position 3088.
    long status = checkBlockAccess(slots, slot, offset, count, bytesRead, buffer);
    if (status != JB2_OK) return status;
    *bytesRead = JB2_Read_Data_Array(slots->read, buffer, slot * slots->blockSize + offset, count);
    return JB2_OK;
}

long JB2_External_Cache_Write_To_Block(JB2_External_Cache_S* slots, uint64_t slot, uint64_t offset,
                                       uint64_t count, uint64_t* bytesWritten,
                                       const unsigned char* buffer) {
    long status = checkBlockAccess(slots, slot, offset, count, bytesWritten, buffer);
    if (status != JB2_OK) return status;
    *bytesWritten =
        JB2_Write_Data_Array(slots->write, buffer, slot * slots->blockSize + offset, count);
    return JB2_OK;
}
