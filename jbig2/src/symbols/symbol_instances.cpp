// Symbol instance records and the instance array: append, sort, removal of
// infrequent symbols.
#include "symbols/symbol_instances.h"

#include <algorithm>

namespace {
// Keeps a growable array of placed symbols, each record tying a symbol to the component it stands
// for and to a page position. Appending takes one use of the symbol, and pruning gives uses back
// or moves them to a reference symbol, so the used counts steer which records survive. Records are
// stored by value: growth, sorting and pruning can move them, and a pointer from
// JB2_Symbol_Instance_Array_Get_Instance should not be kept across those calls. Sorting has to
// come after appending and pruning, because aggregation expects sorted input.
constexpr uint64_t kGrowth = 8;
}

long JB2_Symbol_Instance_Array_New(JB2_Symbol_Instance_Array_S** array, JB2_Memory_S* memory,
                                   uint64_t initialCount, JB2_Message_S* sink) {
    if (!array) return JB2_ERROR_INVALID_ARGUMENT;
    auto* a = static_cast<JB2_Symbol_Instance_Array_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Symbol_Instance_Array_S)));
    if (a) {
        *a = JB2_Symbol_Instance_Array_S{};
        if (initialCount > 0) {
            a->items = JB2_Memory_New_Array<JB2_Symbol_Instance_S>(memory, initialCount);
            // Both allocation failures share the exit below, which depends on this release
            // clearing a.
            if (!a->items) JB2_Memory_Release(memory, &a);
        }
    }
    if (!a) {
        *array = nullptr;
        JB2_REPORT_ERROR(sink, "Unable to allocate symbol instance array object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    for (uint64_t k = 0; k < initialCount; ++k) a->items[k] = JB2_Symbol_Instance_S{};
    // The initial records count as live, so the first append goes after them. They are zeroed and
    // have no symbol or component until the setters supply them.
    a->count = a->capacity = initialCount;
    *array = a;
    return JB2_OK;
}

// Frees the records and the aggregation map before the array that points to them. Symbols and
// components are not owned here and their used counts are not changed.
long JB2_Symbol_Instance_Array_Delete(JB2_Symbol_Instance_Array_S** array, JB2_Memory_S* memory) {
    if (!array || !*array) return JB2_ERROR_INVALID_ARGUMENT;
    if ((*array)->items) JB2_Memory_Release(memory, &(*array)->items);
    if ((*array)->aggregated) JB2_Memory_Release(memory, &(*array)->aggregated);
    return JB2_Memory_Release(memory, array);
}

long JB2_Symbol_Instance_Array_Append_Instance(JB2_Symbol_Instance_Array_S* a, JB2_Memory_S* memory,
                                               JB2_Symbol_S* symbol, JB2_Component_S* component,
                                               unsigned long refine, unsigned long updateMode,
                                               JB2_Message_S* sink) {
    if (!a || !symbol || !component || refine > 1 || updateMode > 1)
        return JB2_ERROR_INVALID_ARGUMENT;
    // Growth comes before the use is counted, so a failed allocation leaves this symbol's count
    // alone. Capacity runs 0, 8, 16, 32.
    if (a->count == a->capacity) {
        // Doubling: a page holds hundreds of thousands of instances.
        uint64_t capacity = a->capacity < kGrowth ? kGrowth : 2 * a->capacity;
        auto* grown = static_cast<JB2_Symbol_Instance_S*>(
            JB2_Memory_Realloc(memory, a->items, a->capacity * sizeof(JB2_Symbol_Instance_S),
                               capacity * sizeof(JB2_Symbol_Instance_S)));
        if (!grown) {
            // The old records went with the failed growth.
            a->items = nullptr;
            // With both set to zero the array is empty but consistent, and a later append can
            // allocate afresh.
            a->count = a->capacity = 0;
            JB2_REPORT_ERROR(sink, "Unable to increase size of symbol instance array!");
            return JB2_ERROR_OUT_OF_MEMORY;
        }
        a->items = grown;
        a->capacity = capacity;
    }
    // Counted before the slot is taken: on failure the array keeps its old length.
    long status = JB2_Symbol_Inc_Used_Count(symbol);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Failure adding symbol to symbol instance array!");
        return status;
    }
    JB2_Symbol_Instance_S& i = a->items[a->count++];
    i = JB2_Symbol_Instance_S{};
    i.s = static_cast<int64_t>(component->left);
    // The vertical shift goes into t for a plain instance and into yOffset for a refined one. With
    // top 100 and yShift 2 that is t 102, offset 0, or t 100, offset 2; t plus yOffset is 102
    // either way, the sum that aggregation compares.
    i.t = static_cast<int64_t>(component->top) + (refine ? 0 : component->yShift);
    i.yOffset = refine ? component->yShift : 0;
    i.refine = static_cast<unsigned char>(refine);
    i.updateMode = updateMode;
    i.component = component;
    i.symbol = symbol;
    return JB2_OK;
}

