// Components straight from the page rows in two passes, without a record per
// black run: the first pass labels each row's runs against the row above
// (union-find over provisional labels, one per run that touches nothing
// above) and gathers boxes and pixel counts; the second repeats the labelling
// to draw each run into its component's bitmap. Memory grows with the
// number of labels, about the number of components, not with the black area.
// The result equals JB2_Component_Array_New over a run array of the same rows.
#include <algorithm>

#include "support/row_ops.h"
#include "symbols/connected_components.h"

namespace {

constexpr uint64_t kMaxIndex = 0xFFFFFFFF;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kDropped = 0xFFFFFFFE;  // pass 2: a component left out (labels stay below)

struct Run {
    uint32_t left, right;  // inclusive
    uint32_t label;        // pass 1: provisional label; pass 2: component
};

struct Box {
    uint32_t left, right, top, bottom;
    uint64_t pixels;
};

uint64_t readRuns(const unsigned char* row, uint64_t width, Run* runs) {
    uint64_t count = 0;
    uint64_t x = JB2_Row_Find_Pixel(row, 0, width, true);
    while (x < width) {
        const uint64_t end = JB2_Row_Find_Pixel(row, x, width, false);
        runs[count++] = Run{static_cast<uint32_t>(x), static_cast<uint32_t>(end - 1), kNone};
        x = JB2_Row_Find_Pixel(row, end, width, true);
    }
    return count;
}

bool touch(const Run& s, const Run& q) {
    return uint64_t{s.right} + 1 >= q.left && uint64_t{q.right} + 1 >= s.left;
}

// Calls f(upper, lower) for every touching pair of the row above and this
// row, walking both from their left ends as the run array does.
template <typename F>
void forTouching(Run* above, uint64_t aboveCount, Run* here, uint64_t hereCount, F f) {
    uint64_t q = 0, s = 0;
    while (q < aboveCount && s < hereCount) {
        if (touch(here[s], above[q])) f(above[q], here[s]);
        if (above[q].right < here[s].right)
            ++q;
        else
            ++s;
    }
}

// Labels live in blocks that never move: a noisy page has a million of
// them, and growing one array by doubling held the old and the new at once.
constexpr unsigned kLabelBlockShift = 12;
constexpr uint64_t kLabelBlock = uint64_t{1} << kLabelBlockShift;

struct Labels {
    uint32_t** parents = nullptr;
    Box** boxBlocks = nullptr;
    uint64_t count = 0, capacity = 0, blocks = 0, blockCapacity = 0;

