// Block store: holds a segment's data (or any written bytes) in blocks of B
// bytes. Style 0 reads straight through from the source window, style 1 keeps
// blocks in memory, style 2 keeps them in an external slot store. Blocks are
// fetched from the source lazily, only when read, and then kept.
#pragma once

#include <cstdint>

#include "support/external_cache.h"
#include "support/location.h"

enum JB2_Cache_Style : unsigned char {
    JB2_CACHE_READ_THROUGH = 0,
    JB2_CACHE_MEMORY_BLOCKS = 1,
    JB2_CACHE_EXTERNAL_SLOTS = 2,
};

struct JB2_Cache_S {
    JB2_Location_S* location;  // counted, may be null
    JB2_Read_Data_S* source;   // counted, may be null
    uint64_t size;             // bytes known to exist from offset 0
    uint64_t blockSize;
    unsigned char style;
    uint64_t entryCount;
    unsigned char** blocks;          // style 1
    uint64_t* slots;                 // style 2: slot number + 1, 0 when not held
    JB2_External_Cache_S* external;  // style 2, counted
};

long JB2_Cache_New(JB2_Cache_S** store, JB2_Memory_S* memory, unsigned long style,
                   uint64_t blockSize, JB2_Location_S* location, JB2_Read_Data_S* source,
                   JB2_External_Cache_S* external, JB2_Message_S* sink);
long JB2_Cache_Delete(JB2_Cache_S** store, JB2_Memory_S* memory);
uint64_t JB2_Cache_Get_Size(JB2_Cache_S* store);
unsigned long JB2_Cache_Get_Style(JB2_Cache_S* store);
JB2_External_Cache_S* JB2_Cache_Get_External(JB2_Cache_S* store);
// Copies up to count bytes; a short count (status 0) means the data ends or
// a block could not be fetched. The bytes copied stay in the buffer.
long JB2_Cache_Read(JB2_Cache_S* store, JB2_Memory_S* memory, uint64_t offset, uint64_t count,
                    uint64_t* bytesRead, unsigned char* buffer);
long JB2_Cache_Write(JB2_Cache_S* store, JB2_Memory_S* memory, uint64_t offset, uint64_t count,
                     uint64_t* bytesWritten, const unsigned char* buffer);
// Shrinks the store to newSize bytes, releasing the blocks beyond it.
long JB2_Cache_Resize(JB2_Cache_S* store, JB2_Memory_S* memory, uint64_t newSize);
