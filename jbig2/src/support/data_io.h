// Read and write wrappers around the caller's positional callbacks, with
// big-endian integer access, formatted output and the end-marker search.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "support/message.h"

struct JB2_Read_Data_S {
    JB2_Callback_Read callback;
    void* param;
    uint64_t refCount;
};

struct JB2_Write_Data_S {
    JB2_Callback_Write callback;
    void* param;
    uint64_t refCount;
};

long JB2_Read_Data_New(JB2_Read_Data_S** read, JB2_Memory_S* memory, JB2_Callback_Read callback,
                       void* param, JB2_Message_S* sink);
long JB2_Read_Data_Add_Ref(JB2_Read_Data_S* read);
long JB2_Read_Data_Delete(JB2_Read_Data_S** read, JB2_Memory_S* memory);
// Bytes read (never more than size); 0 for null arguments or size 0.
uint64_t JB2_Read_Data_Array(JB2_Read_Data_S* read, unsigned char* buffer, uint64_t offset,
                             uint64_t size);
// 2 or 4 when the whole big-endian value was read, else 0.
uint64_t JB2_Read_Data_UShort(JB2_Read_Data_S* read, uint16_t* value, uint64_t offset);
uint64_t JB2_Read_Data_ULong(JB2_Read_Data_S* read, uint32_t* value, uint64_t offset);
// Searches for the two-byte marker from start; length counts the bytes from
// start up to and including the marker. -13 when the source ends first.
long JB2_Read_Data_Find_Marker(JB2_Read_Data_S* read, const unsigned char* marker, uint64_t start,
                               uint64_t* length);

long JB2_Write_Data_New(JB2_Write_Data_S** write, JB2_Memory_S* memory, JB2_Callback_Write callback,
                        void* param, JB2_Message_S* sink);
long JB2_Write_Data_Add_Ref(JB2_Write_Data_S* write);
long JB2_Write_Data_Delete(JB2_Write_Data_S** write, JB2_Memory_S* memory);
uint64_t JB2_Write_Data_Array(JB2_Write_Data_S* write, const unsigned char* buffer, uint64_t offset,
                              uint64_t size);
uint64_t JB2_Write_Data_ULong(JB2_Write_Data_S* write, uint32_t value, uint64_t offset);
uint64_t JB2_Write_Data_UShort(JB2_Write_Data_S* write, uint16_t value, uint64_t offset);
// Formats at most 1023 characters and writes them without the terminating zero.
long JB2_Write_Data_Print(JB2_Write_Data_S* write, uint64_t offset, uint64_t* written,
                          const char* format, ...) __attribute__((format(printf, 4, 5)));
long JB2_Write_Data_Print_va(JB2_Write_Data_S* write, uint64_t offset, uint64_t* written,
                             const char* format, va_list args);
