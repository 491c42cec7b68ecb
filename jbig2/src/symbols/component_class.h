// Component classes: the members of one class linked by a minimum spanning
// tree over their pair scores. The root becomes a symbol; every other member
// is coded relative to its tree parent.
#pragma once

#include <cstdint>

#include "support/message.h"

struct JB2_Class_Edge_S {
    uint32_t a, b;  // nodes
    uint32_t score;
};

inline constexpr uint64_t kJB2ClassEdgeBlock = uint64_t{1} << 14;

struct JB2_Tree_Node_S {
    uint64_t node;
    uint64_t parent;
    uint32_t score;
};

struct JB2_Component_Class_S {
    uint64_t capacity;  // nodes reserved
    uint64_t nodes;     // nodes present
    uint64_t lowestMember;
    uint64_t largestMember;
    uint64_t baseIndex;  // component-array index of the group's first member
    // The working arrays from memberToNode to visited (but degrees) live only
    // until the spanning tree is built; a group keeps just its trees.
    uint64_t* memberToNode;  // members lowestMember..largestMember, 0xFFFFFFFF not a node
    uint64_t* nodeToMember;
    uint64_t treeEdges;
    uint64_t edgeCount;
    uint64_t edgeCapacity;
    // Edges in blocks of kJB2ClassEdgeBlock, each made when the one before
    // is full: a class fills while its group's pairs are released, so the
    // two are never both whole. Each block is sorted, then merged. A class
    // of at most 65,536 nodes keeps an edge as its 8-byte sort key (score,
    // node a, node b), a larger one as the 12-byte record.
    JB2_Class_Edge_S** edgeBlocks;
    uint64_t** keyBlocks;
    bool keyed;
    uint64_t* blockCursors;          // merge position per block, only while building
    JB2_Class_Edge_S* treeEdgeList;  // the taken edges, in sorted order
    JB2_Tree_Node_S* tree;           // root first
    uint64_t* walkNodes;             // depth-first walk: node and next edge per level
    uint64_t* walkEdges;
    uint64_t matchComponent;  // from the previous group, 0xFFFFFFFF none
    signed char matchShift;
    uint64_t* labels;  // Kruskal's sets, as parent links
    uint64_t* degrees;
    unsigned char* visited;
    uint64_t singleDegree;
    uint64_t root;  // node; for a one-component class its member
    bool single;
    bool built;  // the tree is made and the working arrays released
};

// Room for `edges` edges between members lowestMember..largestMember (at
// most 2^32 - 1 members).
long JB2_Component_Class_New(JB2_Component_Class_S** c, JB2_Memory_S* memory, uint64_t members,
                             uint64_t lowestMember, uint64_t largestMember, uint64_t edges,
                             uint64_t baseIndex, JB2_Message_S* sink);
long JB2_Component_Class_New_Single(JB2_Component_Class_S** c, JB2_Memory_S* memory,
                                    uint64_t member, uint64_t baseIndex, JB2_Message_S* sink);
long JB2_Component_Class_Delete(JB2_Component_Class_S** c, JB2_Memory_S* memory);
// REQUIRES a < b (group member indices).
// The edge array is made with the first edge.
long JB2_Component_Class_Add_Edge(JB2_Component_Class_S* c, JB2_Memory_S* memory, uint64_t a,
                                  uint64_t b, uint32_t score);
// Builds the tree once, then releases the edges and the other working arrays.
long JB2_Component_Class_Calculate_Minimum_Spanning_Tree(JB2_Component_Class_S* c,
                                                         JB2_Memory_S* memory);
uint64_t JB2_Component_Class_Get_Number_Components(const JB2_Component_Class_S* c);
// Component-array indices (group member + base index).
long JB2_Component_Class_Get_Root(const JB2_Component_Class_S* c, uint64_t* component,
                                  uint64_t* degree);
long JB2_Component_Class_Get_Spanning_Tree_Node(const JB2_Component_Class_S* c, uint64_t i,
                                                uint64_t* component, uint64_t* parent,
                                                uint64_t* degree, uint32_t* score);
long JB2_Component_Class_Set_Match(JB2_Component_Class_S* c, uint64_t component, signed char shift);
long JB2_Component_Class_Get_Match(const JB2_Component_Class_S* c, uint64_t* component,
                                   signed char* shift);
long JB2_Component_Class_Increment_Node_Degree(JB2_Component_Class_S* c, uint64_t node);
