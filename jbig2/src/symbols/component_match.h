// Component matching: how alike two connected components are. The score
// counts differing pixels weighted by how clustered the differences are,
// with shape and topology safeguards in lossy coding.
#pragma once

#include <cstdint>

#include "symbols/connected_components.h"

inline constexpr uint32_t kJB2NoScore = 0xFFFFFFFF;
// Lossy rejections that are never used to merge clusters.
inline constexpr uint32_t kJB2ScorePixelCountsApart = 0xFFFFFFFC;
inline constexpr uint32_t kJB2ScoreTopologyDiffers = 0xFFFFFFFD;

// Factors of the match qualities 0..10; a higher quality merges less.
extern const double qualities[11];

struct JB2_Component_Match_S {
    JB2_Component_S* a;
    uint64_t width, height, pixels;
    uint64_t differenceLimit;  // D
    uint64_t weightedLimit;    // W
    unsigned char* xorBuffer;  // (height + 2) rows of stride bytes, white border
    uint64_t xorSize;
    uint64_t scanWidth;   // width + 1
    uint64_t scanHeight;  // height + 2
    uint64_t stride;      // (width + 8) / 8 + 2
    uint64_t firstPixel;  // stride + 1
    // A's black pixels per row, or null: with B's they bound the differing
    // pixels from below, so most pairs are turned down before any XOR.
    const uint16_t* rowsOfA;
};

long JB2_Component_Match_New(JB2_Component_Match_S** match, JB2_Memory_S* memory,
                             JB2_Component_S* a, JB2_Message_S* sink);
// Makes A the component others are compared with, keeping the buffer when large enough.
long JB2_Component_Match_Initialize(JB2_Component_Match_S* match, JB2_Memory_S* memory,
                                    JB2_Component_S* a, JB2_Message_S* sink);
long JB2_Component_Match_Delete(JB2_Component_Match_S** match, JB2_Memory_S* memory);

// The full score of B against A (shift 1 lays B one row lower); 0 for equal bitmaps.
long JB2_Component_Match_Calculate_Score(JB2_Component_Match_S* match, JB2_Memory_S* memory,
                                         JB2_Component_S* b, unsigned long shift, uint32_t* score,
                                         unsigned long lossy);
// The same score (shift 0) with A's and B's black pixels per row at hand:
// `rowsOfA` set by JB2_Component_Match_Set_Row_Counts, `rowsOfB` here (null: none).
long JB2_Component_Match_Calculate_Score_Rows(JB2_Component_Match_S* match, JB2_Memory_S* memory,
                                              JB2_Component_S* b, const uint16_t* rowsOfB,
                                              uint32_t* score, unsigned long lossy);
// A's black pixels per row (height entries), kept by pointer until A changes.
long JB2_Component_Match_Set_Row_Counts(JB2_Component_Match_S* match, const uint16_t* rowsOfA);
// Black pixels per row of a component's bitmap into rows[0 .. height).
void JB2_Component_Match_Count_Rows(const JB2_Component_S* c, uint16_t* rows);
// The number of differing pixels when the widths are equal and it is within the limit.
long JB2_Component_Match_Calculate_Score_Fast(JB2_Component_Match_S* match, JB2_Component_S* b,
                                              uint64_t limit, uint32_t* score);
// 0 when the widths are equal or differ by 1, else 1.
int JB2_Component_Match_Check_Widths(const JB2_Component_S* a, const JB2_Component_S* b);
void JB2_Component_Match_Calculate_Diff_Values(uint64_t pixels, uint64_t* differenceLimit,
                                               uint64_t* weightedLimit);