    uint32_t& parent(uint64_t l) const {
        return parents[l >> kLabelBlockShift][l & (kLabelBlock - 1)];
    }
    Box& box(uint64_t l) const { return boxBlocks[l >> kLabelBlockShift][l & (kLabelBlock - 1)]; }
    uint32_t find(uint32_t l) const {
        while (parent(l) != l) {
            parent(l) = parent(parent(l));
            l = parent(l);
        }
        return l;
    }
    // The lower label, the earlier first run, stays the root, as in the run array.
    void join(uint32_t a, uint32_t b) {
        a = find(a), b = find(b);
        if (a == b) return;
        const uint32_t root = std::min(a, b), other = std::max(a, b);
        parent(other) = root;
        Box& r = box(root);
        const Box& o = box(other);
        r.left = std::min(r.left, o.left), r.right = std::max(r.right, o.right);
        r.top = std::min(r.top, o.top), r.bottom = std::max(r.bottom, o.bottom);
        r.pixels += o.pixels;
    }
    long add(JB2_Memory_S* memory, uint32_t* label) {
        if (count >= kMaxIndex) return JB2_ERROR_OUT_OF_MEMORY;
        if (count == capacity) {
            if (blocks == blockCapacity) {
                const uint64_t grown = blockCapacity ? 2 * blockCapacity : 4;
                auto* p = JB2_Memory_New_Array<uint32_t*>(memory, grown);
                auto* b = JB2_Memory_New_Array<Box*>(memory, grown);
                if (!p || !b) {
                    if (p) JB2_Memory_Release(memory, &p);
                    if (b) JB2_Memory_Release(memory, &b);
                    return JB2_ERROR_OUT_OF_MEMORY;
                }
                std::copy_n(parents, blocks, p);
                std::copy_n(boxBlocks, blocks, b);
                if (parents) JB2_Memory_Release(memory, &parents);
                if (boxBlocks) JB2_Memory_Release(memory, &boxBlocks);
                parents = p, boxBlocks = b, blockCapacity = grown;
            }
            parents[blocks] = JB2_Memory_New_Array<uint32_t>(memory, kLabelBlock);
            boxBlocks[blocks] = JB2_Memory_New_Array<Box>(memory, kLabelBlock);
            if (!parents[blocks] || !boxBlocks[blocks]) {
                if (parents[blocks]) JB2_Memory_Release(memory, &parents[blocks]);
                if (boxBlocks[blocks]) JB2_Memory_Release(memory, &boxBlocks[blocks]);
                return JB2_ERROR_OUT_OF_MEMORY;
            }
            ++blocks;
            capacity += kLabelBlock;
        }
        *label = static_cast<uint32_t>(count);
        parent(count) = *label;
        box(count) = Box{0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0};
        ++count;
        return JB2_OK;
    }
    void releaseBoxes(JB2_Memory_S* memory) {
        if (!boxBlocks) return;
        for (uint64_t k = 0; k < blocks; ++k) JB2_Memory_Release(memory, &boxBlocks[k]);
        JB2_Memory_Release(memory, &boxBlocks);
    }
    void release(JB2_Memory_S* memory) {
        if (parents) {
            for (uint64_t k = 0; k < blocks; ++k) JB2_Memory_Release(memory, &parents[k]);
            JB2_Memory_Release(memory, &parents);
        }
        releaseBoxes(memory);
    }
};

struct Scan {
    JB2_Memory_S* memory;
    const unsigned char* (*rowAt)(void*, uint64_t);
    void* param;
    uint64_t width, height;
    Run* above = nullptr;
    Run* here = nullptr;
    Labels labels;

    ~Scan() {
        if (above) JB2_Memory_Release(memory, &above);
        if (here) JB2_Memory_Release(memory, &here);
        labels.release(memory);
    }

    // Pass 1: provisional labels, their unions and the boxes of the roots.
    long label() {
        uint64_t aboveCount = 0;
        for (uint64_t y = 0; y < height; ++y) {
            const uint64_t count = readRuns(rowAt(param, y), width, here);
            forTouching(above, aboveCount, here, count, [this](const Run& q, Run& s) {
                if (s.label == kNone)
                    s.label = q.label;
                else
                    labels.join(s.label, q.label);
            });
            for (uint64_t k = 0; k < count; ++k) {
                Run& s = here[k];
                if (s.label == kNone) {
                    long status = labels.add(memory, &s.label);
                    if (status != JB2_OK) return status;
                }
                Box& b = labels.box(labels.find(s.label));
                b.left = std::min(b.left, s.left), b.right = std::max(b.right, s.right);
                b.top = std::min(b.top, static_cast<uint32_t>(y));
                b.bottom = std::max(b.bottom, static_cast<uint32_t>(y));
                b.pixels += uint64_t{s.right} - s.left + 1;
            }
            std::swap(above, here);
            aboveCount = count;
        }
        return JB2_OK;
    }

    // Pass 2: the same labels in the same order, now mapped to components.
    void draw(JB2_Component_Array_S* a) {
        uint64_t aboveCount = 0;
        uint32_t next = 0;
        for (uint64_t y = 0; y < height; ++y) {
            const uint64_t count = readRuns(rowAt(param, y), width, here);
            forTouching(above, aboveCount, here, count, [](const Run& q, Run& s) {
                if (s.label == kNone) s.label = q.label;
            });
            for (uint64_t k = 0; k < count; ++k) {
                Run& s = here[k];
                if (s.label == kNone) s.label = labels.parent(next++);
                if (s.label == kDropped) continue;
                JB2_Component_S& c = a->components[s.label];
                if (!c.bitmap) continue;
                JB2_Render_Common_Single_Black_Run(c.bitmap + (y - c.top) * c.byteWidth,
                                                   s.left - c.left, uint64_t{s.right} - s.left + 1);
            }
            std::swap(above, here);
            aboveCount = count;
        }
    }
};

}  // namespace

