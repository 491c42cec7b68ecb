// Run regions: connected runs of one quantiser class, kept as run lists per
// row, with the tree of which region encloses which. Records come from pools
// owned by the mask generator and are recycled (area 0 = free).
#pragma once

#include <cstdint>

#include "mrc/mrc.h"

struct JPM_Segmentation_Mask_S;

struct JPM_Segment {
    uint16_t x;
    uint16_t length;
};

// Half-open [y, y + height) x [x, x + width); width 0 = empty.
struct JPM_BBox {
    uint16_t y;
    uint16_t height;
    uint16_t x;
    uint16_t width;
};

enum : uint64_t {
    kRegionBoxesAnalysed = 0x1,
    kRegionTextCandidate = 0x2,
    kRegionOverlapMark = 0x4,
    kRegionResolvedBackground = 0x8,
    kRegionFlipped = 0x10,
    kRegionFlippedSparse = 0x20,
    kRegionHasSparseChild = 0x40,
};

// Segments a merge brought in, not yet sorted into the held rows: a header
// followed by `capacity` entries.
struct JPM_Pending_Segments {
    uint32_t count;
    uint32_t capacity;
};

struct JPM_Row_Segment {
    uint16_t row;
    uint16_t x;
    uint16_t length;
};

struct JPM_Spare_Storage {
    JPM_Segment* segments;
    uint32_t* row_index;
};

struct JPM_Region_Info {
    uint64_t flags;
    uint64_t area;  // pixels of the rows still held; 0 = record free
    uint8_t value;  // quantiser class of its pixels: 0 or 252
    uint8_t cls;    // 0 until analysed, then 128 text or 32 background
    uint8_t huge;
    uint8_t sparse;
    uint8_t isolated;
    uint8_t closed;
    uint8_t depth;
    uint8_t has_big_child;
    uint16_t lowest_child_row;
    uint16_t cut_top;
    // Latest merge that absorbed whatever region held this record's address.
    // It belongs to the address, not the region: clearing the record keeps it.
    uint32_t merge_event;
    uint64_t border;
    uint64_t gradient;       // mean gradient of the last gradient pass, 0 = none yet
    uint32_t segment_count;  // all segments: sorted rows plus pending
    uint32_t segment_capacity;
    uint32_t row_capacity;
    // The sorted rows [sorted_y, sorted_y + sorted_rows); the region's box may
    // reach further while merged segments are pending.
    uint16_t sorted_y;
    uint16_t sorted_rows;
    JPM_Pending_Segments* pending;
    uint32_t* row_index;  // sorted_rows + 1 entries: first segment of each sorted row
    JPM_Segment* segments;
    JPM_BBox box;
    uint64_t overlap_count;
    JPM_BBox cut_box;
    uint64_t cut_area;
    uint64_t cut_extent;
    uint64_t cut_border;
    JPM_Region_Info* enclosing;
    JPM_Region_Info* parent;
    JPM_Region_Info* first_child;
    JPM_Region_Info* next_sibling;
};

uint64_t JPM_Segementation_Get_Region_Info_Size();

// A free record from the pools (a new pool when all are taken); null when memory runs out.
JPM_Region_Info* JPM_Segmentation_Find_Available_Region_Info(JPM_Segmentation_Mask_S* mask);
namespace mrc::segment {

// Segment storage (region_segments.cpp). Capacities grow by doubling; -72
// when they cannot.
long RegionGrowSegments(JPM_Memory_S* memory, JPM_Region_Info* r, uint64_t needed);
long RegionGrowRows(JPM_Memory_S* memory, JPM_Region_Info* r, uint64_t rows);
// A new region's first arrays: a spare pair when there is one (Dispose keeps
// up to kSpareStorage pairs of first-size arrays), else allocated; -72 when
// that fails. Release gives a region's arrays back or frees them.
constexpr uint64_t kSpareStorage = 512;
long RegionStartStorage(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r);
void RegionReleaseStorage(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r);
// Zeroes the record but for its merge event.
void RegionClear(JPM_Region_Info* r);
void RegionFreeSegments(JPM_Memory_S* memory, JPM_Region_Info* r);
// Moves all of absorbed's segments to kept (pending there); -72 when kept cannot grow.
long RegionTakeSegments(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* kept,
                        JPM_Region_Info* absorbed);
// Sorts pending segments into the rows, so that the rows held are exactly the
// box's rows, each in x order; -72 when memory runs out. Cuts, the analysis and
// the boundary walks need this.
long RegionSortSegments(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r);
bool RegionIsSorted(const JPM_Region_Info* r);
// Writes the region's class over all its segments in the mask's class ring.
void RegionPaint(JPM_Segmentation_Mask_S* mask, const JPM_Region_Info* r);

}  // namespace mrc::segment

