// Region analysis: a region is text (128) or background (32) by the sharpness
// and contrast of its outline, its size and sparseness; text nested in text
// is resolved by flipping. Trees are walked through parent links, not by
// recursion.
#include <cmath>

#include "segment/mask.h"

using mrc::segment::RegionSortSegments;

namespace {

// The luminance rows above, at and below one page row (clamped into the
// page), fetched once per row of a boundary walk.
struct LuminanceRows {
    const JPM_Segmentation_Mask_S* mask;
    const unsigned char* image_ring;
    // No page row is -1, so the first Move fetches its lines.
    int64_t row = -1;
    const unsigned char* line[3] = {};

    void Move(int64_t y) {
        if (y == row) return;
        row = y;
        const auto h = static_cast<int64_t>(mask->height);
        for (int64_t d = -1; d <= 1; ++d) {
            // On row 0 the line above is row 0 again, and on the last row the line below repeats
            // that row, so the page edge itself adds no vertical gradient.
            const int64_t at = y + d < 0 ? 0 : (y + d >= h ? h - 1 : y + d);
            line[d + 1] = image_ring + (static_cast<uint64_t>(at) % mask->image_ring_lines) *
                                           mask->width * mask->samples;
        }
    }
    // Columns outside the page repeat its first or last column.
    int At(int64_t dy, int64_t x) const {
        const auto w = static_cast<int64_t>(mask->width);
        x = x < 0 ? 0 : (x >= w ? w - 1 : x);
        // Reads the first sample of the pixel; the others are skipped by the stride.
        return line[dy + 1][static_cast<uint64_t>(x) * mask->samples];
    }
};

// Calls visit(y, x) for every boundary pixel of the rows the region holds.
// REQUIRES: the region is sorted (pending segments would be left out).
template <typename Visit>
void ForEachBoundaryPixel(const JPM_Segmentation_Mask_S* /*mask*/, const JPM_Region_Info* r,
                          Visit visit) {
    const uint64_t rows = r->sorted_rows;
    for (uint64_t k = 0; k < rows; ++k) {
        const uint64_t y = r->sorted_y + k;
        // On the page's top row and on the cut row, everything above counts as covered, so neither
        // edge is taken for an outline.
        const bool above_all = y == 0 || y == r->cut_top;
        const JPM_Segment* above = nullptr;
        const JPM_Segment* above_end = nullptr;
        // For a first row that is not such an edge, both pointers stay null and no pixel counts as
        // covered from above; the last row is treated alike from below.
        if (!above_all && k > 0) {
            above = r->segments + r->row_index[k - 1];
            above_end = r->segments + r->row_index[k];
        }
        const JPM_Segment* below = nullptr;
        const JPM_Segment* below_end = nullptr;
        // The end of row k + 1 is read from row_index[k + 2], so row_index needs one entry more
        // than there are rows.
        if (k + 1 < rows) {
            below = r->segments + r->row_index[k + 1];
            below_end = r->segments + r->row_index[k + 2];
        }
        for (uint32_t i = r->row_index[k]; i < r->row_index[k + 1]; ++i) {
            const uint64_t x = r->segments[i].x, length = r->segments[i].length;
            const uint64_t last = x + length - 1;
            // The left end is boundary unless it touches page column 0, where the region may
            // continue only past the page.
            if (x != 0) visit(y, x);
            if (length > 1) {
                // At column 0 the first pixel has not been visited, so the scan starts on it and
                // reports it only if it is open above or below.
                uint64_t p = x == 0 ? x : x + 1;
                while (p < last) {
                    // Both cursors only move forward, which relies on the segments of a row being
                    // ordered by x without overlap.
                    while (above != above_end &&
                           static_cast<uint64_t>(above->x) + above->length <= p)
                        ++above;
                    while (below != below_end &&
                           static_cast<uint64_t>(below->x) + below->length <= p)
                        ++below;
                    const bool in_above = above_all || (above != above_end && above->x <= p);
                    const bool in_below = below != below_end && below->x <= p;
                    // While both neighbours cover p, the scan jumps to the nearer end of the two.
                    // For a segment covering 10 to 29, with 5 to 24 above and 12 to 41 below, it
                    // visits 10 and 11, jumps from 12 to 25, then visits 25 to 29.
                    if (in_above && in_below) {
                        uint64_t stop = static_cast<uint64_t>(below->x) + below->length;
                        if (!above_all && static_cast<uint64_t>(above->x) + above->length < stop)
                            stop = static_cast<uint64_t>(above->x) + above->length;
                        p = stop;
                        continue;
                    }
                    visit(y, p);
                    ++p;
                }
            }
            // A one-pixel segment was already visited as its left end, except at column 0; the
            // condition keeps it from being counted twice.
            if (length > 1 || x == 0) visit(y, last);
        }
    }
}

// Mean gradient and contrast along the outline; sets g, B and, unless
// `keep_class`, the class.
void GradientPass(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                  const unsigned char* image_ring, bool keep_class) {
    uint64_t gradient_sum = 0, contrast_sum = 0, n = 0;
    const uint64_t t = mask->gradient_threshold;
    LuminanceRows rows{mask, image_ring};
    const unsigned char* contrasts = nullptr;
    ForEachBoundaryPixel(mask, r, [&](uint64_t uy, uint64_t ux) {
        const auto y = static_cast<int64_t>(uy), x = static_cast<int64_t>(ux);
        // The walk goes row by row, so the ring addresses are worked out once per row.
        if (y != rows.row) {
            rows.Move(y);
            contrasts = mask->contrast + (uy % mask->contrast_lines) * mask->width;
        }
        auto at = [&](int64_t dy, int64_t dx) { return rows.At(dy, x + dx); };
        const int nw = at(-1, -1), n_ = at(-1, 0), ne = at(-1, 1);
        const int w = at(0, -1), c = at(0, 0), e = at(0, 1);
        const int sw = at(1, -1), s = at(1, 0), se = at(1, 1);
        const int laplacian = n_ + s + w + e - 4 * c;
        const int vertical = (sw + 2 * s + se) - (nw + 2 * n_ + ne);
        const int horizontal = (ne + 2 * e + se) - (nw + 2 * w + sw);
        // Half the sum of the absolute Laplacian and the two Sobel responses. A vertical edge with
        // 0 on the left and 252 at the centre and right gives 252, 0 and 1008, hence 630.
        gradient_sum +=
            static_cast<uint64_t>(std::abs(laplacian) + std::abs(vertical) + std::abs(horizontal)) /
            2;
        const uint64_t contrast = contrasts[ux];
        // A pixel with contrast below t adds nothing but still counts in n, so weak stretches of
        // outline lower the mean.
        if (contrast >= t) contrast_sum += 4 * contrast;
        ++n;
    });
    const uint64_t g = n == 0 ? 0 : gradient_sum / n;
    const uint64_t k = n == 0 ? 0 : contrast_sum / n;
    r->gradient = g;
    // The outline length is kept so that SparseCode need not walk the outline again.
    r->border = n;
    if (keep_class) return;
    // Text needs a strong product of gradient and contrast, or a short outline with a steep
    // gradient. With t = 20 the limits are 6000 and 80: g = 100 and k = 80 give 8000, which is
    // text. An empty outline has g = 0 and becomes background.
    r->cls = (g * k > 300 * t || (6 * n < mask->sparse_area && g > 4 * t)) ? 128 : 32;
}

uint8_t SparseCode(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                   const unsigned char* image_ring) {
    // Returns 0 for a region that is not sparse, otherwise a code telling which test matched. The
    // tests run from cheap to costly: areas and boxes first, then the outline length, and the
    // gradient only for the last one.
    const uint64_t a = r->area, total = r->area + r->cut_area;
    const uint64_t h = r->box.height, w = r->box.width;
    const uint64_t box = h * w + r->cut_extent;
    const uint64_t s = mask->sparse_area;
    uint64_t hu = h, wu = w;
    // hu and wu span the box and the cut box together. Rows 100 to 149 with cut rows 0 to 99 give
    // hu = 150. A cut box of width 0 counts as none.
    if (r->cut_box.width != 0) {
        uint64_t y0 = r->box.y < r->cut_box.y ? r->box.y : r->cut_box.y;
        uint64_t x0 = r->box.x < r->cut_box.x ? r->box.x : r->cut_box.x;
        uint64_t y1 = std::max<uint64_t>(r->box.y + h,
                                         static_cast<uint64_t>(r->cut_box.y) + r->cut_box.height);
        uint64_t x1 = std::max<uint64_t>(r->box.x + w,
                                         static_cast<uint64_t>(r->cut_box.x) + r->cut_box.width);
        hu = y1 - y0;
        wu = x1 - x0;
    }
    if (total == 0) return 0;
    // The ratio is an integer division, so this means the boxes hold at least eight times the
    // region's pixels. Once something has been cut, a region nearly as wide as the page is left to
    // the later tests.
    if ((r->cut_extent == 0 || static_cast<double>(mask->width) > 1.1 * static_cast<double>(w)) &&
        box / total >= 8)
        return 1;
    // 10 * h > a means that the region averages fewer than 10 pixels per row of its box.
    if (3 * a > 2 * s && (10 * h > a || 10 * hu > total)) return 3;
    if (r->border == 0) r->border = JPM_Segmentation_Region_Info_Determine_Border(mask, r);
    // Area per outline pixel is low for thin shapes: 1000 pixels with an outline of 250 give 4. An
    // empty outline uses the area itself, which avoids dividing by zero.
    const uint64_t density = r->border == 0 ? a : a / r->border;
    if (wu * hu / total >= 21) return density <= 6 ? 5 : 0;
    if (box / total >= 4) return (3 * a > 2 * s && density <= 6) ? 9 : 0;
    if (static_cast<double>(box) / static_cast<double>(total) > 2.5) {
        // The gradient may not have been measured yet; keep_class is true because this test must
        // not decide the class.
        if (r->gradient == 0) GradientPass(mask, r, image_ring, true);
        return (r->gradient >= 441 && density <= 6) ? 17 : 0;
    }
    return 0;
}

// Class against the reference: the parent's class when it has one, else its own.
void FlipOne(JPM_Region_Info* r) {
    // The result is the opposite of the parent's class, not a toggle: under a parent of 128 a
    // region becomes 32 even if it was 32 before. Only without a classed parent does the region's
    // own class turn over.
    const uint8_t reference =
        (r->parent != nullptr && r->parent->cls != 0) ? r->parent->cls : r->cls;
    r->cls = reference == 128 ? 32 : 128;
}

// Flips r and, top down, every descendant above the tiny limit against its new parent.
void FlipRegion(JPM_Region_Info* r, uint64_t tiny) {
    FlipOne(r);
    // A tiny child is passed over together with everything nested in it.
    auto next_eligible = [tiny](JPM_Region_Info* c) {
        while (c != nullptr && c->area <= tiny) c = c->next_sibling;
        return c;
    };
    JPM_Region_Info* current = r;
    for (;;) {
        if (JPM_Region_Info* child = next_eligible(current->first_child)) {
            current = child;
            FlipOne(current);
            continue;
        }
        for (;;) {
            // Stopping at r before looking at its sibling keeps the flip inside r's own subtree.
            if (current == r) return;
            if (JPM_Region_Info* sibling = next_eligible(current->next_sibling)) {
                current = sibling;
                FlipOne(current);
                break;
            }
            current = current->parent;
        }
    }
}

// Steps 1 to 4 of the analysis of one region; false when it is too small to analyse.
bool AnalyseOne(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                const unsigned char* image_ring) {
    // A tiny region keeps its class and flags as they were, and the false return makes the caller
    // skip its subtree too.
    if (r->area <= mask->tiny) return false;
    if (JPM_Segmentation_Region_Is_Huge(mask, r)) r->huge = 1;
    if (r->huge) r->sparse = SparseCode(mask, r, image_ring);
    const JPM_Region_Info* p = r->parent;
    const bool small = r->depth == 0 || (r->depth == 1 && !r->has_big_child);
    // Isolated regions have little nested in them and a parent that is not huge. The parent's huge
    // flag and class are read here, so it must have been analysed first.
    r->isolated = (small && p != nullptr && !p->huge) ? 1 : 0;
    if (r->huge && r->sparse == 0) {
        r->cls = 32;
    } else if (r->isolated && p->cls == 128 && p->parent != nullptr && p->parent->huge) {
        // The class is forced to background afterwards; the pass still records the gradient and
        // the outline length.
        GradientPass(mask, r, image_ring, false);
        r->cls = 32;
    } else {
        GradientPass(mask, r, image_ring, false);
    }
    return true;
}

long Resolve(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* p, JPM_Region_Info* c) {
    // Once the parent is settled as background or has been flipped, its remaining children need no
    // decision.
    if ((p->flags & (kRegionResolvedBackground | kRegionFlipped)) != 0) return 0;
    if (c->cls != 128 || p->cls != 128) return 0;
    // If the grandparent is text as well, the parent is itself nested in text, and this pair is
    // left alone.
    if (p->parent != nullptr && p->parent->cls == 128) return 0;
    if ((p->flags & kRegionBoxesAnalysed) == 0 && p->depth >= 2) {
        // Set before the call so that later children of p don't repeat the box analysis.
        p->flags |= kRegionBoxesAnalysed;
        long status = JPM_Segmentation_Region_Info_Analyse_BBoxes(mask, p);
        if (status != 0) return status;
    }
    uint64_t n = 0, t = 0, areas = 0;
    for (JPM_Region_Info* k = p->first_child; k != nullptr; k = k->next_sibling) {
        ++n;
        areas += k->area;
        if ((k->flags & kRegionTextCandidate) != 0) ++t;
    }
    // If nearly all children are text candidates and leave enough of the parent uncovered, the
    // parent is the background. With 18 candidates among 20 children (0.9) and child areas of
    // 5000, p->area must exceed 8000. Otherwise the child gives way.
    if (n > 0 && static_cast<double>(t) / static_cast<double>(n) > 0.85 &&
        static_cast<double>(p->area) > 1.6 * static_cast<double>(areas)) {
        p->flags |= kRegionResolvedBackground | kRegionFlipped;
        p->cls = 32;
        // p->cls is already 32, so each candidate comes out as 128 and its descendants alternate
        // from there; setting the class after this loop would invert them.
        for (JPM_Region_Info* k = p->first_child; k != nullptr; k = k->next_sibling)
            if ((k->flags & kRegionTextCandidate) != 0) FlipRegion(k, mask->tiny);
    } else {
        c->flags |= kRegionFlipped;
        FlipRegion(c, mask->tiny);
    }
    return 0;
}

long ResolveChildren(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* p) {
    for (JPM_Region_Info* c = p->first_child; c != nullptr; c = c->next_sibling) {
        long status = Resolve(mask, p, c);
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace

bool JPM_Segmentation_Region_Is_Huge(const JPM_Segmentation_Mask_S* mask,
                                     const JPM_Region_Info* r) {
    // Area already cut off still counts, so cutting a region doesn't make it small again.
    return r->area + r->cut_area > mask->huge_area || r->box.height >= mask->region_delay;
}

uint64_t JPM_Segmentation_Region_Info_Determine_Border(const JPM_Segmentation_Mask_S* mask,
                                                       const JPM_Region_Info* r) {
    uint64_t count = 0;
    // The same walk as in GradientPass, so both yield the same outline length.
    ForEachBoundaryPixel(mask, r, [&count](uint64_t, uint64_t) { ++count; });
    return count;
}

long JPM_Segmentation_Analyse_Region_Info(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                                          const unsigned char* image_ring, uint8_t* cls) {
    *cls = 0;
    // A tiny root is not analysed and reports class 0.
    if (!AnalyseOne(mask, r, image_ring)) return 0;
    // Children are analysed (top down) before their parent resolves them.
    JPM_Region_Info* current = r;
    // True while current has been analysed and its children still matter; false for a tiny region,
    // which is then neither descended into nor resolved.
    bool entered = true;
    for (;;) {
        if (entered && current->first_child != nullptr) {
            current = current->first_child;
            entered = AnalyseOne(mask, current, image_ring);
            continue;
        }
        for (;;) {
            if (entered) {
                // All descendants are finished here, so the classes compared are final for the
                // levels below.
                long status = ResolveChildren(mask, current);
                if (status != 0) return status;
            }
            // Tested before the sibling step, so the walk never leaves r's subtree. The class is
            // read only now because resolving the children may have turned r into background.
            if (current == r) {
                *cls = r->cls;
                return 0;
            }
            if (current->next_sibling != nullptr) {
                current = current->next_sibling;
                entered = AnalyseOne(mask, current, image_ring);
                break;
            }
            current = current->parent;
            // The parent must have been analysed, or the walk would not have gone down to its
            // children.
            entered = true;
        }
    }
}

long JPM_Segmentation_Region_Info_Resolve_Sparse(JPM_Segmentation_Mask_S* mask, JPM_Region_Info* r,
                                                 const unsigned char* image_ring) {
    JPM_Region_Info* p = r->parent;
    if (r->cls != 128 || r->area <= mask->tiny || p == nullptr) return 0;
    if (JPM_Segmentation_Region_Is_Huge(mask, p)) r->huge = 1;
    if (!r->huge || (r->flags & kRegionHasSparseChild) != 0) return 0;
    // p may still be open, with merged segments pending.
    if (RegionSortSegments(mask, p) != 0) return JPM_ERROR_OUT_OF_MEMORY;
    // SparseCode may walk p's outline, which sees sorted rows only, so the sort has to come first.
    p->sparse = SparseCode(mask, p, image_ring);
    if (p->sparse == 0) return 0;
    r->flags |= kRegionFlippedSparse;
    p->flags |= kRegionHasSparseChild;
    // If p has no class yet, FlipOne falls back on r's own 128, so r becomes 32 and its
    // descendants alternate below it.
    FlipRegion(r, mask->tiny);
    return 0;
}
