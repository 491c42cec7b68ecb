// Dictionary symbols made from page components by the text stage.
#include <algorithm>

#include "encode/text_encoders.h"
#include "segments/segment.h"

namespace {

// Grows the dictionary's array by one and hands out the new last item, which stays in the array.
// The array is created on first use, so a dictionary without new symbols may have none.
long appendSymbol(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory, JB2_Symbol_S** symbol,
                  JB2_Message_S* sink) {
    long status = JB2_OK;
    if (!d->newSymbols) status = JB2_Symbol_Array_New(&d->newSymbols, memory, 0, sink);
    if (status == JB2_OK)
        status = JB2_Symbol_Array_Increase_Size_By_One(d->newSymbols, memory, sink);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Unable to get new symbol object in symbol dictionary!");
        return status;
    }
    // newCount mirrors the array's count and has to follow each growth.
    d->newCount = d->newSymbols->count;
    *symbol = d->newSymbols->items[d->newSymbols->count - 1];
    return JB2_OK;
}

// Size comes first, because the bitmap allocation that follows takes only the symbol and must find
// its width and height set.
long copyComponent(JB2_Symbol_S* s, JB2_Memory_S* memory, JB2_Component_S* c) {
    long status = JB2_Symbol_Set_Width(s, c->width);
    if (status == JB2_OK) status = JB2_Symbol_Set_Height(s, c->height);
    if (status == JB2_OK) status = JB2_Symbol_Allocate_Bitmap(s, memory);
    if (status != JB2_OK) return status;
    // The two row sizes may differ. With a stride of 4 and a byteWidth of 3, three bytes are
    // copied and the fourth keeps the 0 from the fill; a longer component row is cut at the
    // stride.
    const uint64_t bytes = std::min<uint64_t>(s->stride, c->byteWidth);
    for (uint64_t y = 0; y < c->height; ++y) {
        unsigned char* row = JB2_Symbol_Get_Line(s, y);
        std::fill_n(row, s->stride, 0);
        std::copy_n(JB2_Component_Get_Line(c, y), bytes, row);
    }
    s->component = c;
    return JB2_OK;
}

}  // namespace

// A dictionary with refAgg set passes the component on to its referred dictionaries, by recursion,
// instead of storing it. If none takes it, the result is JB2_OK with a null symbol, so callers
// must test both.
long JB2_Symbol_Dict_Add_Direct_Component(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                          JB2_Component_S* component, JB2_Symbol_S** symbol,
                                          JB2_Message_S* sink) {
    if (!d || !symbol || !JB2_Component_Get_Line(component, 0)) return JB2_ERROR_INVALID_ARGUMENT;
    *symbol = nullptr;
    if (d->refAgg) {
        // Plain symbols belong to the first referred-to dictionary that takes them.
        const uint64_t references = JB2_Segment_Get_Number_Of_Referred_To_Segments(d->segment);
        for (uint64_t i = 0; i < references; ++i) {
            JB2_Symbol_Dict_S* r = JB2_Symbol_Dict_Get_Referred_Dictionary(d, i);
            if (!r) continue;
            long status = JB2_Symbol_Dict_Add_Direct_Component(r, memory, component, symbol, sink);
            // The search ends at the first error or the first dictionary that delivered a symbol.
            if (status != JB2_OK || *symbol) return status;
        }
        return JB2_OK;
    }
    const uint64_t count = JB2_Symbol_Dict_Get_Number_Of_New_Symbols(d);
    // The encoder groups neighbours of equal height and codes height differences, so after a
    // symbol of height 12 one of height 10 is refused.
    if (count > 0 && d->newSymbols->items[count - 1]->height > component->height)
        return JB2_ERROR_INVALID_ARGUMENT;  // symbols come in non-decreasing height
    long status = appendSymbol(d, memory, symbol, sink);
    if (status != JB2_OK) return status;
    status = copyComponent(*symbol, memory, component);
    if (status != JB2_OK)
        JB2_REPORT_ERROR(sink,
                         "Failure copying details from component to symbol in symbol dictionary!");
    return status;
}

// Adds a symbol coded as a refinement of an existing one, with the component's vertical shift as
// its offset.
long JB2_Symbol_Dict_Add_Refine_Component(JB2_Symbol_Dict_S* d, JB2_Memory_S* memory,
                                          JB2_Component_S* component, JB2_Symbol_S* reference,
                                          JB2_Symbol_S** symbol, JB2_Message_S* sink) {
    if (!d || !symbol || !reference || !JB2_Component_Get_Line(component, 0))
        return JB2_ERROR_INVALID_ARGUMENT;
    long status = appendSymbol(d, memory, symbol, sink);
    if (status != JB2_OK) return status;
    // The shift moves from the component to the refinement link, so it is saved before the
    // component's own value is reset to 0.
    const signed char shift = component->yShift;
    if (shift != 0 && JB2_Component_Set_Y_Shift(component, 0) != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Failure resetting component shift while adding to dictionary!");
        return JB2_ERROR_INVALID_ARGUMENT;
    }
    status = JB2_Symbol_Set_Refine_Symbol(*symbol, memory, reference, 0, shift);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Failure setting reference symbol from symbol dictionary!");
        return status;
    }
    // The new symbol depends on the reference, so this counts as one more use of it.
    status = JB2_Symbol_Inc_Used_Count(reference);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Failure adding symbol to symbol instance array!");
        return status;
    }
    return copyComponent(*symbol, memory, component);
}
