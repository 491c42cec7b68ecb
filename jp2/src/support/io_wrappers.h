// Read and write wrappers around the caller's positional callbacks, and the
// big-endian writers every marker and box writer uses. Offsets are absolute.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/memory.h"

struct JP2_Read_Data_S {
    JP2_Callback_Read read;
    void* param;
    int64_t reference_count;
};

struct JP2_Write_Data_S {
    JP2_Callback_Write write;
    void* param;
    uint64_t high_water;  // highest offset + length written so far
    int64_t reference_count;
};

// The compressor's output (properties 42 and 43); boxes appended after the
// codestream go to the high-water mark.
struct JP2_Write_Comp_S {
    JP2_Callback_Write write;
    void* param;
    uint64_t high_water;
};

long JP2_Read_Data_New(JP2_Read_Data_S** rd, JP2_Memory_S* memory, JP2_Callback_Read read,
                       void* param);
long JP2_Read_Data_Add_Ref(JP2_Read_Data_S* rd);
long JP2_Read_Data_Delete(JP2_Read_Data_S** rd, JP2_Memory_S* memory);
// The callback's result passed through; 0 when no callback is set.
uint64_t JP2_Read_Data_Array(JP2_Read_Data_S* rd, unsigned char* buffer, uint64_t offset,
                             uint64_t length);

long JP2_Write_Data_New(JP2_Write_Data_S** wd, JP2_Memory_S* memory, JP2_Callback_Write write,
                        void* param);
long JP2_Write_Data_Add_Ref(JP2_Write_Data_S* wd);
long JP2_Write_Data_Delete(JP2_Write_Data_S** wd, JP2_Memory_S* memory);
long JP2_Write_Data_Set_Callback_Function(JP2_Write_Data_S* wd, JP2_Callback_Write write);
long JP2_Write_Data_Set_Callback_Parameter(JP2_Write_Data_S* wd, void* param);
// `length` when the callback returned 0, else 0 (also without a callback).
uint64_t JP2_Write_Data_Array(JP2_Write_Data_S* wd, const unsigned char* buffer, uint64_t offset,
                              uint64_t length);

// -29 without a callback; the callback's non-zero result unchanged; 0 on success.
long JP2_Write_Comp_Array(JP2_Write_Comp_S* out, const unsigned char* buffer, uint64_t offset,
                          uint64_t length);
long JP2_Write_Comp_Long(JP2_Write_Comp_S* out, uint64_t value, uint64_t offset);
long JP2_Write_Comp_Short(JP2_Write_Comp_S* out, uint64_t value, uint64_t offset);

uint64_t JP2_Write_LongToBigArray(uint64_t value, unsigned char* destination);
uint64_t JP2_Write_ShortToBigArray(uint64_t value, unsigned char* destination);
