// A region's segments: the sorted rows (row index plus x-ordered segments)
// and the pending list a merge appends to. A merge costs the smaller side's
// segments only; the rows are sorted again when the region is cut, analysed
// or painted, which happens once per region part.
#include <algorithm>
#include <cstring>

#include "runtime/memory_helpers.h"
#include "segment/mask.h"

using mrc::segment::kSpareStorage;
using mrc::segment::MaskClassRow;
using mrc::segment::RegionFreeSegments;
using mrc::segment::RegionGrowRows;
using mrc::segment::RegionGrowSegments;
using mrc::segment::RegionLastRow;

namespace {

// This and the row capacity also mark arrays fit for reuse: RegionReleaseStorage compares against
// them and RegionStartStorage assumes them for any spare pair it hands out.
constexpr uint64_t kFirstSegmentCapacity = 128;
constexpr uint64_t kFirstRowCapacity = 16;
constexpr uint64_t kFirstPendingCapacity = 64;

uint64_t Doubled(uint64_t capacity, uint64_t first, uint64_t needed) {
    // From 0 with a first size of 128, a need of 300 gives 128, 256, 512. The result may exceed 32
    // bits, which callers check before storing it.
    capacity = capacity == 0 ? first : capacity;
    while (needed > capacity) capacity *= 2;
    return capacity;
}

JPM_Row_Segment* PendingItems(JPM_Pending_Segments* pending) {
    // The entries follow the header in the same allocation, so this pointer is stale as soon as
    // ReservePending moves the block.
    return reinterpret_cast<JPM_Row_Segment*>(pending + 1);
}

uint64_t PendingCount(const JPM_Region_Info* r) {
    return r->pending == nullptr ? 0 : r->pending->count;
}

uint64_t SortedCount(const JPM_Region_Info* r) {
    // With no sorted rows the row index may not exist yet, hence the test before reading its last
    // entry, which is the end of the last row.
    return r->sorted_rows == 0 ? 0 : r->row_index[r->sorted_rows];
}

// Room for `more` further pending entries.
long ReservePending(JPM_Memory_S* memory, JPM_Region_Info* r, uint64_t more) {
    const uint64_t count = PendingCount(r);
    const uint64_t capacity = r->pending == nullptr ? 0 : r->pending->capacity;
    // With 60 entries held and 10 more wanted, 70 exceeds 64 and the block grows to 128. On
    // failure the region still has its old pending pointer.
    if (count + more <= capacity) return 0;
    const uint64_t grown = Doubled(capacity, kFirstPendingCapacity, count + more);
    if (grown > UINT32_MAX) return JPM_ERROR_OUT_OF_MEMORY;
    const uint64_t old_bytes =
        r->pending == nullptr ? 0
                              : sizeof(JPM_Pending_Segments) + capacity * sizeof(JPM_Row_Segment);
    auto* block = static_cast<JPM_Pending_Segments*>(
        JPM_Memory_Realloc(memory, r->pending, old_bytes,
                           sizeof(JPM_Pending_Segments) + grown * sizeof(JPM_Row_Segment)));
    if (block == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    // Written every time, because a first block comes without a valid header.
    block->count = static_cast<uint32_t>(count);
    block->capacity = static_cast<uint32_t>(grown);
    r->pending = block;
    return 0;
}

// Exchanges what describes the arrays and nothing else. Box, area, class and tree links belong to
// the region and stay where they are.
void SwapStorage(JPM_Region_Info* a, JPM_Region_Info* b) {
    std::swap(a->segment_count, b->segment_count);
    std::swap(a->segment_capacity, b->segment_capacity);
    std::swap(a->row_capacity, b->row_capacity);
    std::swap(a->sorted_y, b->sorted_y);
    std::swap(a->sorted_rows, b->sorted_rows);
    std::swap(a->pending, b->pending);
    std::swap(a->row_index, b->row_index);
    std::swap(a->segments, b->segments);
}

}  // namespace

long mrc::segment::RegionGrowSegments(JPM_Memory_S* memory, JPM_Region_Info* r, uint64_t needed) {
    // Keeps two entries beyond the need: 126 segments still fit in 128, while 127 grow the array
    // to 256.
    if (needed + 2 <= r->segment_capacity) return 0;
    const uint64_t capacity = Doubled(r->segment_capacity, kFirstSegmentCapacity, needed + 2);
    if (capacity > UINT32_MAX) return JPM_ERROR_OUT_OF_MEMORY;
    auto* grown = static_cast<JPM_Segment*>(
        JPM_Memory_Realloc(memory, r->segments, r->segment_capacity * sizeof(JPM_Segment),
                           capacity * sizeof(JPM_Segment)));
    if (grown == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    r->segments = grown;
    r->segment_capacity = static_cast<uint32_t>(capacity);
    return 0;
}

long mrc::segment::RegionGrowRows(JPM_Memory_S* memory, JPM_Region_Info* r, uint64_t rows) {
    // The extra entry is the end of the last row, so 16 entries serve 15 rows and the sixteenth
    // row doubles the index to 32.
    if (rows + 1 <= r->row_capacity) return 0;
    const uint64_t capacity = Doubled(r->row_capacity, kFirstRowCapacity, rows + 1);
    if (capacity > UINT32_MAX) return JPM_ERROR_OUT_OF_MEMORY;
    auto* grown = static_cast<uint32_t*>(JPM_Memory_Realloc(
        memory, r->row_index, r->row_capacity * sizeof(uint32_t), capacity * sizeof(uint32_t)));
    if (grown == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    r->row_index = grown;
    r->row_capacity = static_cast<uint32_t>(capacity);
    return 0;
}

void mrc::segment::RegionClear(JPM_Region_Info* r) {
    // Zeroing the record also drops its array pointers, so storage must be released or moved
    // elsewhere beforehand.
    const uint32_t merge_event = r->merge_event;
    std::memset(r, 0, sizeof(*r));
    r->merge_event = merge_event;
}

long mrc::segment::RegionStartStorage(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r) {
    // Spare arrays keep their old contents. That does no harm while sorted_rows is 0, because the
    // first run added writes row_index[0] and the entries after it before they are read. The
    // region must not own arrays yet, as its pointers are overwritten.
    if (mask->spare_count > 0) {
        const JPM_Spare_Storage& spare = mask->spares[--mask->spare_count];
        r->segments = spare.segments;
        r->segment_capacity = kFirstSegmentCapacity;
        r->row_index = spare.row_index;
        r->row_capacity = kFirstRowCapacity;
        return 0;
    }
    // A need of 1 yields exactly the first-size arrays, so they can later be kept as a spare pair.
    // If the second allocation fails, r already owns the first array.
    if (RegionGrowSegments(mask->memory, r, 1) != 0 || RegionGrowRows(mask->memory, r, 1) != 0)
        return JPM_ERROR_OUT_OF_MEMORY;
    return 0;
}

void mrc::segment::RegionReleaseStorage(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r) {
    // Both arrays must have their first size, since a spare carries no capacity of its own.
    if (r->segment_capacity == kFirstSegmentCapacity && r->row_capacity == kFirstRowCapacity &&
        mask->spare_count < kSpareStorage) {
        mask->spares[mask->spare_count++] = {r->segments, r->row_index};
        // Cleared so that the call below does not free arrays the spare list now owns; it still
        // frees the pending block.
        r->segments = nullptr;
        r->row_index = nullptr;
    }
    RegionFreeSegments(mask->memory, r);
}

void mrc::segment::RegionFreeSegments(JPM_Memory_S* memory, JPM_Region_Info* r) {
    // Counts and capacities keep their old values, so a caller that goes on using the record has
    // to set them again.
    mrc::FreeAndClear(memory, &r->segments);
    mrc::FreeAndClear(memory, &r->row_index);
    mrc::FreeAndClear(memory, &r->pending);
}

// Runs of a row must arrive from left to right: RegionSortSegments leaves a region without pending
// segments untouched, and Get_Segment relies on x order.
long JPM_Segmentation_Region_Info_Add_Segment(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                                              uint16_t row, uint16_t x, uint16_t length) {
    const uint64_t sorted_end = static_cast<uint64_t>(r->sorted_y) + r->sorted_rows;
    // With sorted rows 10 to 14, sorted_end is 15: a run in row 14 extends the last row, one in
    // row 15 opens the next, and one in row 20 goes to the pending list.
    if (r->sorted_rows != 0 && row + 1u != sorted_end && row != sorted_end) {
        // The sorted rows end above: a merge left the region's later rows pending.
        if (ReservePending(mask->memory, r, 1) != 0) return JPM_ERROR_OUT_OF_MEMORY;
        PendingItems(r->pending)[r->pending->count++] = {row, x, length};
    } else {
        uint64_t rows = r->sorted_rows;
        if (rows == 0 || row == sorted_end) {
            if (RegionGrowRows(mask->memory, r, rows + 1) != 0) return JPM_ERROR_OUT_OF_MEMORY;
            if (rows == 0) {
                r->sorted_y = row;
                r->row_index[0] = 0;
            }
            // The new row starts empty, with its end equal to its start. An index {0, 3} becomes
            // {0, 3, 3} here and {0, 3, 4} once the segment is stored.
            r->row_index[rows + 1] = r->row_index[rows];
            r->sorted_rows = static_cast<uint16_t>(++rows);
        }
        const uint64_t held = r->row_index[rows];
        if (RegionGrowSegments(mask->memory, r, held + 1) != 0) return JPM_ERROR_OUT_OF_MEMORY;
        r->segments[held] = {x, length};
        r->row_index[rows] = static_cast<uint32_t>(held + 1);
    }
    // Height grows only for the row directly below the box; after a merge the box may already
    // contain this row even though the sorted rows do not.
    if (row == RegionLastRow(r)) ++r->box.height;
    ++r->segment_count;
    // Widened to 32 bits so that column sums near 65535 do not wrap before the width is taken.
    const uint32_t x0 = std::min<uint32_t>(r->box.x, x);
    const uint32_t x1 = std::max<uint32_t>(r->box.x + r->box.width, x + length);
    r->box.x = static_cast<uint16_t>(x0);
    r->box.width = static_cast<uint16_t>(x1 - x0);
    r->area += length;
    return 0;
}

long mrc::segment::RegionTakeSegments(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* kept,
                                      JPM_Region_Info* absorbed) {
    // The larger storage stays in place; the smaller one is copied over.
    if (absorbed->segment_count > kept->segment_count) SwapStorage(kept, absorbed);
    // Counted after the swap, so these are the smaller side's segments: if kept held 10 and
    // absorbed 500, ten entries are copied. At least one is expected, since kept->pending is used
    // below without a null check.
    const uint64_t sorted = SortedCount(absorbed), pending = PendingCount(absorbed);
    if (ReservePending(mask->memory, kept, sorted + pending) != 0) return JPM_ERROR_OUT_OF_MEMORY;
    JPM_Row_Segment* out = PendingItems(kept->pending) + kept->pending->count;
    for (uint64_t k = 0; k < absorbed->sorted_rows; ++k) {
        // Pending entries carry their own row, because they lose their place in a row index when
        // they move.
        const auto row = static_cast<uint16_t>(absorbed->sorted_y + k);
        for (uint32_t i = absorbed->row_index[k]; i < absorbed->row_index[k + 1]; ++i)
            *out++ = {row, absorbed->segments[i].x, absorbed->segments[i].length};
    }
    if (pending != 0)
        std::memcpy(out, PendingItems(absorbed->pending), pending * sizeof(JPM_Row_Segment));
    kept->pending->count = static_cast<uint32_t>(kept->pending->count + sorted + pending);
    // Only the segment count is brought up to date here; box and area are left to the caller, and
    // the box must cover the new rows before the next sort.
    kept->segment_count += absorbed->segment_count;
    return 0;
}

long mrc::segment::RegionSortSegments(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r) {
    if (PendingCount(r) == 0) return 0;
    // Counting sort by row over the box's rows, then each row by x.
    const uint64_t first = r->box.y, rows = r->box.height;
    const uint64_t total = SortedCount(r) + PendingCount(r);
    // Zeroed, so the growth calls allocate fresh arrays and r stays untouched until the result is
    // complete.
    JPM_Region_Info sorted{};
    if (RegionGrowSegments(mask->memory, &sorted, total) != 0 ||
        RegionGrowRows(mask->memory, &sorted, rows) != 0) {
        RegionFreeSegments(mask->memory, &sorted);
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    uint32_t* start = sorted.row_index;  // counts, then starts, then fill positions
    std::memset(start, 0, (rows + 1) * sizeof(uint32_t));
    for (uint64_t k = 0; k < r->sorted_rows; ++k)
        start[r->sorted_y + k - first + 1] += r->row_index[k + 1] - r->row_index[k];
    const JPM_Row_Segment* items = PendingItems(r->pending);
    for (uint32_t i = 0; i < r->pending->count; ++i) ++start[items[i].row - first + 1];
    // Counts sit one slot above their row. Three rows with 2, 0 and 1 segments give {0, 2, 0, 1},
    // and the running sum makes that {0, 2, 2, 3}, the start of each row followed by the total.
    for (uint64_t k = 0; k < rows; ++k) start[k + 1] += start[k];
    for (uint64_t k = 0; k < r->sorted_rows; ++k) {
        uint32_t& at = start[r->sorted_y + k - first];
        for (uint32_t i = r->row_index[k]; i < r->row_index[k + 1]; ++i)
            sorted.segments[at++] = r->segments[i];
    }
    for (uint32_t i = 0; i < r->pending->count; ++i)
        sorted.segments[start[items[i].row - first]++] = {items[i].x, items[i].length};
    // Each row's fill position is now the next row's start: shift back by one.
    for (uint64_t k = rows; k > 0; --k) start[k] = start[k - 1];
    start[0] = 0;
    for (uint64_t k = 0; k < rows; ++k)
        std::sort(sorted.segments + start[k], sorted.segments + start[k + 1],
                  [](const JPM_Segment& a, const JPM_Segment& b) { return a.x < b.x; });
    // Freed only now, because the old arrays and the pending block were the source of the copy.
    // segment_count stays as it was, since no segment is added or lost.
    RegionFreeSegments(mask->memory, r);
    r->segments = sorted.segments;
    r->segment_capacity = sorted.segment_capacity;
    r->row_index = sorted.row_index;
    r->row_capacity = sorted.row_capacity;
    r->sorted_y = static_cast<uint16_t>(first);
    r->sorted_rows = static_cast<uint16_t>(rows);
    return 0;
}

bool mrc::segment::RegionIsSorted(const JPM_Region_Info* r) {
    // An empty pending list is not enough for callers that index rows from the box, so the sorted
    // range must also match it exactly.
    return PendingCount(r) == 0 && r->sorted_y == r->box.y && r->sorted_rows == r->box.height;
}

void mrc::segment::RegionPaint(JPM_Segmentation_Mask_S* mask, const JPM_Region_Info* r) {
    // Sorted and pending segments are both painted, so no sort is needed first. The class must be
    // set beforehand, as r->cls is written as it stands.
    for (uint64_t k = 0; k < r->sorted_rows; ++k) {
        unsigned char* line = MaskClassRow(mask, r->sorted_y + k);
        for (uint32_t i = r->row_index[k]; i < r->row_index[k + 1]; ++i)
            std::memset(line + r->segments[i].x, r->cls, r->segments[i].length);
    }
    if (r->pending == nullptr) return;
    const JPM_Row_Segment* items = PendingItems(r->pending);
    for (uint32_t i = 0; i < r->pending->count; ++i)
        std::memset(MaskClassRow(mask, items[i].row) + items[i].x, r->cls, items[i].length);
}

JPM_Segment JPM_Segmentation_Region_Info_Get_Segment(const JPM_Region_Info* r, uint64_t row,
                                                     uint64_t x) {
    if (row < r->sorted_y || row >= static_cast<uint64_t>(r->sorted_y) + r->sorted_rows)
        return {0, 0};
    const uint64_t k = row - r->sorted_y;
    // A segment with x 5 and length 3 holds columns 5 to 7. Column 8 moves on to the next segment,
    // and the search stops at the first one that starts beyond x, which is why the row must be in
    // x order.
    for (uint32_t i = r->row_index[k]; i < r->row_index[k + 1]; ++i) {
        const JPM_Segment& s = r->segments[i];
        if (x < s.x) break;
        if (x < static_cast<uint64_t>(s.x) + s.length) return s;
    }
    return {0, 0};
}
