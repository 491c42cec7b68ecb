// External slot store: fixed-size blocks kept in the caller's storage
// through a read and a write wrapper instead of in memory. Slot s occupies
// bytes s*B .. s*B + B - 1 of that storage.
#pragma once

#include <cstdint>

#include "support/data_io.h"

struct JB2_External_Cache_S {
    uint64_t blockSize;
    unsigned char* scratch;  // allocated on first use
    uint64_t refCount;
    uint64_t capacity;        // slot-map entries
    unsigned char* slotMap;   // 1 in use, 0 free
    uint64_t lowestFree;      // no free slot lies below it
    JB2_Read_Data_S* read;    // borrowed
    JB2_Write_Data_S* write;  // borrowed
};

long JB2_External_Cache_New(JB2_External_Cache_S** slots, JB2_Memory_S* memory,
                            JB2_Read_Data_S* read, JB2_Write_Data_S* write, uint64_t blockSize,
                            JB2_Message_S* sink);
long JB2_External_Cache_Add_Ref(JB2_External_Cache_S* slots);
long JB2_External_Cache_Delete(JB2_External_Cache_S** slots, JB2_Memory_S* memory);
uint64_t JB2_External_Cache_Get_Block_Size(JB2_External_Cache_S* slots);
long JB2_External_Cache_Get_Memory_Block(JB2_External_Cache_S* slots, JB2_Memory_S* memory,
                                         unsigned char** block);
long JB2_External_Cache_Reserve_Block_Index(JB2_External_Cache_S* slots, JB2_Memory_S* memory,
                                            uint64_t* slot);
long JB2_External_Cache_Free_Block_Index(JB2_External_Cache_S* slots, uint64_t slot);
long JB2_External_Cache_Read_From_Block(JB2_External_Cache_S* slots, uint64_t slot, uint64_t offset,
                                        uint64_t count, uint64_t* bytesRead, unsigned char* buffer);
long JB2_External_Cache_Write_To_Block(JB2_External_Cache_S* slots, uint64_t slot, uint64_t offset,
                                       uint64_t count, uint64_t* bytesWritten,
                                       const unsigned char* buffer);
