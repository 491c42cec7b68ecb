/*
 * Keeps symbol records, their row-padded bitmaps and the growable arrays that own them. A symbol
 * gets its width and height first, then a bitmap, and only then can its rows be fetched; changing
 * the size makes the bitmap invalid until it is allocated again. A symbol may also link to one
 * symbol it refines or to two it is composed of, and in the second case its bitmap can be drawn
 * from theirs. Links are borrowed pointers, so the linked symbols must outlive their use through
 * the link. Use counts keep a symbol from being removed from its array while something still
 * counts on it.
 */
#include "segments/symbol.h"

#include <algorithm>

#include "support/row_ops.h"

namespace {
// Smallest number of slots added when a full array grows.
constexpr uint64_t kArrayGrowth = 100;
}

// The new record has no size, bitmap or links, so both dimensions must be set before a bitmap can
// be allocated. On failure *symbol is left null.
long JB2_Symbol_New(JB2_Symbol_S** symbol, JB2_Memory_S* memory, JB2_Message_S* sink) {
    if (!symbol) return JB2_ERROR_INVALID_ARGUMENT;
    *symbol = static_cast<JB2_Symbol_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Symbol_S)));
    if (!*symbol) {
        JB2_REPORT_ERROR(sink, "Unable to allocate symbol object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **symbol = JB2_Symbol_S{};
    (*symbol)->index = 0xFFFFFFFF;
    return JB2_OK;
}

// Frees the bitmap and the record but not the symbols it links to, nor the component pointer.
long JB2_Symbol_Delete(JB2_Symbol_S** symbol, JB2_Memory_S* memory) {
    if (!symbol || !*symbol) return JB2_ERROR_INVALID_ARGUMENT;
    if ((*symbol)->bitmap) JB2_Memory_Release(memory, &(*symbol)->bitmap);
    return JB2_Memory_Release(memory, symbol);
}

// A new width changes the stride, so the old bitmap is marked invalid. Its memory stays attached
// until Allocate_Bitmap or Delete releases it. Setting the same width again keeps the bitmap
// valid.
long JB2_Symbol_Set_Width(JB2_Symbol_S* s, uint64_t width) {
    if (!s || width == 0 || width > 0xFFFFFFFF) return JB2_ERROR_INVALID_ARGUMENT;
    if (width != s->width) s->bitmapValid = 0;
    s->width = width;
    // Width 17 needs 3 bytes for its pixels, and the two spare bytes make the stride 5.
    s->stride = (width + 7) / 8 + 2;
    return JB2_OK;
}

long JB2_Symbol_Set_Height(JB2_Symbol_S* s, uint64_t height) {
    if (!s || height == 0 || height > 0xFFFFFFFF) return JB2_ERROR_INVALID_ARGUMENT;
    if (height != s->height) s->bitmapValid = 0;
    s->height = height;
    return JB2_OK;
}

uint64_t JB2_Symbol_Get_Width(const JB2_Symbol_S* s) { return s ? s->width : 0; }
uint64_t JB2_Symbol_Get_Height(const JB2_Symbol_S* s) { return s ? s->height : 0; }

// The index is the key by which JB2_Symbol_Array_Sort_Symbols orders an array.
long JB2_Symbol_Set_Enc_Index(JB2_Symbol_S* s, uint64_t index) {
    if (!s) return JB2_ERROR_INVALID_ARGUMENT;
    s->index = index;
    return JB2_OK;
}

uint64_t JB2_Symbol_Get_Enc_Index(const JB2_Symbol_S* s) { return s ? s->index : 0xFFFFFFFF; }
unsigned long JB2_Symbol_Get_RefAgg_Num(const JB2_Symbol_S* s) { return s ? s->linkCount : 0; }

// Links can be set only once: a symbol that already has a refinement or aggregation link is
// refused, and nothing here resets linkCount.
long JB2_Symbol_Set_Refine_Symbol(JB2_Symbol_S* s, JB2_Memory_S*, JB2_Symbol_S* reference,
                                  signed char dx, signed char dy) {
    if (!s || !reference || s->linkCount != 0) return JB2_ERROR_INVALID_ARGUMENT;
    s->links[0] = JB2_Symbol_Link_S{reference, dx, dy};
    s->linkCount = 1;
    return JB2_OK;
}

// Returns null for an aggregated symbol as well as for one without links. Either offset pointer
// may be null if the caller doesn't need it.
JB2_Symbol_S* JB2_Symbol_Get_Refine_Symbol(const JB2_Symbol_S* s, signed char* dx,
                                           signed char* dy) {
    if (!s || s->linkCount != 1) return nullptr;
    if (dx) *dx = s->links[0].dx;
    if (dy) *dy = s->links[0].dy;
    return s->links[0].symbol;
}

long JB2_Symbol_Set_Aggregated_Symbols(JB2_Symbol_S* s, JB2_Memory_S*, JB2_Symbol_S* first,
                                       JB2_Symbol_S* second, signed char dx, signed char dy) {
    if (!s || !first || !second || s->linkCount != 0) return JB2_ERROR_INVALID_ARGUMENT;
    // A negative offset places the first symbol to the right of the second.
    signed char firstX = dx < 0 ? static_cast<signed char>(-dx) : 0;
    // The horizontal offset goes to one of the two so that the leftmost symbol starts at 0. With
    // dx = 5 the first is at 0 and the second at 5; with dx = -3 the first is at 3 and the second
    // at 0. The vertical offset stays with the second symbol and may be negative.
    signed char secondX = dx < 0 ? 0 : dx;
    s->links[0] = JB2_Symbol_Link_S{first, firstX, 0};
    s->links[1] = JB2_Symbol_Link_S{second, secondX, dy};
    s->linkCount = 2;
    return JB2_OK;
}

JB2_Symbol_S* JB2_Symbol_Get_Aggregated_Symbol(const JB2_Symbol_S* s, unsigned long index,
                                               signed char* dx, signed char* dy) {
    if (!s || s->linkCount != 2 || index > 1) return nullptr;
    if (dx) *dx = s->links[index].dx;
    if (dy) *dy = s->links[index].dy;
    return s->links[index].symbol;
}

// The count stops at 0xFFFFFFFF with an error instead of going further. While it is above 0,
// JB2_Symbol_Array_Remove_Symbol refuses the symbol.
long JB2_Symbol_Inc_Used_Count(JB2_Symbol_S* s) {
    if (!s || s->usedCount >= 0xFFFFFFFF) return JB2_ERROR_INVALID_ARGUMENT;
    ++s->usedCount;
    return JB2_OK;
}

long JB2_Symbol_Dec_Used_Count(JB2_Symbol_S* s) {
    if (!s || s->usedCount == 0) return JB2_ERROR_INVALID_ARGUMENT;
    --s->usedCount;
    return JB2_OK;
}

uint64_t JB2_Symbol_Get_Used_Count(const JB2_Symbol_S* s) { return s ? s->usedCount : 0; }

// Any earlier bitmap is released first and the symbol stays invalid until the new one exists, so a
// failure here leaves it without a usable bitmap.
long JB2_Symbol_Allocate_Bitmap(JB2_Symbol_S* s, JB2_Memory_S* memory) {
    if (!s || s->width == 0 || s->height == 0) return JB2_ERROR_INVALID_ARGUMENT;
    if (!memory) return JB2_ERROR_OUT_OF_MEMORY;
    if (s->bitmap) JB2_Memory_Release(memory, &s->bitmap);
    s->bitmapValid = 0;
    // Dividing tests whether height * stride would exceed 64 bits without doing the multiplication
    // that would wrap.
    if (s->stride > UINT64_MAX / s->height) return JB2_ERROR_OUT_OF_MEMORY;
    s->bitmap = JB2_Memory_New_Array<unsigned char>(memory, s->height * s->stride);
    if (!s->bitmap) return JB2_ERROR_OUT_OF_MEMORY;
    s->bitmapValid = 1;
    return JB2_OK;
}

unsigned char* JB2_Symbol_Get_Line(JB2_Symbol_S* s, uint64_t row) {
    // The validity test matters after a size change: the old buffer may still be attached, but the
    // new stride and height no longer describe it.
    if (!s || !s->bitmapValid || !s->bitmap || row >= s->height) return nullptr;
    return s->bitmap + row * s->stride;
}

uint64_t JB2_Symbol_Get_Byte_Width(const JB2_Symbol_S* s) { return s ? s->stride : 0; }

// Makes an array of `count` fresh symbols, all with records. For empty slots use
// JB2_Symbol_Array_New_Slots.
long JB2_Symbol_Array_New(JB2_Symbol_Array_S** array, JB2_Memory_S* memory, uint64_t count,
                          JB2_Message_S* sink) {
    if (!array) return JB2_ERROR_INVALID_ARGUMENT;
    *array = static_cast<JB2_Symbol_Array_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Symbol_Array_S)));
    if (!*array) {
        JB2_REPORT_ERROR(sink, "Unable to allocate symbol array object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **array = JB2_Symbol_Array_S{};
    // The whole table at once: growing it one symbol at a time is quadratic.
    if (count > 0) {
        (*array)->items = JB2_Memory_New_Array<JB2_Symbol_S*>(memory, count);
        if (!(*array)->items) {
            JB2_Symbol_Array_Delete(array, memory);
            JB2_REPORT_ERROR(sink, "Unable to increase size of symbol array object!");
            return JB2_ERROR_OUT_OF_MEMORY;
        }
        (*array)->capacity = count;
    }
    // The table already has room, so these calls only create records. The count rises with each
    // one, which lets Delete free exactly those made so far if a later one fails.
    for (uint64_t i = 0; i < count; ++i) {
        long status = JB2_Symbol_Array_Increase_Size_By_One(*array, memory, sink);
        if (status != JB2_OK) {
            JB2_Symbol_Array_Delete(array, memory);
            return status;
        }
    }
    return JB2_OK;
}

long JB2_Symbol_Array_New_Slots(JB2_Symbol_Array_S** array, JB2_Memory_S* memory, uint64_t count,
                                JB2_Message_S* sink) {
    long status = JB2_Symbol_Array_New(array, memory, 0, sink);
    if (status != JB2_OK || count == 0) return status;
    (*array)->items = JB2_Memory_New_Array<JB2_Symbol_S*>(memory, count);
    if (!(*array)->items) {
        JB2_Symbol_Array_Delete(array, memory);
        JB2_REPORT_ERROR(sink, "Unable to increase size of symbol array object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // Every slot counts from the start, so each must be null: Delete, Get_Symbol and Make_Symbol
    // tell an empty slot by that.
    std::fill_n((*array)->items, count, nullptr);
    (*array)->capacity = (*array)->count = count;
    return JB2_OK;
}

long JB2_Symbol_Array_Make_Symbol(JB2_Symbol_Array_S* a, JB2_Memory_S* memory, uint64_t index,
                                  JB2_Symbol_S** symbol, JB2_Message_S* sink) {
    if (!a || !symbol || index >= a->count) return JB2_ERROR_INVALID_ARGUMENT;
    // A slot that is already filled is returned unchanged, so repeated calls for one index give
    // the same record.
    if (!a->items[index]) {
        long status = JB2_Symbol_New(&a->items[index], memory, sink);
        if (status != JB2_OK) return status;
    }
    *symbol = a->items[index];
    return JB2_OK;
}

// Deletes the symbols too, so pointers taken from the array become invalid with it. Empty slots
// are skipped.
long JB2_Symbol_Array_Delete(JB2_Symbol_Array_S** array, JB2_Memory_S* memory) {
    if (!array || !*array) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Symbol_Array_S* a = *array;
    for (uint64_t i = 0; i < a->count; ++i)
        if (a->items[i]) JB2_Symbol_Delete(&a->items[i], memory);
    if (a->items) JB2_Memory_Release(memory, &a->items);
    return JB2_Memory_Release(memory, array);
}

long JB2_Symbol_Array_Get_Symbol(const JB2_Symbol_Array_S* a, uint64_t index,
                                 JB2_Symbol_S** symbol) {
    if (!a || !symbol || index >= a->count || !a->items[index]) return JB2_ERROR_INVALID_ARGUMENT;
    *symbol = a->items[index];
    return JB2_OK;
}

long JB2_Symbol_Array_Increase_Size_By_One(JB2_Symbol_Array_S* a, JB2_Memory_S* memory,
                                           JB2_Message_S* sink) {
    if (!a) return JB2_ERROR_INVALID_ARGUMENT;
    if (a->count == a->capacity) {
        // Adds half the capacity but at least 100 slots: from 0 the capacity goes to 100, 200, 300
        // and then 450.
        uint64_t grown = a->capacity + std::max<uint64_t>(kArrayGrowth, a->capacity / 2);
        auto* items = JB2_Memory_New_Array<JB2_Symbol_S*>(memory, grown);
        if (!items) {
            JB2_REPORT_ERROR(sink, "Unable to increase size of symbol array object!");
            return JB2_ERROR_OUT_OF_MEMORY;
        }
        // Only the pointers move, so symbol addresses held elsewhere, such as in links, stay valid
        // when the table grows.
        std::copy_n(a->items, a->count, items);
        if (a->items) JB2_Memory_Release(memory, &a->items);
        a->items = items;
        a->capacity = grown;
    }
    JB2_Symbol_S* symbol = nullptr;
    long status = JB2_Symbol_New(&symbol, memory, sink);
    // The slot is counted only once its record exists, so a failed allocation leaves the count as
    // it was.
    if (status == JB2_OK) a->items[a->count++] = symbol;
    return status;
}

// The order of the array is not kept. After removing index 2 of 5, the symbol from index 4 sits at
// 2, so a loop that removes must look at the same index again.
long JB2_Symbol_Array_Remove_Symbol(JB2_Symbol_Array_S* a, JB2_Memory_S* memory, uint64_t index) {
    if (!a || index >= a->count || a->items[index]->usedCount != 0)
        return JB2_ERROR_INVALID_ARGUMENT;
    long status = JB2_Symbol_Delete(&a->items[index], memory);
    a->items[index] = a->items[--a->count];
    a->items[a->count] = nullptr;
    return status;
}

// Sorts by ascending index; symbols with equal indexes, such as those not yet coded, keep their
// relative order. The comparison reads through the pointers, so each slot must hold a record.
long JB2_Symbol_Array_Sort_Symbols(JB2_Symbol_Array_S* a) {
    if (!a) return JB2_ERROR_INVALID_ARGUMENT;
    std::stable_sort(
        a->items, a->items + a->count,
        [](const JB2_Symbol_S* l, const JB2_Symbol_S* r) { return l->index < r->index; });
    return JB2_OK;
}

uint64_t JB2_Symbol_Array_Get_Number_Of_Symbols(const JB2_Symbol_Array_S* a) {
    return a ? a->count : 0;
}

// The symbol's own width and height must already be set, as they are not derived from the parts. A
// bitmap that is already valid is kept and not redrawn.
long JB2_Symbol_Aggregation_Create_Bitmap(JB2_Symbol_S* s, JB2_Memory_S* memory) {
    if (!s || s->linkCount != 2) return JB2_ERROR_INVALID_ARGUMENT;
    if (s->bitmapValid && s->bitmap) return JB2_OK;
    long status = JB2_Symbol_Allocate_Bitmap(s, memory);
    if (status != JB2_OK) return status;
    // The allocation is not cleared, and the parts are ORed in, so leftover bits would show up as
    // black pixels.
    std::fill_n(s->bitmap, s->height * s->stride, static_cast<unsigned char>(0));
    for (const JB2_Symbol_Link_S& link : s->links) {
        JB2_Symbol_S* part = link.symbol;
        if (!part->bitmapValid || !part->bitmap) return JB2_ERROR_INVALID_ARGUMENT;
        auto* row = JB2_Memory_New_Array<unsigned char>(memory, part->stride + 1);
        if (!row) return JB2_ERROR_OUT_OF_MEMORY;
        for (uint64_t y = 0; y < part->height; ++y) {
            int64_t target = static_cast<int64_t>(y) + link.dy;
            // Rows that fall above or below the target are dropped. With dy = -2, rows 0 and 1 of
            // the part are skipped and its row 2 lands on row 0.
            if (target < 0 || target >= static_cast<int64_t>(s->height) ||
                link.dx >= static_cast<int64_t>(s->width))
                continue;
            // Clips the part at the right edge: a part 10 wide placed at 15 in a symbol 20 wide
            // contributes 5 pixels per row.
            uint64_t n = std::min<uint64_t>(part->width, s->width - static_cast<uint64_t>(link.dx));
            std::copy_n(part->bitmap + y * part->stride, part->stride, row);
            row[part->stride] = 0;
            JB2_Render_Common_Combine_Lines(s->bitmap + static_cast<uint64_t>(target) * s->stride,
                                            row, n, link.dx, JB2_COMBINE_OR);
        }
        JB2_Memory_Release(memory, &row);
    }
    return JB2_OK;
}