uint64_t JB2_Symbol_Instance_Array_Get_Number_Of_Instances(const JB2_Symbol_Instance_Array_S* a) {
    return a ? a->count : 0;
}

long JB2_Symbol_Instance_Array_Get_Instance(JB2_Symbol_Instance_Array_S* a, uint64_t index,
                                            JB2_Symbol_Instance_S** instance) {
    if (!a || !instance || index >= a->count) return JB2_ERROR_INVALID_ARGUMENT;
    *instance = &a->items[index];
    return JB2_OK;
}

uint64_t JB2_Symbol_Instance_Array_Get_Aggregated(const JB2_Symbol_Instance_Array_S* a,
                                                  uint64_t index) {
    // A missing map and a bad index both read as 0, "not aggregated". Zero is free for this
    // because a partner always follows its first instance and so has index 1 or more. The map is
    // not reordered with the records, so it matches them as they stood at the last aggregation.
    if (!a || !a->aggregated || index >= a->count) return 0;
    return a->aggregated[index];
}

long JB2_Symbol_Instance_Array_Sort(JB2_Symbol_Instance_Array_S* a) {
    if (!a) return JB2_ERROR_INVALID_ARGUMENT;
    if (a->count == 0) return JB2_OK;
    // Records (t 10, s 50), (t 10, s 20), (t 5, s 90) come out as (5, 90), (10, 20), (10, 50).
    // Offsets play no part, and records equal in both keys may land in either order.
    std::sort(a->items, a->items + a->count,
              [](const JB2_Symbol_Instance_S& x, const JB2_Symbol_Instance_S& y) {
                  return x.t != y.t ? x.t < y.t : x.s < y.s;
              });
    return JB2_OK;
}

// One pass that prunes by the symbol's current used count and reference count: no references
// removes the record, one redirects it, more leave it alone. Removal fills the gap from the end,
// so the array must be sorted again afterwards.
long JB2_Symbol_Instance_Array_Remove_Infrequent(JB2_Symbol_Instance_Array_S* a, uint64_t limit) {
    if (!a) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t k = 0;
    while (k < a->count) {
        JB2_Symbol_Instance_S& i = a->items[k];
        // The count is read afresh for each record and falls as records go. With limit 3 and a
        // symbol used twice, the first removal leaves 1 and the second 0.
        if (JB2_Symbol_Get_Used_Count(i.symbol) >= limit) {
            ++k;
            continue;
        }
        unsigned long links = JB2_Symbol_Get_RefAgg_Num(i.symbol);
        if (links == 0) {
            // The use must be given back before the next line overwrites the record that names the
            // symbol.
            if (JB2_Symbol_Get_Used_Count(i.symbol) > 0) JB2_Symbol_Dec_Used_Count(i.symbol);
            i = a->items[--a->count];  // the moved instance is examined next
            continue;
        }
        if (links == 1) {
            signed char dx = 0, dy = 0;
            JB2_Symbol_S* reference = JB2_Symbol_Get_Refine_Symbol(i.symbol, &dx, &dy);
            // The use moves from the refinement symbol to its reference, and the record is
            // redirected once both counts have been updated. An error ends the pass with earlier
            // changes kept.
            long status = JB2_Symbol_Dec_Used_Count(i.symbol);
            if (status == JB2_OK) status = JB2_Symbol_Inc_Used_Count(reference);
            if (status != JB2_OK) return status;
            i.symbol = reference;
            // The reference's offset adds to the one already held: 2 and -3 give -1. The sum has
            // to fit a signed char.
            i.xOffset = static_cast<signed char>(i.xOffset + dx);
            i.yOffset = static_cast<signed char>(i.yOffset + dy);
            // From here the size getters answer with the component's size instead of the symbol's.
            i.refine = 1;
        }
        // A redirected record is passed over without testing its new symbol against the limit.
        ++k;
    }
    return JB2_OK;
}

