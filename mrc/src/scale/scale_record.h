// The scaler's record and the pieces its files share. The scaling modes work
// on a "grid": the source itself when enlarging, the source averaged in boxes
// of J x J samples when reducing. Destination pixel centres map onto grid
// positions U / r (U, r integers); the integer part names the grid sample a
// pixel starts from and the remainder, as a phase, weighs the next one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mrc/scale.h"

namespace mrc::scale {

// Rows of the weight table: T[i][v] for v in -255..255, addressed at v = 0.
constexpr int kTableRow = 511;

using LineRoutine = long (*)(JPM_Scale_S* scaler, int64_t row);
using HorizontalRoutine = void (*)(const JPM_Scale_S* scaler, const unsigned char* grid,
                                   unsigned char* out);
using GridLineRoutine = void (*)(JPM_Scale_S* scaler, int64_t gridRow, unsigned char* out);
using BoxReduceRoutine = void (*)(const JPM_Scale_S* scaler, unsigned char* line, int64_t fetched);

// Mathematical floor division and remainder (remainder in 0 .. r-1), r > 0.
inline int64_t FloorDiv(int64_t u, int64_t r) {
    int64_t q = u / r;
    return (u % r != 0 && u < 0) ? q - 1 : q;
}
inline int64_t FloorMod(int64_t u, int64_t r) { return u - FloorDiv(u, r) * r; }

}  // namespace mrc::scale

struct JPM_Scale_S {
    // Routines chosen by the properties.
    mrc::scale::LineRoutine line;
    JPM_Scale_Fetch fetch;
    mrc::scale::HorizontalRoutine horizontal;
    mrc::scale::GridLineRoutine gridLine;
    mrc::scale::BoxReduceRoutine boxReduce;
    bool customFetch;  // the caller installed its own fetch routine
    bool ready;        // properties are set

    long orientation;  // quarter turns clockwise
    long colourSpace;  // 20 bitonal, 30 grey, else three components
    int64_t d;         // factor d/e, reduced
    int64_t e;

    const unsigned char* source;  // not owned
    int64_t components;           // per output pixel
    uint64_t rowSize;             // bytes per source row
    int64_t width;
    int64_t height;

    int64_t extentRow;  // source extent along a destination row
    int64_t extentCol;  // and along a destination column
    int64_t scaledW;    // W'
    int64_t scaledH;    // H'

    int64_t x0, x1, y0, y1;
    int64_t n;  // x1 - x0

    // Grid samples fetched for every line: spanFirst .. spanEnd-1.
    int64_t spanFirst;
    int64_t spanEnd;
    int64_t gridSamplesRow;  // grid samples along a row
    int64_t gridRowsCol;     // grid rows along a column

    // Box geometry (J = 1 when enlarging).
    int64_t boxJ;
    int64_t r;  // effective numerator d * J
    int boxShift;
    bool boxIsPow2;

    // Where a scaling sequence starts: grid row and phase for row y0.
    int64_t vStartRow;
    int64_t vStartPhase;

    // Vertical state of a scaling sequence.
    bool started;
    int64_t vPhase;   // S
    int64_t gridRow;  // upper grid row (top-down) or row g (bottom-up)
    unsigned char* upper;
    unsigned char* lower;
    int64_t upperRow;  // grid rows held by the two ring lines (after clamping)
    int64_t lowerRow;

    // Weight table: c + 1 rows of kTableRow weights, phase shift s.
    int16_t* table;
    int64_t tableC;
    int phaseShift;

    // Per output column, in the order the horizontal pass walks them.
    uint64_t* columnGrid;         // grid sample offset from spanFirst
    const int16_t** columnPhase;  // weight row, addressed at v = 0

    // One block for every line buffer.
    unsigned char* block;
    unsigned char* fetchLine;  // (span * J + 1) samples
    unsigned char* boxLine;    // n samples: one box row after the horizontal pass
    uint32_t* boxSum;          // n samples: sums over the rows of a box
    unsigned char* ring[2];
    unsigned char* outLine;
};

namespace mrc::scale {

// Fast table for effective numerator r and denominator e: phase shift s and
// c = r >> s.
void FastTableSize(int64_t r, int64_t e, int64_t* c, int* s);
// Fills c + 1 rows: T[i][v] = trunc(v * (c - i) / c).
void FastTableFill(int16_t* table, int64_t c);

// One output line between two grid lines: row `row` of the c + 1 row weight
// table (row c or more: all `base`).
void BlendLine(const unsigned char* base, const unsigned char* toward, unsigned char* out,
               size_t bytes, const int16_t* table, int64_t c, int64_t row);

// Line routines for the three modes.
long LineOneToOne(JPM_Scale_S* scaler, int64_t row);
long LineTopDown(JPM_Scale_S* scaler, int64_t row);
long LineBottomUp(JPM_Scale_S* scaler, int64_t row);

// Horizontal passes and grid-line makers, chosen by the properties.
void HorizontalNormalGrey(const JPM_Scale_S* scaler, const unsigned char* grid, unsigned char* out);
void HorizontalReverseGrey(const JPM_Scale_S* scaler, const unsigned char* grid,
                           unsigned char* out);
void HorizontalNormalColour(const JPM_Scale_S* scaler, const unsigned char* grid,
                            unsigned char* out);
void HorizontalReverseColour(const JPM_Scale_S* scaler, const unsigned char* grid,
                             unsigned char* out);
void HorizontalCopyNormal(const JPM_Scale_S* scaler, const unsigned char* grid, unsigned char* out);
void HorizontalCopyReverse(const JPM_Scale_S* scaler, const unsigned char* grid,
                           unsigned char* out);
void UpGetHorizontal(JPM_Scale_S* scaler, int64_t gridRow, unsigned char* out);
void DownGetHorizontalLine(JPM_Scale_S* scaler, int64_t gridRow, unsigned char* out);
void DownShiftGrey(const JPM_Scale_S* scaler, unsigned char* line, int64_t fetched);
void DownShiftColour(const JPM_Scale_S* scaler, unsigned char* line, int64_t fetched);
void DownDivideGrey(const JPM_Scale_S* scaler, unsigned char* line, int64_t fetched);
void DownDivideColour(const JPM_Scale_S* scaler, unsigned char* line, int64_t fetched);

}  // namespace mrc::scale
