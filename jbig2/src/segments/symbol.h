// Symbols (small bitmaps placed by text regions) and symbol arrays, shared by
// the encoder and the decoder.
#pragma once

#include <cstdint>

#include "support/message.h"

struct JB2_Symbol_S;

struct JB2_Symbol_Link_S {
    JB2_Symbol_S* symbol;
    signed char dx;
    signed char dy;
};

struct JB2_Symbol_S {
    uint64_t height;
    uint64_t width;
    uint64_t stride;  // (width + 7) / 8 + 2: two spare bytes per row
    unsigned char* bitmap;
    unsigned long bitmapValid;
    uint64_t index;  // 0xFFFFFFFF until coded
    uint64_t usedCount;
    unsigned long linkCount;  // 0 none, 1 refinement, 2 aggregation
    JB2_Symbol_Link_S links[2];
    void* component;  // encoder only, not owned
};

long JB2_Symbol_New(JB2_Symbol_S** symbol, JB2_Memory_S* memory, JB2_Message_S* sink);
long JB2_Symbol_Delete(JB2_Symbol_S** symbol, JB2_Memory_S* memory);
long JB2_Symbol_Set_Width(JB2_Symbol_S* symbol, uint64_t width);
long JB2_Symbol_Set_Height(JB2_Symbol_S* symbol, uint64_t height);
uint64_t JB2_Symbol_Get_Width(const JB2_Symbol_S* symbol);
uint64_t JB2_Symbol_Get_Height(const JB2_Symbol_S* symbol);
long JB2_Symbol_Set_Enc_Index(JB2_Symbol_S* symbol, uint64_t index);
uint64_t JB2_Symbol_Get_Enc_Index(const JB2_Symbol_S* symbol);
unsigned long JB2_Symbol_Get_RefAgg_Num(const JB2_Symbol_S* symbol);
long JB2_Symbol_Set_Refine_Symbol(JB2_Symbol_S* symbol, JB2_Memory_S* memory,
                                  JB2_Symbol_S* reference, signed char dx, signed char dy);
JB2_Symbol_S* JB2_Symbol_Get_Refine_Symbol(const JB2_Symbol_S* symbol, signed char* dx,
                                           signed char* dy);
long JB2_Symbol_Set_Aggregated_Symbols(JB2_Symbol_S* symbol, JB2_Memory_S* memory,
                                       JB2_Symbol_S* first, JB2_Symbol_S* second, signed char dx,
                                       signed char dy);
JB2_Symbol_S* JB2_Symbol_Get_Aggregated_Symbol(const JB2_Symbol_S* symbol, unsigned long index,
                                               signed char* dx, signed char* dy);
long JB2_Symbol_Inc_Used_Count(JB2_Symbol_S* symbol);
long JB2_Symbol_Dec_Used_Count(JB2_Symbol_S* symbol);
uint64_t JB2_Symbol_Get_Used_Count(const JB2_Symbol_S* symbol);
// Allocates height * stride bytes, not cleared.
long JB2_Symbol_Allocate_Bitmap(JB2_Symbol_S* symbol, JB2_Memory_S* memory);
unsigned char* JB2_Symbol_Get_Line(JB2_Symbol_S* symbol, uint64_t row);
uint64_t JB2_Symbol_Get_Byte_Width(const JB2_Symbol_S* symbol);
// For an aggregated symbol of set size without a bitmap: a cleared bitmap
// with each linked symbol ORed in at its offsets.
long JB2_Symbol_Aggregation_Create_Bitmap(JB2_Symbol_S* symbol, JB2_Memory_S* memory);

struct JB2_Symbol_Array_S {
    JB2_Symbol_S** items;
    uint64_t capacity;
    uint64_t count;
};

long JB2_Symbol_Array_New(JB2_Symbol_Array_S** array, JB2_Memory_S* memory, uint64_t count,
                          JB2_Message_S* sink);
// `count` empty slots whose records are made one at a time
// (JB2_Symbol_Array_Make_Symbol): a dictionary declares its symbols before
// its data shows how many it really holds.
long JB2_Symbol_Array_New_Slots(JB2_Symbol_Array_S** array, JB2_Memory_S* memory, uint64_t count,
                                JB2_Message_S* sink);
// The record of slot `index`, made if the slot is still empty.
long JB2_Symbol_Array_Make_Symbol(JB2_Symbol_Array_S* array, JB2_Memory_S* memory, uint64_t index,
                                  JB2_Symbol_S** symbol, JB2_Message_S* sink);
long JB2_Symbol_Array_Delete(JB2_Symbol_Array_S** array, JB2_Memory_S* memory);
// -500 for an index past the end or an empty slot.
long JB2_Symbol_Array_Get_Symbol(const JB2_Symbol_Array_S* array, uint64_t index,
                                 JB2_Symbol_S** symbol);
long JB2_Symbol_Array_Increase_Size_By_One(JB2_Symbol_Array_S* array, JB2_Memory_S* memory,
                                           JB2_Message_S* sink);
// Deletes the symbol and moves the last one into its place; -500 while it is used.
long JB2_Symbol_Array_Remove_Symbol(JB2_Symbol_Array_S* array, JB2_Memory_S* memory,
                                    uint64_t index);
long JB2_Symbol_Array_Sort_Symbols(JB2_Symbol_Array_S* array);
uint64_t JB2_Symbol_Array_Get_Number_Of_Symbols(const JB2_Symbol_Array_S* array);
