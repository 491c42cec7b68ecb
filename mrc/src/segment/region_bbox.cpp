// Box alignment: do a region's children line up in rows or columns like
// characters? Children in such groups with a sharp member get flag 2.
#include <algorithm>
#include <cmath>

#include "runtime/memory_helpers.h"
#include "segment/mask.h"

namespace {

// One axis of a box: the position along the group's direction and the extent across it.
struct Axis {
    // True for the pass that looks for rows of characters: positions are then x and the alignment
    // test compares y extents. False swaps the two for columns.
    bool horizontal;
    uint32_t along(const JPM_BBox& b) const { return horizontal ? b.x : b.y; }
    uint32_t along_size(const JPM_BBox& b) const { return horizontal ? b.width : b.height; }
    uint32_t across(const JPM_BBox& b) const { return horizontal ? b.y : b.x; }
    uint32_t across_size(const JPM_BBox& b) const { return horizontal ? b.height : b.width; }
};

bool Aligned(const Axis& axis, const JPM_BBox& a, const JPM_BBox& b) {
    if (a.width == 0 || b.width == 0) return false;
    const uint32_t a0 = axis.across(a), a1 = a0 + axis.across_size(a);
    const uint32_t b0 = axis.across(b), b1 = b0 + axis.across_size(b);
    // Ruling out disjoint extents first keeps the unsigned subtraction for the overlap from
    // wrapping. Extents that merely touch get through with overlap 0 and fail the ratio.
    if (a0 > b1 || b0 > a1) return false;
    const uint32_t overlap = std::min(a1, b1) - std::max(a0, b0);
    const uint32_t join = std::max(a1, b1) - std::min(a0, b0);
    return join != 0 && static_cast<double>(overlap) / static_cast<double>(join) >= 0.6;
}

// True when the gap along the axis is at most d, in whichever order the boxes come; overlapping
// boxes pass too. The test adds instead of subtracting, so unsigned values cannot go below zero.
// With a at 10, size 5, and b at 20, d = 5 is just enough.
bool Close(const Axis& axis, const JPM_BBox& a, const JPM_BBox& b, uint32_t d) {
    return axis.along(a) + axis.along_size(a) + d >= axis.along(b) &&
           axis.along(b) + axis.along_size(b) + d >= axis.along(a);
}

// Width 0 marks an empty box, which leaves the other one unchanged. That lets GroupBox start from
// an all-zero box without pulling the result towards the origin.
JPM_BBox Union(JPM_BBox a, const JPM_BBox& b) {
    if (a.width == 0) return b;
    if (b.width == 0) return a;
    uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    uint32_t x1 = std::max<uint32_t>(a.x + a.width, b.x + b.width);
    uint32_t y1 = std::max<uint32_t>(a.y + a.height, b.y + b.height);
    return {static_cast<uint16_t>(y0), static_cast<uint16_t>(y1 - y0), static_cast<uint16_t>(x0),
            static_cast<uint16_t>(x1 - x0)};
}

// Edges may coincide, so two equal boxes contain each other.
bool Contains(const JPM_BBox& a, const JPM_BBox& b) {
    return a.x <= b.x && b.x + b.width <= a.x + a.width && a.y <= b.y &&
           b.y + b.height <= a.y + a.height;
}

uint64_t Area(const JPM_BBox& b) { return static_cast<uint64_t>(b.width) * b.height; }

// Each step points an entry at its grandparent while climbing, which shortens the path for later
// lookups without a second walk.
uint32_t Find(uint32_t* root, uint32_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
}

// Working arrays of one alignment pass over n children.
struct Groups {
    JPM_Region_Info** members;  // eligible children
    uint32_t* root;             // union-find, then group id per member
    uint32_t* order;            // member indices, grouped and sorted
    uint32_t* start;            // group g spans order[start[g] .. start[g] + size[g])
    // Size 0 marks a group that AbsorbContained has emptied; it is skipped until Rebuild drops it.
    uint32_t* size;
    uint32_t count;
};

// Orders members by (group id, position along the axis) and rebuilds the ranges.
void Rebuild(Groups& g, uint32_t n, const Axis& axis) {
    for (uint32_t i = 0; i < n; ++i) g.order[i] = i;
    // Sorting by group id first makes each group one contiguous range. Within it members run by
    // position, which CutGroups needs to compare only neighbours and to read the first and last
    // member as the extremes.
    std::stable_sort(g.order, g.order + n, [&](uint32_t a, uint32_t b) {
        if (g.root[a] != g.root[b]) return g.root[a] < g.root[b];
        return axis.along(g.members[a]->box) < axis.along(g.members[b]->box);
    });
    g.count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i == 0 || g.root[g.order[i]] != g.root[g.order[i - 1]]) {
            g.start[g.count] = i;
            g.size[g.count] = 0;
            ++g.count;
        }
        ++g.size[g.count - 1];
    }
}

