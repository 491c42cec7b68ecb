// The block cache record: creation, release, the block table and shrinking.
// Transfers are in cache_transfer.cpp.
#include "cache/cache_record.h"
#include "runtime/memory_helpers.h"

namespace mrc::cache {

namespace {

// The code here keeps a table with one entry per fixed-size block of a box's data: a memory
// pointer or a store slot, depending on the style. GrowTable makes room for a position,
// ReleaseBlock empties an entry, and IsLoaded and ValidBytes tell readers what an entry holds. The
// size field ties them together, because it decides which block is last and how full that block
// is. ReleaseBlock leaves size alone, so whoever drops blocks from a live cache must lower it, as
// JPM_Cache_Resize does.
constexpr uint64_t kTableGrowth = 32;

template <typename T>
long GrowArray(JPM_Memory_S* memory, T** array, uint64_t oldCount, uint64_t newCount) {
    uint64_t oldBytes = 0;
    uint64_t newBytes = 0;
    // The test against SIZE_MAX matters where size_t is narrower than 64 bits; without it the cast
    // below would cut the byte count. The added entries must read as null or 0, because any other
    // value means a loaded block.
    if (!CheckedMul(oldCount, sizeof(T), &oldBytes) ||
        !CheckedMul(newCount, sizeof(T), &newBytes) || newBytes > SIZE_MAX)
        return JPM_ERROR_OUT_OF_MEMORY;
    void* grown = JPM_Memory_Realloc(memory, *array, static_cast<size_t>(oldBytes),
                                     static_cast<size_t>(newBytes));
    if (grown == nullptr) return JPM_ERROR_OUT_OF_MEMORY;  // the old table stays
    *array = static_cast<T*>(grown);
    return 0;
}

}  // namespace

uint64_t LastBlock(const JPM_Cache_S* cache) {
    // With blocks of 1024 bytes, size 2048 gives block 1 and size 2049 gives block 2. An empty
    // cache also gives 0, so callers that must tell it from a one-block cache look at size.
    return cache->size == 0 ? 0 : (cache->size - 1) / cache->blockSize;
}

bool IsLoaded(const JPM_Cache_S* cache, uint64_t index) {
    // This test must come first, as the table has no entry to read beyond entryCount.
    if (index >= cache->entryCount) return false;
    if (cache->style == JPM_CACHE_STYLE_MEMORY) return cache->blocks[index] != nullptr;
    if (cache->style == JPM_CACHE_STYLE_EXTERNAL) return cache->slots[index] != 0;
    return false;
}

uint64_t ValidBytes(const JPM_Cache_S* cache, uint64_t index) {
    if (index >= cache->entryCount) return 0;
    if (index == LastBlock(cache))
        return cache->size == 0 ? 0 : (cache->size - 1) % cache->blockSize + 1;
    return IsLoaded(cache, index) ? cache->blockSize : 0;
}

long ReleaseBlock(JPM_Cache_S* cache, JPM_Memory_S* memory, uint64_t index) {
    if (index >= cache->entryCount) return 0;
    if (cache->style == JPM_CACHE_STYLE_MEMORY) return FreeAndClear(memory, &cache->blocks[index]);
    if (cache->style == JPM_CACHE_STYLE_EXTERNAL && cache->slots[index] != 0) {
        // Entries hold the slot plus 1 so that 0 can mean empty; the store wants the plain slot
        // number.
        const uint64_t slot = cache->slots[index] - 1;
        cache->slots[index] = 0;
        return JPM_External_Cache_Free_Block(cache->external, slot);
    }
    return 0;
}

long GrowTable(JPM_Cache_S* cache, JPM_Memory_S* memory, uint64_t last) {
    const uint64_t index = last / cache->blockSize;
    if (index < cache->entryCount) return 0;
    // A first block gets a table of one entry, which suits small boxes. Beyond that the count is
    // rounded up to a multiple of 32: index 5 gives 32 and index 32 gives 64.
    const uint64_t count = index == 0 ? 1 : (index / kTableGrowth + 1) * kTableGrowth;
    long status = 0;
    if (cache->style == JPM_CACHE_STYLE_MEMORY)
        status = GrowArray(memory, &cache->blocks, cache->entryCount, count);
    else if (cache->style == JPM_CACHE_STYLE_EXTERNAL)
        status = GrowArray(memory, &cache->slots, cache->entryCount, count);
    // The count changes after the array has grown, so a failure leaves the old table and its count
    // in step.
    if (status == 0) cache->entryCount = count;
    return status;
}

}  // namespace mrc::cache

