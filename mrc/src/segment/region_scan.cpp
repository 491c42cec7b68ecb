// Growing regions row by row from runs of equal class, closing those a row no
// longer continues, and cutting tall ones so that no row waits longer than
// the region delay.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "runtime/memory_helpers.h"
#include "segment/mask.h"

using mrc::segment::RegionForwardBeginRow;
using mrc::segment::RegionForwardNow;
using mrc::segment::RegionForwardResolve;
using mrc::segment::RegionForwardSetEnclosing;
using mrc::segment::RegionForwardSettle;
using mrc::segment::RegionLastRow;
using mrc::segment::RegionSortSegments;

namespace {

// The count includes pending segments, so a merge can push a region over this limit in one step,
// long before its height would call for a cut.
constexpr uint64_t kMaxSegmentsBeforeCut = 7680;

// True when `ancestor` is `r` or lies above it in its tree.
bool IsAncestorOrSelf(const JPM_Region_Info* ancestor, const JPM_Region_Info* r) {
    // Climbs parent links until null, so it terminates only while the links form no loop; CanAdopt
    // keeps it that way.
    for (; r != nullptr; r = r->parent)
        if (r == ancestor) return true;
    return false;
}

// Attaching must keep the tree a tree: a stale candidate (a record freed and
// handed out again) may name a region inside r's own subtree.
bool CanAdopt(const JPM_Region_Info* s, const JPM_Region_Info* r) {
    // The area test rejects a freed record. The climb from s then rejects r itself and everything
    // below r, because linking either would close a loop in the parent chain.
    return s != nullptr && s->area != 0 && !IsAncestorOrSelf(r, s);
}

bool TouchesLeft(const JPM_Region_Info* r) {
    // An empty cut_box is all zeros, so its x of 0 must not count as touching the left edge; the
    // width test rules that out.
    return r->box.x == 0 || (r->cut_box.width != 0 && r->cut_box.x == 0);
}

bool ReachesRight(const JPM_Segmentation_Mask_S* mask, const JPM_Region_Info* r) {
    // Box ends are exclusive: with a mask 100 wide, x 90 and width 10 reach the right edge, x 90
    // and width 9 do not.
    return static_cast<uint64_t>(r->box.x) + r->box.width == mask->width ||
           (r->cut_box.width != 0 &&
            static_cast<uint64_t>(r->cut_box.x) + r->cut_box.width == mask->width);
}

bool IsBand(const JPM_Segmentation_Mask_S* mask, const JPM_Region_Info* r) {
    // The two widths are tested separately and not added up: on a mask 100 wide, a box over
    // columns 0 to 59 with a cut box over 40 to 99 is no band.
    return TouchesLeft(r) && (r->box.width == mask->width || r->cut_box.width == mask->width);
}

// Close runs only when every step before it succeeded. After a return of 0 the record of r and
// those of its subtree are free, so callers must not read them again except to find area 0.
long AnalyseAndPaint(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                     const unsigned char* image_ring, bool sparse_test) {
    uint8_t cls = 0;
    long status = JPM_Segmentation_Analyse_Region_Info(mask, r, image_ring, &cls);
    if (status == 0 && sparse_test)
        status = JPM_Segmentation_Region_Info_Resolve_Sparse(mask, r, image_ring);
    if (status != 0) return status;
    JPM_Segmentation_Region_Info_Close(mask, r);
    return 0;
}

// The region that encloses a part cut from entry i, or null.
JPM_Region_Info* CutParent(const JPM_Segmentation_Mask_S* mask, uint64_t i) {
    JPM_Region_Info* const* list = mask->previous_runs;
    JPM_Region_Info* r = list[i];
    JPM_Region_Info* parent = nullptr;
    // Entry 0 has no left neighbour to ask. The first different region to its right is taken
    // instead, and only if it also touches column 0 in some row, which means it passes around r on
    // the left.
    if (i == 0) {
        for (uint64_t j = 1; j < mask->previous_count; ++j) {
            if (list[j] == r) continue;
            if (TouchesLeft(list[j])) parent = list[j];
            break;
        }
    } else {
        JPM_Region_Info* before = list[i - 1];
        // In a list A B A with i = 1, A stands on both sides of B and becomes the parent. In A B C
        // it does so only if A reaches the right edge in some other row.
        bool surrounds = i + 1 < mask->previous_count && list[i + 1] == before;
        if (surrounds || ReachesRight(mask, before)) parent = before;
    }
    // The lists can name regions that have ended or whose record is free; neither may take the
    // part in.
    if (parent == nullptr || parent->closed || parent->area == 0) return nullptr;
    return parent;
}

long CutRegion(JPM_Segmentation_Mask_S* mask, uint64_t i, const unsigned char* image_ring) {
    // r keeps its last two rows and stays open, so the entries naming it in the run lists remain
    // valid; only the rows above go to the new record.
    JPM_Region_Info* r = mask->previous_runs[i];
    JPM_Region_Info* moved = nullptr;
    long status = JPM_Segmentation_Region_Info_Split(mask, r, &moved);
    if (status != 0) return status;
    JPM_Region_Info* parent = CutParent(mask, i);
    if (parent != nullptr && !CanAdopt(parent, moved)) parent = nullptr;
    uint16_t lowest = 0;
    bool had_children = false;
    if (parent != nullptr) {
        // Saved because the link made below is temporary: a lowered lowest_child_row left behind
        // would enlarge RowsWithChildren for the parent and bring its own cut forward.
        lowest = parent->lowest_child_row;
        had_children = parent->first_child != nullptr;
        JPM_Segmentation_Region_Info_Add_Child(mask, parent, moved);
    }
    uint8_t cls = 0;
    status = JPM_Segmentation_Analyse_Region_Info(mask, moved, image_ring, &cls);
    if (status == 0) status = JPM_Segmentation_Region_Info_Resolve_Sparse(mask, moved, image_ring);
    if (parent != nullptr) {
        // The part is unlinked before Close frees its record, so the parent's child list is not
        // left naming a free record. This happens whether or not the analysis succeeded.
        JPM_Segmentation_Region_Info_Remove_Child(parent, moved);
        parent->lowest_child_row = had_children ? lowest : 0;
    }
    JPM_Segmentation_Region_Info_Close(mask, moved);  // painted even on failure: nothing leaks
    return status;
}

// List positions cannot reach this value, since runs start at distinct 16-bit columns.
constexpr uint32_t kNoOccurrence = UINT32_MAX;

// occurrences[k]: the next entry of the current run list naming the same
// region as entry k, or kNoOccurrence. Entries are grouped by sorting their
// positions (the stamps are free once the row is settled).
long LinkOccurrences(JPM_Segmentation_Mask_S* mask) {
    JPM_Region_Info* const* list = mask->current_runs;
    // The stamps are overwritten here, so this must not run before RegionForwardSettle has
    // finished with the row.
    uint32_t* order = mask->current_stamps;
    const uint64_t count = mask->current_count;
    for (uint64_t k = 0; k < count; ++k) order[k] = static_cast<uint32_t>(k);
    // For a list A B A C B with addresses in the order A, B, C, the sorted positions are 0 2 1 4
    // 3, giving occurrences 2, 4, none, none, none. Ties go by position so that a chain runs left
    // to right, and std::less gives a total order even for pointers into different pools.
    std::sort(order, order + count, [list](uint32_t a, uint32_t b) {
        if (list[a] != list[b]) return std::less<const JPM_Region_Info*>()(list[a], list[b]);
        return a < b;
    });
    for (uint64_t k = 0; k < count; ++k) {
        const bool last = k + 1 == count || list[order[k + 1]] != list[order[k]];
        mask->occurrences[order[k]] = last ? kNoOccurrence : order[k + 1];
    }
    return 0;
}

// End of the run of equal bytes that starts at c, eight bytes at a time.
uint64_t RunEnd(const unsigned char* classes, uint64_t c, uint64_t width) {
    // The multiplication copies the class into all eight bytes; 252 becomes 0xFCFCFCFCFCFCFCFC.
    // XOR with a word of the row then leaves zero bytes exactly where the class is the same.
    const uint64_t spread = classes[c] * 0x0101010101010101ull;
    uint64_t e = c + 1;
    for (; e + 8 <= width; e += 8) {
        uint64_t word;
        // memcpy because classes + e need not be aligned for a 64-bit read.
        std::memcpy(&word, classes + e, sizeof word);
        const uint64_t differ = word ^ spread;
        if (differ == 0) continue;
        // The first differing byte in memory is the lowest one on a little-endian machine and the
        // highest on a big-endian one. If three bytes match, 24 to 31 zero bits come first, and
        // dividing by 8 gives 3.
        const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                   : std::countl_zero(differ);
        return e + static_cast<uint64_t>(bit) / 8;
    }
    while (e < width && classes[e] == classes[c]) ++e;
    return e;
}

uint64_t RowsWithChildren(const JPM_Region_Info* r) {
    // With the box starting at row 100, height 20 and a child starting at row 90, the count is 30:
    // the child's rows wait unpainted until this region is closed.
    uint64_t rows = r->box.height;
    if (r->first_child != nullptr && r->lowest_child_row < r->box.y)
        rows += r->box.y - r->lowest_child_row;
    return rows;
}

}  // namespace

