// Symbol shape unification over a difference map of component and symbol.
#include "symbols/symbol_unify.h"

#include <algorithm>

namespace {

// Decides whether a component has the same shape as a symbol, tolerating small thin differences.
// JB2_Symbol_Unify_New derives the tolerances from the quality and the component's pixel count,
// and JB2_Symbol_Unify_Monitored builds a byte map of differing pixels and flood fills it region
// by region. A tolerated region is flipped in the component's bitmap so that it agrees with the
// symbol there; a larger or thicker one, or unequal sizes, keeps the two apart.
bool bit(const unsigned char* row, uint64_t x) { return row[x >> 3] & (0x80u >> (x & 7)); }

// Largest difference region tolerated, in pixels. Quality 5 with 100 pixels gives f = 700 and a
// limit of 7, while quality 10 never gives more than 1. A limit of 0 rejects any difference.
// Quality must not exceed 10, which the constructor checks, so the subtraction cannot wrap.
uint64_t regionLimitOf(unsigned long quality, uint64_t pixels) {
    const uint64_t f = (12 - quality) * pixels;
    if (f < 30) return 0;
    if (quality == 10 || f < 100) return 1;
    if (f >= 300) return f / 100;
    return 2;
}

// Pixels above 200 count half and higher quality divides by more. With 400 pixels the base is 300,
// giving 300 / 20 = 15 at quality 5 and 300 / 29 = 10 at quality 8.
uint64_t compactnessLimitOf(unsigned long quality, uint64_t pixels) {
    const uint64_t base = pixels > 200 ? (pixels + 200) / 2 : pixels;
    const uint64_t q = quality > 5 ? 3 * quality - 10 : quality;
    return base / (q + 15);
}

void fillMap(JB2_Symbol_Unify_S* u) {
    // A positive shift moves the symbol down by that many rows; a negative one is treated as 0
    // here.
    const uint64_t bandStart = static_cast<uint64_t>(std::max<int64_t>(u->shift, 0));
    for (uint64_t y = 0; y < u->height; ++y) {
        const unsigned char* own = JB2_Component_Get_Line(u->component, y);
        const bool inBand = y >= bandStart && y - bandStart < u->comparedHeight;
        const unsigned char* other =
            inBand ? JB2_Symbol_Get_Line(u->symbol, y - bandStart) : nullptr;
        unsigned char* out = u->map + y * u->width;
        for (uint64_t x = 0; x < u->width; ++x) {
            const bool c = bit(own, x);
            // Where the symbol has no pixel to compare it counts as white, so black component
            // pixels there are differences.
            if (!other || x >= u->symbol->width) {
                out[x] = c ? 1 : 0;
                continue;
            }
            const bool s = bit(other, x);
            // 0 means equal, 1 black in the component alone, 2 black in the symbol alone.
            out[x] = c == s ? 0 : c ? 1 : 2;
        }
    }
}

// The smaller side of the box of the region just filled.
uint64_t extentOfRegion(const JB2_Symbol_Unify_S* u) {
    uint64_t left = UINT64_MAX, right = 0, top = UINT64_MAX, bottom = 0;
    for (uint64_t k = 0; k < JB2_Stack_Number_Visited_Pixels(u->stack); ++k) {
        // Visited entries are map offsets: at width 10, 37 is x 7, y 3. The region must not be
        // empty, or the box has no valid corners.
        const uint64_t x = u->stack->visited[k] % u->width, y = u->stack->visited[k] / u->width;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    return std::min(right - left + 1, bottom - top + 1);
}

}  // namespace

long JB2_Symbol_Unify_New(JB2_Symbol_Unify_S** unify, JB2_Memory_S* memory,
                          JB2_Component_S* component, JB2_Symbol_S* symbol, signed char shift,
                          unsigned long quality, JB2_Message_S* sink) {
    if (!unify || !component || !component->bitmap || !symbol || !symbol->bitmapValid ||
        quality > 10 || component->width == 0 || component->height == 0)
        return JB2_ERROR_INVALID_ARGUMENT;
    *unify = static_cast<JB2_Symbol_Unify_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Symbol_Unify_S)));
    if (!*unify) {
        JB2_REPORT_ERROR(sink, "Unable to allocate symbol unify object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    JB2_Symbol_Unify_S* u = *unify;
    *u = JB2_Symbol_Unify_S{};
    u->component = component;
    u->symbol = symbol;
    u->shift = shift;
    u->holes = JB2_Component_Get_Number_Holes(component, memory);
    u->cells = JB2_Component_Recount_Number_Cells(component, memory);
    u->width = component->width;
    u->height = component->height;
    u->byteWidth = component->byteWidth;
    // Height 30 with shift 4 leaves 26 rows to compare; a shift of zero or below leaves all 30.
    const uint64_t band = shift != 0 && static_cast<int64_t>(u->height) > shift
                              ? u->height - static_cast<uint64_t>(std::max<int64_t>(shift, 0))
                              : u->height;
    u->comparedHeight = std::min(symbol->height, band);
    u->strict = quality < 4;
    u->regionLimit = regionLimitOf(quality, component->pixels);
    u->compactnessLimit = compactnessLimitOf(quality, component->pixels);
    // Checked before the product is used as an allocation size; the height is known to be nonzero
    // by now.
    bool ok = u->width <= UINT64_MAX / u->height;
    if (ok) u->map = JB2_Memory_New_Array<unsigned char>(memory, u->width * u->height);
    if (!ok || !u->map || JB2_Stack_New(&u->stack, memory, u->width * u->height, 1) != JB2_OK) {
        // Can free a half-built object because the record was zeroed before its parts were
        // allocated.
        JB2_Symbol_Unify_Delete(unify, memory);
        JB2_REPORT_ERROR(sink, "Unable to allocate symbol unify object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    return JB2_OK;
}

long JB2_Symbol_Unify_Monitored(JB2_Symbol_Unify_S* u, int* unified) {
    if (!u || !unified) return JB2_ERROR_INVALID_ARGUMENT;
    bool apart = !u->strict && u->comparedHeight < u->height;
    fillMap(u);
    // A value outside 0 to 2, so a region already filled is not started again.
    const unsigned char kDone = 3;
    for (uint64_t offset = 0; offset < u->width * u->height; ++offset) {
        const unsigned char value = u->map[offset];
        if (value != 1 && value != 2) continue;
        // The fill follows one value, so adjoining regions of 1 and 2 are judged separately.
        long status =
            JB2_Stack_Flood_Fill_Compact(u->stack, u->map, value, kDone, offset % u->width,
                                         offset / u->width, u->width, u->height);
        if (status != JB2_OK) return status;
        const uint64_t size = JB2_Stack_Number_Visited_Pixels(u->stack);
        if (size > u->regionLimit ||
            JB2_Stack_Compactness(u->stack) * 16 / size > u->compactnessLimit) {
            apart = true;
            // The scan goes on after a failure, so later small regions are still flipped and the
            // component may change even when the answer is 0.
            continue;
        }
        // A tolerated region must also be thin. With a limit of 4, a 1 by 4 line passes but a 2 by
        // 2 block does not; limits above 5 allow thickness 2.
        const uint64_t allowed = u->regionLimit > 5 ? 2 : 1;
        if (extentOfRegion(u) <= allowed)
            JB2_Stack_XOR_Visited_Pixels(u->stack, u->component->bitmap, u->width, u->byteWidth);
        else
            apart = true;
    }
    // The map covers the component's area alone, so symbol pixels beyond it are caught by this
    // size test.
    if (u->symbol->width != u->width || u->symbol->height != u->height) apart = true;
    *unified = apart ? 0 : 1;
    return JB2_OK;
}

// Releases the map and stack if they exist; the component and symbol belong to the caller.
long JB2_Symbol_Unify_Delete(JB2_Symbol_Unify_S** unify, JB2_Memory_S* memory) {
    if (!unify || !*unify) return JB2_ERROR_INVALID_ARGUMENT;
    if ((*unify)->map) JB2_Memory_Release(memory, &(*unify)->map);
    if ((*unify)->stack) JB2_Stack_Delete(&(*unify)->stack, memory);
    return JB2_Memory_Release(memory, unify);
}