// A new region of one run [x, x + length) in `row`; -72 when memory runs out.
long JPM_Segmentation_Create_Region_Info(JPM_Segmentation_Mask_S* mask, JPM_Region_Info** region,
                                         uint8_t value, uint16_t row, uint16_t x, uint16_t length);
// Appends a run to the region's last row, or opens `row` when it is the next one.
long JPM_Segmentation_Region_Info_Add_Segment(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                                              uint16_t row, uint16_t x, uint16_t length);
// The region's segment in `row` that holds column x; length 0 when none. REQUIRES: sorted.
JPM_Segment JPM_Segmentation_Region_Info_Get_Segment(const JPM_Region_Info* r, uint64_t row,
                                                     uint64_t x);
// Moves `absorbed` into `kept` (both open in the current pair of rows) and
// frees its record; references to it follow through the forwarding records.
long JPM_Segmentation_Region_Info_Merge_Regions(JPM_Segmentation_Mask_S* mask,
                                                JPM_Region_Info* kept, JPM_Region_Info* absorbed);
// Sorts the region, then moves the rows but the last two into a new record
// (*moved); -72 on failure.
long JPM_Segmentation_Region_Info_Split(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                                        JPM_Region_Info** moved);
void JPM_Segmentation_Region_Info_Add_Child(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* parent,
                                            JPM_Region_Info* child);
void JPM_Segmentation_Region_Info_Remove_Child(JPM_Region_Info* parent, JPM_Region_Info* child);
// Paints the region and its subtree into the mask's class ring and frees them.
void JPM_Segmentation_Region_Info_Close(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r);
void JPM_Segmentation_Region_Info_Dispose(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r);

namespace mrc::segment {

uint64_t RegionRows(const JPM_Region_Info* r);
uint64_t RegionLastRow(const JPM_Region_Info* r);  // first row + rows

}  // namespace mrc::segment

// Row scanning and closing (region_scan.cpp).
long JPM_Segmentation_Scan_Line_Regions(JPM_Segmentation_Mask_S* mask,
                                        const unsigned char* row_classes, uint64_t row);
long JPM_Segmentation_Process_Closed_Regions(JPM_Segmentation_Mask_S* mask,
                                             const unsigned char* image_ring, uint64_t row);
long JPM_Segmentation_Region_Info_Close_Remaining_Regions(JPM_Segmentation_Mask_S* mask,
                                                          const unsigned char* image_ring);

// Analysis (region_analysis.cpp, region_bbox.cpp).
long JPM_Segmentation_Analyse_Region_Info(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                                          const unsigned char* image_ring, uint8_t* cls);
bool JPM_Segmentation_Region_Is_Huge(const JPM_Segmentation_Mask_S* mask, const JPM_Region_Info* r);
uint64_t JPM_Segmentation_Region_Info_Determine_Border(const JPM_Segmentation_Mask_S* mask,
                                                       const JPM_Region_Info* r);
long JPM_Segmentation_Region_Info_Resolve_Sparse(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                                                 const unsigned char* image_ring);
long JPM_Segmentation_Region_Info_Analyse_BBoxes(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* p);