// Rows must come in order from 0, with the lists of the row above in the previous_ fields. A
// nonzero status leaves the current row partly built and unsettled.
long JPM_Segmentation_Scan_Line_Regions(JPM_Segmentation_Mask_S* mask, const unsigned char* classes,
                                        uint64_t row) {
    const uint64_t width = mask->width;
    const uint16_t* starts = mask->previous_starts;
    const uint64_t previous = mask->previous_count;
    mask->current_count = 0;
    RegionForwardBeginRow(mask);
    // Read before the row's first merge. Previous entries are all resolved from this point, so
    // that merges made earlier in this row are followed to the region that survived.
    const uint64_t start = RegionForwardNow(mask);
    uint64_t k = 0;
    for (uint64_t c = 0; c < width;) {
        const uint8_t value = classes[c];
        const uint64_t e = RunEnd(classes, c, width);
        JPM_Region_Info* region = nullptr;
        if (row > 0) {
            // Previous runs [starts[j], end of j) with end >= c and start <= e:
            // the diagonal neighbours at both ends count (8-connectivity).
            auto run_end = [&](uint64_t j) { return j + 1 < previous ? starts[j + 1] : width; };
            while (k < previous && run_end(k) < c) ++k;
            // With a current run [9, 12), a previous run [4, 9) touches it through column 8 and
            // one starting at 12 through column 12. The scan uses j and leaves k in place, because
            // the same previous run may also touch the next current run.
            for (uint64_t j = k; j < previous && starts[j] <= e; ++j) {
                JPM_Region_Info* p = RegionForwardResolve(mask, mask->previous_runs[j], start);
                if (p->value == value) {
                    // The leftmost matching region takes the run and later matches merge into it.
                    // A region met twice resolves to `region` the second time and is skipped.
                    if (region == nullptr) {
                        region = p;
                        long status = JPM_Segmentation_Region_Info_Add_Segment(
                            mask, region, static_cast<uint16_t>(row), static_cast<uint16_t>(c),
                            static_cast<uint16_t>(e - c));
                        if (status != 0) return status;
                    } else if (p != region) {
                        long status = JPM_Segmentation_Region_Info_Merge_Regions(mask, region, p);
                        if (status != 0) return status;
                    }
                } else if (c <= static_cast<uint64_t>(starts[j]) + 1) {
                    // A run of the other class that begins no further right than one column past
                    // p's start lies around p's lower left corner, so its region is a candidate to
                    // enclose p. `region` is still null here if no matching run came before p.
                    long status = RegionForwardSetEnclosing(mask, p, region);
                    if (status != 0) return status;
                }
            }
        }
        if (region == nullptr) {
            long status = JPM_Segmentation_Create_Region_Info(
                mask, &region, value, static_cast<uint16_t>(row), static_cast<uint16_t>(c),
                static_cast<uint16_t>(e - c));
            if (status != 0) return status;
        }
        mask->current_runs[mask->current_count] = region;
        mask->current_starts[mask->current_count] = static_cast<uint16_t>(c);
        // Each entry keeps its own stamp, since a merge further along the row can still absorb the
        // region just stored.
        mask->current_stamps[mask->current_count] = static_cast<uint32_t>(RegionForwardNow(mask));
        ++mask->current_count;
        c = e;
    }
    // The list needs room for width + 1 entries: a row of one-pixel runs fills width of them
    // before this null.
    mask->current_runs[mask->current_count] = nullptr;
    RegionForwardSettle(mask);
    return 0;
}