long JB2_Symbol_Instance_New(JB2_Symbol_Instance_S** instance, JB2_Memory_S* memory,
                             JB2_Message_S* sink) {
    if (!instance) return JB2_ERROR_INVALID_ARGUMENT;
    *instance = static_cast<JB2_Symbol_Instance_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Symbol_Instance_S)));
    if (!*instance) {
        JB2_REPORT_ERROR(sink, "Unable to allocate symbol instance object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **instance = JB2_Symbol_Instance_S{};
    return JB2_OK;
}

// For records made by JB2_Symbol_Instance_New alone; an element of an array lies inside the
// array's own allocation and must not be released here.
long JB2_Symbol_Instance_Delete(JB2_Symbol_Instance_S** instance, JB2_Memory_S* memory) {
    if (!instance || !*instance) return JB2_ERROR_INVALID_ARGUMENT;
    return JB2_Memory_Release(memory, instance);
}

// Changing s or t does not re-sort an array holding this record, so sort again before aggregating.
long JB2_Symbol_Instance_Set_S_Coordinate(JB2_Symbol_Instance_S* i, int64_t value) {
    if (!i) return JB2_ERROR_INVALID_ARGUMENT;
    i->s = value;
    return JB2_OK;
}
int64_t JB2_Symbol_Instance_Get_S_Coordinate(const JB2_Symbol_Instance_S* i) {
    return i ? i->s : 0;
}

long JB2_Symbol_Instance_Set_T_Coordinate(JB2_Symbol_Instance_S* i, int64_t value) {
    if (!i) return JB2_ERROR_INVALID_ARGUMENT;
    i->t = value;
    return JB2_OK;
}
int64_t JB2_Symbol_Instance_Get_T_Coordinate(const JB2_Symbol_Instance_S* i) {
    return i ? i->t : 0;
}

// Aggregation adds this to s whether or not the refine flag is set.
long JB2_Symbol_Instance_Set_X_Offset(JB2_Symbol_Instance_S* i, signed char value) {
    if (!i) return JB2_ERROR_INVALID_ARGUMENT;
    i->xOffset = value;
    return JB2_OK;
}
signed char JB2_Symbol_Instance_Get_X_Offset(const JB2_Symbol_Instance_S* i) {
    return i ? i->xOffset : 0;
}

long JB2_Symbol_Instance_Set_Y_Offset(JB2_Symbol_Instance_S* i, signed char value) {
    if (!i) return JB2_ERROR_INVALID_ARGUMENT;
    i->yOffset = value;
    return JB2_OK;
}
signed char JB2_Symbol_Instance_Get_Y_Offset(const JB2_Symbol_Instance_S* i) {
    return i ? i->yOffset : 0;
}

// Null is accepted here, unlike for the symbol, but the size getters read the component once
// refine is 1.
long JB2_Symbol_Instance_Set_Component(JB2_Symbol_Instance_S* i, JB2_Component_S* value) {
    if (!i) return JB2_ERROR_INVALID_ARGUMENT;
    i->component = value;
    return JB2_OK;
}
JB2_Component_S* JB2_Symbol_Instance_Get_Component(const JB2_Symbol_Instance_S* i) {
    return i ? i->component : nullptr;
}

// Sets the flag alone. The vertical shift stays where the append put it, in t or in yOffset, so a
// caller switching modes has to move it.
long JB2_Symbol_Instance_Set_Refine(JB2_Symbol_Instance_S* i, unsigned long refine) {
    if (!i || refine > 1) return JB2_ERROR_INVALID_ARGUMENT;
    i->refine = static_cast<unsigned char>(refine);
    return JB2_OK;
}
unsigned long JB2_Symbol_Instance_Get_Refine(const JB2_Symbol_Instance_S* i) {
    return i ? i->refine : 0;
}

// Leaves the used counts of the old and new symbol as they are; the caller must balance them to
// keep one use per instance.
long JB2_Symbol_Instance_Set_Symbol(JB2_Symbol_Instance_S* i, JB2_Symbol_S* symbol) {
    if (!i || !symbol) return JB2_ERROR_INVALID_ARGUMENT;
    i->symbol = symbol;
    return JB2_OK;
}
JB2_Symbol_S* JB2_Symbol_Instance_Get_Symbol(const JB2_Symbol_Instance_S* i) {
    return i ? i->symbol : nullptr;
}

long JB2_Symbol_Instance_Set_Update_Mode(JB2_Symbol_Instance_S* i, unsigned long mode) {
    if (!i || mode > 1) return JB2_ERROR_INVALID_ARGUMENT;
    i->updateMode = mode;
    return JB2_OK;
}
unsigned long JB2_Symbol_Instance_Get_Update_Mode(const JB2_Symbol_Instance_S* i) {
    return i ? i->updateMode : 0;
}

uint64_t JB2_Symbol_Instance_Get_Width(const JB2_Symbol_Instance_S* i) {
    if (!i) return 0;
    return i->refine ? JB2_Component_Get_Width(i->component) : JB2_Symbol_Get_Width(i->symbol);
}
uint64_t JB2_Symbol_Instance_Get_Height(const JB2_Symbol_Instance_S* i) {
    if (!i) return 0;
    return i->refine ? JB2_Component_Get_Height(i->component) : JB2_Symbol_Get_Height(i->symbol);
}
uint64_t JB2_Symbol_Instance_Get_Byte_Width(const JB2_Symbol_Instance_S* i) {
    if (!i) return 0;
    return i->refine ? JB2_Component_Get_Byte_Width(i->component)
                     : JB2_Symbol_Get_Byte_Width(i->symbol);
}
