// The external block store: fixed-size slots in the caller's own storage,
// reached through its read and write callbacks. Slot s covers the bytes
// s*B .. s*B + B - 1 of that storage.
#pragma once

#include <cstdint>

#include "support/io_wrappers.h"

struct JP2_External_Cache_S {
    uint64_t block_size;
    uint64_t capacity;        // slot-map entries
    unsigned char* slot_map;  // 1 used, 0 free
    uint64_t lowest_free;     // no slot below this one is free
    unsigned char* scratch;   // one block, allocated on first use
    JP2_Read_Data_S* reader;
    JP2_Write_Data_S* writer;
    int64_t reference_count;
};

// Takes ownership of the two wrappers; block size 0 means 1024.
long JP2_External_Cache_New(JP2_External_Cache_S** store, JP2_Memory_S* memory,
                            JP2_Read_Data_S* reader, JP2_Write_Data_S* writer, uint64_t block_size);
long JP2_External_Cache_Add_Ref(JP2_External_Cache_S* store);
long JP2_External_Cache_Delete(JP2_External_Cache_S** store, JP2_Memory_S* memory);

long JP2_External_Cache_Alloc_Block(JP2_External_Cache_S* store, JP2_Memory_S* memory,
                                    uint64_t* slot);
long JP2_External_Cache_Free_Block(JP2_External_Cache_S* store, uint64_t slot);
long JP2_External_Cache_Read_From_Block(JP2_External_Cache_S* store, uint64_t slot,
                                        uint64_t position, uint64_t length, uint64_t* bytes_read,
                                        unsigned char* destination);
long JP2_External_Cache_Write_To_Block(JP2_External_Cache_S* store, uint64_t slot,
                                       uint64_t position, uint64_t length, uint64_t* bytes_written,
                                       const unsigned char* source);
uint64_t JP2_External_Cache_Get_Block_Size(const JP2_External_Cache_S* store);
long JP2_External_Cache_Get_Memory_Block(JP2_External_Cache_S* store, JP2_Memory_S* memory,
                                         unsigned char** block);
