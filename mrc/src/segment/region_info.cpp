// Region records: pools, run lists per row, merges, cuts, the region tree and
// painting. Trees are walked through their parent links, never by recursion:
// a page can nest regions as deep as it draws them.
#include <algorithm>
#include <cstring>

#include "runtime/memory_helpers.h"
#include "segment/mask.h"

namespace {

constexpr uint64_t kFirstSegmentCapacity = 128;
constexpr uint64_t kFirstRowCapacity = 16;

JPM_BBox BoxUnion(JPM_BBox a, JPM_BBox b) {
    if (a.width == 0) return b;
    if (b.width == 0) return a;
    uint32_t x0 = a.x < b.x ? a.x : b.x, y0 = a.y < b.y ? a.y : b.y;
    uint32_t x1 = std::max<uint32_t>(a.x + a.width, b.x + b.width);
    uint32_t y1 = std::max<uint32_t>(a.y + a.height, b.y + b.height);
    return {static_cast<uint16_t>(y0), static_cast<uint16_t>(y1 - y0), static_cast<uint16_t>(x0),
            static_cast<uint16_t>(x1 - x0)};
}

long GrowSegments(JPM_Memory_S* memory, JPM_Region_Info* r, uint64_t needed) {
    if (needed + 2 <= r->segment_capacity) return 0;
    uint64_t capacity = r->segment_capacity == 0 ? kFirstSegmentCapacity : r->segment_capacity;
    while (needed + 2 > capacity) capacity *= 2;
    auto* grown = static_cast<JPM_Segment*>(
        JPM_Memory_Realloc(memory, r->segments, r->segment_capacity * sizeof(JPM_Segment),
                           capacity * sizeof(JPM_Segment)));
    if (grown == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    r->segments = grown;
    r->segment_capacity = capacity;
    return 0;
}

long GrowRows(JPM_Memory_S* memory, JPM_Region_Info* r, uint64_t rows) {
    if (rows + 1 <= r->row_capacity) return 0;
    uint64_t capacity = r->row_capacity == 0 ? kFirstRowCapacity : r->row_capacity;
    while (rows + 1 > capacity) capacity *= 2;
    auto* grown = static_cast<uint32_t*>(JPM_Memory_Realloc(
        memory, r->row_index, r->row_capacity * sizeof(uint32_t), capacity * sizeof(uint32_t)));
    if (grown == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    r->row_index = grown;
    r->row_capacity = capacity;
    return 0;
}

// Recomputes the box of the rows held from the segments.
void RecomputeBox(JPM_Region_Info* r) {
    uint32_t x0 = UINT32_MAX, x1 = 0;
    for (uint64_t i = 0; i < r->segment_count; ++i) {
        const JPM_Segment& s = r->segments[i];
        if (s.x < x0) x0 = s.x;
        if (s.x + s.length > x1) x1 = s.x + s.length;
    }
    r->box.x = static_cast<uint16_t>(x0 == UINT32_MAX ? 0 : x0);
    r->box.width = static_cast<uint16_t>(x0 == UINT32_MAX ? 0 : x1 - x0);
}

void AppendChildren(JPM_Region_Info* to, JPM_Region_Info* first) {
    JPM_Region_Info** tail = &to->first_child;
    while (*tail != nullptr) tail = &(*tail)->next_sibling;
    *tail = first;
    for (JPM_Region_Info* c = first; c != nullptr; c = c->next_sibling) c->parent = to;
}

}  // namespace

uint64_t JPM_Segementation_Get_Region_Info_Size() { return sizeof(JPM_Region_Info); }

uint64_t JPM_Region_Rows(const JPM_Region_Info* r) { return r->box.height; }

uint64_t JPM_Region_Last_Row(const JPM_Region_Info* r) {
    return static_cast<uint64_t>(r->box.y) + r->box.height;
}

JPM_Region_Info* JPM_Segmentation_Find_Available_Region_Info(JPM_Segmentation_Mask_S* mask) {
    const uint64_t total = mask->pool_count * mask->pool_size;
    for (uint64_t step = 1; step < total; ++step) {
        uint64_t at = (mask->cursor + step) % total;
        JPM_Region_Info* r = mask->pools[at / mask->pool_size] + at % mask->pool_size;
        if (r->area == 0) {
            mask->cursor = at;
            return r;
        }
    }
    if (mask->pool_count == mask->pool_capacity) {
        uint64_t capacity = mask->pool_capacity * 2;
        auto* grown = static_cast<JPM_Region_Info**>(
            JPM_Memory_Realloc(mask->memory, mask->pools, mask->pool_capacity * sizeof(void*),
                               capacity * sizeof(void*)));
        if (grown == nullptr) return nullptr;
        mask->pools = grown;
        mask->pool_capacity = capacity;
    }
    auto* pool = mrc::AllocZeroedArray<JPM_Region_Info>(mask->memory, mask->pool_size);
    if (pool == nullptr) return nullptr;
    mask->pools[mask->pool_count] = pool;
    mask->cursor = mask->pool_count * mask->pool_size;
    ++mask->pool_count;
    return pool;
}

long JPM_Segmentation_Create_Region_Info(JPM_Segmentation_Mask_S* mask, JPM_Region_Info** region,
                                         uint8_t value, uint16_t row, uint16_t x, uint16_t length) {
    *region = nullptr;
    JPM_Region_Info* r = JPM_Segmentation_Find_Available_Region_Info(mask);
    if (r == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    std::memset(r, 0, sizeof(*r));
    if (GrowSegments(mask->memory, r, 1) != 0 || GrowRows(mask->memory, r, 1) != 0) {
        JPM_Segmentation_Region_Info_Dispose(mask, r);
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    r->value = value;
    r->box = {row, 1, x, length};
    r->row_index[0] = 0;
    r->row_index[1] = 1;
    r->segments[0] = {x, length};
    r->segment_count = 1;
    r->area = length;
    ++mask->live_regions;
    *region = r;
    return 0;
}

long JPM_Segmentation_Region_Info_Add_Segment(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                                              uint16_t row, uint16_t x, uint16_t length) {
    uint64_t rows = r->box.height;
    if (row == JPM_Region_Last_Row(r)) {
        if (GrowRows(mask->memory, r, rows + 1) != 0) return JPM_ERROR_OUT_OF_MEMORY;
        r->row_index[rows + 1] = r->row_index[rows];
        ++r->box.height;
        ++rows;
    }
    if (GrowSegments(mask->memory, r, r->segment_count + 1) != 0) return JPM_ERROR_OUT_OF_MEMORY;
    r->segments[r->segment_count++] = {x, length};
    r->row_index[rows] = static_cast<uint32_t>(r->segment_count);
    r->box = BoxUnion(r->box, {r->box.y, r->box.height, x, length});
    r->area += length;
    return 0;
}

JPM_Segment JPM_Segmentation_Region_Info_Get_Segment(const JPM_Region_Info* r, uint64_t row,
                                                     uint64_t x) {
    if (row < r->box.y || row >= JPM_Region_Last_Row(r)) return {0, 0};
    uint64_t k = row - r->box.y;
    for (uint32_t i = r->row_index[k]; i < r->row_index[k + 1]; ++i) {
        const JPM_Segment& s = r->segments[i];
        if (x < s.x) break;
        if (x < static_cast<uint64_t>(s.x) + s.length) return s;
    }
    return {0, 0};
}

long JPM_Segmentation_Region_Info_Merge_Regions(JPM_Segmentation_Mask_S* mask,
                                                JPM_Region_Info* kept, JPM_Region_Info* absorbed) {
    const uint64_t first = kept->box.y < absorbed->box.y ? kept->box.y : absorbed->box.y;
    const uint64_t a_end = JPM_Region_Last_Row(kept), b_end = JPM_Region_Last_Row(absorbed);
    const uint64_t end = a_end > b_end ? a_end : b_end;
    const uint64_t count = kept->segment_count + absorbed->segment_count;
    JPM_Region_Info merged{};
    if (GrowSegments(mask->memory, &merged, count) != 0 ||
        GrowRows(mask->memory, &merged, end - first) != 0) {
        mrc::FreeAndClear(mask->memory, &merged.segments);
        mrc::FreeAndClear(mask->memory, &merged.row_index);
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    // Interleave both lists row by row in x order.
    uint64_t out = 0;
    for (uint64_t row = first; row < end; ++row) {
        merged.row_index[row - first] = static_cast<uint32_t>(out);
        const JPM_Segment *a = nullptr, *a_stop = nullptr, *b = nullptr, *b_stop = nullptr;
        if (row >= kept->box.y && row < a_end) {
            a = kept->segments + kept->row_index[row - kept->box.y];
            a_stop = kept->segments + kept->row_index[row - kept->box.y + 1];
        }
        if (row >= absorbed->box.y && row < b_end) {
            b = absorbed->segments + absorbed->row_index[row - absorbed->box.y];
            b_stop = absorbed->segments + absorbed->row_index[row - absorbed->box.y + 1];
        }
        while (a != a_stop || b != b_stop) {
            if (b == b_stop || (a != a_stop && a->x < b->x))
                merged.segments[out++] = *a++;
            else
                merged.segments[out++] = *b++;
        }
    }
    merged.row_index[end - first] = static_cast<uint32_t>(out);
    mrc::FreeAndClear(mask->memory, &kept->segments);
    mrc::FreeAndClear(mask->memory, &kept->row_index);
    kept->segments = merged.segments;
    kept->segment_capacity = merged.segment_capacity;
    kept->row_index = merged.row_index;
    kept->row_capacity = merged.row_capacity;
    kept->segment_count = out;
    kept->box = BoxUnion(kept->box, absorbed->box);
    kept->cut_box = BoxUnion(kept->cut_box, absorbed->cut_box);
    kept->area += absorbed->area;
    kept->cut_area += absorbed->cut_area;
    kept->cut_extent += absorbed->cut_extent;
    kept->cut_border += absorbed->cut_border;
    kept->flags |= absorbed->flags & kRegionHasSparseChild;
    kept->huge |= absorbed->huge;
    if (absorbed->depth > kept->depth) kept->depth = absorbed->depth;
    if (absorbed->cut_top > kept->cut_top) kept->cut_top = absorbed->cut_top;
    if (absorbed->first_child != nullptr) {
        if (kept->first_child == nullptr || absorbed->lowest_child_row < kept->lowest_child_row)
            kept->lowest_child_row = absorbed->lowest_child_row;
        kept->has_big_child |= absorbed->has_big_child;
        AppendChildren(kept, absorbed->first_child);
        absorbed->first_child = nullptr;
    }
    // Redirect every reference to the absorbed record.
    for (uint64_t i = 0; i < mask->previous_count; ++i) {
        JPM_Region_Info* r = mask->previous_runs[i];
        if (r == absorbed) mask->previous_runs[i] = r = kept;
        if (r->enclosing == absorbed) r->enclosing = kept;
        if (r->enclosing == r) r->enclosing = nullptr;
    }
    for (uint64_t i = 0; i < mask->current_count; ++i)
        if (mask->current_runs[i] == absorbed) mask->current_runs[i] = kept;
    if (kept->enclosing == absorbed) kept->enclosing = absorbed->enclosing;
    if (kept->enclosing == kept || kept->enclosing == absorbed) kept->enclosing = nullptr;
    JPM_Segmentation_Region_Info_Dispose(mask, absorbed);
    if (JPM_Segmentation_Region_Is_Huge(mask, kept)) kept->huge = 1;
    return 0;
}

long JPM_Segmentation_Region_Info_Split(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                                        JPM_Region_Info** moved_out) {
    *moved_out = nullptr;
    const uint64_t rows = r->box.height;
    const uint64_t moved_rows = rows - 2;
    const uint32_t moved_segments = r->row_index[moved_rows];
    JPM_Region_Info* moved = JPM_Segmentation_Find_Available_Region_Info(mask);
    if (moved == nullptr) return JPM_ERROR_OUT_OF_MEMORY;
    std::memset(moved, 0, sizeof(*moved));
    if (GrowSegments(mask->memory, moved, moved_segments) != 0 ||
        GrowRows(mask->memory, moved, moved_rows) != 0) {
        JPM_Segmentation_Region_Info_Dispose(mask, moved);
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    ++mask->live_regions;
    std::memcpy(moved->segments, r->segments, moved_segments * sizeof(JPM_Segment));
    std::memcpy(moved->row_index, r->row_index, (moved_rows + 1) * sizeof(uint32_t));
    moved->segment_count = moved_segments;
    moved->box = {r->box.y, static_cast<uint16_t>(moved_rows), 0, 0};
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
    AppendChildren(moved, r->first_child);
    r->first_child = nullptr;
    r->lowest_child_row = 0;
    moved->cut_box = {0, r->cut_box.height, r->cut_box.x, r->cut_box.width};
    moved->cut_top = r->cut_top;
    moved->cut_area = r->cut_area;
    moved->cut_extent = r->cut_extent;
    moved->cut_border = r->cut_border;

    // The region keeps its last two rows.
    const uint64_t area_before = r->area;
    std::memmove(r->segments, r->segments + moved_segments,
                 (r->segment_count - moved_segments) * sizeof(JPM_Segment));
    r->segment_count -= moved_segments;
    for (uint64_t k = 0; k <= 2; ++k)
        r->row_index[k] = r->row_index[moved_rows + k] - moved_segments;
    r->box.y = static_cast<uint16_t>(r->box.y + moved_rows);
    r->box.height = 2;
    RecomputeBox(r);
    r->area = area_before - moved_area;
    r->cut_box = BoxUnion(r->cut_box, moved->box);
    r->cut_top = r->box.y;
    r->cut_area += area_before;
    r->cut_extent += moved_rows * moved->box.width;
    r->cut_border += JPM_Segmentation_Region_Info_Determine_Border(mask, moved);
    *moved_out = moved;
    return 0;
}

void JPM_Segmentation_Region_Info_Add_Child(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* s,
                                            JPM_Region_Info* r) {
    uint16_t lowest = r->box.y;
    if (r->first_child != nullptr && r->lowest_child_row < lowest) lowest = r->lowest_child_row;
    if (s->first_child == nullptr || lowest < s->lowest_child_row) s->lowest_child_row = lowest;
    r->next_sibling = s->first_child;
    s->first_child = r;
    r->parent = s;
    if (r->area > mask->tiny) s->has_big_child = 1;
    if (r->depth + 1 > s->depth)
        s->depth = static_cast<uint8_t>(r->depth + 1 > 255 ? 255 : r->depth + 1);
}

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
    root->next_sibling = nullptr;
    JPM_Region_Info* work = root;
    while (work != nullptr) {
        JPM_Region_Info* r = work;
        work = r->next_sibling;
        for (JPM_Region_Info* c = r->first_child; c != nullptr;) {
            JPM_Region_Info* next = c->next_sibling;
            if (c->area <= mask->tiny) c->cls = r->cls;
            c->next_sibling = work;
            work = c;
            c = next;
        }
        for (uint64_t k = 0; k < r->box.height; ++k) {
            unsigned char* line = JPM_Mask_Class_Row(mask, r->box.y + k);
            for (uint32_t i = r->row_index[k]; i < r->row_index[k + 1]; ++i)
                std::memset(line + r->segments[i].x, r->cls, r->segments[i].length);
        }
        JPM_Segmentation_Region_Info_Dispose(mask, r);
    }
}

void JPM_Segmentation_Region_Info_Dispose(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r) {
    if (r->area != 0 && mask->live_regions > 0) --mask->live_regions;
    mrc::FreeAndClear(mask->memory, &r->segments);
    mrc::FreeAndClear(mask->memory, &r->row_index);
    std::memset(r, 0, sizeof(*r));
}