long JPM_Segmentation_Process_Closed_Regions(JPM_Segmentation_Mask_S* mask,
                                             const unsigned char* image_ring, uint64_t row) {
    for (uint64_t i = 0; row >= 1 && i < mask->previous_count; ++i) {
        JPM_Region_Info* r = mask->previous_runs[i];
        // Free records turn up here when a merge absorbed the region, or when an earlier entry of
        // the same region was painted in this loop.
        if (r->area == 0) continue;
        // RegionLastRow is exclusive: a region over rows 3 to 7 gives 8, so it is still open after
        // row 7 is scanned and counts as ended after row 8.
        if (RegionLastRow(r) < row + 1) {
            JPM_Region_Info* s = r->enclosing;
            // A region with several runs in the previous row appears several times; this test and
            // the next pass over it once it hangs in the tree.
            if (s != nullptr && s == r->parent) continue;
            if (r->closed && r->parent != nullptr) continue;
            if (s == nullptr && i == 0 && mask->current_count > 0)
                r->enclosing = s = mask->current_runs[0];
            if (s != nullptr && !CanAdopt(s, r)) s = nullptr;
            r->closed = 1;
            if (RegionSortSegments(mask, r) != 0) return JPM_ERROR_OUT_OF_MEMORY;
            // A region without an encloser, or one spanning the mask, is a root and is finished
            // now. Others wait as children and are painted when the parent is closed.
            if (s == nullptr || IsBand(mask, r)) {
                long status = AnalyseAndPaint(mask, r, image_ring, false);
                if (status != 0) return status;
            } else {
                JPM_Segmentation_Region_Info_Add_Child(mask, s, r);
            }
            continue;
        }
        // Split leaves two rows behind, so at least three are needed for anything to move. After a
        // cut the height is 2, and further entries of the same region fail this test.
        if (r->box.height >= 3 && (r->segment_count > kMaxSegmentsBeforeCut ||
                                   RowsWithChildren(r) >= mask->region_delay)) {
            long status = CutRegion(mask, i, image_ring);
            if (status != 0) return status;
        }
    }
    // The regions that ended above the last row are settled first; those still open are then
    // closed from the current list. For a mask of one row the loop is skipped and this call does
    // all the work.
    if (row + 1 == mask->height)
        return JPM_Segmentation_Region_Info_Close_Remaining_Regions(mask, image_ring);
    return 0;
}

