// Component classes and their spanning trees (Kruskal over the pair scores).
#include "symbols/component_class.h"

#include <algorithm>

namespace {

// Marks a member without a node and a class without a match. At most 0xFFFFFFFF members are
// accepted, so the highest node number is 0xFFFFFFFE and cannot collide with it.
constexpr uint64_t kNotANode = 0xFFFFFFFF;
// Stands as the score of the root's tree entry, which has no edge; adding an edge with this score
// is refused.
constexpr uint32_t kNoScore = 0xFFFFFFFF;

template <typename T>
bool allocate(JB2_Memory_S* memory, T** out, uint64_t count) {
    *out = JB2_Memory_New_Array<T>(memory, count);
    return *out != nullptr;
}

template <typename T>
void release(JB2_Memory_S* memory, T** p) {
    if (*p) JB2_Memory_Release(memory, p);
}

long newClass(JB2_Component_Class_S** c, JB2_Memory_S* memory, JB2_Message_S* sink) {
    *c = static_cast<JB2_Component_Class_S*>(
        JB2_Memory_Alloc(memory, sizeof(JB2_Component_Class_S)));
    if (!*c) {
        JB2_REPORT_ERROR(sink, "Failure allocating component class object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    **c = JB2_Component_Class_S{};
    (*c)->matchComponent = kNotANode;
    return JB2_OK;
}

// Numbers members in the order they are first seen. With lowestMember 40, a first edge 42 to 47
// fills slots 2 and 7 with nodes 0 and 1. There is no upper bound test here: the caller must have
// checked the member against largestMember. Returns kNotANode for a member below the range or a
// new one beyond the capacity.
uint64_t nodeOf(JB2_Component_Class_S* c, uint64_t member) {
    if (member < c->lowestMember) return kNotANode;
    uint64_t& node = c->memberToNode[member - c->lowestMember];
    if (node == kNotANode) {
        if (c->nodes >= c->capacity) return kNotANode;
        node = c->nodes;
        c->nodeToMember[c->nodes] = member;
        ++c->nodes;
    }
    return node;
}

// Follows parent links to the node that links to itself, the label of the set. Each step also
// relinks a node to its grandparent, which shortens later walks: in the chain 3, 2, 1, 0 a search
// from 3 sets labels[3] to 1 and labels[1] to 0.
uint64_t findLabel(uint64_t* labels, uint64_t n) {
    while (labels[n] != n) {
        labels[n] = labels[labels[n]];
        n = labels[n];
    }
    return n;
}

// The tree list, depth first from the root: at each node the tree edges in
// sorted order that lead to an unvisited node. Iterative, so deep trees cost no stack.
// Each node's tree edges are listed once beforehand (in sorted order), so the
// walk does not rescan every tree edge at every node.
long buildTree(JB2_Component_Class_S* c, JB2_Memory_S* memory) {
    uint32_t* adjacent = JB2_Memory_New_Array<uint32_t>(memory, 2 * c->treeEdges);
    if (!adjacent) return JB2_ERROR_OUT_OF_MEMORY;
    // Kruskal is done: its labels become each node's first list entry, and the
    // walk's edge positions the fill positions. Tree degrees give the list sizes.
    uint64_t* first = c->labels;
    uint64_t* fill = c->walkEdges;
    // Running sums of the degrees: degrees 1, 3, 1, 1 give starts 0, 1, 4, 5 in the shared list of
    // 6 entries.
    for (uint64_t n = 0, at = 0; n < c->nodes; at += c->degrees[n++]) first[n] = fill[n] = at;
    for (uint64_t k = 0; k < c->treeEdges; ++k) {
        const JB2_Class_Edge_S& e = c->treeEdgeList[k];
        adjacent[fill[e.a]++] = static_cast<uint32_t>(k);
        adjacent[fill[e.b]++] = static_cast<uint32_t>(k);
    }
    uint64_t listed = 0;
    c->tree[listed++] = JB2_Tree_Node_S{c->root, c->root, kNoScore};
    c->visited[c->root] = 1;
    uint64_t depth = 0;
    c->walkNodes[depth] = c->root;
    c->walkEdges[depth++] = 0;
    while (depth > 0) {
        const uint64_t node = c->walkNodes[depth - 1];
        // A reference, so that the position outlasts the descent into a child. The loop steps it
        // once more after finding an edge, and the walk resumes at the next one when it comes
        // back.
        uint64_t& k = c->walkEdges[depth - 1];
        uint64_t other = kNotANode;
        for (; k < c->degrees[node] && other == kNotANode; ++k) {
            const JB2_Class_Edge_S& e = c->treeEdgeList[adjacent[first[node] + k]];
            const uint64_t end = e.a == node ? e.b : e.a;
            if (c->visited[end]) continue;
            c->visited[end] = 1;
            c->tree[listed++] = JB2_Tree_Node_S{end, node, e.score};
            other = end;
        }
        if (other == kNotANode) {
            --depth;
            continue;
        }
        c->walkNodes[depth] = other;
        c->walkEdges[depth++] = 0;
    }
    JB2_Memory_Release(memory, &adjacent);
    return JB2_OK;
}

// Counts from the capacity, not from the edges present, and rounds up: 40,000 edges need 3 blocks.
// The block tables are allocated, cleared and released by this same count.
uint64_t blockCount(const JB2_Component_Class_S* c) {
    return (c->edgeCapacity + kJB2ClassEdgeBlock - 1) / kJB2ClassEdgeBlock;
}

void releaseEdges(JB2_Component_Class_S* c, JB2_Memory_S* memory) {
    if (c->edgeBlocks) {
        for (uint64_t k = 0; k < blockCount(c); ++k) release(memory, &c->edgeBlocks[k]);
        release(memory, &c->edgeBlocks);
    }
    if (c->keyBlocks) {
        for (uint64_t k = 0; k < blockCount(c); ++k) release(memory, &c->keyBlocks[k]);
        release(memory, &c->keyBlocks);
    }
    release(memory, &c->blockCursors);
}

constexpr uint64_t kKeyedNodes = 0x10000;

// The score sits in the top 32 bits, so comparing keys as integers gives the order of before().
// Score 5 with nodes 2 and 3 becomes 0x0000000500020003. Both nodes must be below 0x10000, or they
// would spill into the field above.
uint64_t keyOf(uint64_t a, uint64_t b, uint32_t score) {
    return uint64_t{score} << 32 | a << 16 | b;
}

JB2_Class_Edge_S edgeOfKey(uint64_t key) {
    return JB2_Class_Edge_S{static_cast<uint32_t>(key >> 16 & 0xFFFF),
                            static_cast<uint32_t>(key & 0xFFFF), static_cast<uint32_t>(key >> 32)};
}

// By score, then nodes. No two edges join the same nodes, so the order is total.
bool before(const JB2_Class_Edge_S& x, const JB2_Class_Edge_S& y) {
    if (x.score != y.score) return x.score < y.score;
    return x.a != y.a ? x.a < y.a : x.b < y.b;
}

void sortBlock(JB2_Class_Edge_S* edges, uint64_t count, uint64_t nodes) {
    // With nodes in 16 bits one 64-bit key compares all three at once.
    if (nodes <= 0x10000) {
        std::sort(edges, edges + count, [](const JB2_Class_Edge_S& x, const JB2_Class_Edge_S& y) {
            return (uint64_t{x.score} << 32 | x.a << 16 | x.b) <
                   (uint64_t{y.score} << 32 | y.a << 16 | y.b);
        });
    } else {
        std::sort(edges, edges + count, before);
    }
}

// The sorted blocks merged: a heap of block numbers by their next edge.
struct EdgeMerge {
    JB2_Component_Class_S* c;
    uint64_t* heap;  // block numbers; the cursors follow in c->blockCursors
    uint64_t size = 0;

    // Edges present in block k; the last block may be partly filled. 40,000 edges lie in blocks as
    // 16,384, 16,384 and 7,232.
    uint64_t blockEnd(uint64_t k) const {
        return std::min(c->edgeCount - k * kJB2ClassEdgeBlock, kJB2ClassEdgeBlock);
    }
    JB2_Class_Edge_S head(uint64_t k) const {
        return c->keyed ? edgeOfKey(c->keyBlocks[k][c->blockCursors[k]])
                        : c->edgeBlocks[k][c->blockCursors[k]];
    }
    // The standard heap keeps its largest element in front; with the comparison turned round, that
    // is the block whose next edge is smallest.
    bool later(uint64_t x, uint64_t y) const {
        if (c->keyed)
            return c->keyBlocks[y][c->blockCursors[y]] < c->keyBlocks[x][c->blockCursors[x]];
        return before(head(y), head(x));
    }
    void start() {
        const uint64_t blocks = (c->edgeCount + kJB2ClassEdgeBlock - 1) / kJB2ClassEdgeBlock;
        // The comparison reads the cursors, so they are set to 0 before the heap is made. The
        // blocks must be sorted by then.
        for (uint64_t k = 0; k < blocks; ++k) c->blockCursors[k] = 0, heap[size++] = k;
        std::make_heap(heap, heap + size, [this](uint64_t x, uint64_t y) { return later(x, y); });
    }
    bool next(JB2_Class_Edge_S* e) {
        if (size == 0) return false;
        auto cmp = [this](uint64_t x, uint64_t y) { return later(x, y); };
        // The block leaves the heap before its cursor moves, because a changed cursor would alter
        // its rank while still in the heap. It goes back in if it has edges left; otherwise the
        // heap shrinks by one.
        std::pop_heap(heap, heap + size, cmp);
        const uint64_t k = heap[size - 1];
        *e = head(k);
        if (++c->blockCursors[k] < blockEnd(k))
            std::push_heap(heap, heap + size, cmp);
        else
            --size;
        return true;
    }
};

void releaseWorkingArrays(JB2_Component_Class_S* c, JB2_Memory_S* memory) {
    release(memory, &c->memberToNode);
    releaseEdges(c, memory);
    release(memory, &c->treeEdgeList);
    release(memory, &c->walkNodes);
    release(memory, &c->walkEdges);
    release(memory, &c->labels);
    release(memory, &c->visited);
}

}  // namespace

long JB2_Component_Class_New(JB2_Component_Class_S** out, JB2_Memory_S* memory, uint64_t members,
                             uint64_t lowestMember, uint64_t largestMember, uint64_t edges,
                             uint64_t baseIndex, JB2_Message_S* sink) {
    // The limit on members also keeps members * (members - 1) within 64 bits. Each pair can be
    // joined once: 4 members allow at most 6 edges.
    if (!out || members < 2 || members > kNotANode || largestMember < lowestMember ||
        largestMember - lowestMember + 1 < members || edges > members * (members - 1) / 2)
        return JB2_ERROR_INVALID_ARGUMENT;
    long status = newClass(out, memory, sink);
    if (status != JB2_OK) return status;
    JB2_Component_Class_S* c = *out;
    c->capacity = members;
    c->lowestMember = lowestMember;
    c->largestMember = largestMember;
    c->baseIndex = baseIndex;
    c->edgeCapacity = std::max<uint64_t>(edges, 1);
    c->keyed = members <= kKeyedNodes;
    // The lookup covers the whole range, not just the members: 3 members between 10 and 90 take 81
    // slots.
    const uint64_t span = largestMember - lowestMember + 1;
    bool ok = allocate(memory, &c->memberToNode, span) &&
              allocate(memory, &c->nodeToMember, members) &&
              allocate(memory, &c->treeEdgeList, members) && allocate(memory, &c->tree, members) &&
              allocate(memory, &c->labels, members) && allocate(memory, &c->walkNodes, members) &&
              allocate(memory, &c->walkEdges, members) && allocate(memory, &c->degrees, members) &&
              allocate(memory, &c->visited, members);
    if (!ok) {
        JB2_Component_Class_Delete(out, memory);
        JB2_REPORT_ERROR(sink, "Failure allocating component class object!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    std::fill_n(c->memberToNode, span, kNotANode);
    return JB2_OK;
}

// A class of one needs no arrays: root holds the member itself instead of a node, and the getters
// test single before they would look at nodeToMember.
long JB2_Component_Class_New_Single(JB2_Component_Class_S** out, JB2_Memory_S* memory,
                                    uint64_t member, uint64_t baseIndex, JB2_Message_S* sink) {
    if (!out) return JB2_ERROR_INVALID_ARGUMENT;
    long status = newClass(out, memory, sink);
    if (status != JB2_OK) return status;
    (*out)->single = true;
    (*out)->root = member;
    (*out)->largestMember = member;
    (*out)->baseIndex = baseIndex;
    (*out)->nodes = 1;
    return JB2_OK;
}

long JB2_Component_Class_Delete(JB2_Component_Class_S** c, JB2_Memory_S* memory) {
    if (!c || !*c) return JB2_ERROR_INVALID_ARGUMENT;
    releaseWorkingArrays(*c, memory);
    release(memory, &(*c)->nodeToMember);
    release(memory, &(*c)->tree);
    release(memory, &(*c)->degrees);
    return JB2_Memory_Release(memory, c);
}

long JB2_Component_Class_Add_Edge(JB2_Component_Class_S* c, JB2_Memory_S* memory, uint64_t a,
                                  uint64_t b, uint32_t score) {
    if (!c || c->single || c->built || a >= b || b > c->largestMember || score == kNoScore ||
        c->edgeCount >= c->edgeCapacity)
        return JB2_ERROR_INVALID_ARGUMENT;
    // Blocks are made as edges come: a group's classes fill while its pairs
    // are released, so no class's edges need to exist whole beside all pairs.
    const uint64_t block = c->edgeCount / kJB2ClassEdgeBlock;
    // Edge 17,000 goes to block 1, slot 616. With a capacity of 20,000 that block is made with
    // room for 3,616 edges, not a full 16,384.
    const uint64_t slot = c->edgeCount % kJB2ClassEdgeBlock;
    const uint64_t blockSize =
        std::min(kJB2ClassEdgeBlock, c->edgeCapacity - block * kJB2ClassEdgeBlock);
    if (c->keyed) {
        if (!c->keyBlocks) {
            if (!allocate(memory, &c->keyBlocks, blockCount(c))) return JB2_ERROR_OUT_OF_MEMORY;
            std::fill_n(c->keyBlocks, blockCount(c), nullptr);
        }
        if (!c->keyBlocks[block] && !allocate(memory, &c->keyBlocks[block], blockSize))
            return JB2_ERROR_OUT_OF_MEMORY;
    } else {
        if (!c->edgeBlocks) {
            if (!allocate(memory, &c->edgeBlocks, blockCount(c))) return JB2_ERROR_OUT_OF_MEMORY;
            std::fill_n(c->edgeBlocks, blockCount(c), nullptr);
        }
        if (!c->edgeBlocks[block] && !allocate(memory, &c->edgeBlocks[block], blockSize))
            return JB2_ERROR_OUT_OF_MEMORY;
    }
    // Nodes are numbered once the block exists, so running out of memory adds none. Numbers follow
    // first sight, not member order: after edge 42 to 47, edge 40 to 47 is stored as nodes 2 and
    // 1.
    uint64_t nodeA = nodeOf(c, a);
    uint64_t nodeB = nodeOf(c, b);
    if (nodeA == kNotANode || nodeB == kNotANode) return JB2_ERROR_INVALID_ARGUMENT;
    if (c->keyed)
        c->keyBlocks[block][slot] = keyOf(nodeA, nodeB, score);
    else
        c->edgeBlocks[block][slot] =
            JB2_Class_Edge_S{static_cast<uint32_t>(nodeA), static_cast<uint32_t>(nodeB), score};
    ++c->edgeCount;
    return JB2_OK;
}

// Takes edges by rising score from the merge and keeps those that join two separate sets, then
// lists the result with buildTree. A single or already built class returns at once.
long JB2_Component_Class_Calculate_Minimum_Spanning_Tree(JB2_Component_Class_S* c,
                                                         JB2_Memory_S* memory) {
    if (!c) return JB2_ERROR_INVALID_ARGUMENT;
    if (c->single || c->built) return JB2_OK;
    if (c->nodes < 2) return JB2_ERROR_INVALID_ARGUMENT;
    if (c->edgeCount == 0 || !(c->keyed ? c->keyBlocks != nullptr : c->edgeBlocks != nullptr))
        return JB2_ERROR_INVALID_ARGUMENT;
    const uint64_t blocks = (c->edgeCount + kJB2ClassEdgeBlock - 1) / kJB2ClassEdgeBlock;
    EdgeMerge merge{c, nullptr};
    if (!allocate(memory, &c->blockCursors, 2 * blocks)) return JB2_ERROR_OUT_OF_MEMORY;
    merge.heap = c->blockCursors + blocks;
    for (uint64_t k = 0; k < blocks; ++k) {
        if (c->keyed)
            std::sort(c->keyBlocks[k], c->keyBlocks[k] + merge.blockEnd(k));
        else
            sortBlock(c->edgeBlocks[k], merge.blockEnd(k), c->nodes);
    }
    merge.start();
    for (uint64_t n = 0; n < c->nodes; ++n) {
        c->labels[n] = n;
        c->degrees[n] = 0;
        c->visited[n] = 0;
    }
    uint64_t highest = 0;
    c->root = 0;
    c->treeEdges = 0;
    JB2_Class_Edge_S e{};
    // nodes - 1 edges make the tree complete, so edges after that are not merged at all.
    while (c->treeEdges + 1 < c->nodes && merge.next(&e)) {
        const uint64_t keep = findLabel(c->labels, e.a), joined = findLabel(c->labels, e.b);
        if (keep == joined) continue;
        c->labels[joined] = keep;
        // The root is the node that first reaches the highest degree, since a tie does not replace
        // it. Edges 0 to 1, then 1 to 2, make node 0 the root at first and then node 1 with degree
        // 2.
        for (uint64_t end : {e.a, e.b})
            if (++c->degrees[end] > highest) {
                highest = c->degrees[end];
                c->root = end;
            }
        c->treeEdgeList[c->treeEdges++] = e;
    }
    // The edges ran out with nodes still apart: 0 to 1 and 2 to 3 give 2 tree edges where 4 nodes
    // need 3.
    if (c->treeEdges + 1 < c->nodes) return JB2_ERROR_INVALID_ARGUMENT;
    const long status = buildTree(c, memory);
    if (status != JB2_OK) return status;
    // buildTree still reads some of these arrays, so they go after it; built is set once no step
    // that can fail is left.
    releaseWorkingArrays(c, memory);
    c->built = true;
    return JB2_OK;
}

uint64_t JB2_Component_Class_Get_Number_Components(const JB2_Component_Class_S* c) {
    return c ? c->nodes : 0;
}

long JB2_Component_Class_Get_Root(const JB2_Component_Class_S* c, uint64_t* component,
                                  uint64_t* degree) {
    if (!c || !component) return JB2_ERROR_INVALID_ARGUMENT;
    if (c->single) {
        *component = c->root + c->baseIndex;
        if (degree) *degree = c->singleDegree;
        return JB2_OK;
    }
    if (c->treeEdges + 1 < c->nodes) return JB2_ERROR_INVALID_ARGUMENT;
    *component = c->nodeToMember[c->root] + c->baseIndex;
    if (degree) *degree = c->degrees[c->root];
    return JB2_OK;
}

// i is a place in the depth-first list, not a node number; a parent's place comes before its
// children's. Place 0, the root, is refused because it has no edge; the root getter serves it.
long JB2_Component_Class_Get_Spanning_Tree_Node(const JB2_Component_Class_S* c, uint64_t i,
                                                uint64_t* component, uint64_t* parent,
                                                uint64_t* degree, uint32_t* score) {
    if (!c || c->single || i == 0 || i >= c->nodes || c->treeEdges + 1 < c->nodes)
        return JB2_ERROR_INVALID_ARGUMENT;
    const JB2_Tree_Node_S& t = c->tree[i];
    if (component) *component = c->nodeToMember[t.node] + c->baseIndex;
    if (parent) *parent = c->nodeToMember[t.parent] + c->baseIndex;
    if (degree) *degree = c->degrees[t.node];
    if (score) *score = t.score;
    return JB2_OK;
}

// The component is stored as given; baseIndex is not added, unlike in the getters for root and
// tree nodes.
long JB2_Component_Class_Set_Match(JB2_Component_Class_S* c, uint64_t component,
                                   signed char shift) {
    if (!c) return JB2_ERROR_INVALID_ARGUMENT;
    c->matchComponent = component;
    c->matchShift = shift;
    return JB2_OK;
}

long JB2_Component_Class_Get_Match(const JB2_Component_Class_S* c, uint64_t* component,
                                   signed char* shift) {
    if (!c || !component) return JB2_ERROR_INVALID_ARGUMENT;
    *component = c->matchComponent;
    if (shift) *shift = c->matchShift;
    return JB2_OK;
}

// Takes a node number, which a single class ignores. Building the tree sets the degrees back to 0,
// so counts added to a larger class must come after it. The root is not chosen again.
long JB2_Component_Class_Increment_Node_Degree(JB2_Component_Class_S* c, uint64_t node) {
    if (!c) return JB2_ERROR_INVALID_ARGUMENT;
    if (c->single) {
        ++c->singleDegree;
        return JB2_OK;
    }
    if (node >= c->nodes) return JB2_ERROR_INVALID_ARGUMENT;
    ++c->degrees[node];
    return JB2_OK;
}
