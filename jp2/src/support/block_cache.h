// The block cache: fixed-size blocks between a reader and its source, also
// used by the encoder as a store for coded code-block bytes. Style 1 keeps
// blocks in memory, style 2 in slots of an external block store.
//
// Invariant: a held block is full (B bytes) unless it is the block holding
// the last known byte; blocks are held only for bytes that exist.
#pragma once

#include <cstdint>

#include "support/external_cache.h"

enum JP2_Cache_Style : int { JP2_CACHE_NONE = 0, JP2_CACHE_MEMORY = 1, JP2_CACHE_EXTERNAL = 2 };

struct JP2_Cache_S {
    JP2_Memory_S* memory;
    JP2_Read_Data_S* source;  // null: a pure store
    uint64_t size;            // bytes known to exist from offset 0
    uint64_t block_size;
    int style;
    uint64_t entry_count;
    unsigned char** blocks;  // style 1
    uint64_t* slots;         // style 2: slot + 1, 0 while not held
    JP2_External_Cache_S* external;
};

// Block size 0 means 1024; style 2 takes the store's block size (-100 without one).
long JP2_Cache_New(JP2_Cache_S** cache, JP2_Memory_S* memory, JP2_Read_Data_S* source, int style,
                   uint64_t block_size, JP2_External_Cache_S* external);
long JP2_Cache_Delete(JP2_Cache_S** cache);
long JP2_Cache_Read(JP2_Cache_S* cache, uint64_t offset, uint64_t length, uint64_t* bytes_read,
                    unsigned char* destination);
long JP2_Cache_Read_UChar(JP2_Cache_S* cache, uint64_t offset, unsigned char* value);
long JP2_Cache_Read_UShort(JP2_Cache_S* cache, uint64_t offset, uint16_t* value);
long JP2_Cache_Read_ULong(JP2_Cache_S* cache, uint64_t offset, uint32_t* value);
long JP2_Cache_Write(JP2_Cache_S* cache, uint64_t offset, uint64_t length, uint64_t* bytes_written,
                     const unsigned char* source);
uint64_t JP2_Cache_Get_Size(const JP2_Cache_S* cache);
int JP2_Cache_Get_Style(const JP2_Cache_S* cache);
JP2_External_Cache_S* JP2_Cache_Get_External(const JP2_Cache_S* cache);
long JP2_Cache_Resize(JP2_Cache_S* cache, uint64_t new_size);
long JP2_Cache_Empty(JP2_Cache_S* cache);
