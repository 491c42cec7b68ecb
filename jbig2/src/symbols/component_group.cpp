// Component groups: pair scores, lossless classes and the class objects.
#include "symbols/component_group.h"

#include <algorithm>

namespace {

// Scores the components of one height pair by pair and turns the result into class objects. A
// group has a fixed capacity and must be full before classes can be created. Creation then runs in
// order: scorePairs stores scores through keepPair, the members get labels from 1, by union-find
// over the pair list or by clustering, and makeClassObjects builds one object per label and feeds
// it its edges. The steps share the pair list, the score matrix and the label arrays on the group.
constexpr uint64_t kMaxScoredPixels = 15000;
constexpr uint64_t kMaxScoredSide = 500;

template <typename T>
void release(JB2_Memory_S* memory, T** p) {
    if (*p) JB2_Memory_Release(memory, p);
}

// Deletes the objects before the array that points to them. A slot can be null when creation
// stopped partway.
void releaseClasses(JB2_Component_Group_S* g, JB2_Memory_S* memory) {
    if (!g->classes) return;
    for (uint64_t k = 0; k < g->classCount; ++k)
        if (g->classes[k]) JB2_Component_Class_Delete(&g->classes[k], memory);
    JB2_Memory_Release(memory, &g->classes);
    g->classCount = 0;
}

// Splits a pair number into block and slot, each block holding 2^14 = 16384 pairs: pair 20000 is
// in block 1 at slot 3616.
JB2_Group_Pair_S& pairAt(const JB2_Component_Group_S* g, uint64_t k) {
    return g->pairBlocks[k >> kJB2PairBlockShift][k & (kJB2PairBlock - 1)];
}

// Room for one more pair: the first block starts at the group's size and
// grows once to a whole block; later blocks are whole, so nothing kept moves
// again.
long growPairs(JB2_Component_Group_S* g, JB2_Memory_S* memory) {
    // Only the table of block pointers is copied here, doubling from 16 entries; the pairs stay
    // where they are.
    if (g->pairBlockCount == g->pairBlockCapacity) {
        const uint64_t capacity = g->pairBlockCapacity ? 2 * g->pairBlockCapacity : 16;
        auto* grown = JB2_Memory_New_Array<JB2_Group_Pair_S*>(memory, capacity);
        if (!grown) return JB2_ERROR_OUT_OF_MEMORY;
        std::copy_n(g->pairBlocks, g->pairBlockCount, grown);
        release(memory, &g->pairBlocks);
        g->pairBlocks = grown;
        g->pairBlockCapacity = capacity;
    }
    // The short first block is full at this point, because keepPair calls only when pairCount
    // equals pairLimit. It is replaced rather than followed by a second block, since pairAt looks
    // for pair 16384 at the start of block 1. A group of 100 starts with room for 116 pairs.
    if (g->pairBlockCount == 1 && g->pairLimit < kJB2PairBlock) {
        auto* whole = JB2_Memory_New_Array<JB2_Group_Pair_S>(memory, kJB2PairBlock);
        if (!whole) return JB2_ERROR_OUT_OF_MEMORY;
        std::copy_n(g->pairBlocks[0], g->pairCount, whole);
        release(memory, &g->pairBlocks[0]);
        g->pairBlocks[0] = whole;
        g->pairLimit = kJB2PairBlock;
        return JB2_OK;
    }
    const uint64_t size =
        g->pairBlockCount == 0 ? std::min(kJB2PairBlock, g->capacity + 16) : kJB2PairBlock;
    g->pairBlocks[g->pairBlockCount] = JB2_Memory_New_Array<JB2_Group_Pair_S>(memory, size);
    if (!g->pairBlocks[g->pairBlockCount]) return JB2_ERROR_OUT_OF_MEMORY;
    ++g->pairBlockCount;
    g->pairLimit += size;
    return JB2_OK;
}

// makeClassObjects may have released some blocks already, so this relies on the pointer of a
// released block being null.
void releasePairs(JB2_Component_Group_S* g, JB2_Memory_S* memory) {
    for (uint64_t k = 0; k < g->pairBlockCount; ++k) release(memory, &g->pairBlocks[k]);
    release(memory, &g->pairBlocks);
    g->pairBlockCount = g->pairBlockCapacity = g->pairCount = g->pairLimit = 0;
}

// Keeps a scored pair: in the matrix when lossy, in the pair list when lossless.
long keepPair(JB2_Component_Group_S* g, JB2_Memory_S* memory, uint64_t i, uint64_t j,
              uint32_t score) {
    if (!g->lossless) {
        _JB2_Component_Group_Score(g, i, j) = score;
        return JB2_OK;
    }
    if (score == kJB2NoScore) return JB2_OK;
    // Distance and score are stored in 16 bits each, so a value that would be cut off is refused.
    // Members 0 and 65535, the farthest apart in the largest group, still fit.
    if (j <= i || j - i > 0xFFFF || score > 0xFFFF) return JB2_ERROR_INVALID_ARGUMENT;
    if (g->pairCount == g->pairLimit) {
        long status = growPairs(g, memory);
        if (status != JB2_OK) return status;
    }
    pairAt(g, g->pairCount++) = JB2_Group_Pair_S{
        static_cast<uint32_t>(i), static_cast<uint16_t>(j - i), static_cast<uint16_t>(score)};
    return JB2_OK;
}

// Members are sorted by width, and only pairs at most one pixel apart in
// width are scored.
long scorePairs(JB2_Component_Group_S* g, JB2_Memory_S* memory, JB2_Message_S* sink) {
    const uint64_t n = g->capacity;
    g->pairCount = 0;
    // Pairs that the loops below skip must read as unscored, so the whole matrix starts with that
    // marker.
    if (!g->lossless) std::fill_n(g->scores, n * n, kJB2NoScore);
    long status = JB2_OK;
    // One-row components need no pixel matching: the score is twice the width difference, 0 for
    // equal widths and 2 for one pixel more.
    if (g->height == 1) {
        for (uint64_t i = 0; i < n && status == JB2_OK; ++i)
            for (uint64_t j = i + 1;
                 j < n && g->members[j]->width <= g->members[i]->width + 1 && status == JB2_OK; ++j)
                if (g->members[j]->width >= g->members[i]->width)
                    status = keepPair(
                        g, memory, i, j,
                        static_cast<uint32_t>(2 * (g->members[j]->width - g->members[i]->width)));
    } else if (n > 1) {
        // Every member's rows packed into words, or failing that its black
        // pixels per row, while the pairs are scored; members are sorted by
        // width, so the last is the widest.
        uint16_t* rows = nullptr;
        uint64_t* packed = nullptr;
        uint64_t* limits = nullptr;  // lossless and packed: each member's difference limit
        const uint64_t h = g->height;
        // One test of the widest member decides for the whole group. The division keeps n * h from
        // overflowing before it becomes an allocation size.
        if (g->members[n - 1]->width <= kJB2PackedMaxWidth && h <= UINT64_MAX / n) {
            packed = JB2_Memory_New_Array<uint64_t>(memory, n * h);
            if (g->lossless) limits = JB2_Memory_New_Array<uint64_t>(memory, n);
            if (!packed || (g->lossless && !limits)) status = JB2_ERROR_OUT_OF_MEMORY;
            for (uint64_t m = 0; m < n && status == JB2_OK; ++m) {
                JB2_Component_Match_Pack_Rows(g->members[m], packed + m * h);
                if (limits)
                    JB2_Component_Match_Calculate_Diff_Values(g->members[m]->pixels, &limits[m],
                                                              nullptr);
            }
        } else if (g->members[n - 1]->width <= 0xFFFF && h <= UINT64_MAX / n) {
            // A row cannot have more black pixels than the width, so widths up to 0xFFFF fit these
            // 16-bit counts. If neither form applies, both pointers stay null and pairs are scored
            // without prepared rows.
            rows = JB2_Memory_New_Array<uint16_t>(memory, n * h);
            if (!rows) status = JB2_ERROR_OUT_OF_MEMORY;
            for (uint64_t m = 0; m < n && rows; ++m)
                JB2_Component_Match_Count_Rows(g->members[m], rows + m * h);
        }
        JB2_Component_Match_S* match = nullptr;
        for (uint64_t i = 0; i < n && status == JB2_OK; ++i) {
            JB2_Component_S* a = g->members[i];
            // A large component is skipped without ending the loop, because pixel counts do not
            // follow the width order and later members may still qualify.
            if (a->pixels > kMaxScoredPixels || a->width > kMaxScoredSide ||
                a->height > kMaxScoredSide)
                continue;
            status = match ? JB2_Component_Match_Initialize(match, memory, a, sink)
                           : JB2_Component_Match_New(&match, memory, a, sink);
            if (status == JB2_OK && rows)
                status = JB2_Component_Match_Set_Row_Counts(match, rows + i * h);
            if (status == JB2_OK && packed)
                status = JB2_Component_Match_Set_Packed_Rows(match, packed + i * h);
            for (uint64_t j = i + 1; j < n && status == JB2_OK; ++j) {
                JB2_Component_S* b = g->members[j];
                // Widths ascend, so once b is too wide, all later members are too.
                if (b->width > a->width + 1) break;
                if (limits) {
                    // Most pairs differ in more pixels than the smaller one's
                    // limit, and then have no lossless score: the first tests
                    // of the score, made here without its call.
                    const uint64_t limit = b->pixels < a->pixels ? limits[j] : limits[i];
                    // The counts are unsigned, so the smaller is taken from the larger. With 100
                    // and 110 pixels the difference is 10, and a limit of 8 rejects the pair
                    // before any rows are compared.
                    const uint64_t apart =
                        a->pixels > b->pixels ? a->pixels - b->pixels : b->pixels - a->pixels;
                    if (apart > limit || !JB2_Component_Match_Packed_Within(
                                             packed + i * h, packed + j * h, h, limit))
                        continue;
                }
                uint32_t score = kJB2NoScore;
                status =
                    packed ? JB2_Component_Match_Calculate_Score_Packed(
                                 match, memory, g->members[j], packed + j * h, &score, !g->lossless)
                           : JB2_Component_Match_Calculate_Score_Rows(match, memory, g->members[j],
                                                                      rows ? rows + j * h : nullptr,
                                                                      &score, !g->lossless);
                if (status == JB2_OK) status = keepPair(g, memory, i, j, score);
            }
        }
        // Failures above only end the loops, so this cleanup runs on the error path as well.
        if (match) JB2_Component_Match_Delete(&match, memory);
        release(memory, &rows);
        release(memory, &packed);
        release(memory, &limits);
    }
    if (status != JB2_OK) return status;
    if (g->lossless) return JB2_OK;
    // Each pair was scored once, in the upper triangle. Clustering starts from the mirrored copy
    // below the diagonal, with each member as its own cluster, and then overwrites that copy.
    for (uint64_t i = 0; i < n; ++i) {
        for (uint64_t j = i + 1; j < n; ++j)
            _JB2_Component_Group_Score(g, j, i) = _JB2_Component_Group_Score(g, i, j);
        _JB2_Component_Group_Score(g, i, i) = 0;
    }
    return JB2_OK;
}

// Climbs to the member that is its own parent. Each step also points the visited member at its
// grandparent, which shortens later searches: in the chain 3, 2, 1, 0 a search from 3 leaves 3
// pointing at 1 and returns 0.
uint64_t findRoot(uint64_t* parent, uint64_t m) {
    while (parent[m] != m) {
        parent[m] = parent[parent[m]];
        m = parent[m];
    }
    return m;
}

// Classes are the connected parts of the scored-pair graph, numbered by
// their lowest member.
void losslessClasses(JB2_Component_Group_S* g) {
    const uint64_t n = g->capacity;
    uint64_t* parent = g->walk;
    uint64_t* labelOfRoot = g->clusterOf;  // unused when lossless
    for (uint64_t m = 0; m < n; ++m) parent[m] = m, labelOfRoot[m] = 0;
    for (uint64_t k = 0; k < g->pairCount; ++k) {
        const JB2_Group_Pair_S& e = pairAt(g, k);
        const uint64_t x = findRoot(parent, e.a), y = findRoot(parent, uint64_t{e.a} + e.step);
        // The lower root wins, so a root is the lowest member of its set. Pairs (0, 2) and (3, 4)
        // among five members give the roots 0, 1, 0, 3, 3.
        if (x != y) parent[std::max(x, y)] = std::min(x, y);
    }
    g->classCount = 0;
    // Ascending order meets each root before the rest of its set, so the roots 0, 1, 0, 3, 3
    // become the labels 1, 2, 1, 3, 3.
    for (uint64_t m = 0; m < n; ++m) {
        const uint64_t root = findRoot(parent, m);
        if (!labelOfRoot[root]) labelOfRoot[root] = ++g->classCount;
        g->classOf[m] = labelOfRoot[root];
    }
    std::fill_n(labelOfRoot, n, 0);
}

// Tally of one class, made first because JB2_Component_Class_New takes these values as arguments.
// lowest and largest are member numbers, not sizes.
struct ClassShape {
    uint64_t count, lowest, largest, edges;
};

// Labels start at 1 and the class array at 0, hence the subtraction. In lossy mode two members can
// have a score and still be in different clusters; such a pair is no edge of either class.
long addClassEdge(JB2_Component_Group_S* g, JB2_Memory_S* memory, const uint64_t* labelOf,
                  uint64_t i, uint64_t j, uint32_t score) {
    if (score == kJB2NoScore || labelOf[i] != labelOf[j]) return JB2_OK;
    JB2_Component_Class_S* c = g->classes[labelOf[i] - 1];
    return c->single ? JB2_OK : JB2_Component_Class_Add_Edge(c, memory, i, j, score);
}

long makeClassObjects(JB2_Component_Group_S* g, JB2_Memory_S* memory, uint64_t baseIndex,
                      JB2_Message_S* sink) {
    const uint64_t n = g->capacity;
    const uint64_t* labelOf = g->lossless ? g->classOf : g->clusterOf;
    g->classes = JB2_Memory_New_Array<JB2_Component_Class_S*>(memory, g->classCount);
    auto* shapes = JB2_Memory_New_Array<ClassShape>(memory, g->classCount);
    if (!g->classes || !shapes) {
        release(memory, &shapes);
        JB2_REPORT_ERROR(sink, "Failure allocating component group object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    // Null entries let releaseClasses run after a failure that left some classes unmade.
    std::fill_n(g->classes, g->classCount, nullptr);
    std::fill_n(shapes, g->classCount, ClassShape{0, 0, 0, 0});
    long status = JB2_OK;
    for (uint64_t m = 0; m < n && status == JB2_OK; ++m) {
        // A label outside 1 to classCount would index beyond shapes.
        if (labelOf[m] == 0 || labelOf[m] > g->classCount) {
            status = JB2_ERROR_INVALID_ARGUMENT;
            break;
        }
        ClassShape& shape = shapes[labelOf[m] - 1];
        if (shape.count++ == 0) shape.lowest = m;
        shape.largest = m;
    }
    if (g->lossless) {
        // The stored pairs are what joined the classes, so both members of a pair have the same
        // label and looking up the first is enough.
        for (uint64_t k = 0; k < g->pairCount && status == JB2_OK; ++k)
            ++shapes[labelOf[pairAt(g, k).a] - 1].edges;
    } else {
        // Counts by the same conditions as addClassEdge, so the number announced to a class agrees
        // with the edges added later.
        for (uint64_t i = 0; i < n && status == JB2_OK; ++i)
            for (uint64_t j = i + 1; j < n; ++j)
                if (_JB2_Component_Group_Score(g, i, j) != kJB2NoScore && labelOf[i] == labelOf[j])
                    ++shapes[labelOf[i] - 1].edges;
    }
    for (uint64_t c = 0; c < g->classCount && status == JB2_OK; ++c) {
        const ClassShape& shape = shapes[c];
        if (shape.count == 0) status = JB2_ERROR_INVALID_ARGUMENT;
        if (status != JB2_OK) break;
        status = shape.count < 2
                     ? JB2_Component_Class_New_Single(&g->classes[c], memory, shape.lowest,
                                                      baseIndex, sink)
                     : JB2_Component_Class_New(&g->classes[c], memory, shape.count, shape.lowest,
                                               shape.largest, shape.edges, baseIndex, sink);
    }
    release(memory, &shapes);
    // Edges go in as the pairs were scored: the classes number their nodes in that order.
    if (g->lossless) {
        // Each block of pairs goes once its edges are in their classes, so
        // the pairs and the classes' copies of them are not held at once.
        for (uint64_t k = 0; k < g->pairCount && status == JB2_OK; ++k) {
            // e points into the block, so it must not be used after the release at the end of this
            // pass.
            const JB2_Group_Pair_S& e = pairAt(g, k);
            status = addClassEdge(g, memory, labelOf, e.a, uint64_t{e.a} + e.step, e.score);
            if ((k + 1) % kJB2PairBlock == 0)
                release(memory, &g->pairBlocks[k >> kJB2PairBlockShift]);
        }
    } else {
        for (uint64_t i = 0; i < n && status == JB2_OK; ++i)
            for (uint64_t j = i + 1; j < n && status == JB2_OK; ++j)
                status =
                    addClassEdge(g, memory, labelOf, i, j, _JB2_Component_Group_Score(g, i, j));
    }
    // The tree depends on the full edge set, so it is calculated only after the last edge is in.
    for (uint64_t c = 0; c < g->classCount && status == JB2_OK; ++c)
        status = JB2_Component_Class_Calculate_Minimum_Spanning_Tree(g->classes[c], memory);
    return status;
}

}  // namespace

// Row by row access; with a capacity of 5, (1, 3) is entry 8. The result is a reference that
// callers also write through, and the matrix must already be allocated, which lossy class creation
// does.
uint32_t& _JB2_Component_Group_Score(JB2_Component_Group_S* g, uint64_t i, uint64_t j) {
    return g->scores[i * g->capacity + j];
}

long JB2_Component_Group_New(JB2_Component_Group_S** group, JB2_Memory_S* memory, uint64_t height,
                             uint64_t capacity, JB2_Message_S* sink) {
    // Lossless pairs keep their second member in 16 bits from the first.
    if (!group || height == 0 || capacity == 0 || capacity > kJB2MaxGroupMembers)
        return JB2_ERROR_INVALID_ARGUMENT;
    auto* g = static_cast<JB2_Component_Group_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Component_Group_S)));
    bool ok = g != nullptr;
    if (g) {
        *g = JB2_Component_Group_S{};
        // All pointers in the cleared record are null, so the error path below can pass a
        // half-built group to the delete function.
        g->capacity = capacity;
        g->height = height;
        g->quality = qualities[5];
    }
    if (ok) {
        // The score matrix is left out because the mode can still change; class creation allocates
        // it when it is needed.
        g->members = JB2_Memory_New_Array<JB2_Component_S*>(memory, capacity);
        g->classOf = JB2_Memory_New_Array<uint64_t>(memory, capacity);
        g->clusterOf = JB2_Memory_New_Array<uint64_t>(memory, capacity);
        g->clusters = JB2_Memory_New_Array<JB2_Cluster_S>(memory, capacity + 1);
        g->walk = JB2_Memory_New_Array<uint64_t>(memory, capacity);
        ok = g->members && g->classOf && g->clusterOf && g->clusters && g->walk;
    }
    if (!ok) {
        if (g) JB2_Component_Group_Delete(&g, memory);
        *group = nullptr;
        JB2_REPORT_ERROR(sink, "Failure allocating component group object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    std::fill_n(g->classOf, capacity, 0);
    std::fill_n(g->clusterOf, capacity, 0);
    *group = g;
    return JB2_OK;
}

// Frees the arrays and the class objects, but not the components that members points to, which the
// group only borrows.
long JB2_Component_Group_Delete(JB2_Component_Group_S** group, JB2_Memory_S* memory) {
    if (!group || !*group) return JB2_ERROR_INVALID_ARGUMENT;
    JB2_Component_Group_S* g = *group;
    releaseClasses(g, memory);
    release(memory, &g->members);
    release(memory, &g->scores);
    release(memory, &g->classOf);
    release(memory, &g->clusterOf);
    release(memory, &g->clusters);
    release(memory, &g->walk);
    release(memory, &g->edges);
    releasePairs(g, memory);
    return JB2_Memory_Release(memory, group);
}

// Any nonzero value means lossless. The mode selects where scores are kept and how members are
// divided, so set it before creating classes.
long JB2_Component_Group_Set_Lossless(JB2_Component_Group_S* g, unsigned long lossless) {
    if (!g) return JB2_ERROR_INVALID_ARGUMENT;
    g->lossless = lossless ? 1 : 0;
    return JB2_OK;
}

// The setting, 0 to 10, is an index into qualities. Cluster thresholds are multiplied by the value
// found; lossless classes do not depend on it.
long JB2_Component_Group_Set_Match_Quality(JB2_Component_Group_S* g, unsigned long quality) {
    if (!g || quality > 10) return JB2_ERROR_INVALID_ARGUMENT;
    g->quality = qualities[quality];
    return JB2_OK;
}

// Stores the pointer only, so the component must outlive the group's use of it. Width order is not
// checked, but callers must add by ascending width: scorePairs stops at the first member that is
// too wide and takes the last as the widest.
long JB2_Component_Group_Add(JB2_Component_Group_S* g, JB2_Component_S* component) {
    if (!g || !component || !component->bitmap || g->added >= g->capacity ||
        component->height != g->height)
        return JB2_ERROR_INVALID_ARGUMENT;
    g->members[g->added++] = component;
    return JB2_OK;
}

// A second call replaces the earlier classes, so class pointers fetched before it become invalid.
long JB2_Component_Group_Create_Classes(JB2_Component_Group_S* g, JB2_Memory_S* memory,
                                        uint64_t* classCount, uint64_t baseIndex,
                                        JB2_Message_S* sink) {
    if (!g || g->added != g->capacity) return JB2_ERROR_INVALID_ARGUMENT;
    releaseClasses(g, memory);
    if (!g->lossless && !g->scores) {
        // Checked against the capacity when the group was made.
        g->scores = JB2_Memory_New_Array<uint32_t>(memory, g->capacity * g->capacity);
        if (!g->scores) {
            JB2_REPORT_ERROR(sink, "Failure allocating component group object!");
            return JB2_ERROR_OUT_OF_MEMORY;
        }
    }
    long status = scorePairs(g, memory, sink);
    if (status != JB2_OK) return status;
    if (g->lossless) {
        losslessClasses(g);
    } else {
        status = _JB2_Component_Group_Make_Clusters(g, memory);
        if (status != JB2_OK) return status;
        // Clustering ends with labels from 1 without gaps, so its count is also the number of
        // classes to build.
        g->classCount = g->clusterCount;
    }
    status = makeClassObjects(g, memory, baseIndex, sink);
    // The classes hold what they need: the pairs and scores are not read again.
    releasePairs(g, memory);
    release(memory, &g->scores);
    // Classes made before the failure are deleted too, so that no unfinished one can be fetched.
    if (status != JB2_OK) {
        releaseClasses(g, memory);
        return status;
    }
    if (classCount) *classCount = g->classCount;
    return JB2_OK;
}

uint64_t JB2_Component_Group_Get_Number_Of_Classes(const JB2_Component_Group_S* g) {
    return g ? g->classCount : 0;
}

// The index starts at 0 while labels start at 1, so label 3 is index 2. The class still belongs to
// the group.
long JB2_Component_Group_Get_Class(const JB2_Component_Group_S* g, uint64_t index,
                                   JB2_Component_Class_S** componentClass) {
    if (!g || !componentClass || !g->classes || index >= g->classCount)
        return JB2_ERROR_INVALID_ARGUMENT;
    *componentClass = g->classes[index];
    return JB2_OK;
}
