// Region records: pools, run lists per row, merges, cuts, the region tree and
// painting. Trees are walked through their parent links, never by recursion:
// a page can nest regions as deep as it draws them.
#include <algorithm>
#include <cstring>

#include "runtime/memory_helpers.h"
#include "segment/mask.h"

using mrc::segment::RegionClear;
using mrc::segment::RegionForwardRecord;
using mrc::segment::RegionForwardReserve;
using mrc::segment::RegionGrowRows;
using mrc::segment::RegionGrowSegments;
using mrc::segment::RegionPaint;
using mrc::segment::RegionReleaseStorage;
using mrc::segment::RegionSortSegments;
using mrc::segment::RegionStartStorage;
using mrc::segment::RegionTakeSegments;

namespace {

// A box of width 0 is empty and yields to the other, so a cut_box without width simply takes over
// its partner. Otherwise the result spans both: x 10 width 5 with x 12 width 10 gives x 10 width
// 12.
JPM_BBox BoxUnion(JPM_BBox a, JPM_BBox b) {
    if (a.width == 0) return b;
    if (b.width == 0) return a;
    uint32_t x0 = a.x < b.x ? a.x : b.x, y0 = a.y < b.y ? a.y : b.y;
    uint32_t x1 = std::max<uint32_t>(a.x + a.width, b.x + b.width);
    uint32_t y1 = std::max<uint32_t>(a.y + a.height, b.y + b.height);
    return {static_cast<uint16_t>(y0), static_cast<uint16_t>(y1 - y0), static_cast<uint16_t>(x0),
            static_cast<uint16_t>(x1 - x0)};
}

// Recomputes the box of the rows held from the segments. REQUIRES: sorted.
void RecomputeBox(JPM_Region_Info* r) {
    // Only x and width are rewritten; the caller sets y and height. Without segments x0 keeps its
    // start value and both become 0.
    uint32_t x0 = UINT32_MAX, x1 = 0;
    for (uint64_t i = 0; i < r->segment_count; ++i) {
        const JPM_Segment& s = r->segments[i];
        if (s.x < x0) x0 = s.x;
        if (s.x + s.length > x1) x1 = s.x + s.length;
    }
    r->box.x = static_cast<uint16_t>(x0 == UINT32_MAX ? 0 : x0);
    r->box.width = static_cast<uint16_t>(x0 == UINT32_MAX ? 0 : x1 - x0);
}

// Adds a whole sibling list behind the children already there and gives each added child its new
// parent. The caller must clear the old owner's first_child, or two records would hold the same
// list.
void AppendChildren(JPM_Region_Info* to, JPM_Region_Info* first) {
    JPM_Region_Info** tail = &to->first_child;
    while (*tail != nullptr) tail = &(*tail)->next_sibling;
    *tail = first;
    for (JPM_Region_Info* c = first; c != nullptr; c = c->next_sibling) c->parent = to;
}

}  // namespace

// The layout the record keeps: its size is part of the interface.
static_assert(sizeof(JPM_Region_Info) == 168);

uint64_t JPM_Segementation_Get_Region_Info_Size() { return sizeof(JPM_Region_Info); }

uint64_t mrc::segment::RegionRows(const JPM_Region_Info* r) { return r->box.height; }

// The row just past the region: y 10 with height 3 gives 13.
uint64_t mrc::segment::RegionLastRow(const JPM_Region_Info* r) {
    return static_cast<uint64_t>(r->box.y) + r->box.height;
}

