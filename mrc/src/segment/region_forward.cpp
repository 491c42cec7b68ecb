// Forwarding records of the merges of one row scan.
#include "segment/region_forward.h"

#include "runtime/memory_helpers.h"
#include "segment/mask.h"

using mrc::segment::RegionForwardResolve;

namespace {

// Marks a previous-row region whose candidate was settled in this pass.
constexpr uint64_t kSettled = 1ull << 41;

JPM_Forward_Event& Event(JPM_Segmentation_Mask_S* mask, uint64_t index) {
    return mask->events[index - mask->event_first];
}

// The first event after `stamp` on the address of `region`, or 0.
uint64_t FirstAfter(JPM_Segmentation_Mask_S* mask, const JPM_Region_Info* region, uint64_t stamp) {
    uint64_t e = region->merge_event;
    if (e < mask->event_first || e <= stamp) return 0;
    for (;;) {
        const uint64_t earlier = Event(mask, e).earlier;
        if (earlier == 0 || earlier <= stamp) return e;
        e = earlier;
    }
}

// One step along a chain: the region an event's absorber had reached, and since when.
void Follow(const JPM_Forward_Event& event, uint64_t index, JPM_Region_Info** region,
            uint64_t* since) {
    if (event.resolved != nullptr) {
        *region = event.resolved;
        *since = event.resolved_at;
    } else {
        *region = event.kept;
        *since = index;
    }
}

template <typename T>
long Grow(JPM_Memory_S* memory, T** array, uint64_t* capacity, uint64_t needed) {
    if (needed <= *capacity) return 0;
    uint64_t grown = *capacity == 0 ? 256 : *capacity;
    while (grown < needed) grown *= 2;
    uint64_t bytes = 0;
    if (!mrc::CheckedMul(grown, sizeof(T), &bytes) || bytes > SIZE_MAX)
        return JPM_ERROR_OUT_OF_MEMORY;
    auto* block = static_cast<T*>(
        JPM_Memory_Realloc(memory, *array, *capacity * sizeof(T), static_cast<size_t>(bytes)));
    if (block == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    *array = block;
    *capacity = grown;
    return 0;
}

}  // namespace

void mrc::segment::RegionForwardBeginRow(JPM_Segmentation_Mask_S* mask) {
    mask->event_first = mask->event_last + 1;
    mask->note_count = 0;
}

uint64_t mrc::segment::RegionForwardNow(const JPM_Segmentation_Mask_S* mask) {
    return mask->event_last;
}

long mrc::segment::RegionForwardReserve(JPM_Segmentation_Mask_S* mask) {
    return Grow(mask->memory, &mask->events, &mask->event_capacity,
                mask->event_last + 2 - mask->event_first);
}

void mrc::segment::RegionForwardRecord(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* absorbed,
                                       JPM_Region_Info* kept) {
    const uint64_t index = ++mask->event_last;
    JPM_Forward_Event& event = Event(mask, index);
    event.kept = kept;
    event.resolved = nullptr;
    event.resolved_at = 0;
    event.earlier = absorbed->merge_event >= mask->event_first ? absorbed->merge_event : 0;
    absorbed->merge_event = static_cast<uint32_t>(index);
}

JPM_Region_Info* mrc::segment::RegionForwardFollow(JPM_Segmentation_Mask_S* mask,
                                                   JPM_Region_Info* region, uint64_t stamp) {
    const uint64_t first = FirstAfter(mask, region, stamp);
    if (first == 0) return region;
    // Walk to the end of the chain, then point every event on it there.
    JPM_Region_Info* end = nullptr;
    for (uint64_t index = first;;) {
        uint64_t since = 0;
        Follow(Event(mask, index), index, &end, &since);
        index = FirstAfter(mask, end, since);
        if (index == 0) break;
    }
    for (uint64_t index = first; index != 0;) {
        JPM_Forward_Event& event = Event(mask, index);
        JPM_Region_Info* next = nullptr;
        uint64_t since = 0;
        Follow(event, index, &next, &since);
        event.resolved = end;
        event.resolved_at = static_cast<uint32_t>(mask->event_last);
        index = FirstAfter(mask, next, since);
    }
    return end;
}

long mrc::segment::RegionForwardGrowNotes(JPM_Segmentation_Mask_S* mask) {
    return Grow(mask->memory, &mask->notes, &mask->note_capacity, mask->note_count + 1);
}

void mrc::segment::RegionForwardSettle(JPM_Segmentation_Mask_S* mask) {
    if (mask->event_last < mask->event_first) return;  // no merge: every reference still holds
    const uint64_t start = mask->event_first - 1;
    for (uint64_t i = 0; i < mask->current_count; ++i)
        mask->current_runs[i] =
            RegionForwardResolve(mask, mask->current_runs[i], mask->current_stamps[i]);
    for (uint64_t i = 0; i < mask->previous_count; ++i)
        mask->previous_runs[i] = RegionForwardResolve(mask, mask->previous_runs[i], start);
    // Candidates held from earlier rows follow every merge of this row; those
    // set during it only the merges after they were set. A candidate that
    // comes back to its own region is dropped.
    for (uint64_t i = 0; i < mask->previous_count; ++i) {
        JPM_Region_Info* r = mask->previous_runs[i];
        if ((r->flags & kSettled) != 0) continue;
        r->flags |= kSettled;
        JPM_Region_Info* s = RegionForwardResolve(mask, r->enclosing, start);
        r->enclosing = s == r ? nullptr : s;
    }
    for (uint64_t i = 0; i < mask->previous_count; ++i) mask->previous_runs[i]->flags &= ~kSettled;
    for (uint64_t n = 0; n < mask->note_count; ++n) {
        const JPM_Enclosing_Note& note = mask->notes[n];
        if (FirstAfter(mask, note.inner, note.stamp) != 0) continue;  // absorbed since
        JPM_Region_Info* s = RegionForwardResolve(mask, note.region, note.stamp);
        note.inner->enclosing = s == note.inner ? nullptr : s;
    }
}
