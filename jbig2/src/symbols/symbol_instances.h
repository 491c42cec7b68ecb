// Symbol instances: where on the page a symbol is drawn. The text stage
// appends one per coded component; the text region encoder walks them in
// (T, S) order. Each instance holds one use of its symbol.
#pragma once

#include <cstdint>

#include "segments/symbol_dict.h"
#include "symbols/connected_components.h"

struct JB2_Symbol_Instance_S {
    int64_t s;  // left edge on the page
    int64_t t;  // top edge on the page
    unsigned char refine;
    signed char xOffset;  // refinement reference offsets
    signed char yOffset;
    JB2_Component_S* component;
    JB2_Symbol_S* symbol;
    unsigned long updateMode;  // 1 remove the component's pixels, 0 the symbol's at (S, T)
};

struct JB2_Symbol_Instance_Array_S {
    uint64_t count;
    uint64_t capacity;
    JB2_Symbol_Instance_S* items;
    // After aggregation: 0 not aggregated, p first of a pair with partner p, a partner its own
    // index.
    uint64_t* aggregated;
};

long JB2_Symbol_Instance_Array_New(JB2_Symbol_Instance_Array_S** array, JB2_Memory_S* memory,
                                   uint64_t initialCount, JB2_Message_S* sink);
long JB2_Symbol_Instance_Array_Delete(JB2_Symbol_Instance_Array_S** array, JB2_Memory_S* memory);
long JB2_Symbol_Instance_Array_Append_Instance(JB2_Symbol_Instance_Array_S* array,
                                               JB2_Memory_S* memory, JB2_Symbol_S* symbol,
                                               JB2_Component_S* component, unsigned long refine,
                                               unsigned long updateMode, JB2_Message_S* sink);
uint64_t JB2_Symbol_Instance_Array_Get_Number_Of_Instances(const JB2_Symbol_Instance_Array_S* a);
long JB2_Symbol_Instance_Array_Get_Instance(JB2_Symbol_Instance_Array_S* array, uint64_t index,
                                            JB2_Symbol_Instance_S** instance);
uint64_t JB2_Symbol_Instance_Array_Get_Aggregated(const JB2_Symbol_Instance_Array_S* array,
                                                  uint64_t index);
// By T, then S.
long JB2_Symbol_Instance_Array_Sort(JB2_Symbol_Instance_Array_S* array);
// Instances whose symbol is used fewer than `limit` times are removed (plain
// symbols) or turned into refined instances of the reference (refinement symbols).
long JB2_Symbol_Instance_Array_Remove_Infrequent(JB2_Symbol_Instance_Array_S* array,
                                                 uint64_t limit);
// Joins pairs of symbols that often occur at the same offset into aggregate
// symbols of the dictionary. REQUIRES: the array is sorted.
long JB2_Symbol_Instance_Array_Aggregate(JB2_Symbol_Instance_Array_S* array, JB2_Memory_S* memory,
                                         JB2_Symbol_Dict_S* dictionary, JB2_Message_S* sink);

long JB2_Symbol_Instance_New(JB2_Symbol_Instance_S** instance, JB2_Memory_S* memory,
                             JB2_Message_S* sink);
long JB2_Symbol_Instance_Delete(JB2_Symbol_Instance_S** instance, JB2_Memory_S* memory);
long JB2_Symbol_Instance_Set_S_Coordinate(JB2_Symbol_Instance_S* i, int64_t s);
int64_t JB2_Symbol_Instance_Get_S_Coordinate(const JB2_Symbol_Instance_S* i);
long JB2_Symbol_Instance_Set_T_Coordinate(JB2_Symbol_Instance_S* i, int64_t t);
int64_t JB2_Symbol_Instance_Get_T_Coordinate(const JB2_Symbol_Instance_S* i);
long JB2_Symbol_Instance_Set_Refine(JB2_Symbol_Instance_S* i, unsigned long refine);
unsigned long JB2_Symbol_Instance_Get_Refine(const JB2_Symbol_Instance_S* i);
long JB2_Symbol_Instance_Set_X_Offset(JB2_Symbol_Instance_S* i, signed char offset);
signed char JB2_Symbol_Instance_Get_X_Offset(const JB2_Symbol_Instance_S* i);
long JB2_Symbol_Instance_Set_Y_Offset(JB2_Symbol_Instance_S* i, signed char offset);
signed char JB2_Symbol_Instance_Get_Y_Offset(const JB2_Symbol_Instance_S* i);
long JB2_Symbol_Instance_Set_Component(JB2_Symbol_Instance_S* i, JB2_Component_S* component);
JB2_Component_S* JB2_Symbol_Instance_Get_Component(const JB2_Symbol_Instance_S* i);
long JB2_Symbol_Instance_Set_Symbol(JB2_Symbol_Instance_S* i, JB2_Symbol_S* symbol);
JB2_Symbol_S* JB2_Symbol_Instance_Get_Symbol(const JB2_Symbol_Instance_S* i);
long JB2_Symbol_Instance_Set_Update_Mode(JB2_Symbol_Instance_S* i, unsigned long mode);
unsigned long JB2_Symbol_Instance_Get_Update_Mode(const JB2_Symbol_Instance_S* i);
// The component's size when refined, else the symbol's.
uint64_t JB2_Symbol_Instance_Get_Width(const JB2_Symbol_Instance_S* i);
uint64_t JB2_Symbol_Instance_Get_Height(const JB2_Symbol_Instance_S* i);
uint64_t JB2_Symbol_Instance_Get_Byte_Width(const JB2_Symbol_Instance_S* i);