// A record with area 0 is free. The search runs round the pools from the slot after the cursor, so
// recently used slots are not scanned first. The record is not reserved by this call; it counts as
// taken once the caller gives it an area.
JPM_Region_Info* JPM_Segmentation_Find_Available_Region_Info(JPM_Segmentation_Mask_S* mask) {
    const uint64_t total = mask->pool_count * mask->pool_size;
    for (uint64_t step = 1; step < total; ++step) {
        // The position counts through all pools: with a pool size of 4, position 6 is record 2 of
        // pool 1.
        uint64_t at = (mask->cursor + step) % total;
        JPM_Region_Info* r = mask->pools[at / mask->pool_size] + at % mask->pool_size;
        if (r->area == 0) {
            mask->cursor = at;
            return r;
        }
    }
    // Only the table of pool pointers is enlarged. The records stay where they are, so pointers to
    // regions held elsewhere remain valid.
    if (mask->pool_count == mask->pool_capacity) {
        uint64_t capacity = mask->pool_capacity * 2;
        auto* grown = static_cast<JPM_Region_Info**>(
            JPM_Memory_Realloc(mask->memory, mask->pools, mask->pool_capacity * sizeof(void*),
                               capacity * sizeof(void*)));
        if (grown == nullptr) return nullptr;
        mask->pools = grown;
        mask->pool_capacity = capacity;
    }
    // Zeroed memory makes every new record free, since its area is 0.
    auto* pool = mrc::AllocZeroedArray<JPM_Region_Info>(mask->memory, mask->pool_size);
    if (pool == nullptr) return nullptr;
    mask->pools[mask->pool_count] = pool;
    // Position of the new pool's first record, taken before pool_count goes up. That record is
    // handed out now and the next search begins behind it.
    mask->cursor = mask->pool_count * mask->pool_size;
    ++mask->pool_count;
    return pool;
}

