// Component array: bounding boxes, pixel counts and bitmaps of the labelled runs.
#include <algorithm>

#include "support/row_ops.h"
#include "symbols/connected_components.h"

namespace {

constexpr uint64_t kLosslessMaxSide = 500;
constexpr uint64_t kLosslessMinPixels = 4;
constexpr uint64_t kLosslessMaxPixels = 1000;

// Shared failure path of the build steps: the half-built array is released as a whole, which works
// at each stage because the delete skips bitmaps not yet made. The status is handed back so that a
// caller can return it in one statement.
long fail(JB2_Component_Array_S** array, JB2_Memory_S* memory, JB2_Message_S* sink,
          const char* text, long status) {
    JB2_REPORT_ERROR(sink, "%s", text);
    JB2_Component_Array_Delete(array, memory);
    return status;
}

// Grows each component's box run by run. It depends on left and top starting at 0xFFFFFFFF, so
// that the first run replaces them. Returns false at a run whose component index is out of range;
// renderRuns indexes without this test and so must come after it.
bool boundingBoxes(JB2_Component_Array_S* a, const JB2_Run_Array_S* runs) {
    for (uint64_t k = 0; k < runs->count; ++k) {
        JB2_Run_S* run = nullptr;
        JB2_Run_Array_Get_Entry(runs, k, &run);
        if (run->componentIndex >= a->size) return false;
        JB2_Component_S& c = a->components[run->componentIndex];
        c.left = std::min(c.left, run->left);
        c.right = std::max(c.right, run->right);
        c.top = std::min(c.top, run->row);
        c.bottom = std::max(c.bottom, run->row);
        // Run and box ends are inclusive, hence the + 1: columns 10 to 14 make a width of 5.
        // Widening first keeps a box from 0 to 0xFFFFFFFF at 2^32 instead of wrapping to 0.
        c.height = uint64_t{c.bottom} - c.top + 1;
        c.width = uint64_t{c.right} - c.left + 1;
        c.pixels += uint64_t{run->right} - run->left + 1;
    }
    return true;
}

}  // namespace

// The limits themselves pass: a side of 500, 4 pixels or 1000 pixels is kept, while a side of 501,
// 3 pixels or 1001 pixels is not.
bool _JB2_Component_Kept_Out(uint64_t width, uint64_t height, uint64_t pixels) {
    return height > kLosslessMaxSide || width > kLosslessMaxSide || pixels < kLosslessMinPixels ||
           pixels > kLosslessMaxPixels;
}

long _JB2_Component_Array_Allocate_Bitmaps(JB2_Component_Array_S* a, JB2_Memory_S* memory,
                                           unsigned long lossless) {
    for (uint64_t k = 0; k < a->size; ++k) {
        JB2_Component_S& c = a->components[k];
        if (c.bitmap || c.height == 0 || c.width == 0) return JB2_ERROR_INVALID_ARGUMENT;
        // The box is 32-bit, so this is at most 2^29 + 1. The spare byte is
        // read when a row is compared with one a pixel wider.
        c.byteWidth = static_cast<uint32_t>((c.width + 7) / 8 + 1);
        // With lossless set, a component outside the limits keeps a null bitmap. That null is the
        // mark by which renderRuns passes it over and the sort drops it.
        if (lossless && _JB2_Component_Kept_Out(c.width, c.height, c.pixels)) continue;
        // Tests the product by division, before it can overflow; height is nonzero here by the
        // check above.
        if (c.byteWidth > UINT64_MAX / c.height) return JB2_ERROR_OUT_OF_MEMORY;
        c.bitmap = JB2_Memory_New_Array<unsigned char>(memory, c.height * c.byteWidth);
        if (!c.bitmap) return JB2_ERROR_OUT_OF_MEMORY;
        // Rendering sets black bits and clears none, so the rows must start white.
        std::fill_n(c.bitmap, c.height * c.byteWidth, 0);
    }
    return JB2_OK;
}

namespace {

bool renderRuns(JB2_Component_Array_S* a, const JB2_Run_Array_S* runs) {
    if (runs->components != a->size) return false;
    for (uint64_t k = 0; k < runs->count; ++k) {
        JB2_Run_S* run = nullptr;
        JB2_Run_Array_Get_Entry(runs, k, &run);
        JB2_Component_S& c = a->components[run->componentIndex];
        if (!c.bitmap) continue;
        // Positions are relative to the box: with top 10 and left 35, a run on row 12 from column
        // 37 starts at bit 2 of the third bitmap row.
        unsigned char* row = c.bitmap + (run->row - c.top) * c.byteWidth;
        JB2_Render_Common_Single_Black_Run(row, run->left - c.left,
                                           uint64_t{run->right} - run->left + 1);
    }
    return true;
}

}  // namespace