namespace {

long newFromRows(JB2_Component_Array_S** array, JB2_Memory_S* memory,
                 const unsigned char* (*rowAt)(void*, uint64_t), void* param, uint64_t width,
                 uint64_t height, unsigned long lossless, bool leaveOut, JB2_Message_S* sink) {
    if (!array || !rowAt) return JB2_ERROR_INVALID_ARGUMENT;
    *array = nullptr;
    if (width > kMaxIndex || height > kMaxIndex) return JB2_ERROR_INVALID_ARGUMENT;
    Scan scan{memory, rowAt, param, width, height, nullptr, nullptr, Labels{}};
    // A row holds at most (width + 1) / 2 runs.
    const uint64_t most = width / 2 + 1;
    scan.above = JB2_Memory_New_Array<Run>(memory, most);
    scan.here = JB2_Memory_New_Array<Run>(memory, most);
    long status = scan.above && scan.here ? scan.label() : JB2_ERROR_OUT_OF_MEMORY;
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Unable to add runs to run array object!");
        return status;
    }
    // Roots in label order are the components in raster order of their first run.
    Labels& l = scan.labels;
    auto left = [&](const Box& b) {
        return leaveOut && lossless &&
               _JB2_Component_Kept_Out(uint64_t{b.right} - b.left + 1,
                                       uint64_t{b.bottom} - b.top + 1, b.pixels);
    };
    uint64_t components = 0, dropped = 0;
    for (uint64_t k = 0; k < l.count; ++k)
        if (l.parent(k) == k) ++(left(l.box(k)) ? dropped : components);
    status = _JB2_Component_Array_Make(array, memory, components, sink);
    if (status != JB2_OK) return status;
    JB2_Component_Array_S* a = *array;
    a->dropped = dropped;
    // A parent's label is lower than its child's, so in label order every
    // parent already names its component when a child asks.
    for (uint64_t k = 0, index = 0; k < l.count; ++k) {
        const uint32_t p = l.parent(k);
        if (p != k) {
            l.parent(k) = l.parent(p);
            continue;
        }
        const Box& b = l.box(k);
        if (left(b)) {
            l.parent(k) = kDropped;
            continue;
        }
        JB2_Component_S& c = a->components[index];
        c.left = b.left, c.right = b.right, c.top = b.top, c.bottom = b.bottom;
        c.height = uint64_t{c.bottom} - c.top + 1;
        c.width = uint64_t{c.right} - c.left + 1;
        c.pixels = b.pixels;
        l.parent(k) = static_cast<uint32_t>(index++);
    }
    l.releaseBoxes(memory);
    status = _JB2_Component_Array_Allocate_Bitmaps(a, memory, lossless);
    if (status != JB2_OK) {
        JB2_REPORT_ERROR(sink, "Failure allocating bitmaps for component array object!");
        JB2_Component_Array_Delete(array, memory);
        return status;
    }
    scan.draw(a);
    return JB2_OK;
}

}  // namespace

long JB2_Component_Array_New_From_Rows(JB2_Component_Array_S** array, JB2_Memory_S* memory,
                                       const unsigned char* (*rowAt)(void*, uint64_t), void* param,
                                       uint64_t width, uint64_t height, unsigned long lossless,
                                       JB2_Message_S* sink) {
    return newFromRows(array, memory, rowAt, param, width, height, lossless, false, sink);
}

long JB2_Component_Array_New_Kept_From_Rows(JB2_Component_Array_S** array, JB2_Memory_S* memory,
                                            const unsigned char* (*rowAt)(void*, uint64_t),
                                            void* param, uint64_t width, uint64_t height,
                                            unsigned long lossless, JB2_Message_S* sink) {
    return newFromRows(array, memory, rowAt, param, width, height, lossless, true, sink);
}
