// The placement's records. Positions are fixed point in units of 2^-23
// source pixel, in ring coordinates: ring column i holds source column i - 1
// (columns 0 and width + 1 repeat the edge pixels) and source row j has its
// centre at j + 1, so the integer part of a position names the sample whose
// centre lies just before it.
#pragma once

#include <cstdint>

#include "mrc/place.h"

namespace mrc::place {

constexpr int64_t kOne = INT64_C(1) << 23;
constexpr int64_t kHalf = INT64_C(1) << 22;
// Half of one step of an 8-bit weight: bilinear weights round to nearest.
constexpr int64_t kWeightHalf = INT64_C(1) << 14;
// Corner coordinates and source sizes stay below this, so that fixed-point
// positions and their products with row counts fit in 64 bits.
constexpr double kMaxCoordinate = 1099511627776.0;  // 2^40
constexpr uint64_t kMaxSourceSide = uint64_t(1) << 31;

// A source sampled by the placement: the input image or the mask.
struct Source {
    int64_t width;
    int64_t height;
    int components;
    JPM_Transform_Line_Callback callback;
    void* param;

    // Position of the placement's first pixel and the steps per destination
    // column and row.
    int64_t startX, startY;
    int64_t colX, colY;
    int64_t rowX, rowY;

    // Area averaging: the footprint's inverse (2^-16 units) and its half
    // extents (fixed point).
    bool area;
    int64_t inverse[4];
    int64_t reachX, reachY;

    // Ring of `depth` lines of (width + 2) pixels; source row j lives in slot
    // j % depth; `lines` lists the slots twice so a window can run past the
    // end without a modulo.
    unsigned char* block;
    unsigned char** lines;
    int64_t depth;
    int64_t nextRow;  // rows read so far
    uint64_t lineBytes;
};

}  // namespace mrc::place

// Writes the placed pixels of placement row `i` for destination columns
// first .. end-1.
using JPM_Transform_Line_Routine = long (*)(JPM_Transform_S* transform, unsigned char* buffer,
                                            int64_t i, int64_t first, int64_t end);

struct JPM_Transform_S {
    int64_t produced;
    double matrix[6];
    double det;

    JPM_Transform_Region_S region;
    int64_t regionRows, regionCols;

    int64_t top, left, columns, rows;  // bounding box of the placement
    double corners[4][2];
    int topCorner;
    bool clockwise;  // det > 0

    int64_t* rowFirst;  // per placement row: first and end column
    int64_t* rowEnd;

    JPM_Transform_Line_Routine line;
    long interpolation;  // 0 nearest, 1 bilinear
    long mode;           // 0 plain, 1 alpha, 2 masked
    long alpha;

    bool hasInput;
    mrc::place::Source input;
    bool hasMask;
    mrc::place::Source mask;
};

namespace mrc::place {

// Builds the inverse mapping, the area decision and the ring for `source`
// (size and callback set), and reads its row 0.
long PrepareSource(JPM_Transform_S* t, JPM_Memory_S* memory, Source* source, bool bilinear);
// Recomputes only the start position (after an interpolation change).
long MapSource(const JPM_Transform_S* t, Source* source, bool bilinear);
long ReleaseSource(JPM_Memory_S* memory, Source* source);
// Reads source rows until row `need` (clamped to the image) is in the ring.
long EnsureRows(Source* source, int64_t need);
// Source rows a destination row needs at positions y0 and y1.
int64_t LastRowNeeded(const Source* source, int64_t y0, int64_t y1);

// Chooses the line routine: -99 for alpha or an unknown interpolation, -500
// for other component counts; mode 2 without a mask leaves it unset.
long ChooseLineRoutine(JPM_Transform_S* t);

}  // namespace mrc::place
