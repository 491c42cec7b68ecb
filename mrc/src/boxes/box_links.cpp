// Links from header boxes to the boxes they point at. Each filled link holds
// one reference to its target; the unresolved count says how many empty links
// still wait for a target.
#include "boxes/box_record.h"
#include "runtime/memory_helpers.h"

long JPM_Box_Set_Number_Links(JPM_Box_S* box, JPM_Memory_S* memory, uint64_t n) {
    if (box == nullptr || n <= box->linkCount) return 0;
    uint64_t oldBytes = 0;
    uint64_t newBytes = 0;
    if (!mrc::CheckedMul(box->linkCount, sizeof(JPM_Box_S*), &oldBytes) ||
        !mrc::CheckedMul(n, sizeof(JPM_Box_S*), &newBytes) || newBytes > SIZE_MAX)
        return JPM_ERROR_OUT_OF_MEMORY;
    void* links = JPM_Memory_Realloc(memory, box->links, static_cast<size_t>(oldBytes),
                                     static_cast<size_t>(newBytes));
    if (links == nullptr) return JPM_ERROR_OUT_OF_MEMORY;  // the old links stay
    box->links = static_cast<JPM_Box_S**>(links);
    box->unresolvedLinks += n - box->linkCount;
    box->linkCount = n;
    return 0;
}

long JPM_Box_Get_Number_Links(const JPM_Box_S* box, uint64_t* n) {
    if (box != nullptr && n != nullptr) *n = box->linkCount;
    return 0;
}

long JPM_Box_Set_Link(JPM_Box_S* box, JPM_Memory_S* memory, uint64_t index, JPM_Box_S* target) {
    if (box == nullptr || index >= box->linkCount) return 0;
    if (target == nullptr) return JPM_ERROR_INVALID_ARGUMENT;
    JPM_Box_S* previous = box->links[index];
    if (previous == nullptr) {
        if (box->unresolvedLinks == 0) return 0;
        --box->unresolvedLinks;
    }
    // The new target is held before the old one is let go: they may be the same box.
    JPM_Box_Add_Ref(target);
    box->links[index] = target;
    return JPM_Box_Delete(&previous, memory);
}

long JPM_Box_Get_Link(const JPM_Box_S* box, uint64_t index, JPM_Box_S** target) {
    if (box != nullptr && target != nullptr && index < box->linkCount) *target = box->links[index];
    return 0;
}

long JPM_Box_Remove_Link(JPM_Box_S* box, JPM_Memory_S* memory, uint64_t index, JPM_Box_S** target,
                         uint64_t* remaining) {
    if (box == nullptr || target == nullptr || remaining == nullptr || index >= box->linkCount)
        return 0;
    *target = nullptr;
    *remaining = 0;
    JPM_Box_S* held = box->links[index];
    if (held == nullptr) {
        if (box->unresolvedLinks > 0) --box->unresolvedLinks;
        return 0;
    }
    box->links[index] = nullptr;
    // Held across the release: a page collection letting go of its pages may
    // lose further references on the way.
    JPM_Box_Add_Ref(held);
    JPM_Box_S* released = held;
    long status = JPM_Box_Delete(&released, memory);
    if (held->references > 1) {
        --held->references;
        *target = held;
        *remaining = held->references;
        return status;
    }
    long destroyed = JPM_Box_Delete(&held, memory);
    return status != 0 ? status : destroyed;
}

long JPM_Box_Get_Resolving(JPM_Box_S* box, JPM_Memory_S* /*memory*/, JPM_Read_Data_S* read_data,
                           long* state) {
    if (box == nullptr || state == nullptr) return 0;
    if (long status = mrc::boxes::ParseHeader(box, read_data)) {
        *state = 0;
        return status;
    }
    if (!box->containsLinks)
        *state = JPM_BOX_LINKS_RESOLVED;
    else if (box->linkCount == 0)
        *state = JPM_BOX_LINKS_NONE;
    else
        *state = box->unresolvedLinks > 0 ? JPM_BOX_LINKS_PENDING : JPM_BOX_LINKS_RESOLVED;
    return 0;
}