using namespace mrc::cache;

long JPM_Cache_New(JPM_Cache_S** cache, JPM_Memory_S* memory, long style, uint64_t block_size,
                   JPM_External_Cache_S* external) {
    if (cache == nullptr) return 0;
    *cache = nullptr;
    if (style < JPM_CACHE_STYLE_DIRECT || style > JPM_CACHE_STYLE_EXTERNAL)
        return JPM_ERROR_INVALID_ARGUMENT;
    if (style == JPM_CACHE_STYLE_EXTERNAL) {
        if (external == nullptr) return JPM_ERROR_CACHE_NO_EXTERNAL;
        // The store's block size replaces the caller's, so that one cache block fills exactly one
        // slot.
        block_size = external->blockSize;
    }
    auto* record = mrc::AllocRecord<JPM_Cache_S>(memory);
    if (record == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    record->blockSize = block_size == 0 ? JPM_CACHE_DEFAULT_BLOCK_SIZE : block_size;
    record->style = static_cast<int32_t>(style);
    // No reference is added, so the store must stay alive until this cache is deleted, when its
    // slots are handed back.
    record->external = external;
    *cache = record;
    return 0;
}

long JPM_Cache_Delete(JPM_Cache_S** cache, JPM_Memory_S* memory) {
    if (cache == nullptr || *cache == nullptr) return 0;
    JPM_Cache_S* record = *cache;
    // Blocks go before the tables, which hold the way to reach them. A failing free ends the
    // deletion with *cache still set.
    for (uint64_t i = 0; i < record->entryCount; ++i)
        if (long status = ReleaseBlock(record, memory, i)) return status;
    if (long status = mrc::FreeAndClear(memory, &record->blocks)) return status;
    if (long status = mrc::FreeAndClear(memory, &record->slots)) return status;
    return mrc::FreeAndClear(memory, cache);
}

uint64_t JPM_Cache_Get_Size(const JPM_Cache_S* cache) { return cache == nullptr ? 0 : cache->size; }

long JPM_Cache_Get_Style(const JPM_Cache_S* cache) {
    return cache == nullptr ? JPM_CACHE_STYLE_MEMORY : cache->style;
}

JPM_External_Cache_S* JPM_Cache_Get_External(const JPM_Cache_S* cache) {
    return cache == nullptr ? nullptr : cache->external;
}

// Can shrink the data but not extend it; zero, an equal or larger size and the direct style change
// nothing. The table keeps its length.
long JPM_Cache_Resize(JPM_Cache_S* cache, JPM_Memory_S* memory, uint64_t new_size) {
    if (cache == nullptr || new_size == 0 || new_size >= cache->size ||
        cache->style == JPM_CACHE_STYLE_DIRECT)
        return 0;
    // With blocks of 1024 bytes, cutting 5000 to 2500 gives holder 2. If block 2 is loaded, size
    // becomes 2500 and blocks 3 and up go. If it is not but block 1 is, size becomes 2048 and
    // release starts at block 2.
    const uint64_t holder = (new_size - 1) / cache->blockSize;
    // Blocks from `firstReleased` on go; when the holder of the new last byte
    // is not loaded, the data ends with the highest loaded block below it.
    uint64_t firstReleased = holder + 1;
    if (IsLoaded(cache, holder)) {
        cache->size = new_size;
    } else {
        uint64_t below = holder;
        while (below > 0 && !IsLoaded(cache, below - 1)) --below;
        // Ending on a block boundary is right because a loaded block below the last one is
        // complete. With nothing loaded below, size becomes 0.
        cache->size = below * cache->blockSize;
        firstReleased = below;
    }
    for (uint64_t i = firstReleased; i < cache->entryCount; ++i)
        if (long status = ReleaseBlock(cache, memory, i)) return status;
    return 0;
}
