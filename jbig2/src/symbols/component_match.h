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
    // A's rows packed into words (JB2_Component_Match_Pack_Rows), or null.
    const uint64_t* packedA;
};

// Components at most this wide pack a row into one 64-bit word, column x
// at bit 63 - x: a pair's differing pixels and their 3 x 3 weights then take
// a few word operations per row instead of a pass over bytes and pixels.
inline constexpr uint64_t kJB2PackedMaxWidth = 64;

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
// A's rows packed (height words), kept by pointer until A changes; null: none.
// REQUIRES: A is at most kJB2PackedMaxWidth wide.
long JB2_Component_Match_Set_Packed_Rows(JB2_Component_Match_S* match, const uint64_t* packedA);
// A component's rows packed into rows[0 .. height); false (nothing written)
// when it is wider than kJB2PackedMaxWidth.
bool JB2_Component_Match_Pack_Rows(const JB2_Component_S* c, uint64_t* rows);
// Whether two packed components of `height` rows differ in at most `limit`
// pixels: false means no lossless score, so a group can skip the pair.
bool JB2_Component_Match_Packed_Within(const uint64_t* packedA, const uint64_t* packedB,
                                       uint64_t height, uint64_t limit);
// The same score as JB2_Component_Match_Calculate_Score (shift 0) from A's
// packed rows (set above) and B's, of the same height and at most
// kJB2PackedMaxWidth wide.
long JB2_Component_Match_Calculate_Score_Packed(JB2_Component_Match_S* match, JB2_Memory_S* memory,
                                                JB2_Component_S* b, const uint64_t* packedB,
                                                uint32_t* score, unsigned long lossy);
// The number of differing pixels when the widths are equal and it is within the limit.
long JB2_Component_Match_Calculate_Score_Fast(JB2_Component_Match_S* match, JB2_Component_S* b,
                                              uint64_t limit, uint32_t* score);
// 0 when the widths are equal or differ by 1, else 1.
int JB2_Component_Match_Check_Widths(const JB2_Component_S* a, const JB2_Component_S* b);
void JB2_Component_Match_Calculate_Diff_Values(uint64_t pixels, uint64_t* differenceLimit,
                                               uint64_t* weightedLimit);