// Splits groups after the first member whose successor is not close; twice.
void CutGroups(Groups& g, uint32_t n, const Axis& axis) {
    // A cut appends the remainder as a new group, and since g.count is read afresh the same pass
    // visits that remainder too. The front part was judged with the mean size and pitch of the
    // longer group, so the second pass measures it again with its own.
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t k = 0; k < g.count; ++k) {
            const uint32_t s = g.start[k], m = g.size[k];
            const JPM_BBox& first = g.members[g.order[s]]->box;
            const JPM_BBox& last = g.members[g.order[s + m - 1]]->box;
            uint64_t sizes = 0;
            for (uint32_t i = 0; i < m; ++i)
                sizes += axis.along_size(g.members[g.order[s + i]]->box);
            // m is at least 1 here: Rebuild makes no empty group and a cut leaves a member on both
            // sides.
            uint16_t mean_size = static_cast<uint16_t>(sizes / m);
            // Average distance between neighbouring start positions. Members at 0, 20, 40 and 60,
            // each 12 long, give mean size 12 and pitch 20, so d is min(36, 60) = 36.
            uint16_t pitch =
                m > 1 ? static_cast<uint16_t>((axis.along(last) - axis.along(first)) / (m - 1))
                      : mean_size;
            // 16-bit like the positions themselves.
            auto d = static_cast<uint16_t>(
                std::min(static_cast<uint16_t>(3 * mean_size), static_cast<uint16_t>(3 * pitch)));
            for (uint32_t i = 0; i + 1 < m; ++i) {
                if (Close(axis, g.members[g.order[s + i]]->box, g.members[g.order[s + i + 1]]->box,
                          d))
                    continue;
                // Only the ranges change; order stays as it is. With m = 5 and the gap after i =
                // 1, group k keeps two members and the new group starts at s + 2 with three.
                g.size[k] = i + 1;
                g.start[g.count] = s + i + 1;
                g.size[g.count] = m - i - 1;
                ++g.count;
                break;
            }
        }
    }
    // From here on the id in root equals the group's index. AbsorbContained depends on this when
    // it writes the index a as the new id of absorbed members.
    for (uint32_t k = 0; k < g.count; ++k)
        for (uint32_t i = 0; i < g.size[k]; ++i) g.root[g.order[g.start[k] + i]] = k;
    (void)n;
}

JPM_BBox GroupBox(const Groups& g, uint32_t k) {
    JPM_BBox box{0, 0, 0, 0};
    for (uint32_t i = 0; i < g.size[k]; ++i)
        box = Union(box, g.members[g.order[g.start[k] + i]]->box);
    return box;
}

// A group that contains another one (or lies inside it) absorbs it when one
// box area exceeds eight times the other.
void AbsorbContained(Groups& g, uint32_t n, const Axis& axis) {
    bool changed = false;
    for (uint32_t a = 0; a < g.count; ++a) {
        if (g.size[a] == 0) continue;
        for (uint32_t b = 0; b < g.count; ++b) {
            if (a == b || g.size[b] == 0) continue;
            JPM_BBox ua = GroupBox(g, a), ub = GroupBox(g, b);
            if (!Contains(ua, ub)) continue;
            uint64_t big = Area(ua), small = Area(ub);
            // Containment makes ua at least as large as ub, so the first comparison decides: areas
            // 900 and 100 merge, 800 and 100 stay apart.
            if (big <= 8 * small && small <= 8 * big) continue;
            for (uint32_t i = 0; i < g.size[b]; ++i) g.root[g.order[g.start[b] + i]] = a;
            // Takes b out of the rest of the search. Its members still sit in their old range of
            // order, so Rebuild has to run before the groups are read again.
            g.size[b] = 0;
            changed = true;
        }
    }
    if (changed) Rebuild(g, n, axis);
}

