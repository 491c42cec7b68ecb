// The ordered segment list of a file.
#include "segments/region_fields.h"
#include "segments/segment.h"

namespace {

// Keeps an ordered, growing array of segments together with an open-addressing hash table that
// leads from a segment number to the first segment carrying it. Adding a segment takes a reference
// and updates both structures; dropping the end-of-file segment or deleting the list gives
// references back. Look-ups by number probe the table, while questions about type, page or stripe
// walk the array from the front. Segments handed out are borrowed, since no reference is added for
// the caller. The probe loops end at an empty slot, so the table must not fill up.
constexpr uint64_t kGrowth = 8;
// Capacities start here and double, so they stay powers of two, as the mask in slotOf requires. 64
// slots serve 32 segments; adding the 33rd gives 2 * 33 = 66, and the table grows to 128.
constexpr uint64_t kFirstTableCapacity = 64;

// Multiplies with unsigned wrap-around and keeps the product's bits from 17 upwards, which spreads
// consecutive numbers over the table. The capacity must be a nonzero power of two for capacity - 1
// to work as a mask.
uint64_t slotOf(uint64_t number, uint64_t capacity) {
    return (number * 0x9E3779B97F4A7C15ull) >> 17 & (capacity - 1);
}

// Keeps the first segment of each number; later ones with the same number are not indexed.
void indexSegment(JB2_Segment_S** table, uint64_t capacity, JB2_Segment_S* segment) {
    // Linear probing that wraps from the last slot to slot 0. The loop has no bound of its own and
    // needs a free slot or an entry with the same number to stop.
    for (uint64_t slot = slotOf(segment->number, capacity);; slot = (slot + 1) & (capacity - 1)) {
        if (!table[slot]) {
            table[slot] = segment;
            return;
        }
        if (table[slot]->number == segment->number) return;
    }
}

// Takes the segment out of the index; the entries behind it in its probe run
// are placed again so that no look-up stops early. The last segment of a list
// is in the index only when no earlier one has its number.
void unindexSegment(JB2_Segment_Array_S* l, JB2_Segment_S* segment) {
    // Without a table this wraps to all ones, but the capacity tests below then keep the mask from
    // being used.
    uint64_t mask = l->tableCapacity - 1;
    uint64_t slot = l->tableCapacity ? slotOf(segment->number, l->tableCapacity) : 0;
    for (; l->tableCapacity && l->byNumber[slot]; slot = (slot + 1) & mask) {
        // Compares pointers, not numbers: if an earlier segment owns the number, the walk runs on
        // to an empty slot and the index stays unchanged.
        if (l->byNumber[slot] != segment) continue;
        l->byNumber[slot] = nullptr;
        // If A, B and C sit in slots 5, 6 and 7 and all hash to 5, removing A moves B to 5 and C
        // to 6. Each entry is lifted out before it is inserted again, otherwise it would meet
        // itself and be skipped as a duplicate.
        for (uint64_t next = (slot + 1) & mask; l->byNumber[next]; next = (next + 1) & mask) {
            JB2_Segment_S* moved = l->byNumber[next];
            l->byNumber[next] = nullptr;
            indexSegment(l->byNumber, l->tableCapacity, moved);
        }
        return;
    }
}

// Fills the new table in list order, so the first segment of a number wins again. The old table is
// released only after the new one is complete; a failed allocation leaves the index as it was.
long rebuildIndex(JB2_Segment_Array_S* l, JB2_Memory_S* memory, uint64_t capacity) {
    auto* table = JB2_Memory_New_Array<JB2_Segment_S*>(memory, capacity);
    if (!table) return JB2_ERROR_OUT_OF_MEMORY;
    for (uint64_t i = 0; i < capacity; ++i) table[i] = nullptr;
    for (uint64_t i = 0; i < l->count; ++i) indexSegment(table, capacity, l->items[i]);
    if (l->byNumber) JB2_Memory_Release(memory, &l->byNumber);
    l->byNumber = table;
    l->tableCapacity = capacity;
    return JB2_OK;
}

// Only warns: both callers still return JB2_OK and signal the miss through a null segment.
void notFound(JB2_Message_S* sink) {
    JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "Unable to find requested segment!");
    JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
}

}  // namespace

