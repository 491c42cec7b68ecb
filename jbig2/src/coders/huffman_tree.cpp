// Prefix tree of a finalised Huffman table: child 0 for bit 0, child 1 for
// bit 1. A finished tree has only leaves with a line and inner nodes with two
// children; anything else is a code that is ambiguous or incomplete.
#include <cstring>

#include "coders/huffman_table.h"

namespace {

// Makes room for extra more nodes. A failure leaves an empty tree with null nodes, which
// JB2_Huffman_Tree_Delete can still release.
long reserveNodes(JB2_Huffman_Tree_S* tree, JB2_Memory_S* memory, uint64_t extra) {
    if (tree->count + extra <= tree->capacity) return JB2_OK;
    uint64_t grown = tree->capacity ? 2 * tree->capacity : 64;
    while (grown < tree->count + extra) grown *= 2;
    void* nodes =
        JB2_Memory_Realloc(memory, tree->nodes, tree->capacity * sizeof(JB2_Huffman_Tree_Node_S),
                           grown * sizeof(JB2_Huffman_Tree_Node_S));
    if (!nodes) {
        tree->nodes = nullptr;
        tree->count = tree->capacity = 0;
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    tree->nodes = static_cast<JB2_Huffman_Tree_Node_S*>(nodes);
    tree->capacity = grown;
    return JB2_OK;
}

// Hangs one line on the tree; false when its path crosses another line.
long insertLine(JB2_Huffman_Tree_S* tree, JB2_Memory_S* memory, const JB2_Huffman_Table_Entry_S& e,
                int64_t index) {
    uint64_t node = 0;
    // Takes the code's highest bit first, so code 110 goes to child 1, child 1, child 0.
    for (unsigned bit = e.prefixLength; bit-- > 0;) {
        // A line on the way means that a shorter code is a prefix of this one.
        if (tree->nodes[node].entry >= 0) return JB2_ERROR_HUFFMAN_TABLE;
        if (tree->nodes[node].child == 0) {
            // This may move the node array, which is why nodes are held by index and looked up
            // again afterwards.
            long status = reserveNodes(tree, memory, 2);
            if (status != JB2_OK) return status;
            // Both children are added side by side, so one index serves for two. Node 0 is the
            // root and no node's child, which leaves 0 free to mean none.
            tree->nodes[node].child = tree->count;
            tree->nodes[tree->count++] = JB2_Huffman_Tree_Node_S{-1, 0};
            tree->nodes[tree->count++] = JB2_Huffman_Tree_Node_S{-1, 0};
        }
        node = tree->nodes[node].child + ((e.prefixCode >> bit) & 1u);
    }
    // The end node must be unused: a line here is a duplicate code, and children mean that this
    // code is a prefix of a longer one.
    if (tree->nodes[node].entry >= 0 || tree->nodes[node].child != 0)
        return JB2_ERROR_HUFFMAN_TABLE;
    tree->nodes[node].entry = index;
    return JB2_OK;
}

// Each node must have either a line or children, not both or neither. Codes 0 and 10 alone would
// leave the node for 11 empty and be refused, and so would a table whose lines are all absent,
// since the root stays bare.
bool complete(const JB2_Huffman_Tree_S* tree) {
    for (uint64_t i = 0; i < tree->count; ++i) {
        const JB2_Huffman_Tree_Node_S& n = tree->nodes[i];
        if ((n.entry >= 0) == (n.child != 0)) return false;
    }
    return true;
}

}  // namespace

long JB2_Huffman_Tree_New(JB2_Huffman_Tree_S** out, JB2_Memory_S* memory,
                          const JB2_Huffman_Table_S* table, JB2_Message_S* sink) {
    if (!out || !table || !table->finalised) return JB2_ERROR_INVALID_ARGUMENT;
    *out = nullptr;
    auto* tree =
        static_cast<JB2_Huffman_Tree_S*>(JB2_Memory_Alloc(memory, sizeof(JB2_Huffman_Tree_S)));
    if (tree) {
        *tree = JB2_Huffman_Tree_S{};
        if (reserveNodes(tree, memory, 1) != JB2_OK) JB2_Memory_Release(memory, &tree);
    }
    if (!tree) {
        JB2_REPORT_ERROR(sink, "Unable to allocate huffman tree!");
        return JB2_ERROR_OUT_OF_MEMORY;
    }
    tree->nodes[tree->count++] = JB2_Huffman_Tree_Node_S{-1, 0};
    long status = JB2_OK;
    for (uint64_t i = 0; i < table->count && status == JB2_OK; ++i) {
        const JB2_Huffman_Table_Entry_S& e = table->entries[i];
        // Absent lines have no code; with zero bits to walk they would land on the root.
        if (e.prefixLength) status = insertLine(tree, memory, e, static_cast<int64_t>(i));
    }
    if (status == JB2_OK && !complete(tree)) status = JB2_ERROR_HUFFMAN_TABLE;
    if (status != JB2_OK) {
        JB2_Huffman_Tree_Delete(&tree, memory);
        if (status == JB2_ERROR_HUFFMAN_TABLE)
            JB2_REPORT_ERROR(sink, "Unable to build huffman tree!");
        else
            JB2_REPORT_ERROR(sink, "Unable to allocate huffman tree nodes!");
        return status;
    }
    *out = tree;
    return JB2_OK;
}

long JB2_Huffman_Tree_Read_Prefix(const JB2_Huffman_Tree_S* tree, JB2_Read_Bit_Buffer_S* reader,
                                  int64_t* entryIndex) {
    if (!tree || !reader || !entryIndex) return JB2_ERROR_INVALID_ARGUMENT;
    uint64_t node = 0;
    // Children are appended after their parent, so the index grows with every bit and the walk
    // ends at a leaf.
    while (tree->nodes[node].child != 0) {
        uint32_t bit = 0;
        long status = JB2_Read_Bit_Buffer_Get_Bits(reader, &bit, 1);
        if (status != JB2_OK) return status;
        node = tree->nodes[node].child + bit;
    }
    if (tree->nodes[node].entry < 0) return JB2_ERROR_HUFFMAN_TABLE;
    *entryIndex = tree->nodes[node].entry;
    return JB2_OK;
}

// Nodes go first because their pointer lives in the tree object.
long JB2_Huffman_Tree_Delete(JB2_Huffman_Tree_S** tree, JB2_Memory_S* memory) {
    if (!tree || !*tree) return JB2_ERROR_INVALID_ARGUMENT;
    long status = JB2_OK;
    if ((*tree)->nodes) status = JB2_Memory_Release(memory, &(*tree)->nodes);
    long released = JB2_Memory_Release(memory, tree);
    return status == JB2_OK ? released : status;
}
