// Tag tree construction, encoding and decoding.
#include "coding/tag_tree.h"

#include <algorithm>

#include "support/checked_math.h"
#include "support/read_bits.h"

namespace {

constexpr long kReadFailed = JP2_ERR_DATA_ENDED;

// All levels lie in one flat array, so the caller passes the index of the level's first node as
// first. At width 3 and first 0, (1, 2) is entry 7. The result is a reference, which callers use
// to update the node in place.
int64_t& node(JP2_Tag_Tree_S* t, uint64_t level, uint64_t x, uint64_t y, uint64_t first) {
    return t->nodes[first + y * t->level[level].width + x];
}

bool isRoot(const JP2_Tag_Tree_S* t, uint64_t level) { return level + 1 >= t->levels; }

// Does nothing above level 0, so the recursive readers can call it at whatever level they are.
void storeLeaf(JP2_Tag_Tree_S* t, uint64_t level, uint64_t x, uint64_t y, int64_t value) {
    if (level == 0) t->leaves[y * t->width + x] = value;
}

// Parents take the smallest value of their (up to four) children, and each
// child keeps only its excess over its parent.
void buildValueLevels(JP2_Tag_Tree_S* t) {
    uint64_t first = 0;
    for (uint64_t k = 0; k + 1 < t->levels; ++k) {
        const JP2_Tag_Level_S& lv = t->level[k];
        const uint64_t parentFirst = first + lv.count;
        const uint64_t pw = t->level[k + 1].width;
        for (uint64_t py = 0; py < t->level[k + 1].height; ++py)
            for (uint64_t px = 0; px < pw; ++px) {
                int64_t smallest = INT64_MAX;
                // The clamps matter at odd sizes: with a width of 3, the parent at px = 1 has the
                // single column x = 2.
                for (uint64_t y = 2 * py; y < std::min(2 * py + 2, lv.height); ++y)
                    for (uint64_t x = 2 * px; x < std::min(2 * px + 2, lv.width); ++x)
                        smallest = std::min(smallest, t->nodes[first + y * lv.width + x]);
                t->nodes[parentFirst + py * pw + px] = smallest;
            }
        first = parentFirst;
    }
    // Differences from the top down, so every parent still holds its value when read.
    uint64_t starts[65] = {};
    // Index of each level's first node, the running sum of the counts below it.
    for (uint64_t k = 1; k < t->levels; ++k) starts[k] = starts[k - 1] + t->level[k - 1].count;
    // Level k + 1 is reduced one round after level k, so the subtraction reads the parent's full
    // minimum. Leaves 3 and 5 under a parent of 3 become 0 and 2. The root has no parent and keeps
    // its value.
    for (uint64_t k = 0; k + 1 < t->levels; ++k) {
        const JP2_Tag_Level_S& lv = t->level[k];
        for (uint64_t y = 0; y < lv.height; ++y)
            for (uint64_t x = 0; x < lv.width; ++x)
                t->nodes[starts[k] + y * lv.width + x] -=
                    t->nodes[starts[k + 1] + (y / 2) * t->level[k + 1].width + x / 2];
    }
}

// Counts the 0 bits before the next 1, so 0 0 1 adds 2. After a failed read the count is partial.
long readRun(JP2_Read_Bits_S* reader, int64_t* count) {
    for (;;) {
        int bit = JP2_Read_Bits_Get_Next_Bit(reader);
        if (bit < 0) return kReadFailed;
        if (bit == 1) return JP2_OK;
        ++*count;
    }
}

// Reads while the bound is at most `layer`: 1 includes the node (-1), 0 raises the bound.
long readBound(JP2_Read_Bits_S* reader, int64_t* value, uint64_t layer) {
    // An included node is negative and reads nothing, which also keeps the cast valid. From 0 at
    // layer 2, the bits 0 0 1 end in -1, while 0 0 0 end in a bound of 3.
    while (*value >= 0 && static_cast<uint64_t>(*value) <= layer) {
        int bit = JP2_Read_Bits_Get_Next_Bit(reader);
        if (bit < 0) return kReadFailed;
        if (bit == 1)
            *value = -1;
        else
            ++*value;
    }
    return JP2_OK;
}

}  // namespace

uint64_t JP2_Tag_Num_Levels(uint64_t width, uint64_t height) {
    uint64_t m = std::max(width, height), levels = 1;
    // Halves rounding up, as the levels do: 5, 3, 2, 1 makes four levels.
    while (m > 1) {
        m = (m + 1) / 2;
        ++levels;
    }
    return levels;
}