// Flags are only ever set here, so a child marked by the row pass keeps its mark whatever the
// column pass finds. Groups of fewer than three members are left alone.
void MarkTextGroups(Groups& g) {
    const double f = std::sqrt(255.0);  // overlap counts stay 0 here
    for (uint32_t k = 0; k < g.count; ++k) {
        if (g.size[k] < 3) continue;
        bool strong = false;
        for (uint32_t i = 0; i < g.size[k] && !strong; ++i) {
            // A third of the gradient, capped at 255, goes through a square root curve scaled back
            // to about 0..255. Gradient 120 gives 40 and then 100, which passes; 119 gives 39 and
            // then 99, which does not. One such member is enough for the whole group.
            uint64_t third = g.members[g.order[g.start[k] + i]]->gradient / 3;
            double root = std::sqrt(static_cast<double>(third < 255 ? third : 255));
            strong = static_cast<uint64_t>(root * f) >= 100;
        }
        if (!strong) continue;
        for (uint32_t i = 0; i < g.size[k]; ++i)
            g.members[g.order[g.start[k] + i]]->flags |= kRegionTextCandidate;
    }
}

void AlignAlong(Groups& g, uint32_t n, const Axis& axis) {
    // Every child starts as its own group, which also wipes the ids left by the pass along the
    // other axis.
    for (uint32_t i = 0; i < n; ++i) g.root[i] = i;
    // All pairs are tested and links add up: two children that do not align with each other still
    // share a group when a third aligns with both.
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = 0; j < i; ++j)
            if (Aligned(axis, g.members[i]->box, g.members[j]->box)) {
                uint32_t a = Find(g.root, i), b = Find(g.root, j);
                if (a != b)
                    g.root[std::max(a, b)] = std::min(a, b);  // the older group keeps its place
            }
    // Flattens the trees so that Rebuild can compare ids directly.
    for (uint32_t i = 0; i < n; ++i) g.root[i] = Find(g.root, i);
    Rebuild(g, n, axis);
    CutGroups(g, n, axis);
    if (axis.horizontal) AbsorbContained(g, n, axis);
    MarkTextGroups(g);
}

}  // namespace

long JPM_Segmentation_Region_Info_Analyse_BBoxes(JPM_Segmentation_Mask_S* mask,
                                                 JPM_Region_Info* p) {
    // Counts first so the arrays fit exactly. The filling loop below must use the same condition,
    // or it would write past the end of members.
    uint32_t n = 0;
    for (JPM_Region_Info* c = p->first_child; c != nullptr; c = c->next_sibling)
        if (c->area > mask->tiny && !c->huge) ++n;
    if (n == 0) return 0;
    Groups g{};
    g.members = mrc::AllocArray<JPM_Region_Info*>(mask->memory, n);
    // One block holds the four index arrays, n entries each, so a single free releases them.
    uint32_t* block = mrc::AllocArray<uint32_t>(mask->memory, 4ull * n);
    if (g.members == nullptr || block == nullptr) {
        mrc::FreeAndClear(mask->memory, &g.members);
        mrc::FreeAndClear(mask->memory, &block);
        return JPM_ERROR_OUT_OF_MEMORY;
    }
    g.root = block;
    g.order = block + n;
    g.start = block + 2 * n;
    g.size = block + 3 * n;
    n = 0;
    for (JPM_Region_Info* c = p->first_child; c != nullptr; c = c->next_sibling)
        if (c->area > mask->tiny && !c->huge) g.members[n++] = c;
    AlignAlong(g, n, Axis{true});
    AlignAlong(g, n, Axis{false});
    mrc::FreeAndClear(mask->memory, &g.members);
    mrc::FreeAndClear(mask->memory, &block);
    return 0;
}
