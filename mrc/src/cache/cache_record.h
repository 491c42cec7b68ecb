// The block cache and external store records, shared by the cache's files and
// the tests; other layers reach them only through mrc/cache.h.
#pragma once

#include <cstdint>

#include "mrc/cache.h"

// Invariants: the last block ((size-1)/blockSize) is loaded whenever size > 0;
// a loaded block below it is complete. Only the table of the cache's style is
// used; both hold entryCount entries.
struct JPM_Cache_S {
    uint64_t size;  // high-water mark of the data held
    uint64_t blockSize;
    int32_t style;
    uint64_t entryCount;
    unsigned char** blocks;          // style 1: a block of blockSize bytes, or null
    uint64_t* slots;                 // style 2: the store's slot + 1, or 0
    JPM_External_Cache_S* external;  // not owned
};

// Invariant: no slot below firstFree is free; firstFree <= capacity.
struct JPM_External_Cache_S {
    uint64_t blockSize;
    uint64_t capacity;
    unsigned char* inUse;  // one flag byte per slot
    uint64_t firstFree;
    unsigned char* scratch;       // one block, made on first use
    JPM_Read_Data_S* readData;    // not owned
    JPM_Write_Data_S* writeData;  // not owned
    uint64_t references;
};

namespace mrc::cache {

// Valid bytes of block `index`: what a read may copy from it.
uint64_t ValidBytes(const JPM_Cache_S* cache, uint64_t index);
bool IsLoaded(const JPM_Cache_S* cache, uint64_t index);
// Index of the last block (0 for an empty cache).
uint64_t LastBlock(const JPM_Cache_S* cache);
// Frees the memory block or returns the slot of block `index`; the entry is
// cleared. The free callback's status.
long ReleaseBlock(JPM_Cache_S* cache, JPM_Memory_S* memory, uint64_t index);
// Grows the block table so that position `last` has an entry.
long GrowTable(JPM_Cache_S* cache, JPM_Memory_S* memory, uint64_t last);

}  // namespace mrc::cache