long JPM_Segmentation_Region_Info_Close_Remaining_Regions(JPM_Segmentation_Mask_S* mask,
                                                          const unsigned char* image_ring) {
    JPM_Region_Info** list = mask->current_runs;
    const uint64_t count = mask->current_count;
    long status = LinkOccurrences(mask);
    // Adoption and analysis follow only once every region is sorted. Repeated entries cost
    // nothing, as a region with no pending segments returns at once.
    for (uint64_t i = 0; status == 0 && i < count; ++i) status = RegionSortSegments(mask, list[i]);
    if (status != 0) return status;
    // A region standing between two occurrences of its left neighbour s is enclosed by s.
    // Handling s once is enough: a second pass over the same s adopts nothing new.
    constexpr uint64_t kHandled = 1ull << 40;
    const uint32_t* next = mask->occurrences;
    for (uint64_t i = 1; i < count; ++i) {
        JPM_Region_Info* r = list[i];
        JPM_Region_Info* s = list[i - 1];
        if (r->parent != nullptr || (r->box.x == 0 && r->box.width == mask->width)) continue;
        if (s == r || (s->flags & kHandled) != 0) continue;
        s->flags |= kHandled;
        // Every later occurrence of s (list[i] is r, so they all lie beyond i).
        for (uint64_t k = next[i - 1]; k != kNoOccurrence; k = next[k]) {
            JPM_Region_Info* t = list[k - 1];
            if (t != s && t->parent == nullptr && t != s->parent && CanAdopt(s, t))
                JPM_Segmentation_Region_Info_Add_Child(mask, s, t);
        }
    }
    // The mark is a temporary bit above the named region flags, and it is removed before the
    // analysis and Close work on the records.
    for (uint64_t i = 0; i < count; ++i) list[i]->flags &= ~kHandled;
    for (uint64_t i = 0; i < count; ++i) {
        JPM_Region_Info* r = list[i];
        // Children are painted with their root, and a root listed twice has area 0 the second
        // time.
        if (r->parent != nullptr || r->area == 0) continue;
        long painted = AnalyseAndPaint(mask, r, image_ring, true);
        // The first error is kept while the remaining roots are still processed.
        if (status == 0) status = painted;
    }
    // The entries now name freed records, so the list is emptied.
    mask->current_count = 0;
    mask->current_runs[0] = nullptr;
    return status;
}