long JPM_Segmentation_Create_Region_Info(JPM_Segmentation_Mask_S* mask, JPM_Region_Info** region,
                                         uint8_t value, uint16_t row, uint16_t x, uint16_t length) {
    *region = nullptr;
    JPM_Region_Info* r = JPM_Segmentation_Find_Available_Region_Info(mask);
    if (r == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    RegionClear(r);
    // The area is not set yet on this path, so Dispose gives the record back without lowering
    // live_regions, which has not been raised either.
    if (RegionStartStorage(mask, r) != 0) {
        JPM_Segmentation_Region_Info_Dispose(mask, r);
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    r->value = value;
    r->box = {row, 1, x, length};
    r->sorted_y = row;
    r->sorted_rows = 1;
    // row_index[k] is the first segment of row k, with one extra entry at the end that holds the
    // segment count. One row with one segment therefore needs 0 and 1.
    r->row_index[0] = 0;
    r->row_index[1] = 1;
    r->segments[0] = {x, length};
    r->segment_count = 1;
    // A non-zero area is what marks the record as in use.
    r->area = length;
    ++mask->live_regions;
    *region = r;
    return 0;
}

long JPM_Segmentation_Region_Info_Merge_Regions(JPM_Segmentation_Mask_S* mask,
                                                JPM_Region_Info* kept, JPM_Region_Info* absorbed) {
    // The steps that can fail come before the totals are folded together. The reservation is also
    // what RegionForwardRecord requires further down.
    if (RegionForwardReserve(mask) != 0 || RegionTakeSegments(mask, kept, absorbed) != 0)
        return JPM_ERROR_OUT_OF_MEMORY;
    kept->box = BoxUnion(kept->box, absorbed->box);
    kept->cut_box = BoxUnion(kept->cut_box, absorbed->cut_box);
    kept->area += absorbed->area;
    kept->cut_area += absorbed->cut_area;
    kept->cut_extent += absorbed->cut_extent;
    kept->cut_border += absorbed->cut_border;
    // Of the absorbed region's flags only this one carries over; kept's own flags all stay.
    kept->flags |= absorbed->flags & kRegionHasSparseChild;
    kept->huge |= absorbed->huge;
    if (absorbed->depth > kept->depth) kept->depth = absorbed->depth;
    if (absorbed->cut_top > kept->cut_top) kept->cut_top = absorbed->cut_top;
    if (absorbed->first_child != nullptr) {
        // lowest_child_row means something only while there are children, so a region without any
        // takes the other's value outright. This has to happen before AppendChildren makes
        // first_child non-null.
        if (kept->first_child == nullptr || absorbed->lowest_child_row < kept->lowest_child_row)
            kept->lowest_child_row = absorbed->lowest_child_row;
        kept->has_big_child |= absorbed->has_big_child;
        AppendChildren(kept, absorbed->first_child);
        absorbed->first_child = nullptr;
    }
    // References to the absorbed record follow it when the row is settled.
    RegionForwardRecord(mask, absorbed, kept);
    // Segments and children belong to kept by now, so only the emptied record goes back to the
    // pool. Its area is still non-zero, which makes Dispose count one live region less.
    JPM_Segmentation_Region_Info_Dispose(mask, absorbed);
    // Tested on the merged totals. The mark is only ever added in a merge, never taken back.
    if (JPM_Segmentation_Region_Is_Huge(mask, kept)) kept->huge = 1;
    return 0;
}

// Moves all rows but the last two into a new record, which also takes the children. The region
// must have more than two rows, as rows - 2 is unsigned. Ten rows from y 100 leave 108 and 109 in
// r and put 100 to 107 into the new record.
long JPM_Segmentation_Region_Info_Split(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                                        JPM_Region_Info** moved_out) {
    *moved_out = nullptr;
    // Row order is needed first: it makes the leading segments exactly those of the upper rows and
    // row_index usable for finding the cut.
    if (RegionSortSegments(mask, r) != 0) return JPM_ERROR_OUT_OF_MEMORY;
    const uint64_t rows = r->box.height;
    const uint64_t moved_rows = rows - 2;
    // The first segment of the first row that stays, and so the number of segments that leave.
    const uint32_t moved_segments = r->row_index[moved_rows];
    JPM_Region_Info* moved = JPM_Segmentation_Find_Available_Region_Info(mask);
    if (moved == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    RegionClear(moved);
    if (RegionGrowSegments(mask->memory, moved, moved_segments) != 0 ||
        RegionGrowRows(mask->memory, moved, moved_rows) != 0) {
        JPM_Segmentation_Region_Info_Dispose(mask, moved);
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    // Nothing after this point can fail, so r is changed only once the new record has its storage.
    ++mask->live_regions;
    std::memcpy(moved->segments, r->segments, moved_segments * sizeof(JPM_Segment));
    // The extra entry is the end mark of the last moved row. The offsets already start at 0 and
    // need no shift.
    std::memcpy(moved->row_index, r->row_index, (moved_rows + 1) * sizeof(uint32_t));
    moved->segment_count = moved_segments;
    // Width 0 is a placeholder that RecomputeBox replaces from the copied segments.
    moved->box = {r->box.y, static_cast<uint16_t>(moved_rows), 0, 0};
    moved->sorted_y = r->box.y;
    moved->sorted_rows = static_cast<uint16_t>(moved_rows);
    RecomputeBox(moved);
    uint64_t moved_area = 0;
    for (uint32_t i = 0; i < moved_segments; ++i) moved_area += moved->segments[i].length;
    moved->area = moved_area;
    moved->value = r->value;
    moved->huge = r->huge;
    moved->depth = r->depth;
    moved->flags = r->flags & kRegionHasSparseChild;
    moved->has_big_child = r->has_big_child;
    moved->lowest_child_row = r->lowest_child_row;
    // All children go with the upper rows, and r starts over with an empty list.
    AppendChildren(moved, r->first_child);
    r->first_child = nullptr;
    r->lowest_child_row = 0;
    moved->cut_box = {0, r->cut_box.height, r->cut_box.x, r->cut_box.width};
    // Copied before r's own cut totals are raised below, so the moved part carries only what
    // earlier cuts recorded.
    moved->cut_top = r->cut_top;
    moved->cut_area = r->cut_area;
    moved->cut_extent = r->cut_extent;
    moved->cut_border = r->cut_border;

    // The region keeps its last two rows.
    const uint64_t area_before = r->area;
    // Source and target lie in the same array and may overlap, hence memmove.
    std::memmove(r->segments, r->segments + moved_segments,
                 (r->segment_count - moved_segments) * sizeof(JPM_Segment));
    r->segment_count -= moved_segments;
    // Two rows need three entries, rebased to the shortened array: 20, 23, 27 with 20 segments
    // moved become 0, 3, 7. Reading ahead of the write position means no entry is overwritten
    // before it is used.
    for (uint64_t k = 0; k <= 2; ++k)
        r->row_index[k] = r->row_index[moved_rows + k] - moved_segments;
    r->box.y = static_cast<uint16_t>(r->box.y + moved_rows);
    r->box.height = 2;
    r->sorted_y = r->box.y;
    r->sorted_rows = 2;
    RecomputeBox(r);
    r->area = area_before - moved_area;
    r->cut_box = BoxUnion(r->cut_box, moved->box);
    r->cut_top = r->box.y;
    r->cut_area += area_before;
    // Adds the box area of the moved part, not its pixel count: 8 rows in a box 30 wide add 240.
    r->cut_extent += moved_rows * moved->box.width;
    r->cut_border += JPM_Segmentation_Region_Info_Determine_Border(mask, moved);
    *moved_out = moved;
    return 0;
}

// Puts r at the front of the list in constant time. Its next_sibling is overwritten, so r must not
// be in another list.
void JPM_Segmentation_Region_Info_Add_Child(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* s,
                                            JPM_Region_Info* r) {
    // The smallest row number reached by r or its recorded children, so the value covers deeper
    // levels without a walk down the tree.
    uint16_t lowest = r->box.y;
    if (r->first_child != nullptr && r->lowest_child_row < lowest) lowest = r->lowest_child_row;
    if (s->first_child == nullptr || lowest < s->lowest_child_row) s->lowest_child_row = lowest;
    r->next_sibling = s->first_child;
    s->first_child = r;
    r->parent = s;
    if (r->area > mask->tiny) s->has_big_child = 1;
    // Depth stops at 255; without the cap the cast to 8 bits would turn 256 into 0.
    if (r->depth + 1 > s->depth)
        s->depth = static_cast<uint8_t>(r->depth + 1 > 255 ? 255 : r->depth + 1);
}

// Walking the links themselves treats the head like any other entry. If r is not in the list
// nothing changes. The parent's depth, has_big_child and lowest_child_row are not recomputed.
void JPM_Segmentation_Region_Info_Remove_Child(JPM_Region_Info* s, JPM_Region_Info* r) {
    for (JPM_Region_Info** link = &s->first_child; *link != nullptr;
         link = &(*link)->next_sibling) {
        if (*link == r) {
            *link = r->next_sibling;
            r->next_sibling = nullptr;
            r->parent = nullptr;
            return;
        }
    }
}

void JPM_Segmentation_Region_Info_Close(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* root) {
    // The sibling links serve as the work list: each record is painted and
    // freed once its children have been taken over.
    if (root->parent != nullptr) JPM_Segmentation_Region_Info_Remove_Child(root->parent, root);
    // A leftover sibling link would pull records outside this subtree into the work list.
    root->next_sibling = nullptr;
    JPM_Region_Info* work = root;
    while (work != nullptr) {
        JPM_Region_Info* r = work;
        work = r->next_sibling;
        // Children go to the front of the work list, with the next pointer saved before their link
        // is reused. A region is thus painted before its descendants.
        for (JPM_Region_Info* c = r->first_child; c != nullptr;) {
            JPM_Region_Info* next = c->next_sibling;
            // r's class is already final here, so it passes down through a chain of tiny regions
            // as each one is taken from the list.
            if (c->area <= mask->tiny) c->cls = r->cls;
            c->next_sibling = work;
            work = c;
            c = next;
        }
        RegionPaint(mask, r);
        JPM_Segmentation_Region_Info_Dispose(mask, r);
    }
}

// Also accepts a half-built record: one whose area is still 0 was never counted, so live_regions
// stays as it is. The area is read and the storage released before RegionClear resets the record.
// Links from a parent or siblings are the caller's to undo first.
void JPM_Segmentation_Region_Info_Dispose(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r) {
    if (r->area != 0 && mask->live_regions > 0) --mask->live_regions;
    RegionReleaseStorage(mask, r);
    RegionClear(r);
}
