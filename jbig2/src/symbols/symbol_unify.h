// Symbol shape unification: whether a component can be drawn with a symbol
// unchanged, editing away small differences from the component's bitmap.
// The text stage of this codec does not use it; callers may.
#pragma once

#include <cstdint>

#include "symbols/connected_components.h"

struct JB2_Symbol_Unify_S {
    JB2_Component_S* component;
    JB2_Symbol_S* symbol;
    int64_t shift;
    uint64_t holes, cells;
    uint64_t width, height, byteWidth;
    uint64_t comparedHeight;
    unsigned char* map;  // width x height: 0 agree, 1 only the component, 2 only the symbol
    JB2_Pixel_Stack_S* stack;
    bool strict;
    uint64_t regionLimit;
    uint64_t compactnessLimit;
};

long JB2_Symbol_Unify_New(JB2_Symbol_Unify_S** unify, JB2_Memory_S* memory,
                          JB2_Component_S* component, JB2_Symbol_S* symbol, signed char shift,
                          unsigned long quality, JB2_Message_S* sink);
// unified = 1 when the component may be drawn with the symbol as it is.
long JB2_Symbol_Unify_Monitored(JB2_Symbol_Unify_S* unify, int* unified);
long JB2_Symbol_Unify_Delete(JB2_Symbol_Unify_S** unify, JB2_Memory_S* memory);