// Starts with no arrays at all; the first added segment allocates both the list and its index.
long JB2_Segment_Array_New(JB2_Segment_Array_S** list, JB2_Memory_S* memory, JB2_Message_S* sink) {
    if (!list) return JB2_ERROR_INVALID_ARGUMENT;
    *list = nullptr;
    auto* l =
        static_cast<JB2_Segment_Array_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Segment_Array_S)));
    if (!l) {
        JB2_REPORT_ERROR(sink, "Unable to allocate segment array object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    *l = JB2_Segment_Array_S{nullptr, 0, 0, nullptr, 0};
    *list = l;
    return JB2_OK;
}

long JB2_Segment_Array_Delete(JB2_Segment_Array_S** list, JB2_Memory_S* memory) {
    if (!list || !*list) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Segment_Array_S* l = *list;
    long status = JB2_OK;
    // Carries on after a failed deletion so that the remaining segments are released too; the
    // first error is the one returned.
    for (uint64_t i = 0; i < l->count; ++i) {
        long released = JB2_Segment_Delete(&l->items[i]);
        if (status == JB2_OK) status = released;
    }
    if (l->items) JB2_Memory_Release(memory, &l->items);
    if (l->byNumber) JB2_Memory_Release(memory, &l->byNumber);
    // Must come last, as the two arrays are reached through the list object.
    long released = JB2_Memory_Release(memory, list);
    return status == JB2_OK ? released : status;
}

long JB2_Segment_Array_Add(JB2_Segment_Array_S* l, JB2_Memory_S* memory, JB2_Segment_S* segment,
                           JB2_Message_S* sink) {
    if (!l || !segment) return JB2_ERROR_INVALID_ARGUMENT;
    // Equal or descending numbers only cause a warning and the segment is still appended, so the
    // array cannot be assumed to be sorted by number.
    if (l->count > 0 && segment->number <= l->items[l->count - 1]->number) {
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING,
                        "Invalid segment numbering -- segment numbers must be ascending!");
        JB2_Message_Set(sink, JB2_MESSAGE_WARNING, "%s", "");
    }
    if (l->count == l->capacity) {
        // Geometric growth keeps long segment lists linear to build.
        uint64_t grown = l->capacity < kGrowth ? kGrowth : 2 * l->capacity;
        auto* items = JB2_Memory_New_Array<JB2_Segment_S*>(memory, grown);
        if (!items) {
            for (uint64_t i = 0; i < l->count; ++i) JB2_Segment_Delete(&l->items[i]);
            if (l->items) JB2_Memory_Release(memory, &l->items);
            l->count = l->capacity = 0;
            JB2_REPORT_ERROR(sink, "Unable to increase size of segment array object!");
            return JB2_ERROR_OUT_OF_MEMORY;
        }
        for (uint64_t i = 0; i < l->count; ++i) items[i] = l->items[i];
        if (l->items) JB2_Memory_Release(memory, &l->items);
        l->items = items;
        l->capacity = grown;
    }
    // Counts the segment about to be added, keeping the table at most half full. This runs before
    // the reference is taken and the count raised, so a failure here leaves the new segment out of
    // the list.
    if (2 * (l->count + 1) > l->tableCapacity) {
        uint64_t grown = l->tableCapacity ? 2 * l->tableCapacity : kFirstTableCapacity;
        if (rebuildIndex(l, memory, grown) != JB2_OK) {
            JB2_REPORT_ERROR(sink, "Unable to increase size of segment array object!");
            return JB2_ERROR_OUT_OF_MEMORY;
        }
    }
    JB2_Segment_Add_Ref(segment);
    l->items[l->count++] = segment;
    indexSegment(l->byNumber, l->tableCapacity, segment);
    return JB2_OK;
}

// Looks at the last segment only; an empty list or another type at the end is a success with
// nothing removed.
long JB2_Segment_Array_Remove_End_Of_File(JB2_Segment_Array_S* l) {
    if (!l) return JB2_ERROR_INVALID_ARGUMENT;
    if (l->count == 0 || l->items[l->count - 1]->type != JB2_SEGMENT_END_OF_FILE) return JB2_OK;
    // The count drops first, but the pointer is kept in a local, because unindexing still reads
    // the segment's number before its reference is given back.
    JB2_Segment_S* last = l->items[--l->count];
    unindexSegment(l, last);
    return JB2_Segment_Delete(&last);
}

long JB2_Segment_Array_Get(const JB2_Segment_Array_S* l, uint64_t index, JB2_Segment_S** segment) {
    if (!l || !segment || index >= l->count) return JB2_ERROR_INVALID_ARGUMENT;
    *segment = l->items[index];
    return JB2_OK;
}

uint64_t JB2_Segment_Array_Get_Number(const JB2_Segment_Array_S* l) { return l ? l->count : 0; }