uint64_t JP2_Tag_Calc_Sum_Elements(uint64_t width, uint64_t height, uint64_t levels) {
    uint64_t sum = 0;
    for (uint64_t k = 0; k < levels; ++k) {
        auto count = jp2::checkedMul(width, height);
        auto total = count ? jp2::checkedAdd(sum, *count) : std::nullopt;
        // A non-empty grid has at least one node, so 0 is free to mean overflow. A 5 x 3 grid
        // gives 15 + 6 + 2 + 1 = 24.
        if (!total) return 0;
        sum = *total;
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
    return sum;
}

// Non-null arrays are taken as reusable, so a new tree must arrive with both array pointers null.
long JP2_Tag_Init_Tree(JP2_Tag_Tree_S* t, JP2_Memory_S* memory, int64_t* leaves, uint64_t width,
                       uint64_t height, JP2_Tag_Put_Bit put_bit, void* writer, int mode) {
    if (!t || !leaves || width == 0 || height == 0 || mode < 0 || mode > 3) return JP2_ERR_INTERNAL;
    const uint64_t levels = JP2_Tag_Num_Levels(width, height);
    const uint64_t sum = JP2_Tag_Calc_Sum_Elements(width, height, levels);
    if (sum == 0) return JP2_ERR_MEMORY;
    // Compares with the old size, so this must come before the new one is stored. The tests that
    // follow rely on the freed pointers being null.
    if (t->nodes && (t->width != width || t->height != height)) JP2_Tag_Free_Tree(t, memory);
    if (!t->level) t->level = jp2::allocArray<JP2_Tag_Level_S>(memory, levels + 1);
    if (!t->nodes) t->nodes = jp2::allocArray<int64_t>(memory, sum + 1);
    if (!t->level || !t->nodes) {
        JP2_Tag_Free_Tree(t, memory);
        return JP2_ERR_MEMORY;
    }
    t->width = width, t->height = height, t->leaves = leaves, t->levels = levels;
    t->put_bit = put_bit, t->writer = writer;
    for (uint64_t k = 0, w = width, h = height; k < levels; ++k, w = (w + 1) / 2, h = (h + 1) / 2)
        t->level[k] = {w, h, w * h};
    t->level[levels] = {0, 0, 0};
    // Decoding returns before the leaves are read, so the caller's array needs no initial values.
    // The pointer is kept, and the readers write through it later.
    if (mode == JP2_TAG_DECODE_UNKNOWN || mode == JP2_TAG_DECODE_BOUNDS) {
        std::fill(t->nodes, t->nodes + sum + 1, mode == JP2_TAG_DECODE_UNKNOWN ? -1 : 0);
        return JP2_OK;
    }
    // The tree works on a copy, since building the differences would otherwise overwrite the
    // caller's values.
    std::copy(leaves, leaves + width * height, t->nodes);
    // The upper levels are recomputed next, so this fill lasts only in the spare node at the end.
    std::fill(t->nodes + width * height, t->nodes + sum + 1, mode == JP2_TAG_ENCODE_ZERO ? 0 : -1);
    buildValueLevels(t);
    return JP2_OK;
}

long JP2_Tag_Free_Tree(JP2_Tag_Tree_S* t, JP2_Memory_S* memory) {
    if (!t) return JP2_ERR_NULL_ARGUMENT;
    jp2::freeArray(memory, t->nodes);
    jp2::freeArray(memory, t->level);
    return JP2_OK;
}

// Climbs first, so unsent ancestors go out from the root down, then sends this node's excess as
// that many 0 bits and a closing 1. With leaves 3 and 5 under a root of 3, the first leaf sends
// 0001 and 1, the second just 001.
long JP2_Tag_Rec_Build_Tree(JP2_Tag_Tree_S* t, uint64_t level, uint64_t x, uint64_t y,
                            uint64_t first) {
    // A node becomes -1 only after its ancestors were handled, so a sent parent ends the climb.
    if (!isRoot(t, level) &&
        node(t, level + 1, x / 2, y / 2, first + t->level[level].count) != -1) {
        long status =
            JP2_Tag_Rec_Build_Tree(t, level + 1, x / 2, y / 2, first + t->level[level].count);
        if (status != JP2_OK) return status;
    }
    int64_t& n = node(t, level, x, y, first);
    if (n == -1) return JP2_OK;
    for (int64_t i = 0; i < n; ++i)
        if (long status = t->put_bit(t->writer, 0); status != 0) return status;
    if (long status = t->put_bit(t->writer, 1); status != 0) return status;
    n = -1;
    return JP2_OK;
}

// Nodes count down to 0 and then to -1, one step per call, so an excess of 2 takes three calls: 0,
// 0, 1.
long JP2_Tag_Rec_Build_Part_Tree(JP2_Tag_Tree_S* t, uint64_t level, uint64_t x, uint64_t y,
                                 uint64_t first) {
    if (!isRoot(t, level)) {
        const uint64_t parentFirst = first + t->level[level].count;
        int64_t& parent = node(t, level + 1, x / 2, y / 2, parentFirst);
        // Only the top-left child advances the parent. In raster order it comes before its
        // siblings, so the parent moves once per layer and they see the result.
        if (x % 2 == 0 && y % 2 == 0 && parent >= 0) {
            long status = JP2_Tag_Rec_Build_Part_Tree(t, level + 1, x / 2, y / 2, parentFirst);
            if (status != JP2_OK) return status;
        }
        // A node stays silent until its parent has sent its 1, which may happen in this same call
        // through the recursion above.
        if (parent != -1) return JP2_OK;
    }
    int64_t& n = node(t, level, x, y, first);
    if (n == -1) return JP2_OK;
    long status = t->put_bit(t->writer, n == 0 ? 1 : 0);
    if (status != 0) return status;
    n = n == 0 ? -1 : n - 1;
    return JP2_OK;
}

// Counterpart of JP2_Tag_Rec_Build_Tree. The nodes here hold full values rather than differences,
// so a parent of 3 followed by 0 0 1 gives 5.
long JP2_Tag_Rec_Read_Tree(JP2_Tag_Tree_S* t, uint64_t level, uint64_t x, uint64_t y,
                           uint64_t first, JP2_Read_Bits_S* reader) {
    int64_t parentValue = 0;
    if (!isRoot(t, level)) {
        const uint64_t parentFirst = first + t->level[level].count;
        int64_t* parent = &node(t, level + 1, x / 2, y / 2, parentFirst);
        if (*parent == -1) {
            long status = JP2_Tag_Rec_Read_Tree(t, level + 1, x / 2, y / 2, parentFirst, reader);
            if (status != JP2_OK) return status;
        }
        parentValue = *parent;
    }
    int64_t& n = node(t, level, x, y, first);
    if (n != -1) {  // known already
        storeLeaf(t, level, x, y, n);
        return JP2_OK;
    }
    int64_t count = 0;
    long status = readRun(reader, &count);
    if (status != JP2_OK) return status;
    // Set only after a complete run, so a failed read leaves the node unknown.
    n = parentValue + count;
    storeLeaf(t, level, x, y, n);
    return JP2_OK;
}

// Refines a leaf's bound for one layer, visiting parents in the same order as
// JP2_Tag_Rec_Build_Part_Tree so that both sides agree on whose bit comes next.
long JP2_Tag_Rec_Read_Part_Tree(JP2_Tag_Tree_S* t, uint64_t level, uint64_t x, uint64_t y,
                                uint64_t first, uint64_t layer, JP2_Read_Bits_S* reader) {
    int64_t& n = node(t, level, x, y, first);
    if (isRoot(t, level)) {
        long status = readBound(reader, &n, layer);
        storeLeaf(t, level, x, y, n);
        return status;
    }
    const uint64_t parentFirst = first + t->level[level].count;
    int64_t& parent = node(t, level + 1, x / 2, y / 2, parentFirst);
    if (x % 2 == 0 && y % 2 == 0 && parent != -1) {
        long status =
            JP2_Tag_Rec_Read_Part_Tree(t, level + 1, x / 2, y / 2, parentFirst, layer, reader);
        if (status != JP2_OK) return status;
        // The parent was included in this very layer, so none of its children can be in an earlier
        // one. Their bounds start at the layer, and one bit then settles each: 1 gives -1, 0 gives
        // layer + 1. The parent is -1 from now on, so this reset isn't repeated.
        if (parent == -1) {
            const JP2_Tag_Level_S& lv = t->level[level];
            const auto bound = static_cast<int64_t>(layer);
            for (uint64_t yy = y; yy < std::min(y + 2, lv.height); ++yy)
                for (uint64_t xx = x; xx < std::min(x + 2, lv.width); ++xx)
                    node(t, level, xx, yy, first) = bound;
        }
    }
    long status = JP2_OK;
    // Under a parent not yet included no bit is read and the bound stays as it was.
    if (n != -1 && parent == -1) status = readBound(reader, &n, layer);
    storeLeaf(t, level, x, y, n);
    return status;
}