long _JB2_Component_Array_Make(JB2_Component_Array_S** array, JB2_Memory_S* memory, uint64_t count,
                               JB2_Message_S* sink) {
    if (!array) return JB2_ERROR_INVALID_ARGUMENT;
    *array = static_cast<JB2_Component_Array_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Component_Array_S)));
    if (!*array) {
        JB2_REPORT_ERROR(sink, "Unable to allocate component array object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **array = JB2_Component_Array_S{};
    JB2_Component_Array_S* a = *array;
    if (count > 0) {
        a->components = JB2_Memory_New_Array<JB2_Component_S>(memory, count);
        if (!a->components)
            return fail(array, memory, sink, "Unable to allocate component array object!",
                        JB2_ERROR_OUT_OF_MEMORY);
        // Set after the allocation has succeeded, so the delete in fail does not walk a null
        // array.
        a->size = count;
        for (uint64_t k = 0; k < a->size; ++k) {
            a->components[k] = JB2_Component_S{};
            a->components[k].left = a->components[k].top = 0xFFFFFFFF;
        }
    }
    return JB2_OK;
}

// The three steps need this order: the boxes give the bitmap sizes, and the bitmaps must exist
// before runs are drawn into them. If one fails, everything made so far is released.
long JB2_Component_Array_New(JB2_Component_Array_S** array, JB2_Memory_S* memory,
                             const JB2_Run_Array_S* runs, unsigned long lossless,
                             JB2_Message_S* sink) {
    if (!array || !runs) return JB2_ERROR_INVALID_ARGUMENT;
    long status = _JB2_Component_Array_Make(array, memory, runs->components, sink);
    if (status != JB2_OK) return status;
    JB2_Component_Array_S* a = *array;
    if (!boundingBoxes(a, runs))
        return fail(array, memory, sink,
                    "Failure calculating bounding boxes for component array object!",
                    JB2_ERROR_INVALID_ARGUMENT);
    status = _JB2_Component_Array_Allocate_Bitmaps(a, memory, lossless);
    if (status != JB2_OK)
        return fail(array, memory, sink, "Failure allocating bitmaps for component array object!",
                    status);
    if (!renderRuns(a, runs))
        return fail(array, memory, sink, "Failure rendering runs for component array object!",
                    JB2_ERROR_INVALID_ARGUMENT);
    return JB2_OK;
}

long JB2_Component_Array_Delete(JB2_Component_Array_S** array, JB2_Memory_S* memory) {
    if (!array || !*array) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Component_Array_S* a = *array;
    for (uint64_t k = 0; k < a->size; ++k) {
        JB2_Component_S& c = a->components[k];
        if (c.bitmap) JB2_Memory_Release(memory, &c.bitmap);
    }
    if (a->components) JB2_Memory_Release(memory, &a->components);
    return JB2_Memory_Release(memory, array);
}

uint64_t JB2_Component_Array_Get_Size(const JB2_Component_Array_S* a) { return a ? a->size : 0; }

// Hands out a pointer into the array, not a copy. Sorting moves components between slots, so a
// pointer taken earlier may then show another component.
long JB2_Component_Array_Get_Component(JB2_Component_Array_S* a, uint64_t index,
                                       JB2_Component_S** component) {
    if (!a || !component || index >= a->size) return JB2_ERROR_INVALID_ARGUMENT;
    *component = &a->components[index];
    return JB2_OK;
}

long JB2_Component_Array_Sort_Components(JB2_Component_Array_S* a, uint64_t* dropped) {
    if (!a) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Component_S* first = a->components;
    uint64_t keptCount = 0;
    // Packs the components with bitmaps to the front, in order. With bitmaps at 0, 2 and 3 of
    // four, slots 0 to 2 are filled and slot 3 still repeats the last bitmap pointer; the smaller
    // size set below keeps the delete from releasing it twice.
    for (uint64_t k = 0; k < a->size; ++k)
        if (first[k].bitmap) first[keptCount++] = first[k];
    JB2_Component_S* kept = first + keptCount;
    a->dropped += a->size - keptCount;
    if (dropped) *dropped = a->dropped;
    // Ties keep page order, so the result does not depend on the sort's internals.
    std::sort(first, kept, [](const JB2_Component_S& x, const JB2_Component_S& y) {
        if (x.height != y.height) return x.height < y.height;
        if (x.width != y.width) return x.width < y.width;
        if (x.top != y.top) return x.top < y.top;
        return x.left < y.left;
    });
    a->size = keptCount;
    return JB2_OK;
}