// A number that is not found also returns JB2_OK, so callers must test *segment as well as the
// status. Of several segments with one number, the earliest added is returned.
long JB2_Segment_Array_Get_Using_Number(const JB2_Segment_Array_S* l, uint64_t number,
                                        JB2_Segment_S** segment, JB2_Message_S* sink) {
    if (!l || !segment) return JB2_ERROR_INVALID_ARGUMENT;
    *segment = nullptr;
    for (uint64_t slot = l->tableCapacity ? slotOf(number, l->tableCapacity) : 0;
         l->tableCapacity && l->byNumber[slot]; slot = (slot + 1) & (l->tableCapacity - 1)) {
        if (l->byNumber[slot]->number == number) {
            *segment = l->byNumber[slot];
            break;
        }
    }
    if (!*segment) notFound(sink);
    return JB2_OK;
}

// Both type and page must match, and the first match in list order wins. As with the look-up by
// number, a miss is JB2_OK with a null segment.
long JB2_Segment_Array_Find(const JB2_Segment_Array_S* l, unsigned char type, uint64_t page,
                            JB2_Segment_S** segment, JB2_Message_S* sink) {
    if (!l || !segment) return JB2_ERROR_INVALID_ARGUMENT;
    *segment = nullptr;
    for (uint64_t i = 0; i < l->count; ++i) {
        if (l->items[i]->type == type && l->items[i]->pageAssociation == page) {
            *segment = l->items[i];
            return JB2_OK;
        }
    }
    notFound(sink);
    return JB2_OK;
}

// Page association 0 marks a global segment; a null list counts as having none.
int JB2_Segment_Array_Contains_Global_Segments(const JB2_Segment_Array_S* l) {
    for (uint64_t i = 0; l && i < l->count; ++i) {
        if (l->items[i]->pageAssociation == 0) return 1;
    }
    return 0;
}

uint64_t JB2_Segment_Array_Get_Maximum_Page_Association(const JB2_Segment_Array_S* l) {
    uint64_t maximum = 0;
    for (uint64_t i = 0; l && i < l->count; ++i) {
        if (l->items[i]->pageAssociation > maximum) maximum = l->items[i]->pageAssociation;
    }
    return maximum;
}

uint64_t JB2_Segment_Array_Get_Maximum_End_Of_Stripe_Row(const JB2_Segment_Array_S* l,
                                                         uint64_t page) {
    uint64_t maximum = 0;
    for (uint64_t i = 0; l && i < l->count; ++i) {
        JB2_Segment_S* s = l->items[i];
        uint32_t row = 0;
        if (s->type != JB2_SEGMENT_END_OF_STRIPE || s->pageAssociation != page) continue;
        // A row that cannot be read makes the whole result 0, the same value as for a page without
        // end-of-stripe segments.
        if (JB2_Segment_End_Of_Stripe_Get_End_Row(s, &row) != JB2_OK) return 0;
        if (row > maximum) maximum = row;
    }
    return maximum;
}

long JB2_Segment_Array_Check_All_Regions_Supported(const JB2_Segment_Array_S* l, int* supported,
                                                   JB2_Message_S* sink) {
    if (!l || !supported) return JB2_ERROR_INVALID_ARGUMENT;
    *supported = 1;
    for (uint64_t i = 0; i < l->count; ++i) {
        if (!JB2_Segment_Type_Is_Region(l->items[i]->type)) continue;
        int one = 0;
        long status = JB2_Segment_Region_Check_Supported(l->items[i], &one, sink);
        // *supported is still 1 on this path, so it means something only when the status is
        // JB2_OK.
        if (status != JB2_OK) return status;
        if (!one) {
            *supported = 0;
            return JB2_OK;
        }
    }
    return JB2_OK;
}

long JB2_Segment_Array_Create_Data_Caches(JB2_Segment_Array_S* l, JB2_Read_Data_S* source,
                                          JB2_Message_S* sink) {
    if (!l) return JB2_ERROR_INVALID_ARGUMENT;
    // In file order: a segment refers only to segments read before it.
    for (uint64_t i = 0; i < l->count; ++i) {
        // The step that looks for cut-short data runs before the segment is cached and parsed. The
        // first failure ends the loop, leaving later segments untouched.
        long status = JB2_Segment_Find_Cut_Short(l->items[i], source);
        if (status == JB2_OK)
            status = JB2_Segment_Create_Cache_and_Parse_Private(l->items[i], source, sink);
        if (status != JB2_OK) return status;
    }
    return JB2_OK;
}
