// Component groups: the components of one height, scored pair by pair and
// divided into classes (lossless: connected sets of scored pairs; lossy:
// clusters merged by quality-dependent thresholds), then matched against the
// classes of the previous, one row shorter, group.
#pragma once

#include <cstdint>

#include "symbols/component_class.h"
#include "symbols/component_match.h"

// 12 bytes: a group's pairs run to millions on a big page.
struct JB2_Group_Edge_S {
    uint32_t a, b;  // members, a < b
    uint32_t score;
};

// 8 bytes: a lossless group's scored pairs, members a and a + step. A
// group has at most 65,536 members, and a lossless score is at most the
// smaller pixel count of a scored pair (15,000), so both fit 16 bits.
struct JB2_Group_Pair_S {
    uint32_t a;
    uint16_t step;
    uint16_t score;
};

inline constexpr uint64_t kJB2MaxGroupMembers = 0x10000;
inline constexpr uint64_t kJB2PairBlockShift = 14;
inline constexpr uint64_t kJB2PairBlock = uint64_t{1} << kJB2PairBlockShift;

struct JB2_Cluster_S {
    uint64_t count;
    double meanPixels;
    uint64_t minWidth;
    uint64_t maxWidth;
    uint64_t threshold;
    uint64_t first;  // lowest member
};

struct JB2_Component_Group_S {
    uint64_t capacity;
    uint64_t added;
    uint64_t height;
    JB2_Component_S** members;  // width ascending
    // Lossy: capacity x capacity, made when the classes are; the lower
    // triangle holds cluster scores.
    uint32_t* scores;
    // Lossless: the scored pairs in the order they were scored (a, then b,
    // ascending); a pair matrix would grow with the square of the group.
    // Released once the classes hold their edges.
    // Kept in blocks of kJB2PairBlock, so that growing never copies them.
    JB2_Group_Pair_S** pairBlocks;
    uint64_t pairBlockCount;
    uint64_t pairBlockCapacity;
    uint64_t pairCount;
    uint64_t pairLimit;  // pairs the blocks hold
    uint64_t classCount;
    uint64_t* classOf;  // from 1; 0 none yet
    JB2_Component_Class_S** classes;
    uint64_t clusterCount;
    uint64_t* clusterOf;
    uint64_t edgeCapacity;
    uint64_t edgeCount;
    JB2_Group_Edge_S* edges;  // lossy: candidate edges, only while clustering
    JB2_Cluster_S* clusters;  // capacity + 1, numbered from 1
    uint64_t* walk;           // depth-first stack of members
    unsigned long lossless;
    double quality;
};

long JB2_Component_Group_New(JB2_Component_Group_S** group, JB2_Memory_S* memory, uint64_t height,
                             uint64_t capacity, JB2_Message_S* sink);
long JB2_Component_Group_Delete(JB2_Component_Group_S** group, JB2_Memory_S* memory);
long JB2_Component_Group_Set_Lossless(JB2_Component_Group_S* group, unsigned long lossless);
long JB2_Component_Group_Set_Match_Quality(JB2_Component_Group_S* group, unsigned long quality);
long JB2_Component_Group_Add(JB2_Component_Group_S* group, JB2_Component_S* component);
long JB2_Component_Group_Create_Classes(JB2_Component_Group_S* group, JB2_Memory_S* memory,
                                        uint64_t* classCount, uint64_t baseIndex,
                                        JB2_Message_S* sink);
uint64_t JB2_Component_Group_Get_Number_Of_Classes(const JB2_Component_Group_S* group);
long JB2_Component_Group_Get_Class(const JB2_Component_Group_S* group, uint64_t index,
                                   JB2_Component_Class_S** componentClass);
long JB2_Component_Group_Match_Previous(JB2_Component_Group_S* group,
                                        JB2_Component_Group_S* previous,
                                        JB2_Component_Array_S* components, JB2_Memory_S* memory,
                                        JB2_Message_S* sink);

// Internal steps of class creation, shared by the group's files.
uint32_t& _JB2_Component_Group_Score(JB2_Component_Group_S* g, uint64_t i, uint64_t j);
long _JB2_Component_Group_Make_Clusters(JB2_Component_Group_S* g, JB2_Memory_S* memory);
